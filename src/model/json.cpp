// JSON values: SAX parsing with nlohmann-json into our ordered tree, and the
// compact writer (see json.h).
#include "model/json.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "common/text.h"

namespace arcavel {

// nlohmann's parser instantiated with zeroing strings, so that its own token
// buffers leave nothing behind either.
using TWipingNlohmann = nlohmann::basic_json<std::map, std::vector, TSecureString, bool, std::int64_t,
                                             std::uint64_t, double, TWipingAllocator>;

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

// Builds our tree from nlohmann's SAX events. Of two pairs with one name the
// first is kept; a parse error leaves what was built so far.
class TJsonBuilder {
 public:
  using number_integer_t = TWipingNlohmann::number_integer_t;
  using number_unsigned_t = TWipingNlohmann::number_unsigned_t;
  using number_float_t = TWipingNlohmann::number_float_t;
  using string_t = TWipingNlohmann::string_t;
  using binary_t = TWipingNlohmann::binary_t;

  TJsonValue Root;

  bool null() { return Value(TJsonValue()); }
  bool boolean(bool v) { return Value(TJsonValue::Bool(v)); }
  bool number_integer(number_integer_t v) { return Value(TJsonValue::Number(v)); }
  bool number_unsigned(number_unsigned_t v) {
    return Value(TJsonValue::NumberText(std::to_string(v)));
  }
  template <typename Text>  // the binary readers pass a std::string
  bool number_float(number_float_t, const Text& text) {
    return Value(TJsonValue::NumberText(std::string_view(text)));
  }
  bool string(string_t& v) {
    TJsonValue s;
    s.FKind = TJsonKind::String;
    s.FText = std::move(v);
    return Value(std::move(s));
  }
  bool binary(binary_t&) { return Value(TJsonValue()); }
  bool start_object(std::size_t) { return Open(TJsonValue::Object()); }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(TJsonValue::Array()); }
  bool end_array() { return Close(); }
  bool key(string_t& k) {
    TFrame& f = FStack.back();
    f.Key = std::move(k);
    f.Duplicate = f.Target->Find(std::string_view(f.Key.data(), f.Key.size())) != nullptr;
    return true;
  }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    Failed = true;
    return false;
  }

  bool Failed = false;

 private:
  struct TFrame {
    TJsonValue* Target;
    std::unique_ptr<TJsonValue> Scratch;  // a container that will be dropped
    TSecureString Key;
    bool Duplicate = false;
  };

  // Where a finished value goes: nullptr when it is dropped.
  TJsonValue* Place(TJsonValue value) {
    if (FStack.empty()) {
      if (FRootSet) return nullptr;
      FRootSet = true;
      Root = std::move(value);
      return &Root;
    }
    TFrame& f = FStack.back();
    if (f.Target->IsArray()) return &f.Target->Push(std::move(value));
    if (f.Duplicate) return nullptr;
    return &f.Target->Add(std::string_view(f.Key.data(), f.Key.size()), std::move(value));
  }

  bool Value(TJsonValue value) {
    Place(std::move(value));
    return true;
  }

  bool Open(TJsonValue container) {
    if (static_cast<int>(FStack.size()) >= TJsonValue::kMaxDepth) {
      Failed = true;
      return false;
    }
    TFrame frame;
    if (TJsonValue* placed = Place(std::move(container))) {
      frame.Target = placed;
    } else {
      frame.Scratch = std::make_unique<TJsonValue>(std::move(container));
      frame.Target = frame.Scratch.get();
    }
    FStack.push_back(std::move(frame));
    return true;
  }

  bool Close() {
    if (!FStack.empty()) FStack.pop_back();
    return true;
  }

  std::vector<TFrame> FStack;
  bool FRootSet = false;
};

TJsonValue TJsonValue::Parse(std::string_view text, bool* complete) {
  TJsonBuilder builder;
  bool ok = false;
  try {
    ok = TWipingNlohmann::sax_parse(text.begin(), text.end(), &builder);
  } catch (...) {
    ok = false;
  }
  if (complete != nullptr) *complete = ok && !builder.Failed;
  return std::move(builder.Root);
}

}  // namespace arcavel
