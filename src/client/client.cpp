// TArvClient: sign-in, account state and the request cycle (see client.h).
#include "client/client.h"
#include "client/json_members.h"

#include <algorithm>

#include "common/base64.h"
#include "common/scope_guard.h"
#include "common/text.h"
#include "common/tokenizer.h"
#include "model/json.h"

namespace arcavel {
namespace {

using namespace client_json;

// A misbehaving server could refuse every repeat after a successful
// recovery; the cycle gives up after this many.
constexpr int kMaxRepeats = 10;

// Leaves target as it was when the member is missing or is not an object. Otherwise it resets
// every bound to zero first, so a bound the server leaves out reads 0 and is not kept from an
// earlier answer.
void ReadRequirements(const TJsonValue& json, const char* name, TRequirements& target) {
  const TJsonValue* r = Member(json, name);
  if (r == nullptr || !r->IsObject()) return;
  target = TRequirements{};
  NumberMember(*r, "minLength", target.MinLength);
  NumberMember(*r, "minLower", target.MinLower);
  NumberMember(*r, "minUpper", target.MinUpper);
  NumberMember(*r, "minDigits", target.MinDigits);
  NumberMember(*r, "minSpecial", target.MinSpecials);
  NumberMember(*r, "minEntropy", target.MinEntropy);
}


}  // namespace

// A client with no credentials yet: empty user name, password and access code, and the domain
// "SYSTEM".
TArvClient::TArvClient(TArvClientContext& context, std::u16string_view baseUrl, TArvLanguage language)
    : TArvClient(context, baseUrl, u"", u"", u"", u"SYSTEM", language) {}

TArvClient::TArvClient(TArvClientContext& context, std::u16string_view baseUrl, std::u16string_view userName,
                       std::u16string_view password, std::u16string_view accessCode, std::u16string_view domain,
                       TArvLanguage language)
    : FContext(context),
      FBaseURL(PrepareURL(baseUrl, /*addProtocol=*/true, /*addPort=*/false, /*secure=*/true)),
      FDomain(domain),
      FUserName(userName),
      FPassword(password.data(), password.size()),
      FAccessCode(accessCode.data(), accessCode.size()) {
  // Counted with ClientDestroyed in the destructor; the TLS context uses the count of live clients
  // to decide whether the library may be loaded afresh.
  FContext.Tls().ClientCreated();
  SetMessageTable(&FContext.Messages());
  SetLanguage(language);
}

// Wipes the password and access code before anything else. SetConnected(false) then signs out only
// if a session is open. The request object is dropped before the TLS context hears that this
// client is gone.
TArvClient::~TArvClient() {
  WipeStrings({wipPassword, wipAccessCode});
  SetConnected(false);
  FHTTP.reset();
  FContext.Tls().ClientDestroyed();
}

// The request object is made lazily, on first need, and again after Disconnect has dropped it.
// Every path that sends calls this first.
void TArvClient::EnsureHTTP() {
  if (FHTTP) return;
  FHTTP = std::make_unique<TRESTsend>(FContext.Transports(), u"");
  // The code is read from this client whenever a request is built, so a
  // wiped or changed code is never sent from a stale copy.
  FHTTP->SetAccessCodeSource(&FAccessCode);
  // A new request object starts from the stored settings, so trust or timeout changes made while
  // none existed are not lost.
  ApplyConnectionSettings();
}

// Copies the whole settings block, then lets the client's own timeout override it. A stored
// timeout of 0 keeps whatever ConnectTimeoutMs the settings carry.
void TArvClient::ApplyConnectionSettings() {
  if (!FHTTP) return;
  FHTTP->Settings() = FConnectionSettings;
  if (FConnectionTimeout != 0) FHTTP->Settings().ConnectTimeoutMs = FConnectionTimeout;
}

void TArvClient::SetVerifyCertificate(bool value) {
  FConnectionSettings.VerifyCertificate = value;
  ApplyConnectionSettings();
}

namespace {
// A non-empty trust value switches verification on. An empty one clears the field but never
// switches verification off; only SetVerifyCertificate does that.
void SetTrust(TTransportSettings& s, std::string& field, std::string_view value) {
  field = value;
  if (!value.empty()) s.VerifyCertificate = true;
}
}  // namespace

void TArvClient::SetCertificateFile(std::string_view pemFile) {
  SetTrust(FConnectionSettings, FConnectionSettings.ClientCertificateFile, pemFile);
  ApplyConnectionSettings();
}

void TArvClient::SetCertCAFile(std::string_view caFile) {
  SetTrust(FConnectionSettings, FConnectionSettings.CAFile, caFile);
  ApplyConnectionSettings();
}

void TArvClient::SetCertCA(std::string_view der) {
  SetTrust(FConnectionSettings, FConnectionSettings.ExtraCADer, der);
  ApplyConnectionSettings();
}

void TArvClient::SetCertCABytes(std::string_view der) { SetCertCA(der); }

void TArvClient::SetPFX(std::string_view pkcs12, std::string_view password) {
  SetTrust(FConnectionSettings, FConnectionSettings.ClientPkcs12, pkcs12);
  FConnectionSettings.ClientPkcs12Password = password;
  ApplyConnectionSettings();
}

void TArvClient::SetImprint(std::string_view sha1) {
  FConnectionSettings.Imprint = sha1;
  ApplyConnectionSettings();
}

// Empty before any request object exists, or after Disconnect has dropped it.
std::string TArvClient::ServerCertificateSha1() const { return FHTTP ? FHTTP->ServerCertificateSha1() : std::string(); }

void TArvClient::LoadMessagesWhenNeeded(bool reload) {
  EnsureHTTP();
  LoadMessages(*FHTTP, FBaseURL, reload);
}

// The old secret is wiped in place before the new one is assigned, so its characters do not linger
// in freed memory.
void TArvClient::SetPassword(std::u16string_view v) {
  WipeString(FPassword);
  FPassword.assign(v.data(), v.size());
}

void TArvClient::SetAccessCode(std::u16string_view value) {
  WipeString(FAccessCode);
  FAccessCode.assign(value.data(), value.size());
}

// Acts only on a change of state. Connecting this way always signs in with the stored password,
// never a certificate; disconnecting wipes both secrets.
void TArvClient::SetConnected(bool value) {
  if (value && !FConnected) Connect(nullptr, true);
  else if (!value && FConnected) Disconnect(true);
}

// Written to the live request object at once as well as stored for later ones.
void TArvClient::SetConnectionTimeout(std::int32_t ms) {
  FConnectionTimeout = ms;
  if (FHTTP) FHTTP->Settings().ConnectTimeoutMs = ms;
}

void TArvClient::WipeStrings(std::initializer_list<TWhatWipe> what) {
  // Any value other than wipPassword wipes the access code.
  for (TWhatWipe w : what) WipeString(w == wipPassword ? FPassword : FAccessCode);
}

bool TArvClient::Request(const TRequestSpec& spec, TSecureBytes& response) {
  // The URL is built once. The lambda captures it and spec by reference and is called anew on
  // every repeat, so each attempt sends the same request.
  const std::u16string url = FBaseURL + spec.Path;
  return RequestWith(
      [&](TRESTsend& http) {
        switch (spec.Method) {
          case TMethod::Get: return http.Get(url, &response, spec.UseAccessCode);
          case TMethod::PostForm: return http.Post(url, spec.Form, &response);
          case TMethod::PostJson: return http.Post(url, View(spec.Json), &response);
          case TMethod::Put: return http.Put(url, View(spec.Json), &response, spec.UseAccessCode);
          case TMethod::Delete: return http.Delete(url, &response);
          case TMethod::Options: return http.Options(url, &spec.Form, &response, true);
        }
        return false;
      },
      response, spec.ClearErrorFirst);
}

// Each repeat sends once more, up to kMaxRepeats repeats. Attempt 0 plus 10 repeats makes at most
// 11 sends before the cycle returns false.
bool TArvClient::RequestWith(const std::function<bool(TRESTsend&)>& send, TSecureBytes& response,
                             bool clearErrorFirst) {
  EnsureHTTP();
  if (clearErrorFirst) ClearError(true, FHTTP.get());
  for (int attempt = 0;; ++attempt) {
    // Called on every attempt because recovery can go through Disconnect, which drops the request
    // object. The next send then needs a new one.
    EnsureHTTP();
    if (OnBeforeRequest) OnBeforeRequest();
    TRESTsend& http = *FHTTP;
    const bool sent = send(http);
    const bool ok = CheckResponse(sent, http, response);
    // The larger of the caller's buffer and the request object's own document, since a request may
    // fill either.
    if (ok) FResponseSize = static_cast<std::int32_t>(std::max(response.size(), http.Document().size()));
    // The answer is dropped from the request object on every attempt, success or not, so secret
    // content does not stay in it.
    http.ForgetAnswer();
    if (ok) return true;
    // Recover runs only after a failure and decides whether one more try makes sense; it returns
    // false when nothing it knows applies.
    if (attempt >= kMaxRepeats || !Recover()) return false;
  }
}

bool TArvClient::Connect(const TSecureBytes* certificate, bool /*forceDisconnect*/) {
  if (FConnected) return true;
  bool ok = false;
  // Guarded runs the body and turns an exception into the error state. That is why the error code
  // is checked again after it returns.
  Guarded([&] {
    EnsureHTTP();
    ClearError(true, FHTTP.get());
    LoadMessagesWhenNeeded();
    TFormFields form;
    std::u16string path;
    if (certificate != nullptr) {
      const TSecureString encoded = Base64Encode(std::string_view(certificate->data(), certificate->size()));
      form.push_back({u"authCert", Utf8ToUtf16Secure(View(encoded))});
      path = GetCertLoginPath();
    } else {
      std::u16string login = FUserName;
      if (!FDomain.empty()) {
        login = FDomain + u"\\" + FUserName;
        form.push_back({u"username", FormValue(FUserName)});
        form.push_back({u"domain", FormValue(FDomain)});
      }
      form.push_back({u"login", FormValue(login)});
      form.push_back({u"password", FPassword});
      path = GetLoginPath();
    }
    TSecureBytes response;
    ok = CheckResponse(FHTTP->Post(FBaseURL + path, form, &response), *FHTTP, response);
    FHTTP->ForgetAnswer();
    // The form holds the password or certificate and is wiped whatever the outcome.
    WipeForm(form);
    if (ok) {
      FResponseSize = static_cast<std::int32_t>(response.size());
      const TJsonValue json = ParseBody(response);
      // A flag the answer leaves out is reset to false here, so nothing is carried over from an
      // earlier session.
      if (!BoolMember(json, "secondFactorRequired", FSecondFactorRequired)) FSecondFactorRequired = false;
      if (!BoolMember(json, "mustConfigureSecondFactor", FMustConfigureSecondFactor)) FMustConfigureSecondFactor = false;
      if (!BoolMember(json, "hasAccessCode", FHasAccessCode)) FHasAccessCode = false;
      NumberMember(json, "accessCodeTimeout", FAccessCodeValidityTimeoutSec);
      // After a successful password sign-in the password is no longer held. A later sign-in
      // recovery asks for it again through OnUserLogin.
      WipeString(FPassword);
    }
    return ok;
  });
  if (ErrorCode() == kErrorException) ok = false;
  FConnected = ok;
  if (ok && certificate != nullptr) FConnectedByCertificate = true;
  return ok;
}

// Error fields and the certificate flag are cleared every time. FConnected and the wiping of
// secrets change only when a request object exists.
void TArvClient::Disconnect(bool wipeStrings) {
  FConnectedByCertificate = false;
  ClearError(true, FHTTP.get());
  if (FHTTP) {
    FHTTP.reset();
    FConnected = false;
    if (wipeStrings) WipeStrings({wipPassword, wipAccessCode});
  }
}

bool TArvClient::Recover() {
  // Order matters: a lost sign-in is recovered first. The access code is asked for only on its own
  // error keys, or on a 400 whose message says the access-code query parameter is missing. Only
  // kKeyAccessCodeInvalid tells the callback the old code was wrong.
  if (OnUserLogin && ErrorCode() == 401 && ErrorKey() == kKeyLoginFailed) return RecoverSignIn();
  if (OnGetAccessCode) {
    if (ErrorKey() == kKeyAccessCodeInvalid || ErrorKey() == kKeyAccessCodeMissing)
      return RecoverAccessCode(ErrorKey() == kKeyAccessCodeInvalid);
    if (ErrorCode() == 400 && StartsText(u"missing query parameter (ARV-Access-Code)", GetErrorMsg()))
      return RecoverAccessCode(false);
  }
  return false;
}

bool TArvClient::RecoverSignIn() {
  // Stops re-entry. OnCheckSecondFactor may call SecondFactor, whose Request can fail and come
  // back here; that inner call then returns false instead of prompting again.
  if (FLoginCallbackRuns) return false;
  // Cleared on every way out, a throwing callback included: otherwise a lost
  // sign-in would never be recovered again. What was typed is secure text,
  // wiped when it goes.
  const TFlagGuard running(FLoginCallbackRuns);
  WipeStrings({wipAccessCode});
  for (;;) {
    bool signedIn = false;
    // A certificate, when the callback supplies one, is tried before the password prompt. If it
    // fails, the prompt follows in the same pass.
    if (OnGetCertificate) {
      TSecureBytes certificate;
      if (OnGetCertificate(certificate)) {
        Disconnect(true);
        signedIn = Connect(&certificate, true);
      }
    }
    if (!signedIn) {
      TSecureText entered;
      if (!OnUserLogin(FBaseURL, FDomain, FUserName, entered)) {
        ClearError(true, FHTTP.get());
        return false;
      }
      Disconnect(true);
      SetPassword(View(entered));
      signedIn = Connect(nullptr, true);
    }
    if (!signedIn) {
      // A wrong password loops back to the prompt. Any other failure ends recovery, and the
      // original request fails.
      if (ErrorKey() == kKeyLoginFailed) continue;  // ask again
      return false;
    }
    if (!FSecondFactorRequired) return true;
    // The callback is expected to call SecondFactor. Success is judged by the error code it
    // leaves, not by its return value alone. A refused code starts a new sign-in.
    if (OnCheckSecondFactor && OnCheckSecondFactor(*this)) {
      if (ErrorCode() == 0) return true;
      if (ErrorKey() == kKeyLoginFailed || ErrorKey() == kKeySecondFactorInvalid) continue;  // sign in anew
      Disconnect(true);
      return false;
    }
    // Disconnecting clears the error fields: the refusal is set afterwards.
    Disconnect(true);
    SetError(401, u"You have been logged out", kKeyLoginFailed);
    return false;
  }
}

bool TArvClient::RecoverAccessCode(bool invalid) {
  // The same re-entry guard as sign-in recovery, with its own flag.
  if (FAcCallbackRuns) return false;
  const TFlagGuard running(FAcCallbackRuns);
  TSecureText code;
  const bool ok = OnGetAccessCode(code, invalid);
  // The callback can accept yet give an empty code. The held code then stays as it is, and the
  // request is still repeated.
  if (ok && !code.empty()) SetAccessCode(View(code));
  return ok;
}

bool TArvClient::LoginStatus(bool& authenticated) {
  authenticated = false;
  return Guarded([&] {
    EnsureHTTP();
    LoadMessagesWhenNeeded();
    TSecureBytes response;
    TRequestSpec spec;
    spec.Path = GetLoginStatusPath();
    // Error fields left by earlier steps are not cleared before this request. Unlike Connect and
    // Status, no flag is reset to false here when its member is missing.
    spec.ClearErrorFirst = false;
    if (!Request(spec, response)) return false;
    const TJsonValue json = ParseBody(response);
    BoolMember(json, "authenticated", authenticated);
    BoolMember(json, "secondFactorRequired", FSecondFactorRequired);
    BoolMember(json, "hasAccessCode", FHasAccessCode);
    StringMember(json, "uid", FUid);
    NumberMember(json, "accessCodeTimeout", FAccessCodeValidityTimeoutSec);
    BoolMember(json, "ARV_USER", FArvUser);
    BoolMember(json, "ARV_ADMIN", FArvAdmin);
    BoolMember(json, "CFG_ADMIN", FCfgAdmin);
    BoolMember(json, "SAFEBOX_USER", FSafeBoxUser);
    BoolMember(json, "SAFEBOX_ADMIN", FSafeBoxAdmin);
    BoolMember(json, "AUDITOR", FAuditor);
    return true;
  });
}

bool TArvClient::Authenticated() {
  bool authenticated = false;
  // Short-circuits: without a session no request is sent and the answer is false.
  return FConnected && LoginStatus(authenticated) && authenticated;
}

bool TArvClient::Status(bool loadErrorMessages) {
  return Guarded([&] {
    EnsureHTTP();
    ClearError(true, FHTTP.get());
    if (loadErrorMessages) LoadMessagesWhenNeeded();
    TSecureBytes response;
    TRequestSpec spec;
    spec.Path = GetStatusPath();
    if (!Request(spec, response)) return false;
    const TJsonValue json = ParseBody(response);
    StringMember(json, "product", FArvProduct);
    StringMember(json, "apiVersion", FArvApiVersion);
    StringMember(json, "serverTime", FArvServerTime);
    StringMember(json, "version", FArvVersion);
    NumberMember(json, "gmtTime", FArvGmtTime);
    if (!BoolMember(json, "secondFactorRequired", FSecondFactorRequired)) FSecondFactorRequired = false;
    return true;
  });
}

bool TArvClient::Handshake() {
  return Guarded([&] {
    EnsureHTTP();
    ClearError(true, FHTTP.get());
    if (FHTTP->Handshake(FBaseURL)) return true;
    // The handshake sends no HTTP request, so the error comes from the socket layer, not from a
    // server answer.
    SetError(FHTTP->LastError(), Utf8ToUtf16(FHTTP->LastErrorDesc()), u"");
    return false;
  });
}

bool TArvClient::ApplyInvitation(std::u16string_view invitation, bool checkBase, TUrlParts& parts) {
  ParseURL(invitation, parts);
  // Case-insensitive check that the invitation's host appears somewhere in the base URL.
  if (checkBase && !FBaseURL.empty() && UpperCase(FBaseURL).find(UpperCase(parts.Host)) == std::u16string::npos) {
    SetErrorCodeOnly(kErrorForeignInvitation);
    return false;
  }
  // With no base URL yet, the invitation supplies it: protocol, host, port and path.
  if (FBaseURL.empty()) FBaseURL = ComposeBaseURL(parts.Protocol, parts.Host, parts.Port, parts.Path);
  return true;
}

bool TArvClient::BeginInvitationRequest(std::u16string_view invitation, bool checkBase, TUrlParts& parts) {
  EnsureHTTP();
  LoadMessagesWhenNeeded();
  // An empty invitation skips address handling, leaving the parts empty.
  return invitation.empty() || ApplyInvitation(invitation, checkBase, parts);
}

bool TArvClient::GetUserConfiguration(std::u16string_view userCodeInUrl, bool checkBase) {
  // Refuses, without setting an error, to apply an invitation while a session is open.
  if (FConnected && !userCodeInUrl.empty()) return false;
  return Guarded([&] {
    TUrlParts parts;
    if (!BeginInvitationRequest(userCodeInUrl, checkBase, parts)) return false;
    TSecureBytes response;
    TRequestSpec spec;
    spec.Path = GetUserConfigPath(parts.Param);
    spec.ClearErrorFirst = false;
    if (!Request(spec, response)) return false;
    const TJsonValue json = ParseBody(response);
    StringMember(json, "username", FUserName);
    StringMember(json, "domain", FDomain);
    BoolMember(json, "hasAccessCode", FHasAccessCode);
    NumberMember(json, "accessCodeTimeout", FAccessCodeValidityTimeoutSec);
    ReadRequirements(json, "loginPasswordRequirements", FLoginPasswordRequirements);
    ReadRequirements(json, "accessCodeRequirements", FAccessCodeRequirements);
    std::u16string lang;
    StringMember(json, "lang", lang);
    // The language changes only when the answer carries "lang". A code matching none of the four
    // known languages falls back to English. The message table is reloaded only when the language
    // actually changes.
    if (json.Has("lang")) {
      TArvLanguage language = arvlngEnglish;
      for (TArvLanguage l : {arvlngEnglish, arvlngCzech, arvlngGermany, arvlngFrance})
        if (SameText(lang, LanguageCode(l))) language = l;
      if (language != Language()) {
        SetLanguage(language);
        LoadMessagesWhenNeeded(true);
      }
    }
    return true;
  });
}

bool TArvClient::SecondFactor(std::u16string_view securityCode, std::u16string_view totpKey) {
  return Guarded([&] {
    EnsureHTTP();
    ClearError(true, FHTTP.get());
    TRequestSpec spec;
    spec.Method = TMethod::PostForm;
    spec.Path = GetSecondFactorPath();
    spec.Form.push_back({u"securityCode", FormValue(securityCode)});
    if (!totpKey.empty()) spec.Form.push_back({u"key", FormValue(totpKey)});
    TSecureBytes response;
    const bool ok = Request(spec, response);
    // The form holds the security code and TOTP key and is wiped whether or not the request
    // succeeded.
    WipeForm(spec.Form);
    return ok;
  });
}

TArvVersion TArvClient::ArvVersionEncoded() const {
  TArvVersion v;
  TStringTokenizer parts(FArvVersion, u".");
  // Fewer than three dot-separated parts leave the defaults 1, 0, 0, giving Encoded 1000000.
  if (parts.Count() >= 3) {
    v.Version = parts.GetNumber(0);
    v.Revision = parts.GetNumber(1);
    const std::u16string build = parts.GetItem(2);
    std::int64_t digits = 0;
    // Collects the leading digits of the build part, stopping at the first non-digit or once the
    // value passes the 32-bit limit. They are used only when StrToInt32 gives no value for the
    // whole part.
    for (char16_t c : build) {
      if (c < u'0' || c > u'9') break;
      digits = digits * 10 + (c - u'0');
      if (digits > 2147483647) break;
    }
    v.Build = static_cast<std::int32_t>(StrToInt32(build).value_or(static_cast<std::int32_t>(digits)));
  }
  // Version, revision and build packed in decimal. For example, "4.2.17" gives 4*1000000 + 2*1000
  // + 17 = 4002017, so encoded versions compare in order while revision and build stay below 1000.
  v.Encoded = static_cast<std::int64_t>(v.Version) * 1000000 + static_cast<std::int64_t>(v.Revision) * 1000 + v.Build;
  return v;
}

}  // namespace arcavel
