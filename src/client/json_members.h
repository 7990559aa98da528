// Reading the members of a server answer into the client's fields: a member
// that is missing or of another kind leaves the field as it was.
#pragma once
#include <cstdlib>
#include <string>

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
template <typename T>
inline void NumberMember(const TJsonValue& json, const char* name, T& field) {
  const TJsonValue* v = Member(json, name);
  if (v == nullptr || v->Kind() != TJsonKind::Number) return;
  field = static_cast<T>(std::strtod(v->Raw().c_str(), nullptr));
}

inline TJsonValue ParseBody(const TSecureBytes& body) {
  return TJsonValue::Parse(std::string_view(body.data(), body.size()));
}

}  // namespace arcavel::client_json
