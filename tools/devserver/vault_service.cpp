// The local vault server's endpoints (see vault_service.h).
#include "vault_service.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <fstream>
#include <sstream>

#include "common/base64.h"
#include "common/text.h"

namespace devserver {
namespace {

using arcavel::TJsonValue;
using arcavel::TSecureString;

// Record keeps the request log at this size by dropping the oldest entries first.
constexpr std::size_t kMaxLoggedRequests = 1000;

// Splits at every slash and keeps empty segments: "a//b" gives {"a","","b"}, "a/" gives {"a",""}
// and "" gives {""}. Route patterns, fault paths and request paths all go through it, so their
// segment counts compare directly.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find('/', start);
    out.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The fallback applies only when the member is missing or not a number; the text goes through
// strtol in base 10, so 2.9 becomes 2.
long Number(const TJsonValue* v, long fallback) {
  if (v == nullptr || v->Kind() != arcavel::TJsonKind::Number) return fallback;
  return std::strtol(JsonText(v).c_str(), nullptr, 10);
}

// The default data; LoadData lays the saved file's top-level members over it, and Users reads the
// "users" list from it.
TJsonValue BuiltInData() {
  return TJsonValue::Parse(R"({
    "product": "Arcavel",
    "version": "4.2.1805",
    "apiVersion": "4.2",
    "secondFactorRequired": false,
    "users": [
      {"name": "Admin", "domain": "SYSTEM", "password": "demo", "accessCode": "1234", "secondFactor": false,
       "lang": "en", "admin": true},
      {"name": "alice", "domain": "SYSTEM", "password": "wonder", "accessCode": "4321", "secondFactor": true,
       "secondFactorCode": "123456", "lang": "en"},
      {"name": "jo_smith", "domain": "SYSTEM", "password": "smith", "accessCode": "2468", "secondFactor": false,
       "lang": "en"},
      {"name": "nocode", "domain": "SYSTEM", "password": "plain", "accessCode": "", "secondFactor": false, "lang": "en"},
      {"name": "newbie", "domain": "SYSTEM", "password": "", "accessCode": "", "secondFactor": false, "lang": "en",
       "invitation": "inv-4711"},
      {"name": "guest", "domain": "SYSTEM", "password": "", "accessCode": "", "secondFactor": false, "lang": "en",
       "invitation": "inv-0815"}
    ],
    "messages": {
      "en": {
        "login.failed": "Sign-in failed: wrong user name, domain or password.",
        "err.secondfactor.invalid": "The second-factor code is not valid.",
        "AccessCodeValidator.invalid.password": "The access code is not valid.",
        "AccessCodeValidator.missing": "The access code is missing.",
        "AccessCode.banned": "The access code was used wrongly too often and is blocked.",
        "record.not.found": "Record {0} was not found.",
        "resource.not.available": "The requested resource is not available.",
        "safebox.duplicate": "A safe box named {0} already exists.",
        "account.duplicate": "A record named {0} already exists.",
        "file.duplicate": "A file named {0} already exists.",
        "record.name.stringtoolong": "The name is longer than 255 characters.",
        "file.too.big": "The file is larger than the server accepts.",
        "invitation.not.found": "The invitation is not valid (any more).",
        "password.mismatch": "The two entries differ.",
        "password.crack.seconds": "{0} seconds",
        "password.crack.hours": "{0} hours",
        "password.crack.days": "{0} days",
        "password.crack.years": "{0} years",
        "password.crack.centuries": "{0} centuries"
      },
      "cs": {
        "login.failed": "Přihlášení selhalo: chybné jméno, doména nebo heslo.",
        "record.not.found": "Záznam {0} nebyl nalezen.",
        "resource.not.available": "Požadovaný prostředek není dostupný."
      },
      "de": {
        "login.failed": "Die Anmeldung ist fehlgeschlagen."
      },
      "fr": {
        "login.failed": "La connexion a échoué."
      }
    }
  })");
}

// Makes 32 lowercase hex characters from two 64-bit draws of a generator seeded once per process;
// the 40-byte buffer holds them and the terminating NUL.
std::string NewToken() {
  static std::mt19937_64 random{std::random_device{}()};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  return buf;
}

// Login passwords and access codes get the same fixed rules, differing only in minLength;
// minEntropy is given as number text so it appears exactly as written.
TJsonValue Requirements(int minLength) {
  TJsonValue r = TJsonValue::Object();
  r.Add("minLength", TJsonValue::Number(minLength));
  r.Add("minLower", TJsonValue::Number(1));
  r.Add("minUpper", TJsonValue::Number(0));
  r.Add("minDigits", TJsonValue::Number(1));
  r.Add("minSpecial", TJsonValue::Number(0));
  r.Add("minEntropy", TJsonValue::NumberText("20.5"));
  return r;
}

}  // namespace

