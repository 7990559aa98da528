// JSON values: the reader into our ordered tree and the compact writer (see json.h).
#include "model/json.h"

#include <deque>

#include "common/text.h"

namespace arcavel {
namespace {

// The UTF-16 units each byte of a string adds to its compact text: a byte
// that starts a character counts one, the start of a four-byte sequence two
// (a surrogate pair), continuation bytes nothing; escaped characters count
// their escape ("\\n" two, "\\u001f" six).
struct TQuotedUnits {
  unsigned char Units[256];
  constexpr TQuotedUnits() : Units() {
    for (int c = 0; c < 256; ++c) Units[c] = (c & 0xC0) == 0x80 ? 0 : c >= 0xF0 ? 2 : c < 0x20 ? 6 : 1;
    for (unsigned char c : {'"', '\\', '\n', '\r', '\t', '\b', '\f'}) Units[c] = 2;
  }
};
constexpr TQuotedUnits kQuotedUnits;

std::size_t QuotedLength16(std::string_view s) {
  std::size_t n = 2;
  for (char ch : s) n += kQuotedUnits.Units[static_cast<unsigned char>(ch)];
  return n;
}

std::size_t Utf16Units(std::string_view s) {
  std::size_t n = 0;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

}  // namespace

TJsonValue TJsonValue::Bool(bool value) {
  TJsonValue v;
  v.FKind = TJsonKind::Bool;
  v.FText = value ? "true" : "false";
  return v;
}

TJsonValue TJsonValue::Number(std::int64_t value) {
  TJsonValue v;
  v.FKind = TJsonKind::Number;
  v.FText = std::to_string(value).c_str();
  return v;
}

TJsonValue TJsonValue::NumberText(std::string_view text) {
  TJsonValue v;
  v.FKind = TJsonKind::Number;
  v.FText.assign(text.data(), text.size());
  return v;
}

TJsonValue TJsonValue::String(std::string_view utf8) {
  TJsonValue v;
  v.FKind = TJsonKind::String;
  v.FText.assign(utf8.data(), utf8.size());
  return v;
}

TJsonValue TJsonValue::String(std::u16string_view text) {
  TJsonValue v;
  v.FKind = TJsonKind::String;
  v.FText = Utf16ToUtf8Secure(text);
  return v;
}

TJsonValue TJsonValue::Object() {
  TJsonValue v;
  v.FKind = TJsonKind::Object;
  return v;
}

TJsonValue TJsonValue::Array() {
  TJsonValue v;
  v.FKind = TJsonKind::Array;
  return v;
}

const TJsonValue* TJsonValue::Find(std::string_view key) const {
  if (FKind != TJsonKind::Object) return nullptr;
  for (std::size_t i = 0; i < FKeys.size(); ++i)
    if (std::string_view(FKeys[i].data(), FKeys[i].size()) == key) return &FItems[i];
  return nullptr;
}

TSecureString TJsonValue::Text() const {
  switch (FKind) {
    case TJsonKind::Null: return "null";
    case TJsonKind::Object:
    case TJsonKind::Array: return {};
    default: return FText;
  }
}

TJsonValue TJsonValue::Measured() {
  TJsonValue v = Object();
  v.FMeasure = true;
  return v;
}

TJsonValue& TJsonValue::Add(std::string_view key, TJsonValue value) {
  if (FMeasure) {
    if (!value.IsObject() && !value.IsArray()) {
      Count(QuotedLength16(key) + 1 + value.CompactLength16());
      return *this;
    }
    value.FMeasure = true;
  }
  FKeys.emplace_back(key.data(), key.size());
  FItems.push_back(std::move(value));
  return FItems.back();
}

TJsonValue& TJsonValue::Push(TJsonValue value) {
  if (FMeasure) {
    if (!value.IsObject() && !value.IsArray()) {
      Count(value.CompactLength16());
      return *this;
    }
    value.FMeasure = true;
  }
  FItems.push_back(std::move(value));
  return FItems.back();
}

namespace {

void AppendQuoted(TSecureString& out, const TSecureString& s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

void TJsonValue::AppendTo(TSecureString& out) const {
  switch (FKind) {
    case TJsonKind::Null: out += "null"; break;
    case TJsonKind::Bool:
    case TJsonKind::Number: out += FText; break;
    case TJsonKind::String: AppendQuoted(out, FText); break;
    case TJsonKind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (i > 0) out.push_back(',');
        FItems[i].AppendTo(out);
      }
      out.push_back(']');
      break;
    case TJsonKind::Object:
      out.push_back('{');
      for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (i > 0) out.push_back(',');
        AppendQuoted(out, FKeys[i]);
        out.push_back(':');
        FItems[i].AppendTo(out);
      }
      out.push_back('}');
      break;
  }
}

std::size_t TJsonValue::CompactLength16() const {
  switch (FKind) {
    case TJsonKind::Null: return 4;
    case TJsonKind::Bool:
    case TJsonKind::Number: return Utf16Units(View(FText));
    case TJsonKind::String: return QuotedLength16(View(FText));
    case TJsonKind::Array:
    case TJsonKind::Object: {
      const std::size_t pairs = FMeasuredPairs + FItems.size();
      std::size_t n = 2 + (pairs == 0 ? 0 : pairs - 1) + FMeasuredLength;
      for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (FKind == TJsonKind::Object) n += QuotedLength16(View(FKeys[i])) + 1;
        n += FItems[i].CompactLength16();
      }
      return n;
    }
  }
  return 0;
}

void TJsonValue::Count(std::size_t length) {
  FMeasuredPairs = static_cast<std::uint16_t>(FMeasuredPairs + 1);
  const std::uint64_t total = static_cast<std::uint64_t>(FMeasuredLength) + length;
  FMeasuredLength = total > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(total);
}

void TJsonValue::AddMeasuredString(std::string_view key, std::u16string_view text, bool crLf) {
  // The units each character adds to the UTF-8 text, counted as
  // CompactLength16 counts them: one per character, two for a pair of
  // surrogates (one four-byte sequence), a lone surrogate one (written as
  // U+FFFD), escapes as written.
  std::size_t n = 2;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (!crLf && c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if (c < 0x80) {
      n += kQuotedUnits.Units[c];
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      n += 2;
      ++i;
    } else {
      n += 1;
    }
  }
  Count(QuotedLength16(key) + 1 + n);
}

TSecureString TJsonValue::ToCompactText() const {
  TSecureString out;
  AppendTo(out);
  return out;
}

// A strict reader of JSON text (RFC 8259) into our tree. Strings are decoded
// straight into zeroing buffers sized once, so no copy of a secret is left in
// released memory; of two pairs with one name the first is kept; on an error
// the values read so far stay in the tree.
class TJsonReader {
 public:
  explicit TJsonReader(std::string_view text, const TJsonValue::TElementSink* onElement = nullptr)
      : FText(text), FOnElement(onElement) {}

