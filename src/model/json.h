// The JSON values the record model reads and writes. Objects keep their pairs
// in order and may hold a key twice (the wire form needs both); reading takes
// the first pair of a name. Every string and buffer is zeroed when released,
// since a tree may hold secrets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/secure.h"

namespace arcavel {

class TJsonReader;

enum class TJsonKind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// How a writer of JSON (an object's SaveTo) treats the values it adds:
// Build keeps them; Measure only counts the length their compact text
// would have (see TJsonValue::Measured).
enum class TJsonMode { Build, Measure };

class TJsonValue {
 public:
  TJsonValue() = default;
  static TJsonValue Null() { return TJsonValue(); }
  static TJsonValue Bool(bool value);
  static TJsonValue Number(std::int64_t value);
  // A number given by its JSON text ("12", "1.5e3").
  static TJsonValue NumberText(std::string_view text);
  static TJsonValue String(std::string_view utf8);
  static TJsonValue String(std::u16string_view text);
  static TJsonValue Object();
  static TJsonValue Array();
  // An object that counts instead of keeping: each pair added counts the
  // length of its compact text (see CompactLength16) and is dropped; only
  // objects and arrays added are kept (measuring as well), so that pairs can
  // be added to them. A record's listed length is counted this way without
  // writing its JSON text. Add of any other value returns the object itself.
  static TJsonValue Measured();
  bool Measuring() const { return FMeasure; }
  // A string pair counted straight from UTF-16 text, as String(text) would
  // be written; with crLf false, a CR before an LF is left out as the text's
  // JSON form leaves it out. Only on a measuring object.
  void AddMeasuredString(std::string_view key, std::u16string_view text, bool crLf = true);

  TJsonKind Kind() const { return FKind; }
  bool IsObject() const { return FKind == TJsonKind::Object; }
  bool IsArray() const { return FKind == TJsonKind::Array; }
  bool IsString() const { return FKind == TJsonKind::String; }
  bool IsNull() const { return FKind == TJsonKind::Null; }

  // The first pair with this exact name, or null.
  const TJsonValue* Find(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  // Elements of an array, or the values of an object's pairs.
  std::size_t Size() const { return FItems.size(); }
  const TJsonValue& At(std::size_t index) const { return FItems.at(index); }
  const TSecureString& KeyAt(std::size_t index) const { return FKeys.at(index); }
  // A string's content, a number's text, "true" or "false", "null" for null,
  // and the empty text for an object or array.
  TSecureString Text() const;
  // The string content (or number text) as stored.
  const TSecureString& Raw() const { return FText; }

  // Appends a pair (an existing one of the same name stays) and returns the value.
  TJsonValue& Add(std::string_view key, TJsonValue value);
  TJsonValue& Push(TJsonValue value);

  // Compact text: no white space, non-ASCII written as UTF-8.
  TSecureString ToCompactText() const;
  // The length of the compact text in UTF-16 units, counted without writing
  // it: each byte that starts a character counts one, a four-byte sequence two.
  std::size_t CompactLength16() const;

  // Parses UTF-8 JSON (one leading byte-order mark is skipped). Never throws:
  // on a syntax error the values read so far are returned, and complete (when
  // given) is set false. Nesting deeper than kMaxDepth stops the parse.
  static TJsonValue Parse(std::string_view text, bool* complete = nullptr);
  static constexpr int kMaxDepth = 256;

  // Parses as Parse does, except that the elements of each array that is a
  // value of the root object are handed to onElement one at a time, with the
  // position and name of their pair, and not kept: in the result such arrays
  // are empty. A long list is read without ever holding its whole tree. An
  // element cut short by an error is handed over as far as it was read, as
  // Parse keeps it.
  using TElementSink = std::function<void(std::size_t pair, std::string_view key, const TJsonValue& element)>;
  static TJsonValue ParseStreamed(std::string_view text, const TElementSink& onElement, bool* complete = nullptr);

 private:
  friend class TJsonReader;
  void AppendTo(TSecureString& out) const;
  // A pair of a measuring object counted (see Measured).
  void Count(std::size_t length);

  TJsonKind FKind = TJsonKind::Null;
  bool FMeasure = false;
  std::uint16_t FMeasuredPairs = 0;  // pairs counted and dropped
  std::uint32_t FMeasuredLength = 0;  // their length, commas aside
  TSecureString FText;
  std::vector<TJsonValue, TWipingAllocator<TJsonValue>> FItems;
  std::vector<TSecureString, TWipingAllocator<TSecureString>> FKeys;
};

}  // namespace arcavel
