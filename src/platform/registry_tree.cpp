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

// The file's lines, decoded. A UTF-16 file (byte-order mark FF FE, as the
// system's registry editor writes) is decoded whole; otherwise each line is
// UTF-8, and a line that is not is read as Latin-1 (an older export) and
// counted in *recoded. Lines end at LF, CR LF or a lone CR.
std::vector<std::u16string> DecodeLines(std::string_view bytes, int* recoded, bool* lastCut) {
  std::vector<std::u16string> lines;
  const auto split = [&lines, lastCut](auto text, auto decode) {
    *lastCut = !text.empty() && text.back() != '\n' && text.back() != '\r';
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t eol = pos;
      while (eol < text.size() && text[eol] != '\n' && text[eol] != '\r') ++eol;
      lines.push_back(decode(text.substr(pos, eol - pos)));
      pos = eol;
      if (pos < text.size() && text[pos] == '\r') {
        ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
      } else if (pos < text.size()) {
        ++pos;
      }
    }
  };
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    // Half a surrogate pair has no UTF-8 form: it reads as U+FFFD (and the
    // line counts as recoded), so that what is written reads back the same.
    split(std::u16string_view(text), [recoded](std::u16string_view line) {
      std::u16string out(line);
      bool changed = false;
      for (std::size_t k = 0; k < out.size(); ++k) {
        const bool high = out[k] >= 0xD800 && out[k] <= 0xDBFF, low = out[k] >= 0xDC00 && out[k] <= 0xDFFF;
        if (high && k + 1 < out.size() && out[k + 1] >= 0xDC00 && out[k + 1] <= 0xDFFF) {
          ++k;
        } else if (high || low) {
          out[k] = 0xFFFD;
          changed = true;
        }
      }
      if (changed) ++*recoded;
      return out;
    });
    return lines;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  split(bytes, [recoded](std::string_view line) {
    if (auto utf16 = Utf8ToUtf16Strict(line)) return *utf16;
    ++*recoded;
    std::u16string latin1;
    for (char c : line) latin1.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return latin1;
  });
  return lines;
}

// Whether the last character above a blank (space or control) is "\".
bool EndsWithContinuation(std::u16string_view line) {
  std::size_t e = line.size();
  while (e > 0 && line[e - 1] <= u' ') --e;
  return e > 0 && line[e - 1] == u'\\';
}

}  // namespace

// The children are kept in name order (letter case ignored): a name is
// found, and a new one placed, by a binary search, so that a key of many
// thousand subkeys (sessions) loads in linear time, not quadratic.
std::vector<std::unique_ptr<TRegKeyNode>>::const_iterator TRegKeyNode::Place(std::u16string_view name) const {
  return std::lower_bound(Children.begin(), Children.end(), name,
                          [](const auto& c, std::u16string_view n) { return CompareText(c->Name, n) < 0; });
}

TRegKeyNode* TRegKeyNode::Child(std::u16string_view name) const {
  const auto pos = Place(name);
  return pos != Children.end() && SameText((*pos)->Name, name) ? pos->get() : nullptr;
}

TRegKeyNode* TRegKeyNode::AddChild(std::u16string_view name) {
  const auto pos = Place(name);
  if (pos != Children.end() && SameText((*pos)->Name, name)) return pos->get();
  return Children.insert(pos, std::make_unique<TRegKeyNode>(std::u16string(name)))->get();
}

bool TRegKeyNode::RemoveChild(std::u16string_view name) {
  const auto pos = Place(name);
  if (pos == Children.end() || !SameText((*pos)->Name, name)) return false;
  Children.erase(pos);
  return true;
}

const TRegValue* TRegKeyNode::Value(std::u16string_view name) const {
  for (const auto& v : Values)
    if (v.Type != TRegValueType::Comment && SameText(v.Name, name)) return &v;
  return nullptr;
}

void TRegKeyNode::SetValue(TRegValue value) {
  for (auto& v : Values)
    if (v.Type != TRegValueType::Comment && SameText(v.Name, value.Name)) {
      v = std::move(value);
      return;
    }
  Values.push_back(std::move(value));
}