// Rebuilt from FData on every call, so changes made by SetUserMember show up at once; a missing
// domain, language or second-factor code gets a default, and a flag is true only when its text is
// "true".
std::vector<TUser> TVaultService::Users() const {
  std::vector<TUser> users;
  const TJsonValue* list = FData.Find("users");
  for (std::size_t i = 0; list != nullptr && i < list->Size(); ++i) {
    const TJsonValue& u = list->At(i);
    TUser user;
    user.Name = JsonText(u.Find("name"));
    user.Domain = JsonText(u.Find("domain"), "SYSTEM");
    user.Password = JsonText(u.Find("password"));
    user.AccessCode = JsonText(u.Find("accessCode"));
    user.Lang = JsonText(u.Find("lang"), "en");
    user.SecondFactor = JsonText(u.Find("secondFactor")) == "true";
    user.SecondFactorCode = JsonText(u.Find("secondFactorCode"), "123456");
    user.Admin = JsonText(u.Find("admin")) == "true";
    user.Invitation = JsonText(u.Find("invitation"));
    users.push_back(user);
  }
  return users;
}

// Returns the first user whose name and domain both match under SameText; Users is rebuilt for
// each lookup.
std::optional<TUser> TVaultService::FindUser(const std::string& name, const std::string& domain) const {
  for (const auto& u : Users())
    if (SameText(u.Name, name) && SameText(u.Domain, domain)) return u;
  return std::nullopt;
}

// SignIn always stores User as "Domain\Name", so splitting at the first backslash recovers the
// domain and the name.
std::optional<TUser> TVaultService::UserOf(const TSession& session) const {
  const auto slash = session.User.find('\\');
  return FindUser(session.User.substr(slash + 1), session.User.substr(0, slash));
}

// The token is the text after the first "ARVSESSION=" up to the next ';' or the end of the cookie.
// With fullySigned, a session still waiting for its second factor counts as none. The returned
// pointer points into FSessions and becomes invalid when the map is cleared.
TSession* TVaultService::SessionOf(const TRequest& req, bool fullySigned) {
  const std::string cookie = req.Header("Cookie");
  const std::size_t at = cookie.find("ARVSESSION=");
  if (at == std::string::npos) return nullptr;
  // 11 is the length of "ARVSESSION=".
  std::string token = cookie.substr(at + 11);
  token = token.substr(0, token.find(';'));
  const auto it = FSessions.find(token);
  if (it == FSessions.end() || (fullySigned && !it->second.SecondFactorPassed)) return nullptr;
  return &it->second;
}

// Routes are registered in this order, and Dispatch takes the first one that matches; LoadSafe
// first works from the built-in data.
TVaultService::TVaultService() : FData(BuiltInData()) {
  AddRoutes();
  AddSafeRoutes();
  AddAccountRoutes();
  AddAgentRoutes();
  LoadSafe();
}

// The path is kept even when the file does not exist, so SaveData later creates it and a missing
// file is not an error.
bool TVaultService::LoadData(const std::string& path, std::string& error) {
  FDataPath = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;  // a new file: written at shutdown
  std::stringstream text;
  text << in.rdbuf();
  bool complete = false;
  // complete reports whether the whole text parsed; a truncated or non-object file is refused and
  // FData stays unchanged.
  TJsonValue loaded = TJsonValue::Parse(text.str(), &complete);
  if (!complete || !loaded.IsObject()) {
    error = "the data file " + path + " is not a JSON object";
    return false;
  }
  // Built-in keys keep their built-in order, but the file's value replaces the whole member, so a
  // saved "users" list replaces every built-in user; keys found only in the file are appended
  // after them.
  TJsonValue merged = TJsonValue::Object();
  for (std::size_t i = 0; i < FData.Size(); ++i) {
    const std::string key(FData.KeyAt(i).data(), FData.KeyAt(i).size());
    const TJsonValue* mine = loaded.Find(key);
    merged.Add(key, mine != nullptr ? *mine : FData.At(i));
  }
  for (std::size_t i = 0; i < loaded.Size(); ++i) {
    const std::string key(loaded.KeyAt(i).data(), loaded.KeyAt(i).size());
    if (!merged.Has(key)) merged.Add(key, loaded.At(i));
  }
  FData = std::move(merged);
  // LoadSafe runs again so it sees the merged data.
  LoadSafe();
  return true;
}

// Without a data path there is nothing to save, which counts as success. StoreSafe runs first,
// then the text goes to a temporary file that is renamed over the old one, so the data file is
// always either the old version or the new one.
bool TVaultService::SaveData(std::string& error) {
  if (FDataPath.empty()) return true;
  StoreSafe();
  const std::string tmp = FDataPath + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    const TSecureString text = FData.ToCompactText();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
      error = "cannot write " + tmp;
      return false;
    }
  }
  if (std::rename(tmp.c_str(), FDataPath.c_str()) != 0) {
    error = "cannot replace " + FDataPath;
    return false;
  }
  return true;
}

// The pattern is split once here, at registration, rather than on every request.
void TVaultService::Route(const std::string& method, const std::string& pattern, TRoute handler) {
  FRoutes.push_back({method, Split(pattern), std::move(handler)});
}

void TVaultService::Json(TResponse& res, int status, const TJsonValue& body) {
  res.Status = status;
  res.ContentType = "application/json";
  const TSecureString text = body.ToCompactText();
  res.Body.assign(text.data(), text.size());
}

