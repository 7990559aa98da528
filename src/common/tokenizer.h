// TStringTokenizer: cuts a text into trimmed items at a separator (query
// strings at "&", version texts at ".", lists at spaces).
#pragma once

#include <cstdint>
#include <string>

namespace arcavel {

class TStringTokenizer {
 public:
  // Stores the text as given (no space compaction).
  TStringTokenizer(std::u16string_view text, std::u16string_view separator);
  explicit TStringTokenizer(std::u16string_view separator);

  const std::u16string& Str() const { return FString; }
  // With a single-space separator the text is stored with its spaces compacted.
  void SetStr(std::u16string_view text);
  const std::u16string& Separator() const { return FSeparator; }
  void SetSeparator(std::u16string_view separator);

  bool HasMore() const;
  std::u16string GetNext();
  // Counts the items; leaves the position at the end.
  std::int32_t Count();
  // The item at a 0-based position (the first for 0 or less, empty past the end).
  std::u16string GetItem(std::int32_t index);
  // The item without one pair of enclosing double quotes, as a number:
  // -1 when there is no such item, -2147483647 when it is not a number.
  std::int32_t GetNumber(std::int32_t index);
  std::int64_t GetLong(std::int32_t index);
  // 2.2250738585072014e-308 when not a number; -1.0 when there is no such item.
  double GetReal(std::int32_t index);

  static constexpr std::int32_t kNotANumber = -2147483647;

 private:
  void Reset();
  // The unquoted item, or nullopt-like false when there is none.
  bool NumberText(std::int32_t index, std::u16string& text);

  std::u16string FString;
  std::u16string FSeparator;
  std::int32_t FOldPos = 0;  // 1-based start of the next item
  std::int32_t FPos = 0;     // position of the last separator found
};

// Leading and trailing spaces dropped, inner runs of spaces made single.
std::u16string CompactSpaces(std::u16string_view text);

}  // namespace arcavel
