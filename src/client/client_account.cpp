// TArvClient: the account self-service operations (see client.h).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "client/client.h"
#include "client/json_members.h"
#include "common/text.h"
#include "model/json.h"

namespace arcavel {
namespace {

using namespace client_json;

// The one-time code of an invitation: the text after "code=" in the first
// piece of the query (split at "&") that holds it.
std::u16string InvitationCode(std::u16string_view query) {
  // Returns the text after the first "code=" found in a piece of the query, and the match may sit
  // anywhere in that piece, not only at its start. For example, "a=1&code=XY&b=2" is checked as
  // "a=1" (no match) and then "code=XY", giving "XY". An empty query, or one with no such piece,
  // gives an empty string.
  std::size_t start = 0;
  // The test is "<=" rather than "<" so that the last piece, after the final '&', is also read,
  // even when it is empty. After the last piece, start becomes size + 1 and the loop ends.
  while (start <= query.size()) {
    // When no '&' is left, find returns npos, and min clamps it to the end of the query, so the
    // last piece runs to the end.
    const std::size_t end = std::min(query.find(u'&', start), query.size());
    const std::u16string_view piece = query.substr(start, end - start);
    const std::size_t at = piece.find(u"code=");
    // Adding 5 skips the five characters of "code=".
    if (at != std::u16string_view::npos) return std::u16string(piece.substr(at + 5));
    start = end + 1;
  }
  return {};
}

// Builds a JSON object that holds the same value under both names, such as {"password_new": v,
// "password_repeat": v}. A new/repeat pair is filled from one input this way.
TSecureString JsonPair(const char* first, const char* second, std::u16string_view value) {
  TJsonValue body = TJsonValue::Object();
  body.Add(first, TJsonValue::String(value));
  body.Add(second, TJsonValue::String(value));
  return body.ToCompactText();
}

// A time-to-crack text in message-key form, stored only when it translates.
void TranslatedMember(const TArvErrorState& client, const TJsonValue& json, const char* name, std::u16string& field) {
  // Leaves field as it was unless the member parses as a message key and that key translates. An
  // untranslatable time-to-crack text is therefore never stored raw.
  std::u16string text;
  StringMember(json, name, text);
  std::u16string key, translated;
  std::vector<std::u16string> params;
  if (ParseMessageKey(text, key, params) && client.TranslateKey(key, params, translated)) field = translated;
}

// An absent member leaves field unchanged. A present member must be a whole base-10 integer inside
// the int64 range, or field becomes the int64 maximum. For example, "120" gives 120, while "12ab"
// (end stops at 'a') or a number past the range gives the maximum.
void Int64Member(const TJsonValue& json, const char* name, std::int64_t& field) {
  const TJsonValue* v = json.Find(name);
  if (v == nullptr) return;
  const TSecureString text = v->Text();
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  field = error == std::errc() && end == text.data() + text.size() ? value : std::numeric_limits<std::int64_t>::max();
}

// An absent member leaves field unchanged. A value that is empty, has trailing text, or is
// infinite or NaN makes field 1e21. For example, "3.5" gives 3.5, and "inf" or "3.5x" gives 1e21.
void FloatMember(const TJsonValue& json, const char* name, double& field) {
  const TJsonValue* v = json.Find(name);
  if (v == nullptr) return;
  const TSecureString text = v->Text();
  // The text is copied into a std::string because strtod needs a NUL-terminated buffer.
  const std::string s(text.data(), text.size());
  char* end = nullptr;
  const double value = std::strtod(s.c_str(), &end);
  field = !s.empty() && end == s.c_str() + s.size() && std::isfinite(value) ? value : 1e21;
}

}  // namespace

// The output is cleared before anything else, so every failure leaves secretKeyUri empty. With an
// issuer, the request goes as OPTIONS and carries issuer, account and key. Without one, it is a
// form POST with the key alone.
bool TArvClient::RegisterSecondFactor(std::u16string& secretKeyUri, std::u16string_view securityKey,
                                      std::u16string_view issuer, std::u16string_view userName,
                                      std::u16string_view domain) {
  secretKeyUri.clear();
  return Guarded([&] {
    EnsureHTTP();
    ClearError(true, FHTTP.get());
    TRequestSpec spec;
    spec.Path = GetSecondFactorRegPath();
    if (!issuer.empty()) {
      spec.Form.push_back({u"issuer", FormValue(issuer)});
      // When userName is empty, both the user and the domain come from the stored FUserName and
      // FDomain, and the domain argument is ignored. The label is "user (domain)", or just "user"
      // when the domain is empty. For example, "ann" and "corp" give "ann (corp)".
      const std::u16string_view user = userName.empty() ? std::u16string_view(FUserName) : userName;
      const std::u16string_view dom = userName.empty() ? std::u16string_view(FDomain) : domain;
      spec.Form.push_back({u"account", FormValue(dom.empty() ? std::u16string(user)
                                                             : std::u16string(user) + u" (" + std::u16string(dom) + u")")});
    }
    spec.Form.push_back({u"key", FormValue(securityKey)});
    spec.Method = issuer.empty() ? TMethod::PostForm : TMethod::Options;
    TSecureBytes response;
    const bool ok = Request(spec, response);
    // The form holds the security key, so it is wiped whatever the outcome of the request.
    WipeForm(spec.Form);
    if (!ok) return false;
    StringMember(ParseBody(response), "secretKeyUri", secretKeyUri);
    return true;
  });
}

// The null check comes before any request, so a missing target sends nothing. On failure *pngImage
// is left untouched. On success the whole answer body is moved into it.
bool TArvClient::GetSecondFactorQR(std::u16string_view secretKeyUri, TSecureBytes* pngImage) {
  if (pngImage == nullptr) return false;
  return Guarded([&] {
    EnsureHTTP();
    ClearError(true, FHTTP.get());
    TRequestSpec spec;
    spec.Path = GetQRPath(Utf8ToUtf16(EncodeQrParameter(secretKeyUri)));
    TSecureBytes response;
    if (!Request(spec, response)) return false;
    *pngImage = std::move(response);
    return true;
  });
}

// This needs a live connection. Only after the server accepts the code is it stored with
// SetAccessCode, so a rejected code leaves the old one in use. The JSON body holds the code twice
// and is wiped whether or not the request succeeded.
bool TArvClient::SetNewAccessCode(std::u16string_view newAccessCode) {
  if (!FConnected) return false;
  return Guarded([&] {
    EnsureHTTP();
    LoadMessagesWhenNeeded();
    TRequestSpec spec;
    spec.Method = TMethod::PostJson;
    spec.Path = GetNewAccessCodePath();
    spec.Json = JsonPair("accesscode_new", "accesscode_repeat", newAccessCode);
    spec.ClearErrorFirst = false;
    TSecureBytes response;
    const bool ok = Request(spec, response);
    WipeString(spec.Json);
    if (ok) SetAccessCode(newAccessCode);
    return ok;
  });
}

// This is allowed only while not connected. The invitation is read by BeginInvitationRequest into
// parts, whose Param picks the init path. On success the new password is stored, and FDomain and
// FUserName are filled from the answer's domain and username members.
bool TArvClient::SetPasswordToInvitedUser(std::u16string_view userCodeInUrl, std::u16string_view newPassword,
                                          bool checkBase) {
  if (FConnected) return false;
  return Guarded([&] {
    TUrlParts parts;
    if (!BeginInvitationRequest(userCodeInUrl, checkBase, parts)) return false;
    TRequestSpec spec;
    spec.Method = TMethod::PostJson;
    spec.Path = GetInitUserPath(parts.Param);
    spec.Json = JsonPair("password_new", "password_repeat", newPassword);
    spec.ClearErrorFirst = false;
    TSecureBytes response;
    const bool ok = Request(spec, response);
    WipeString(spec.Json);
    if (!ok) return false;
    SetPassword(newPassword);
    const TJsonValue json = ParseBody(response);
    StringMember(json, "domain", FDomain);
    StringMember(json, "username", FUserName);
    return true;
  });
}

// The call is refused only when connected and an invitation code is given together. Connected with
// an empty code, or not connected at all, it goes ahead. generated is cleared first, so it stays
// empty on any failure.
bool TArvClient::GeneratePasswordOrAccCode(TGenerationType type, std::u16string_view userCodeInUrl,
                                           TSecureText& generated, bool checkBase) {
  generated.clear();
  if (FConnected && !userCodeInUrl.empty()) return false;
  return Guarded([&] {
    TUrlParts parts;
    if (!BeginInvitationRequest(userCodeInUrl, checkBase, parts)) return false;
    TRequestSpec spec;
    // The invitation code is cut from the query; when the query has none, an empty code is passed
    // to the path.
    spec.Path = GetGeneratePasswordPath(type, InvitationCode(parts.Param));
    spec.ClearErrorFirst = false;
    TSecureBytes response;
    if (!Request(spec, response)) return false;
    StringMember(ParseBody(response), "password", generated);
    return true;
  });
}

// The same connection rule applies as in GeneratePasswordOrAccCode. result is cleared first, so
// members missing from the answer keep their cleared values. The rating is asked for with OPTIONS,
// and the form is wiped after the request because it holds the password.
bool TArvClient::CheckPasswordCorrectness(TGenerationType type, std::u16string_view userCodeInUrl,
                                          std::u16string_view password, TCheckPasswordResult& result,
                                          bool checkBase) {
  result.Clear();
  if (FConnected && !userCodeInUrl.empty()) return false;
  return Guarded([&] {
    TUrlParts parts;
    if (!BeginInvitationRequest(userCodeInUrl, checkBase, parts)) return false;
    TRequestSpec spec;
    spec.Method = TMethod::Options;
    spec.Path = GetRatePasswordPath();
    const std::u16string code = InvitationCode(parts.Param);
    // The code field is sent only when the invitation query gave one.
    if (!code.empty()) spec.Form.push_back({u"code", FormValue(code)});
    spec.Form.push_back({u"password", FormValue(password)});
    // Every type other than gtAccessCode is sent as "login".
    spec.Form.push_back({u"type", FormValue(type == gtAccessCode ? u"accessCode" : u"login")});
    spec.ClearErrorFirst = false;
    TSecureBytes response;
    const bool ok = Request(spec, response);
    WipeForm(spec.Form);
    if (!ok) return false;
    const TJsonValue json = ParseBody(response);
    TranslatedMember(*this, json, "timeToCrackOffline", result.TimeToCrackOffline);
    TranslatedMember(*this, json, "timeToCrackOnline", result.TimeToCrackOnline);
    // Seconds that are not a whole int64 read as the int64 maximum, and an unreadable entropy
    // reads as 1e21, as set by the helpers above.
    Int64Member(json, "secondsToCrackOffline", result.SecondsToCrackOffline);
    Int64Member(json, "secondsToCrackOnline", result.SecondsToCrackOnline);
    FloatMember(json, "entropy", result.Entropy);
    NumberMember(json, "lowercase", result.LowerCaseCount);
    NumberMember(json, "uppercase", result.UpperCaseCount);
    NumberMember(json, "digits", result.DigitCount);
    NumberMember(json, "special", result.SpecialCharCount);
    NumberMember(json, "len", result.Len);
    BoolMember(json, "lowercaseBad", result.LowerCaseBad);
    BoolMember(json, "uppercaseBad", result.UppercaseBad);
    BoolMember(json, "digitsBad", result.DigitsBad);
    BoolMember(json, "specialBad", result.SpecialBad);
    BoolMember(json, "entropyBad", result.EntropyBad);
    return true;
  });
}

}  // namespace arcavel
