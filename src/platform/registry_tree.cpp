// In-memory registry hive, its ".reg" text form and the registry built on it.
#include "platform/registry_tree.h"

#include <algorithm>
#include <cstdio>

#include "common/text.h"

namespace arcavel {
namespace {

std::vector<std::u16string_view> SplitKeyPath(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Reads a quoted string starting at text[pos] == '"'; on success pos is just
// past the closing quote.
std::optional<std::u16string> ReadQuoted(std::u16string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != u'"') return std::nullopt;
  std::u16string out;
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'"') {
      pos = i + 1;
      return out;
    }
    if (c == u'\\') {
      if (++i >= text.size()) return std::nullopt;
      switch (text[i]) {
        case u'n': out.push_back(u'\n'); break;
        case u'r': out.push_back(u'\r'); break;
        default: out.push_back(text[i]); break;
      }
    } else {
      out.push_back(c);
    }
  }
  return std::nullopt;
}

std::u16string Quote(std::u16string_view s) {
  std::u16string out = u"\"";
  for (char16_t c : s) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'"': out += u"\\\""; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      default: out.push_back(c); break;
    }
  }
  out.push_back(u'"');
  return out;
}

std::optional<std::uint32_t> ParseHexDword(std::u16string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char16_t c : s) {
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return v;
}

std::u16string DecodeFileText(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string out;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return out;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return Utf8ToUtf16(bytes);
}

}  // namespace

TRegKeyNode* TRegKeyNode::Child(std::u16string_view name) const {
  for (const auto& c : Children)
    if (SameText(c->Name, name)) return c.get();
  return nullptr;
}

TRegKeyNode* TRegKeyNode::AddChild(std::u16string_view name) {
  if (TRegKeyNode* existing = Child(name)) return existing;
  auto pos = std::find_if(Children.begin(), Children.end(),
                          [&](const auto& c) { return CompareText(c->Name, name) > 0; });
  return Children.insert(pos, std::make_unique<TRegKeyNode>(std::u16string(name)))->get();
}

bool TRegKeyNode::RemoveChild(std::u16string_view name) {
  auto pos = std::find_if(Children.begin(), Children.end(),
                          [&](const auto& c) { return SameText(c->Name, name); });
  if (pos == Children.end()) return false;
  Children.erase(pos);
  return true;
}

const TRegValue* TRegKeyNode::Value(std::u16string_view name) const {
  for (const auto& v : Values)
    if (SameText(v.Name, name)) return &v;
  return nullptr;
}

void TRegKeyNode::SetValue(TRegValue value) {
  for (auto& v : Values)
    if (SameText(v.Name, value.Name)) {
      v = std::move(value);
      return;
    }
  Values.push_back(std::move(value));
}

std::unique_ptr<TRegKeyNode> TRegKeyNode::Clone() const {
  auto copy = std::make_unique<TRegKeyNode>(Name);
  copy->Values = Values;
  for (const auto& c : Children) copy->Children.push_back(c->Clone());
  return copy;
}

TRegKeyNode* TRegistryTree::Find(std::u16string_view path) const {
  TRegKeyNode* node = FRoot.get();
  for (auto part : SplitKeyPath(path)) {
    node = node->Child(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

TRegKeyNode* TRegistryTree::Create(std::u16string_view path) {
  TRegKeyNode* node = FRoot.get();
  for (auto part : SplitKeyPath(path)) node = node->AddChild(part);
  return node;
}

bool TRegistryTree::Delete(std::u16string_view path) {
  auto parts = SplitKeyPath(path);
  if (parts.empty()) return false;
  TRegKeyNode* parent = FRoot.get();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    parent = parent->Child(parts[i]);
    if (parent == nullptr) return false;
  }
  return parent->RemoveChild(parts.back());
}

TRegistryTree TRegistryTree::Parse(std::string_view bytes, std::u16string_view hiveName,
                                   int* badLines) {
  TRegistryTree tree;
  int bad = 0;
  const std::u16string text = DecodeFileText(bytes);
  TRegKeyNode* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find(u'\n', pos);
    if (eol == std::u16string::npos) eol = text.size();
    std::u16string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    // Values of types we do not read may continue on the next line.
    while (!line.empty() && line.back() == u'\r') line.pop_back();
    while (!line.empty() && line.back() == u'\\' && line.find(u"=hex") != std::u16string::npos &&
           pos < text.size()) {
      eol = text.find(u'\n', pos);
      if (eol == std::u16string::npos) eol = text.size();
      std::u16string next = text.substr(pos, eol - pos);
      pos = eol + 1;
      while (!next.empty() && next.back() == u'\r') next.pop_back();
      line += u"\n" + next;
    }
    const std::u16string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == u';' || trimmed == u"REGEDIT4" ||
        StartsText(u"Windows Registry Editor", trimmed))
      continue;
    if (trimmed[0] == u'[') {
      current = nullptr;
      if (trimmed.back() != u']') {
        ++bad;
        continue;
      }
      std::u16string_view path(trimmed);
      path = path.substr(1, path.size() - 2);
      if (!path.empty() && path[0] == u'-') continue;  // deletion entry: nothing to keep
      if (!StartsText(hiveName, path) ||
          (path.size() > hiveName.size() && path[hiveName.size()] != u'\\')) {
        ++bad;
        continue;
      }
      current = tree.Create(path.substr(hiveName.size()));
      continue;
    }
    if (current == nullptr) {
      ++bad;
      continue;
    }
    TRegValue value;
    std::size_t p = 0;
    if (trimmed[0] == u'@') {
      p = 1;
    } else {
      auto name = ReadQuoted(trimmed, p);
      if (!name) {
        ++bad;
        continue;
      }
      value.Name = *name;
    }
    if (p >= trimmed.size() || trimmed[p] != u'=') {
      ++bad;
      continue;
    }
    const std::u16string_view data = std::u16string_view(trimmed).substr(p + 1);
    if (!data.empty() && data[0] == u'"') {
      std::size_t q = p + 1;
      auto s = ReadQuoted(trimmed, q);
      if (!s || q != trimmed.size()) {
        ++bad;
        continue;
      }
      value.Type = TRegValueType::String;
      value.Text = *s;
    } else if (StartsText(u"dword:", data)) {
      auto d = ParseHexDword(data.substr(6));
      if (!d) {
        ++bad;
        continue;
      }
      value.Type = TRegValueType::Dword;
      value.Dword = *d;
    } else if (data == u"-") {
      continue;
    } else if (!data.empty()) {
      value.Type = TRegValueType::Raw;
      value.Text = std::u16string(data);
    } else {
      ++bad;
      continue;
    }
    current->SetValue(std::move(value));
  }
  if (badLines != nullptr) *badLines = bad;
  return tree;
}