  bool ReadDocument(TJsonValue& root) {
    if (FText.substr(0, 3) == "\xEF\xBB\xBF") FPos = 3;
    SkipSpace();
    if (!ReadValue(root, 0)) return false;
    SkipSpace();
    return FPos == FText.size();
  }

 private:
  void SkipSpace() {
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++FPos;
    }
  }

  bool Literal(std::string_view word) {
    if (FText.substr(FPos, word.size()) != word) return false;
    FPos += word.size();
    return true;
  }

  bool ReadValue(TJsonValue& out, int depth) {
    if (FPos >= FText.size()) return false;
    switch (FText[FPos]) {
      case '{': return ReadObject(out, depth + 1);
      case '[': return ReadArray(out, depth + 1);
      case '"': {
        TJsonValue s = TJsonValue::String(std::string_view());
        if (!ReadString(s.FText)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        if (!Literal("true")) return false;
        out = TJsonValue::Bool(true);
        return true;
      case 'f':
        if (!Literal("false")) return false;
        out = TJsonValue::Bool(false);
        return true;
      case 'n':
        if (!Literal("null")) return false;
        out = TJsonValue::Null();
        return true;
      default: return ReadNumber(out);
    }
  }

  // The pairs of an object and the elements of an array are gathered in a
  // list kept for their depth and moved into the value at its end, so each
  // value is given its storage once, at its final size.
  struct TMember {
    TSecureString Key;
    TJsonValue Value;
  };
  using TMembers = std::vector<TMember, TWipingAllocator<TMember>>;
  using TElements = std::vector<TJsonValue, TWipingAllocator<TJsonValue>>;

  // A deque: the lists of outer depths stay where they are while deeper ones are added.
  template <typename T>
  static T& AtDepth(std::deque<T>& lists, int depth) {
    while (lists.size() <= static_cast<std::size_t>(depth)) lists.emplace_back();
    return lists[static_cast<std::size_t>(depth)];
  }

  static const TJsonValue* FindMember(const TMembers& members, std::string_view key) {
    for (const auto& m : members)
      if (std::string_view(m.Key.data(), m.Key.size()) == key) return &m.Value;
    return nullptr;
  }

  // The pairs of an object whose "{" was read: key() gives the string the
  // next name is read into, value(name) reads what follows its ":" (false on
  // an error). The grammar of both readers below.
  template <typename TKey, typename TValue>
  bool WalkPairs(TKey&& key, TValue&& value) {
    SkipSpace();
    if (FPos < FText.size() && FText[FPos] == '}') {
      ++FPos;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (FPos >= FText.size() || FText[FPos] != '"') return false;
      TSecureString& name = key();
      if (!ReadString(name)) return false;
      SkipSpace();
      if (FPos >= FText.size() || FText[FPos] != ':') return false;
      ++FPos;
      SkipSpace();
      if (!value(std::string_view(name.data(), name.size()))) return false;
      SkipSpace();
      if (FPos >= FText.size()) return false;
      if (FText[FPos] == '}') {
        ++FPos;
        return true;
      }
      if (FText[FPos] != ',') return false;
      ++FPos;
    }
  }

  // The elements of a list whose "[" was read: each is read by read(slot())
  // and kept by keep(), one cut short by an error as far as it was read
  // (unless nothing of it was).
  template <typename TSlot, typename TRead, typename TKeep>
  bool WalkElements(TSlot&& slot, TRead&& read, TKeep&& keep) {
    SkipSpace();
    if (FPos < FText.size() && FText[FPos] == ']') {
      ++FPos;
      return true;
    }
    for (;;) {
      SkipSpace();
      TJsonValue& element = slot();
      if (!read(element)) {
        if (!element.IsNull()) keep();
        return false;
      }
      keep();
      SkipSpace();
      if (FPos >= FText.size()) return false;
      if (FText[FPos] == ']') {
        ++FPos;
        return true;
      }
      if (FText[FPos] != ',') return false;
      ++FPos;
    }
  }

  bool ReadObject(TJsonValue& out, int depth) {
    if (depth > TJsonValue::kMaxDepth) return false;
    out = TJsonValue::Object();
    ++FPos;
    TMembers& members = AtDepth(FMembers, depth);
    members.clear();
    const bool ok = ReadMembers(members, depth);
    out.FKeys.reserve(members.size());
    out.FItems.reserve(members.size());
    for (auto& m : members) {
      out.FKeys.push_back(std::move(m.Key));
      out.FItems.push_back(std::move(m.Value));
    }
    members.clear();
    return ok;
  }

  bool ReadMembers(TMembers& members, int depth) {
    return WalkPairs([this]() -> TSecureString& { return FName; },
                     [&](std::string_view name) {
                       if (FindMember(members, name) != nullptr) {
                         TJsonValue ignored;  // a later pair of the same name is read and dropped
                         return ReadValue(ignored, depth);
                       }
                       members.push_back(TMember{std::move(FName), TJsonValue()});
                       TMember& m = members.back();
                       if (depth == 1 && FOnElement != nullptr && FPos < FText.size() && FText[FPos] == '[') {
                         // An array of the root object: its elements go to the caller one by one.
                         m.Value = TJsonValue::Array();
                         return StreamArray(members.size() - 1, std::string_view(m.Key.data(), m.Key.size()),
                                            depth + 1);
                       }
                       return ReadValue(m.Value, depth);
                     });
  }

  bool ReadArray(TJsonValue& out, int depth) {
    if (depth > TJsonValue::kMaxDepth) return false;
    out = TJsonValue::Array();
    ++FPos;
    TElements& elements = AtDepth(FElements, depth);
    elements.clear();
    TJsonValue element;
    const bool ok = WalkElements(
        [&]() -> TJsonValue& {
          element = TJsonValue();
          return element;
        },
        [&](TJsonValue& e) { return ReadValue(e, depth); }, [&] { elements.push_back(std::move(element)); });
    out.FItems.reserve(elements.size());
    for (auto& e : elements) out.FItems.push_back(std::move(e));
    elements.clear();
    return ok;
  }

  // The elements of a streamed list are each read into the one before.
  bool StreamArray(std::size_t pair, std::string_view key, int depth) {
    if (depth > TJsonValue::kMaxDepth) return false;
    ++FPos;
    return WalkElements([&]() -> TJsonValue& { return FElement; },
                        [&](TJsonValue& e) { return ReuseValue(e, depth); },
                        [&] { (*FOnElement)(pair, key, FElement); });
  }

  // The text of a number at FPos, read past; false when there is none.
  bool ScanNumber(std::string_view& number) {
    const std::size_t start = FPos;
    auto digits = [&] {
      const std::size_t from = FPos;
      while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') ++FPos;
      return FPos > from;
    };
    if (FPos < FText.size() && FText[FPos] == '-') ++FPos;
    if (FPos < FText.size() && FText[FPos] == '0') {
      ++FPos;
    } else if (!digits()) {
      return false;
    }
    if (FPos < FText.size() && FText[FPos] == '.') {
      ++FPos;
      if (!digits()) return false;
    }
    if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
      ++FPos;
      if (FPos < FText.size() && (FText[FPos] == '+' || FText[FPos] == '-')) ++FPos;
      if (!digits()) return false;
    }
    number = FText.substr(start, FPos - start);
    return true;
  }

  bool ReadNumber(TJsonValue& out) {
    std::string_view number;
    if (!ScanNumber(number)) return false;
    out = TJsonValue::NumberText(number);
    return true;
  }

  // ---- Reading into the value read before (the elements of a streamed
  // list): its pairs, strings and lists keep their storage from one element
  // to the next. What is read is what ReadValue reads into a new value: a
  // value that could not be read is null, unless it is an object or list
  // cut short, which keeps what was read of it.

  static void MakeNull(TJsonValue& v) {
    v.FKind = TJsonKind::Null;
    v.FText.clear();
    v.FKeys.clear();
    v.FItems.clear();
  }

  static void MakeScalar(TJsonValue& v, TJsonKind kind, std::string_view text) {
    v.FKind = kind;
    v.FText.assign(text.data(), text.size());
    v.FKeys.clear();
    v.FItems.clear();
  }

  bool ReuseValue(TJsonValue& out, int depth) {
    if (FPos < FText.size()) {
      switch (FText[FPos]) {
        case '{': return ReuseObject(out, depth + 1);
        case '[': return ReuseArray(out, depth + 1);
        case '"':
          MakeScalar(out, TJsonKind::String, {});
          if (ReadString(out.FText)) return true;
          break;
        case 't':
          if (Literal("true")) {
            MakeScalar(out, TJsonKind::Bool, "true");
            return true;
          }
          break;
        case 'f':
          if (Literal("false")) {
            MakeScalar(out, TJsonKind::Bool, "false");
            return true;
          }
          break;
        case 'n':
          if (Literal("null")) {
            MakeNull(out);
            return true;
          }
          break;
        default: {
          std::string_view number;
          if (ScanNumber(number)) {
            MakeScalar(out, TJsonKind::Number, number);
            return true;
          }
        }
      }
    }
    MakeNull(out);
    return false;
  }

  bool ReuseObject(TJsonValue& out, int depth) {
    if (depth > TJsonValue::kMaxDepth) {
      MakeNull(out);
      return false;
    }
    out.FKind = TJsonKind::Object;
    out.FText.clear();
    ++FPos;
    std::size_t n = 0;
    const bool ok = ReuseMembers(out, n, depth);
    out.FKeys.resize(n);
    out.FItems.resize(n);
    return ok;
  }

  bool ReuseMembers(TJsonValue& out, std::size_t& n, int depth) {
    return WalkPairs(
        [&]() -> TSecureString& {
          if (out.FKeys.size() <= n) out.FKeys.emplace_back();
          return out.FKeys[n];
        },
        [&](std::string_view name) {
          for (std::size_t i = 0; i < n; ++i)
            if (std::string_view(out.FKeys[i].data(), out.FKeys[i].size()) == name) {
              TJsonValue ignored;  // a later pair of the same name is read and dropped
              return ReadValue(ignored, depth);
            }
          if (out.FItems.size() <= n) out.FItems.emplace_back();
          return ReuseValue(out.FItems[n++], depth);
        });
  }

  bool ReuseArray(TJsonValue& out, int depth) {
    if (depth > TJsonValue::kMaxDepth) {
      MakeNull(out);
      return false;
    }
    out.FKind = TJsonKind::Array;
    out.FText.clear();
    out.FKeys.clear();
    ++FPos;
    std::size_t n = 0;
    const bool ok = WalkElements(
        [&]() -> TJsonValue& {
          if (out.FItems.size() <= n) out.FItems.emplace_back();
          return out.FItems[n];
        },
        [&](TJsonValue& e) { return ReuseValue(e, depth); }, [&] { ++n; });
    out.FItems.resize(n);
    return ok;
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool ReadHex4(unsigned& value) {
    if (FPos + 4 > FText.size()) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = HexValue(FText[FPos + static_cast<std::size_t>(i)]);
      if (h < 0) return false;
      value = (value << 4) | static_cast<unsigned>(h);
    }
    FPos += 4;
    return true;
  }

  // Length in bytes of the valid UTF-8 sequence at FPos, 0 when invalid.
  std::size_t Utf8SequenceLength() const {
    const auto b0 = static_cast<unsigned char>(FText[FPos]);
    std::size_t n;
    char32_t cp;
    if (b0 < 0xC2) return 0;  // continuation byte or overlong two-byte lead
    if (b0 < 0xE0) {
      n = 2;
      cp = b0 & 0x1F;
    } else if (b0 < 0xF0) {
      n = 3;
      cp = b0 & 0x0F;
    } else if (b0 < 0xF5) {
      n = 4;
      cp = b0 & 0x07;
    } else {
      return 0;
    }
    if (FPos + n > FText.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
      const auto b = static_cast<unsigned char>(FText[FPos + i]);
      if ((b & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return 0;
    return n;
  }

  bool ReadString(TSecureString& out) {
    ++FPos;  // the opening quote
    const std::size_t end = FText.find('"', FPos);
    // Escapes only shorten the text, so up to the next quote is enough in the
    // usual case (short strings stay in the string object itself); growing is
    // safe as well, since the buffer zeroes what it releases.
    out.clear();
    out.reserve(end == std::string_view::npos ? FText.size() - FPos : end - FPos);
    while (FPos < FText.size()) {
      // A run of plain ASCII is copied at once.
      std::size_t run = FPos;
      while (run < FText.size()) {
        const auto r = static_cast<unsigned char>(FText[run]);
        if (r == '"' || r == '\\' || r < 0x20 || r >= 0x80) break;
        ++run;
      }
      if (run > FPos) {
        out.append(FText.data() + FPos, run - FPos);
        FPos = run;
        if (FPos >= FText.size()) break;
      }
      const auto c = static_cast<unsigned char>(FText[FPos]);
      if (c == '"') {
        ++FPos;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++FPos >= FText.size()) return false;
        const char e = FText[FPos++];
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            unsigned unit = 0;
            if (!ReadHex4(unit)) return false;
            char32_t cp = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
              unsigned low = 0;
              if (FText.substr(FPos, 2) != "\\u") return false;
              FPos += 2;
              if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
              cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
              return false;
            }
            AppendUtf8(out, cp);
            break;
          }
          default: return false;
        }
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++FPos;
        continue;
      }
      const std::size_t n = Utf8SequenceLength();
      if (n == 0) return false;
      out.append(FText.data() + FPos, n);
      FPos += n;
    }
    return false;
  }

  std::string_view FText;
  std::size_t FPos = 0;
  const TJsonValue::TElementSink* FOnElement;
  std::deque<TMembers> FMembers;
  std::deque<TElements> FElements;
  TJsonValue FElement;  // the element of a streamed list being read
  TSecureString FName;  // the name of the pair being read
};

TJsonValue TJsonValue::Parse(std::string_view text, bool* complete) {
  TJsonValue root;
  TJsonReader reader(text);
  const bool ok = reader.ReadDocument(root);
  if (complete != nullptr) *complete = ok;
  return root;
}

TJsonValue TJsonValue::ParseStreamed(std::string_view text, const TElementSink& onElement, bool* complete) {
  TJsonValue root;
  TJsonReader reader(text, &onElement);
  const bool ok = reader.ReadDocument(root);
  if (complete != nullptr) *complete = ok;
  return root;
}

}  // namespace arcavel