// Looks only in the English messages and falls back to the key itself. For example,
// "record.not.found" with {"42"} gives "Record 42 was not found."
std::string TVaultService::MessageOf(const std::string& key, const std::vector<std::string>& params) const {
  const TJsonValue* messages = FData.Find("messages");
  const TJsonValue* english = messages != nullptr ? messages->Find("en") : nullptr;
  std::string text = english != nullptr && english->Has(key) ? JsonText(english->Find(key)) : key;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::string mark = "{" + std::to_string(i) + "}";
    // The search resumes after the inserted text, so a parameter that contains its own mark is not
    // expanded again.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + params[i].size()))
      text.replace(at, mark.size(), params[i]);
  }
  return text;
}

void TVaultService::Error(TResponse& res, int status, const std::string& key, std::int32_t recordId,
                          const std::vector<std::string>& params) const {
  // The keys the client acts on always come as JSON; the others may come as
  // text.
  static const char* const kActedOn[] = {
      "login.failed",      "err.secondfactor.invalid", "AccessCodeValidator.invalid.password",
      "AccessCodeValidator.missing", "AccessCode.banned", "account.duplicate", "file.duplicate",
      "safebox.duplicate", "resource.not.available",   "record.not.found"};
  // Besides the listed keys, any key ending in "stringtoolong" counts as acted on and always comes
  // as JSON.
  const bool actedOn = std::any_of(std::begin(kActedOn), std::end(kActedOn), [&](const char* k) { return key == k; }) ||
                       (key.size() >= 13 && key.compare(key.size() - 13, 13, "stringtoolong") == 0);
  // In alternate mode the other keys come as plain text, "err," followed by the English message.
  if (FAlternateAnswers && !actedOn) {
    res.Status = status;
    res.ContentType = "text/plain";
    res.Body = "err," + MessageOf(key, params);
    return;
  }
  // "m:key[p1,p2]": a parameter is quoted, with its quotation marks doubled
  // and its backslashes and commas escaped, so it arrives whole.
  std::string message = "m:" + key;
  // For example, key record.not.found with the parameter a"b,c becomes
  // m:record.not.found["a""b\,c"].
  if (!params.empty()) {
    message += "[";
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (i > 0) message += ",";
      message += "\"";
      for (char c : params[i]) {
        if (c == '"') message += "\"\"";
        else if (c == '\\' || c == ',') message += std::string("\\") + c;
        else message += c;
      }
      message += "\"";
    }
    message += "]";
  }
  TJsonValue entry = TJsonValue::Object();
  entry.Add("severity", TJsonValue::String(std::string_view("ERROR")));
  entry.Add("message", TJsonValue::String(std::string_view(message)));
  entry.Add("translationKey", TJsonValue::String(std::string_view(key)));
  // A record id of 0 means no record and is sent as null.
  entry.Add("recordId", recordId != 0 ? TJsonValue::Number(recordId) : TJsonValue::Null());
  TJsonValue body = TJsonValue::Object();
  // The body is {"msg":[entry]}: a list holding one error entry.
  body.Add("msg", TJsonValue::Array()).Push(std::move(entry));
  Json(res, status, body);
}

// Each sign-in makes a new token and leaves other sessions alone; a user without a second factor
// is fully signed in at once, while others must pass api/user/secondfactor first.
void TVaultService::SignIn(const TUser& user, TResponse& res) {
  const std::string token = NewToken();
  FSessions[token] = TSession{user.Domain + "\\" + user.Name, !user.SecondFactor};
  res.Headers.emplace_back("Set-Cookie", "ARVSESSION=" + token + "; Path=/; HttpOnly");
  TJsonValue body = TJsonValue::Object();
  body.Add("secondFactorRequired", TJsonValue::Bool(user.SecondFactor));
  body.Add("mustConfigureSecondFactor", TJsonValue::Bool(false));
  body.Add("hasAccessCode", TJsonValue::Bool(!user.AccessCode.empty()));
  body.Add("accessCodeTimeout", TJsonValue::Number(300));
  Json(res, 200, body);
}