std::string TRegistryTree::Serialize(std::u16string_view hiveName) const {
  std::u16string out = u"Windows Registry Editor Version 5.00\r\n";
  std::function<void(const TRegKeyNode&, const std::u16string&)> write =
      [&](const TRegKeyNode& node, const std::u16string& path) {
        if (!path.empty() || !node.Values.empty()) {
          out += u"\r\n[" + std::u16string(hiveName) + path + u"]\r\n";
          for (const auto& v : node.Values) {
            out += v.Name.empty() ? u"@" : Quote(v.Name);
            out += u"=";
            switch (v.Type) {
              case TRegValueType::String: out += Quote(v.Text); break;
              case TRegValueType::Raw: out += v.Text; break;
              case TRegValueType::Dword: {
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(v.Dword));
                out += u16(buf);
                break;
              }
            }
            out += u"\r\n";
          }
        }
        for (const auto& c : node.Children) write(*c, path + u"\\" + c->Name);
      };
  write(*FRoot, u"");
  return Utf16ToUtf8(out);
}

std::u16string HiveName(TRegRoot root) {
  return root == TRegRoot::HKLM ? u"HKEY_LOCAL_MACHINE" : u"HKEY_CURRENT_USER";
}

namespace {

class TTreeRegistryKey final : public IRegistryKey {
 public:
  TTreeRegistryKey(TTreeRegistry& registry, TRegRoot root, std::u16string path, bool writable)
      : FRegistry(registry), FRoot(root), FPath(std::move(path)), FWritable(writable) {}

  std::vector<std::u16string> SubKeyNames() override {
    std::vector<std::u16string> names;
    auto tree = FRegistry.Snapshot(FRoot);
    if (const TRegKeyNode* node = tree->Find(FPath))
      for (const auto& c : node->Children) names.push_back(c->Name);
    return names;
  }

  bool ValueExists(const std::u16string& name) override { return Read(name) != std::nullopt; }

  std::optional<std::u16string> ReadString(const std::u16string& name) override {
    auto v = Read(name);
    if (!v || v->Type != TRegValueType::String) return std::nullopt;
    return v->Text;
  }

  std::optional<std::uint32_t> ReadDword(const std::u16string& name) override {
    auto v = Read(name);
    if (!v || v->Type != TRegValueType::Dword) return std::nullopt;
    return v->Dword;
  }

  bool WriteString(const std::u16string& name, const std::u16string& value) override {
    TRegValue v;
    v.Name = name;
    v.Type = TRegValueType::String;
    v.Text = value;
    return Write(std::move(v));
  }

  bool WriteDword(const std::u16string& name, std::uint32_t value) override {
    TRegValue v;
    v.Name = name;
    v.Type = TRegValueType::Dword;
    v.Dword = value;
    return Write(std::move(v));
  }

 private:
  std::optional<TRegValue> Read(const std::u16string& name) {
    auto tree = FRegistry.Snapshot(FRoot);
    const TRegKeyNode* node = tree->Find(FPath);
    if (node == nullptr) return std::nullopt;
    const TRegValue* v = node->Value(name);
    if (v == nullptr) return std::nullopt;
    return *v;
  }

  bool Write(TRegValue value) {
    if (!FWritable) return false;
    return FRegistry.Modify(FRoot, [&](TRegistryTree& tree) {
      TRegKeyNode* node = tree.Find(FPath);
      if (node == nullptr) return false;  // deleted since it was opened
      node->SetValue(value);
      return true;
    });
  }

  TTreeRegistry& FRegistry;
  TRegRoot FRoot;
  std::u16string FPath;
  bool FWritable;
};

}  // namespace

bool TTreeRegistry::KeyExists(TRegRoot root, const std::u16string& path) {
  return Snapshot(root)->Find(path) != nullptr;
}

std::unique_ptr<IRegistryKey> TTreeRegistry::OpenKey(TRegRoot root, const std::u16string& path,
                                                     TRegAccess access, bool canCreate) {
  if (Snapshot(root)->Find(path) == nullptr) {
    if (!canCreate) return nullptr;
    if (!Modify(root, [&](TRegistryTree& tree) { return tree.Create(path) != nullptr; }))
      return nullptr;
  }
  return std::make_unique<TTreeRegistryKey>(*this, root, path, access == TRegAccess::ReadWrite);
}

bool TTreeRegistry::DeleteKey(TRegRoot root, const std::u16string& path) {
  return Modify(root, [&](TRegistryTree& tree) { return tree.Delete(path); });
}

}  // namespace arcavel
