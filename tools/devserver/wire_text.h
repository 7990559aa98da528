// Small text helpers the devserver's routes share: JSON members as text,
// case-insensitive names, percent-decoding and urlencoded forms.
#pragma once

#include <map>
#include <string>

#include "model/json.h"

namespace devserver {

// The member's text (fallback when missing or null).
std::string JsonText(const arcavel::TJsonValue* v, const std::string& fallback = "");
bool SameText(const std::string& a, const std::string& b);
std::string PercentDecode(const std::string& raw);
// The fields of a form body or a query ("a=1&b=x%20y"), decoded.
std::map<std::string, std::string> FormFields(const std::string& body);

}  // namespace devserver