void TVaultService::AddRoutes() {
  // serverTime is UTC to the second; gmtTime is milliseconds since the epoch, taken from the same
  // clock reading.
  Route("GET", "public/api/status", [this](const TRequest&, TResponse& res, const auto&) {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    char text[32];
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    TJsonValue body = TJsonValue::Object();
    body.Add("product", TJsonValue::String(std::string_view(JsonText(FData.Find("product")))));
    body.Add("apiVersion", TJsonValue::String(std::string_view(JsonText(FData.Find("apiVersion")))));
    body.Add("serverTime", TJsonValue::String(std::string_view(text)));
    body.Add("gmtTime", TJsonValue::Number(ms));
    body.Add("version", TJsonValue::String(std::string_view(JsonText(FData.Find("version")))));
    body.Add("secondFactorRequired", TJsonValue::Bool(JsonText(FData.Find("secondFactorRequired")) == "true"));
    Json(res, 200, body);
  });
  // Always answers 200; authenticated is true only once the second factor has passed, while the
  // user details appear for any session whose user still exists.
  Route("GET", "public/api/loginStatus", [this](const TRequest& req, TResponse& res, const auto&) {
    TJsonValue body = TJsonValue::Object();
    const TSession* session = SessionOf(req, false);
    const std::optional<TUser> user = session != nullptr ? UserOf(*session) : std::nullopt;
    body.Add("authenticated", TJsonValue::Bool(user && session->SecondFactorPassed));
    if (user) {
      body.Add("secondFactorRequired", TJsonValue::Bool(user->SecondFactor));
      body.Add("hasAccessCode", TJsonValue::Bool(!user->AccessCode.empty()));
      body.Add("uid", TJsonValue::String(std::string_view(session->User)));
      body.Add("accessCodeTimeout", TJsonValue::Number(300));
      body.Add("ARV_USER", TJsonValue::Bool(true));
      body.Add("ARV_ADMIN", TJsonValue::Bool(user->Admin));
      body.Add("SAFEBOX_USER", TJsonValue::Bool(true));
      body.Add("SAFEBOX_ADMIN", TJsonValue::Bool(user->Admin));
    }
    Json(res, 200, body);
  });
  // Takes either username and domain, or login as "DOMAIN\name" (for example "SYSTEM\alice"); a
  // login without a backslash uses the domain SYSTEM.
  Route("POST", "api/login", [this](const TRequest& req, TResponse& res, const auto&) {
    auto form = FormFields(req.Body);
    std::string name = form["username"];
    std::string domain = form["domain"];
    if (name.empty()) {
      const std::string login = form["login"];
      const auto slash = login.find('\\');
      name = slash == std::string::npos ? login : login.substr(slash + 1);
      domain = slash == std::string::npos ? "SYSTEM" : login.substr(0, slash);
    }
    const std::optional<TUser> user = FindUser(name, domain);
    // A user with an empty stored password, such as one still holding an invitation, can never
    // sign in, even when the form's password is empty too.
    if (!user || user->Password.empty() || user->Password != form["password"]) return Error(res, 401, "login.failed");
    SignIn(*user, res);
  });
  // A client certificate (Base64 DER) issued by the trusted authority signs in
  // the user its common name names, in the default domain.
  Route("POST", "api/certlogin", [this](const TRequest& req, TResponse& res, const auto&) {
    // A bad Base64 string, no trust configured, an unverified certificate and an unknown user all
    // get the same 401 answer.
    const auto der = arcavel::Base64Decode(FormFields(req.Body)["authCert"]);
    const std::optional<std::string> name =
        der && FTokenTrust != nullptr ? FTokenTrust->UserOf(std::string_view(der->data(), der->size())) : std::nullopt;
    const std::optional<TUser> user = name ? FindUser(*name, "SYSTEM") : std::nullopt;
    if (!user) return Error(res, 401, "login.failed");
    SignIn(*user, res);
  });
  Route("POST", "api/user/secondfactor", [this](const TRequest& req, TResponse& res, const auto&) {
    TSession* session = SessionOf(req, false);
    if (session == nullptr) return Error(res, 401, "login.failed");
    const std::optional<TUser> user = UserOf(*session);
    // A non-empty FSecondFactorCode replaces every user's own code.
    const std::string expected = FSecondFactorCode.empty() && user ? user->SecondFactorCode : FSecondFactorCode;
    if (!user || FormFields(req.Body)["securityCode"] != expected)
      return Error(res, 500, "err.secondfactor.invalid");
    session->SecondFactorPassed = true;
    Json(res, 200, TJsonValue::Object());
  });
  // Works before the second factor has passed, because SessionOf is called with fullySigned false.
  Route("GET", "public/api/user/config", [this](const TRequest& req, TResponse& res, const auto&) {
    const TSession* session = SessionOf(req, false);
    const std::optional<TUser> user = session != nullptr ? UserOf(*session) : std::nullopt;
    if (!user) return Error(res, 401, "login.failed");
    TJsonValue body = TJsonValue::Object();
    body.Add("username", TJsonValue::String(std::string_view(user->Name)));
    body.Add("domain", TJsonValue::String(std::string_view(user->Domain)));
    body.Add("hasAccessCode", TJsonValue::Bool(!user->AccessCode.empty()));
    body.Add("accessCodeTimeout", TJsonValue::Number(300));
    body.Add("lang", TJsonValue::String(std::string_view(user->Lang)));
    body.Add("loginPasswordRequirements", Requirements(8));
    body.Add("accessCodeRequirements", Requirements(4));
    Json(res, 200, body);
  });
  // args[0] is the language from the "{}" segment, so "public/api/messages/cs" returns the Czech
  // table and an unknown language gets 404.
  Route("GET", "public/api/messages/{}", [this](const TRequest&, TResponse& res, const auto& args) {
    const TJsonValue* messages = FData.Find("messages");
    const TJsonValue* language = messages != nullptr ? messages->Find(args[0]) : nullptr;
    if (language == nullptr) return Error(res, 404, "resource.not.available");
    Json(res, 200, *language);
  });

  // Control endpoints for tests; never logged.
  Route("POST", "__control/faults", [this](const TRequest& req, TResponse& res, const auto&) {
    // Each member has a default: a body of {"path":"api/login","status":503} answers the next
    // request to that path, with any method, once with 503.
    const TJsonValue rule = TJsonValue::Parse(req.Body);
    TFault f;
    f.Method = JsonText(rule.Find("method"));
    f.Path = JsonText(rule.Find("path"), "*");
    // times counts remaining uses; ApplyFault never removes a rule whose count is 0 or below.
    f.Times = static_cast<int>(Number(rule.Find("times"), 1));
    f.DelayMs = static_cast<int>(Number(rule.Find("delayMs"), 0));
    f.Status = static_cast<int>(Number(rule.Find("status"), 0));
    f.Reason = JsonText(rule.Find("reason"));
    f.ContentType = JsonText(rule.Find("contentType"), "application/json");
    f.Body = JsonText(rule.Find("body"));
    // -1 leaves these unset; ApplyFault treats a stated length as set only when it is 0 or more.
    f.DropAfterBytes = Number(rule.Find("dropAfter"), -1);
    f.HoldMs = static_cast<int>(Number(rule.Find("holdMs"), 0));
    f.StatedLength = Number(rule.Find("statedLength"), -1);
    f.Endless = JsonText(rule.Find("framing")) == "endless";
    f.Unframed = JsonText(rule.Find("framing")) == "none";
    FFaults.push_back(f);
    Json(res, 200, TJsonValue::Object());
  });
  Route("DELETE", "__control/faults", [this](const TRequest&, TResponse& res, const auto&) {
    FFaults.clear();
    Json(res, 200, TJsonValue::Object());
  });
  // Request bodies are Base64-encoded so binary uploads survive the JSON answer.
  Route("GET", "__control/requests", [this](const TRequest&, TResponse& res, const auto&) {
    TJsonValue list = TJsonValue::Array();
    for (const auto& r : FRequests) {
      TJsonValue item = TJsonValue::Object();
      item.Add("method", TJsonValue::String(std::string_view(r.Method)));
      item.Add("target", TJsonValue::String(std::string_view(r.Target)));
      TJsonValue& headers = item.Add("headers", TJsonValue::Array());
      for (const auto& [n, v] : r.Headers) {
        TJsonValue pair = TJsonValue::Array();
        pair.Push(TJsonValue::String(std::string_view(n)));
        pair.Push(TJsonValue::String(std::string_view(v)));
        headers.Push(std::move(pair));
      }
      const TSecureString body = arcavel::Base64Encode(r.Body);
      item.Add("body", TJsonValue::String(std::string_view(body.data(), body.size())));
      item.Add("connection", TJsonValue::Number(r.ConnectionId));
      item.Add("clientCertificate", TJsonValue::String(std::string_view(r.ClientCertificate)));
      list.Push(std::move(item));
    }
    TJsonValue body = TJsonValue::Object();
    body.Add("requests", std::move(list));
    Json(res, 200, body);
  });
  Route("DELETE", "__control/requests", [this](const TRequest&, TResponse& res, const auto&) {
    FRequests.clear();
    Json(res, 200, TJsonValue::Object());
  });
  // Every record as the server holds it: the fields as the client sent them
  // (without the passwords and the content, which are beside them), how
  // often it was updated and its content uploaded.
  Route("GET", "__control/records", [this](const TRequest&, TResponse& res, const auto&) {
    TJsonValue list = TJsonValue::Array();
    for (const auto& [id, r] : FRecords) {
      TJsonValue item = TJsonValue::Object();
      item.Add("id", TJsonValue::Number(r.Id));
      item.Add("box", TJsonValue::Number(r.BoxId));
      item.Add("record", r.Json);
      item.Add("password", TJsonValue::String(std::string_view(r.Password)));
      item.Add("passwordRe", TJsonValue::String(std::string_view(r.PasswordRe)));
      const TSecureString content = arcavel::Base64Encode(r.Content);
      item.Add("content", TJsonValue::String(std::string_view(content.data(), content.size())));
      item.Add("updates", TJsonValue::Number(r.Updates));
      item.Add("uploads", TJsonValue::Number(r.Uploads));
      list.Push(std::move(item));
    }
    TJsonValue body = TJsonValue::Object();
    body.Add("records", std::move(list));
    TJsonValue boxes = TJsonValue::Array();
    for (const auto& b : FBoxes) boxes.Push(BoxJson(b));
    body.Add("boxes", std::move(boxes));
    Json(res, 200, body);
  });
  // Every client must sign in again; session pointers handed out earlier become invalid.
  Route("POST", "__control/expire-sessions", [this](const TRequest&, TResponse& res, const auto&) {
    FSessions.clear();
    Json(res, 200, TJsonValue::Object());
  });
}

