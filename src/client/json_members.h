// Reading the members of a server answer into the client's fields: a member
// that is missing or of another kind leaves the field as it was.
#pragma once
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

#include "common/secure.h"
#include "common/text.h"
#include "model/json.h"

namespace arcavel::client_json {

inline const TJsonValue* Member(const TJsonValue& json, const char* name) { return json.Find(name); }

inline bool BoolMember(const TJsonValue& json, const char* name, bool& field) {
  const TJsonValue* v = Member(json, name);
  if (v == nullptr || v->Kind() != TJsonKind::Bool) return false;
  field = v->Raw() == "true";
  return true;
}

inline void StringMember(const TJsonValue& json, const char* name, std::u16string& field) {
  const TJsonValue* v = Member(json, name);
  if (v != nullptr && v->IsString()) field = Utf8ToUtf16(std::string_view(v->Raw().data(), v->Raw().size()));
}
// A secret (a generated password): decoded straight into secure text.
inline void StringMember(const TJsonValue& json, const char* name, TSecureText& field) {
  const TJsonValue* v = Member(json, name);
  if (v != nullptr && v->IsString()) {
    WipeString(field);
    field = Utf8ToUtf16Secure(std::string_view(v->Raw().data(), v->Raw().size()));
  }
}
// A number member; for an integer field only a finite value within the
// field's range counts (anything else leaves the field as it was).
template <typename T>
inline void NumberMember(const TJsonValue& json, const char* name, T& field) {
  const TJsonValue* v = Member(json, name);
  if (v == nullptr || v->Kind() != TJsonKind::Number) return;
  const double value = std::strtod(v->Raw().c_str(), nullptr);
  if (!std::isfinite(value)) return;
  if constexpr (std::is_integral_v<T>) {
    // The bounds as doubles: the upper one is exclusive (2^63 and 2^31 are exact).
    constexpr double lower = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double upper = -2.0 * static_cast<double>(std::numeric_limits<T>::min() / 2);
    if (!(value >= lower && value < upper)) return;
  }
  field = static_cast<T>(value);
}

inline TJsonValue ParseBody(const TSecureBytes& body) {
  return TJsonValue::Parse(std::string_view(body.data(), body.size()));
}

}  // namespace arcavel::client_json
