// Text helpers of the devserver (see wire_text.h).
#include "wire_text.h"

#include "common/text.h"

namespace devserver {

// Gives the fallback for a missing member or a JSON null; otherwise copies the member's secure
// text into a plain string.
std::string JsonText(const arcavel::TJsonValue* v, const std::string& fallback) {
  if (v == nullptr || v->IsNull()) return fallback;
  const arcavel::TSecureString t = v->Text();
  return std::string(t.data(), t.size());
}

// Both sides are converted from UTF-8 to UTF-16 so that arcavel::SameText decides the
// case-insensitive match.
bool SameText(const std::string& a, const std::string& b) {
  return arcavel::SameText(arcavel::Utf8ToUtf16(a), arcavel::Utf8ToUtf16(b));
}

std::string PercentDecode(const std::string& raw) {
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Only a full escape with two hex digits is decoded; "%4" at the end or "%zz" is copied as it
    // stands, and '+' stays '+'.
    if (raw[i] == '%' && i + 2 < raw.size() && hex(raw[i + 1]) >= 0 && hex(raw[i + 2]) >= 0) {
      // For example, "%2F" gives 2*16+15 = 47, a '/'.
      out.push_back(static_cast<char>(hex(raw[i + 1]) * 16 + hex(raw[i + 2])));
      i += 2;
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

std::map<std::string, std::string> FormFields(const std::string& body) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    // A pair without '=' maps to an empty value, names are not decoded, and a repeated name keeps
    // its last value.
    out[pair.substr(0, eq)] = eq == std::string::npos ? "" : PercentDecode(pair.substr(eq + 1));
    start = end + 1;
  }
  return out;
}

}  // namespace devserver
