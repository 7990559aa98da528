// TArvIniFile: an ini text held in memory. Parsed whole from UTF-8 (a BOM is
// accepted; lines end at LF, CR LF or a lone CR), written back as UTF-8 without BOM, sections and keys in the order
// they were written; names compare ignoring case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arcavel {

class IFiles;

class TArvIniFile {
 public:
  // Session files are tiny; a larger file is not one.
  static constexpr std::size_t kMaxFileBytes = 1 << 20;

  TArvIniFile() = default;
  // nullopt when the bytes are not ini text (not UTF-8, or binary).
  static std::optional<TArvIniFile> Parse(std::string_view bytes);
  static std::optional<TArvIniFile> LoadFile(IFiles& files, const std::u16string& path);

  bool ValueExists(std::u16string_view section, std::u16string_view key) const;
  std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                            std::u16string_view defaultValue) const;
  std::int32_t ReadInteger(std::u16string_view section, std::u16string_view key,
                           std::int32_t defaultValue) const;
  void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  void WriteInteger(std::u16string_view section, std::u16string_view key, std::int32_t value);

  // The text as written to a file: UTF-8, no BOM, CR LF line breaks.
  std::string Text() const;
  bool UpdateFile(IFiles& files, const std::u16string& path) const;

 private:
  struct TEntry {
    std::u16string Key, Value;
  };
  struct TSection {
    std::u16string Name;
    std::vector<TEntry> Entries;
  };
  const TEntry* Find(std::u16string_view section, std::u16string_view key) const;

  std::vector<TSection> FSections;
};

}  // namespace arcavel