namespace {

// A fault's path: "*" (any), or segments where "{}" stands for any one.
bool PathMatches(const std::string& pattern, const std::string& path) {
  // For example, "api/records/{}" matches "api/records/7" but not "api/records/7/x", because the
  // segment counts differ.
  if (pattern == "*" || pattern == path) return true;
  if (pattern.find("{}") == std::string::npos) return false;
  const std::vector<std::string> want = Split(pattern), got = Split(path);
  if (want.size() != got.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i)
    if (want[i] != "{}" && want[i] != got[i]) return false;
  return true;
}

}  // namespace

// Applies the first rule whose method and path match, in list order. It copies the rule before a
// possible erase, which invalidates it, and returns right after, so the iterator is never used
// again. Returns true only when the rule supplies a full answer.
bool TVaultService::ApplyFault(const TRequest& req, TResponse& res, std::optional<TFault>& framing) {
  for (auto it = FFaults.begin(); it != FFaults.end(); ++it) {
    if ((!it->Method.empty() && it->Method != req.Method) || !PathMatches(it->Path, req.Path)) continue;
    const TFault f = *it;
    if (it->Times > 0 && --it->Times == 0) FFaults.erase(it);
    res.DelayMs = f.DelayMs;
    res.DropAfterBytes = f.DropAfterBytes;
    res.HoldMs = f.HoldMs;
    res.StatedLength = f.StatedLength;
    res.Endless = f.Endless;
    res.Unframed = f.Unframed;
    // The framing rule is remembered only on its last use (the copy's Times is 1, so the erase
    // above removed it), so Handle can queue it again.
    if (f.Status == 0 && (f.Endless || f.Unframed || f.StatedLength >= 0) && f.Times == 1) framing = f;
    if (f.Status == 0) return false;  // only delayed, dropped or misframed: answered normally
    res.Status = f.Status;
    res.Reason = f.Reason;
    res.ContentType = f.ContentType;
    res.Body = f.Body;
    return true;
  }
  return false;
}