std::unique_ptr<TRegKeyNode> TRegKeyNode::Clone() const {
  auto copy = std::make_unique<TRegKeyNode>(Name);
  copy->Comments = Comments;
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
  // A last line without its line break may have been cut by a crash.
  bool lastCut = false;
  const std::vector<std::u16string> lines = DecodeLines(bytes, &bad, &lastCut);
  TRegKeyNode* current = nullptr;
  // Comment lines wait for what follows them (a value, a key, the end).
  std::vector<std::u16string> comments;
  bool anyKey = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::u16string line = lines[i];
    // Values of types we do not read may continue on the next line: a line
    // whose last visible character is "\" (blanks after it are dropped when
    // the value is written, so they must not end the value here either).
    while (EndsWithContinuation(line) && line.find(u"=hex") != std::u16string::npos && i + 1 < lines.size())
      line += u"\n" + lines[++i];
    const std::u16string trimmed = Trim(line);
    if (trimmed.empty() && !anyKey) {
      // The file's own heading: comments parted from the first key by an
      // empty line stay at the top.
      for (auto& text : comments) tree.FRoot->Values.push_back(TRegValue{u"", TRegValueType::Comment, std::move(text), 0});
      comments.clear();
      continue;
    }
    if (trimmed.empty() || trimmed == u"REGEDIT4" || StartsText(u"Windows Registry Editor", trimmed)) continue;
    if (trimmed[0] == u';') {
      comments.push_back(trimmed);
      continue;
    }
    if (trimmed[0] == u'[') {
      current = nullptr;
      if (trimmed.back() != u']') {
        ++bad;
        continue;
      }
      std::u16string_view path(trimmed);
      path = path.substr(1, path.size() - 2);
      if (!path.empty() && path[0] == u'-') continue;  // deletion entry: nothing to keep
      if (!StartsText(hiveName, path) || (path.size() > hiveName.size() && path[hiveName.size()] != u'\\') ||
          SplitKeyPath(path).size() > kMaxRegistryKeyDepth + 1) {
        ++bad;
        continue;
      }
      current = tree.Create(path.substr(hiveName.size()));
      anyKey = true;
      for (auto& text : comments) current->Comments.push_back(std::move(text));
      comments.clear();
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
      // A cut line must not read as another number: the last line, when it
      // has no line break, counts only with all eight digits.
      const bool cut = lastCut && i + 1 == lines.size();
      auto d = !cut || data.size() == 14 ? ParseHexDword(data.substr(6)) : std::nullopt;
      if (!d) {
        ++bad;
        continue;
      }
      value.Type = TRegValueType::Dword;
      value.Dword = *d;
    } else if (data == u"-") {
      continue;
    } else if (!data.empty()) {
      // A continuation with no line left to continue: written back, it
      // would take the line written after it into the value.
      if (data.back() == u'\\') {
        ++bad;
        continue;
      }
      value.Type = TRegValueType::Raw;
      value.Text = std::u16string(data);
    } else {
      ++bad;
      continue;
    }
    // The comments go before the value they belong to: where a value of the
    // same name already stands (it is replaced there), else at the end.
    auto at = std::find_if(current->Values.begin(), current->Values.end(), [&](const TRegValue& v) {
      return v.Type != TRegValueType::Comment && SameText(v.Name, value.Name);
    });
    for (auto& text : comments) {
      at = current->Values.insert(at, TRegValue{u"", TRegValueType::Comment, std::move(text), 0});
      ++at;
    }
    comments.clear();
    current->SetValue(std::move(value));
  }
  if (!anyKey) {
    // No key at all: every comment is the file's heading (written at the top,
    // it reads back as such).
    for (auto& text : comments) tree.FRoot->Values.push_back(TRegValue{u"", TRegValueType::Comment, std::move(text), 0});
    comments.clear();
  }
  tree.FTrailer = std::move(comments);
  if (badLines != nullptr) *badLines = bad;
  return tree;
}

