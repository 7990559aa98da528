// In-memory ini text (see ini_file.h).
#include "settings/ini_file.h"

#include <unordered_map>

#include "common/text.h"
#include "platform/ports/files.h"

namespace arcavel {

// Returns nullopt for a NUL byte or invalid UTF-8, after stripping one UTF-8 BOM. Section and key
// names match case-insensitively. A repeated section merges into the first, and a repeated key
// keeps its first spelling and position while the later value wins. Comments, lines without '=',
// headers without ']' and pairs before the first section are dropped.
std::optional<TArvIniFile> TArvIniFile::Parse(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  auto text = Utf8ToUtf16Strict(bytes);
  if (!text) return std::nullopt;
  TArvIniFile ini;
  TSection* current = nullptr;
  // Upper-case names to positions, so a large text is read in linear time.
  std::unordered_map<std::u16string, std::size_t> sectionIndex;
  std::vector<std::unordered_map<std::u16string, std::size_t>> keyIndex;
  std::unordered_map<std::u16string, std::size_t>* currentKeys = nullptr;
  std::size_t pos = 0;
  // Lines end at LF, CR LF or a lone CR (as in the settings file), so no
  // value holds a line break that writing it out would have to change.
  while (pos <= text->size()) {
    std::size_t eol = text->find_first_of(u"\r\n", pos);
    if (eol == std::u16string::npos) eol = text->size();
    const std::u16string line = Trim(std::u16string_view(*text).substr(pos, eol - pos));
    // Skips both characters of CR LF and one otherwise.
    pos = eol + (eol + 1 < text->size() && (*text)[eol] == u'\r' && (*text)[eol + 1] == u'\n' ? 2 : 1);
    if (line.empty() || line[0] == u';' || line[0] == u'#') continue;
    if (line[0] == u'[') {
      const std::size_t close = line.find(u']');
      if (close == std::u16string::npos) continue;
      const std::u16string name = Trim(std::u16string_view(line).substr(1, close - 1));
      const auto [found, added] = sectionIndex.try_emplace(UpperCase(name), ini.FSections.size());
      if (added) {
        ini.FSections.push_back(TSection{name, {}});
        keyIndex.emplace_back();
      }
      // Pointers are taken after push_back, because the push may reallocate the vector.
      current = &ini.FSections[found->second];
      currentKeys = &keyIndex[found->second];
      continue;
    }
    const std::size_t eq = line.find(u'=');
    if (eq == std::u16string::npos || current == nullptr) continue;
    const std::u16string key = Trim(std::u16string_view(line).substr(0, eq));
    const std::u16string value = Trim(std::u16string_view(line).substr(eq + 1));
    // The split is at the first '=', so the value may itself contain '='.
    const auto [found, added] = currentKeys->try_emplace(UpperCase(key), current->Entries.size());
    if (added) current->Entries.push_back(TEntry{key, value});
    else current->Entries[found->second].Value = value;
  }
  return ini;
}

std::optional<TArvIniFile> TArvIniFile::LoadFile(IFiles& files, const std::u16string& path) {
  auto bytes = files.ReadFile(path, kMaxFileBytes);
  if (!bytes) return std::nullopt;
  return Parse(std::string_view(bytes->data(), bytes->size()));
}

// Linear and case-insensitive, returning the first match; after Parse no two sections share a
// name.
const TArvIniFile::TEntry* TArvIniFile::Find(std::u16string_view section,
                                             std::u16string_view key) const {
  for (const auto& s : FSections)
    if (SameText(s.Name, section))
      for (const auto& e : s.Entries)
        if (SameText(e.Key, key)) return &e;
  return nullptr;
}

bool TArvIniFile::ValueExists(std::u16string_view section, std::u16string_view key) const {
  return Find(section, key) != nullptr;
}

std::u16string TArvIniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view defaultValue) const {
  const TEntry* e = Find(section, key);
  return e != nullptr ? e->Value : std::u16string(defaultValue);
}

std::int32_t TArvIniFile::ReadInteger(std::u16string_view section, std::u16string_view key,
                                      std::int32_t defaultValue) const {
  const TEntry* e = Find(section, key);
  if (e == nullptr) return defaultValue;
  // A value that is not a 32-bit integer yields the default.
  return StrToInt32(e->Value).value_or(defaultValue);
}

void TArvIniFile::WriteString(std::u16string_view section, std::u16string_view key,
                              std::u16string_view value) {
  TSection* target = nullptr;
  // Picks the last section with a matching name. A new section is appended at the end, and a
  // matched key keeps its original spelling.
  for (auto& s : FSections)
    if (SameText(s.Name, section)) target = &s;
  if (target == nullptr) target = &FSections.emplace_back(TSection{std::u16string(section), {}});
  for (auto& e : target->Entries)
    if (SameText(e.Key, key)) {
      e.Value = value;
      return;
    }
  target->Entries.push_back(TEntry{std::u16string(key), std::u16string(value)});
}

void TArvIniFile::WriteInteger(std::u16string_view section, std::u16string_view key,
                               std::int32_t value) {
  WriteString(section, key, IntToStr(value));
}

// Every line ends in CR LF, with a blank line after each section. Comments are not written, since
// Parse discarded them.
std::string TArvIniFile::Text() const {
  std::u16string out;
  for (const auto& s : FSections) {
    out += u"[" + s.Name + u"]\r\n";
    for (const auto& e : s.Entries) {
      // A line break inside a value would start a new key on reading: write
      // it as a blank instead.
      std::u16string value = e.Value;
      for (auto& c : value)
        if (c == u'\r' || c == u'\n') c = u' ';
      out += e.Key + u"=" + value + u"\r\n";
    }
    out += u"\r\n";
  }
  return Utf16ToUtf8(out);
}

bool TArvIniFile::UpdateFile(IFiles& files, const std::u16string& path) const {
  // Replaces the file with the whole text, not just the changed entries.
  return files.WriteFile(path, Text());
}

}  // namespace arcavel
