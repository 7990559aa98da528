// JSON values: the reader into our ordered tree and the compact writer (see json.h).
#include "model/json.h"


#include "common/text.h"

namespace arcavel {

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
  std::string utf8 = Utf16ToUtf8(text);
  v.FText.assign(utf8.data(), utf8.size());
  WipeString(utf8);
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

TJsonValue& TJsonValue::Add(std::string_view key, TJsonValue value) {
  FKeys.emplace_back(key.data(), key.size());
  FItems.push_back(std::move(value));
  return FItems.back();
}

TJsonValue& TJsonValue::Push(TJsonValue value) {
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
  explicit TJsonReader(std::string_view text) : FText(text) {}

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

  bool ReadObject(TJsonValue& out, int depth) {
    if (depth > TJsonValue::kMaxDepth) return false;
    out = TJsonValue::Object();
    ++FPos;
    SkipSpace();
    if (FPos < FText.size() && FText[FPos] == '}') {
      ++FPos;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (FPos >= FText.size() || FText[FPos] != '"') return false;
      TSecureString key;
      if (!ReadString(key)) return false;
      SkipSpace();
      if (FPos >= FText.size() || FText[FPos] != ':') return false;
      ++FPos;
      SkipSpace();
      const std::string_view k(key.data(), key.size());
      if (out.Find(k) != nullptr) {
        TJsonValue ignored;  // a later pair of the same name is read and dropped
        if (!ReadValue(ignored, depth)) return false;
      } else {
        out.FKeys.push_back(std::move(key));
        out.FItems.emplace_back();
        if (!ReadValue(out.FItems.back(), depth)) return false;
      }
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

  bool ReadArray(TJsonValue& out, int depth) {
    if (depth > TJsonValue::kMaxDepth) return false;
    out = TJsonValue::Array();
    ++FPos;
    SkipSpace();
    if (FPos < FText.size() && FText[FPos] == ']') {
      ++FPos;
      return true;
    }
    for (;;) {
      SkipSpace();
      out.FItems.emplace_back();
      if (!ReadValue(out.FItems.back(), depth)) {
        if (out.FItems.back().IsNull()) out.FItems.pop_back();
        return false;
      }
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

  bool ReadNumber(TJsonValue& out) {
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
    out = TJsonValue::NumberText(FText.substr(start, FPos - start));
    return true;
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
};

TJsonValue TJsonValue::Parse(std::string_view text, bool* complete) {
  TJsonValue root;
  TJsonReader reader(text);
  const bool ok = reader.ReadDocument(root);
  if (complete != nullptr) *complete = ok;
  return root;
}

}  // namespace arcavel