// Copies the whole request, body included, into the log.
void TVaultService::Record(const TRequest& req) {
  FRequests.push_back(req);
  while (FRequests.size() > kMaxLoggedRequests) FRequests.pop_front();
}

// A route matches when its segment count is the same and every segment other than "{}" is equal;
// "{}" segments become args. A known path with the wrong method gets 405, and false means no route
// has this path.
bool TVaultService::Dispatch(const TRequest& req, TResponse& res) {
  const std::vector<std::string> segments = Split(req.Path);
  bool pathKnown = false;
  for (const auto& route : FRoutes) {
    if (route.Segments.size() != segments.size()) continue;
    std::vector<std::string> args;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      if (route.Segments[i] == "{}") args.push_back(segments[i]);
      else match = route.Segments[i] == segments[i];
    }
    if (!match) continue;
    pathKnown = true;
    if (route.Method != req.Method) continue;
    route.Handler(req, res, args);
    return true;
  }
  if (pathKnown) {
    res.Status = 405;
    res.ContentType = "text/plain";
    res.Body = "method not allowed";
    return true;
  }
  return false;
}

// The mutex serialises every request, because routes, sessions, faults and data are all shared.
// Control paths are neither logged nor subject to faults, so tests can always reach them.
void TVaultService::Handle(const TRequest& req, TResponse& res) {
  std::lock_guard<std::mutex> guard(FMutex);
  const bool control = req.Path.rfind("__control/", 0) == 0;
  std::optional<TFault> framing;
  if (!control) {
    Record(req);
    if (ApplyFault(req, res, framing)) return;
  }
  if (!Dispatch(req, res)) Error(res, 404, "resource.not.available");
  // A misframed answer is meant for a real answer: when this one is an
  // error (an access code asked for first), the fault waits for the next.
  if (framing && res.Status != 200) {
    res.StatedLength = -1;
    res.Endless = res.Unframed = false;
    framing->Times = 1;
    FFaults.push_front(*framing);
  }
}

namespace {

// The standard reflected CRC-32 that PNG chunks use; 0u - (crc & 1u) is all ones when the low bit
// is set, which applies the polynomial without a branch.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, as PNG lengths, CRCs and zlib checksums require.
std::string BigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The length counts the data only, while the CRC covers the type and the data.
std::string PngChunk(const std::string& type, const std::string& data) {
  return BigEndian32(static_cast<std::uint32_t>(data.size())) + type + data + BigEndian32(Crc32(type + data));
}

// A valid 1x1 grey PNG carrying the encoded text in a tEXt chunk: enough for a
// client to show that the picture it fetched belongs to its key.
std::string PngWithText(const std::string& text) {
  // Width 1 and height 1, followed by the fixed remaining header bytes.
  const std::string ihdr = BigEndian32(1) + BigEndian32(1) + std::string("\x08\x00\x00\x00\x00", 5);
  // zlib stream, one stored block: filter byte 0 and one white pixel.
  const std::string raw("\x00\xff", 2);
  // Adler-32 over the uncompressed bytes, appended big-endian after the stored block as a zlib
  // stream requires.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const std::string idat = std::string("\x78\x01\x01\x02\x00\xfd\xff", 7) + raw + BigEndian32((b << 16) | a);
  // Chunk order: IHDR, then tEXt (keyword "url", a NUL, then the text), then IDAT, then an empty
  // IEND.
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("tEXt", std::string("url", 3) + '\0' + text) +
         PngChunk("IDAT", idat) + PngChunk("IEND", "");
}

// An access code is 6 random digits. A password is 16 characters: the first four come one from
// each class, so every class appears at least once, and each character goes in at a random
// position, so the class order does not show.
std::string Generated(bool accessCode) {
  static std::mt19937 random{std::random_device{}()};
  if (accessCode) {
    std::string code;
    for (int i = 0; i < 6; ++i) code.push_back(static_cast<char>('0' + random() % 10));
    return code;
  }
  static const std::string classes[] = {"abcdefghijkmnopqrstuvwxyz", "ABCDEFGHJKLMNPQRSTUVWXYZ", "23456789", "!#$%*+-?@"};
  std::string password;
  for (int i = 0; i < 16; ++i) {
    const std::string& pool = classes[i < 4 ? i : random() % 4];
    password.insert(password.begin() + static_cast<long>(random() % (password.size() + 1)), pool[random() % pool.size()]);
  }
  return password;
}

// "m:key[value]" for a duration, in the largest unit that keeps it above 1.
std::string CrackTime(double seconds) {
  // For example, 5000 seconds is below a day but at least an hour, so it becomes hours with
  // 5000/3600 = 1.39 printed as "1". Anything under one second falls through to seconds, so 0.3
  // gives "m:password.crack.seconds[0]".
  const std::pair<const char*, double> units[] = {
      {"centuries", 3155695200.0}, {"years", 31556952.0}, {"days", 86400.0}, {"hours", 3600.0}, {"seconds", 1.0}};
  for (const auto& [name, size] : units) {
    if (seconds >= size || size == 1.0) {
      char value[64];
      std::snprintf(value, sizeof value, "%.0f", seconds / size);
      return std::string("m:password.crack.") + name + "[" + value + "]";
    }
  }
  return "m:password.crack.seconds[0]";
}

// Whole seconds as JSON number text: exact while it fits 64 bits, else in
// exponent form (as a server computing in floating point writes it).
TJsonValue Seconds(double seconds) {
  char text[64];
  // For example, 1680000.0 is printed as "1680000", while 1e20 is printed as "1.000000e+20".
  if (seconds < 9.0e18) std::snprintf(text, sizeof text, "%.0f", seconds);
  else std::snprintf(text, sizeof text, "%.6e", seconds);
  return TJsonValue::NumberText(text);
}

}  // namespace