std::string TRegistryTree::Serialize(std::u16string_view hiveName) const {
  std::u16string out = u"Windows Registry Editor Version 5.00\r\n";
  const auto writeValue = [&out](const TRegValue& v) {
    if (v.Type == TRegValueType::Comment) {
      out += v.Text + u"\r\n";
      return;
    }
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
      case TRegValueType::Comment: break;
    }
    out += u"\r\n";
  };
  // Comments at the top of the file stay there.
  bool rootValues = false;
  for (const auto& v : FRoot->Values) {
    if (v.Type == TRegValueType::Comment) writeValue(v);
    else rootValues = true;
  }
  if (!rootValues)
    for (const auto& text : FRoot->Comments) out += text + u"\r\n";
  bool anyKey = false;
  std::function<void(const TRegKeyNode&, const std::u16string&)> write = [&](const TRegKeyNode& node,
                                                                             const std::u16string& path) {
    if (!path.empty() || rootValues) {
      anyKey = true;
      out += u"\r\n";
      for (const auto& text : node.Comments) out += text + u"\r\n";
      out += u"[" + std::u16string(hiveName) + path + u"]\r\n";
      for (const auto& v : node.Values)
        if (!path.empty() || v.Type != TRegValueType::Comment) writeValue(v);
    }
    for (const auto& c : node.Children) write(*c, path + u"\\" + c->Name);
  };
  write(*FRoot, u"");
  if (!FTrailer.empty()) {
    // After keys, parted from them by an empty line; in a file without keys
    // they follow the heading (and read back as part of it).
    if (anyKey) out += u"\r\n";
    for (const auto& text : FTrailer) out += text + u"\r\n";
  }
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
    // Kept by value: inside a batch the change runs again when the batch ends.
    return FRegistry.Modify(FRoot, [path = FPath, value = std::move(value)](TRegistryTree& tree) {
      TRegKeyNode* node = tree.Find(path);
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

std::shared_ptr<const TRegistryTree> TTreeRegistry::Snapshot(TRegRoot root) {
  const TPending& pending = FPending[root == TRegRoot::HKLM ? 1 : 0];
  if (pending.Tree) return pending.Tree;
  return ReadHive(root);
}

bool TTreeRegistry::Modify(TRegRoot root, const TChange& change) {
  if (FBatchDepth == 0) return WriteHive(root, change);
  if (!Writable(root)) return false;
  TPending& pending = FPending[root == TRegRoot::HKLM ? 1 : 0];
  // The batch works on one copy of the hive, changed in place.
  if (!pending.Tree) pending.Tree = std::make_shared<TRegistryTree>(*ReadHive(root));
  if (!change(*pending.Tree)) return false;
  pending.Changes.push_back(change);
  return true;
}

void TTreeRegistry::BeginBatch() { ++FBatchDepth; }

bool TTreeRegistry::EndBatch() {
  if (FBatchDepth == 0 || --FBatchDepth > 0) return true;
  bool ok = true;
  for (TRegRoot root : {TRegRoot::HKCU, TRegRoot::HKLM}) {
    TPending pending = std::move(FPending[root == TRegRoot::HKLM ? 1 : 0]);
    FPending[root == TRegRoot::HKLM ? 1 : 0] = TPending{};
    if (pending.Changes.empty()) continue;
    // The changes are applied again to the hive as stored now, so what
    // another writer stored meanwhile is kept.
    ok = WriteHive(root, [&](TRegistryTree& tree) {
           bool any = false;
           for (const TChange& c : pending.Changes) any = c(tree) || any;
           return any;
         }) && ok;
  }
  return ok;
}

bool TTreeRegistry::KeyExists(TRegRoot root, const std::u16string& path) {
  return Snapshot(root)->Find(path) != nullptr;
}

std::unique_ptr<IRegistryKey> TTreeRegistry::OpenKey(TRegRoot root, const std::u16string& path,
                                                     TRegAccess access, bool canCreate) {
  if (Snapshot(root)->Find(path) == nullptr) {
    if (!canCreate) return nullptr;
    if (!Modify(root, [path](TRegistryTree& tree) { return tree.Create(path) != nullptr; }))
      return nullptr;
  }
  return std::make_unique<TTreeRegistryKey>(*this, root, path, access == TRegAccess::ReadWrite);
}

bool TTreeRegistry::DeleteKey(TRegRoot root, const std::u16string& path) {
  return Modify(root, [path](TRegistryTree& tree) { return tree.Delete(path); });
}

}  // namespace arcavel