// Rebuilds the whole users list: each user is copied unchanged, except that in every matching user
// the member is dropped and added again at the end as a string. FData is then rebuilt with "users"
// moved to the end, so Users sees the new value at once.
void TVaultService::SetUserMember(const TUser& user, const char* member, const std::string& value) {
  TJsonValue users = TJsonValue::Array();
  const TJsonValue* list = FData.Find("users");
  for (std::size_t i = 0; list != nullptr && i < list->Size(); ++i) {
    const TJsonValue& u = list->At(i);
    const bool same = SameText(JsonText(u.Find("name")), user.Name) && SameText(JsonText(u.Find("domain"), "SYSTEM"), user.Domain);
    TJsonValue copy = TJsonValue::Object();
    for (std::size_t k = 0; k < u.Size(); ++k) {
      const std::string key(u.KeyAt(k).data(), u.KeyAt(k).size());
      if (!same || key != member) copy.Add(key, u.At(k));
    }
    if (same) copy.Add(member, TJsonValue::String(std::string_view(value)));
    users.Push(std::move(copy));
  }
  TJsonValue data = TJsonValue::Object();
  for (std::size_t k = 0; k < FData.Size(); ++k) {
    const std::string key(FData.KeyAt(k).data(), FData.KeyAt(k).size());
    if (key != "users") data.Add(key, FData.At(k));
  }
  data.Add("users", std::move(users));
  FData = std::move(data);
}

void TVaultService::AddAccountRoutes() {
  // Registering a second factor: POST with the key only, OPTIONS with issuer
  // and account as well.
  const auto registerSecondFactor = [this](const TRequest& req, TResponse& res, const auto&) {
    // Needs a signed-in session, though not necessarily one that has passed the second factor.
    const TSession* session = SessionOf(req, false);
    const std::optional<TUser> user = session != nullptr ? UserOf(*session) : std::nullopt;
    if (!user) return Error(res, 401, "login.failed");
    auto form = FormFields(req.Body);
    if (form["key"].empty()) return Error(res, 400, "resource.not.available");
    const std::string issuer = form.count("issuer") ? form["issuer"] : "Arcavel";
    const std::string account = form.count("account") ? form["account"] : user->Name;
    TJsonValue body = TJsonValue::Object();
    const std::string uri = "otpauth://totp/" + issuer + ":" + account + "?secret=" + form["key"] + "&issuer=" + issuer;
    body.Add("secretKeyUri", TJsonValue::String(std::string_view(uri)));
    Json(res, 200, body);
  };
  Route("POST", "api/user/secondfactor-reg", registerSecondFactor);
  Route("OPTIONS", "api/user/secondfactor-reg", registerSecondFactor);
  // The url query value is not read back; it is carried inside the picture's text chunk.
  Route("GET", "public/api/qr", [this](const TRequest& req, TResponse& res, const auto&) {
    auto query = FormFields(req.Query);
    if (query["url"].empty()) return Error(res, 400, "resource.not.available");
    res.Status = 200;
    res.ContentType = "image/png";
    res.Body = PngWithText(query["url"]);
  });
  Route("POST", "api/user/accesscode/new", [this](const TRequest& req, TResponse& res, const auto&) {
    // Changing the access code needs a session that has passed the second factor.
    const TSession* session = SessionOf(req, true);
    const std::optional<TUser> user = session != nullptr ? UserOf(*session) : std::nullopt;
    if (!user) return Error(res, 401, "login.failed");
    const TJsonValue json = TJsonValue::Parse(req.Body);
    const std::string code = JsonText(json.Find("accesscode_new"));
    if (code.empty() || code != JsonText(json.Find("accesscode_repeat"))) return Error(res, 400, "password.mismatch");
    SetUserMember(*user, "accessCode", code);
    Json(res, 200, TJsonValue::Object());
  });
  Route("POST", "public/api/inituser", [this](const TRequest& req, TResponse& res, const auto&) {
    const std::string code = FormFields(req.Query)["code"];
    std::optional<TUser> invited;
    // An empty code never matches; when several users carry the same invitation, the last one
    // wins.
    for (const TUser& u : Users())
      if (!code.empty() && u.Invitation == code) invited = u;
    if (!invited) return Error(res, 404, "invitation.not.found");
    const TJsonValue json = TJsonValue::Parse(req.Body);
    const std::string password = JsonText(json.Find("password_new"));
    if (password.empty() || password != JsonText(json.Find("password_repeat"))) return Error(res, 400, "password.mismatch");
    SetUserMember(*invited, "password", password);
    // Clearing the invitation makes the code single-use; the password just set now lets the user
    // sign in through api/login.
    SetUserMember(*invited, "invitation", "");
    TJsonValue body = TJsonValue::Object();
    body.Add("domain", TJsonValue::String(std::string_view(invited->Domain)));
    body.Add("username", TJsonValue::String(std::string_view(invited->Name)));
    Json(res, 200, body);
  });
  const auto knownInvitation = [this](const std::string& code) {
    // An empty code passes, so generating and rating work without an invitation.
    if (code.empty()) return true;
    for (const TUser& u : Users())
      if (u.Invitation == code) return true;
    return false;
  };
  Route("GET", "public/api/user/generate-password", [this, knownInvitation](const TRequest& req, TResponse& res, const auto&) {
    auto query = FormFields(req.Query);
    if (!knownInvitation(query["code"])) return Error(res, 404, "invitation.not.found");
    TJsonValue body = TJsonValue::Object();
    body.Add("password", TJsonValue::String(std::string_view(Generated(query["type"] == "accessCode"))));
    Json(res, 200, body);
  });
  // Rating a proposed password (or access code): the form arrives as the
  // body of an OPTIONS request.
  Route("OPTIONS", "public/api/user/generate-password", [this, knownInvitation](const TRequest& req, TResponse& res, const auto&) {
    auto form = FormFields(req.Body);
    if (!knownInvitation(form["code"])) return Error(res, 404, "invitation.not.found");
    const std::string& password = form["password"];
    int lower = 0, upper = 0, digits = 0, special = 0;
    for (unsigned char c : password) {
      if (std::islower(c)) ++lower;
      else if (std::isupper(c)) ++upper;
      else if (std::isdigit(c)) ++digits;
      else ++special;
    }
    // Each class present adds its size to the pool (26, 26, 10, 33), and entropy is length ×
    // log2(pool). For example, "abc1" has a pool of 36, so the entropy is 4 × 5.17 = 20.68 and
    // about 1.68e6 guesses are needed.
    const int pool = (lower > 0 ? 26 : 0) + (upper > 0 ? 26 : 0) + (digits > 0 ? 10 : 0) + (special > 0 ? 33 : 0);
    const double entropy = pool > 0 ? static_cast<double>(password.size()) * std::log2(pool) : 0.0;
    const bool accessCode = form["type"] == "accessCode";
    // Offline cracking is taken as 1e10 guesses per second and online as 100, so the "abc1"
    // example gives seconds offline and about 16800 seconds, shown as 5 hours, online.
    const double guesses = std::pow(2.0, entropy);
    TJsonValue body = TJsonValue::Object();
    body.Add("len", TJsonValue::Number(static_cast<std::int64_t>(password.size())));
    body.Add("timeToCrackOffline", TJsonValue::String(std::string_view(CrackTime(guesses / 1e10))));
    body.Add("timeToCrackOnline", TJsonValue::String(std::string_view(CrackTime(guesses / 100))));
    body.Add("secondsToCrackOffline", Seconds(std::floor(guesses / 1e10)));
    body.Add("secondsToCrackOnline", Seconds(std::floor(guesses / 100)));
    char entropyText[32];
    std::snprintf(entropyText, sizeof entropyText, "%.2f", entropy);
    body.Add("entropy", TJsonValue::NumberText(entropyText));
    body.Add("lowercase", TJsonValue::Number(lower));
    body.Add("uppercase", TJsonValue::Number(upper));
    body.Add("digits", TJsonValue::Number(digits));
    body.Add("special", TJsonValue::Number(special));
    // For access codes only digits count: at least 4 are needed and the entropy must reach 13 (for
    // example, "1234" gives 13.29). Passwords need lowercase, uppercase and digits and an entropy
    // of 50.
    body.Add("lowercaseBad", TJsonValue::Bool(!accessCode && lower == 0));
    body.Add("uppercaseBad", TJsonValue::Bool(!accessCode && upper == 0));
    body.Add("digitsBad", TJsonValue::Bool(accessCode ? digits < 4 : digits == 0));
    body.Add("specialBad", TJsonValue::Bool(false));
    body.Add("entropyBad", TJsonValue::Bool(entropy < (accessCode ? 13.0 : 50.0)));
    Json(res, 200, body);
  });
}

}  // namespace devserver
