// The local vault server's endpoints (see vault_service.h).
#include "vault_service.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "common/base64.h"
#include "common/text.h"

namespace devserver {
namespace {

using arcavel::TJsonValue;
using arcavel::TSecureString;

constexpr std::size_t kMaxLoggedRequests = 1000;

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

std::string Text(const TJsonValue* v, const std::string& fallback = "") {
  if (v == nullptr || v->IsNull()) return fallback;
  const TSecureString t = v->Text();
  return std::string(t.data(), t.size());
}

long Number(const TJsonValue* v, long fallback) {
  if (v == nullptr || v->Kind() != arcavel::TJsonKind::Number) return fallback;
  return std::strtol(Text(v).c_str(), nullptr, 10);
}

TJsonValue BuiltInData() {
  return TJsonValue::Parse(R"({
    "product": "Arcavel",
    "version": "4.2.1805",
    "apiVersion": "4.2",
    "secondFactorRequired": false,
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
        "file.duplicate": "A file named {0} already exists."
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

}  // namespace

TVaultService::TVaultService() : FData(BuiltInData()) { AddRoutes(); }

bool TVaultService::LoadData(const std::string& path, std::string& error) {
  FDataPath = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;  // a new file: written at shutdown
  std::stringstream text;
  text << in.rdbuf();
  bool complete = false;
  TJsonValue loaded = TJsonValue::Parse(text.str(), &complete);
  if (!complete || !loaded.IsObject()) {
    error = "the data file " + path + " is not a JSON object";
    return false;
  }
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
  return true;
}

bool TVaultService::SaveData(std::string& error) const {
  if (FDataPath.empty()) return true;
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

void TVaultService::Route(const std::string& method, const std::string& pattern, TRoute handler) {
  FRoutes.push_back({method, Split(pattern), std::move(handler)});
}

void TVaultService::Json(TResponse& res, int status, const TJsonValue& body) {
  res.Status = status;
  res.ContentType = "application/json";
  const TSecureString text = body.ToCompactText();
  res.Body.assign(text.data(), text.size());
}

void TVaultService::Error(TResponse& res, int status, const std::string& key, std::int32_t recordId) {
  TJsonValue entry = TJsonValue::Object();
  entry.Add("severity", TJsonValue::String(std::string_view("ERROR")));
  entry.Add("message", TJsonValue::String(std::string_view("m:" + key)));
  entry.Add("translationKey", TJsonValue::String(std::string_view(key)));
  entry.Add("recordId", recordId != 0 ? TJsonValue::Number(recordId) : TJsonValue::Null());
  TJsonValue body = TJsonValue::Object();
  body.Add("msg", TJsonValue::Array()).Push(std::move(entry));
  Json(res, status, body);
}

void TVaultService::AddRoutes() {
  Route("GET", "public/api/status", [this](const TRequest&, TResponse& res, const auto&) {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    char text[32];
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    TJsonValue body = TJsonValue::Object();
    body.Add("product", TJsonValue::String(std::string_view(Text(FData.Find("product")))));
    body.Add("apiVersion", TJsonValue::String(std::string_view(Text(FData.Find("apiVersion")))));
    body.Add("serverTime", TJsonValue::String(std::string_view(text)));
    body.Add("gmtTime", TJsonValue::Number(ms));
    body.Add("version", TJsonValue::String(std::string_view(Text(FData.Find("version")))));
    body.Add("secondFactorRequired", TJsonValue::Bool(Text(FData.Find("secondFactorRequired")) == "true"));
    Json(res, 200, body);
  });
  Route("GET", "public/api/loginStatus", [this](const TRequest& req, TResponse& res, const auto&) {
    const std::string cookie = req.Header("Cookie");
    bool authenticated = false;
    for (const auto& [session, user] : FSessions)
      if (cookie.find("ARVSESSION=" + session) != std::string::npos) authenticated = true;
    TJsonValue body = TJsonValue::Object();
    body.Add("authenticated", TJsonValue::Bool(authenticated));
    Json(res, 200, body);
  });
  Route("GET", "public/api/messages/{}", [this](const TRequest&, TResponse& res, const auto& args) {
    const TJsonValue* messages = FData.Find("messages");
    const TJsonValue* language = messages != nullptr ? messages->Find(args[0]) : nullptr;
    if (language == nullptr) return Error(res, 404, "resource.not.available");
    Json(res, 200, *language);
  });

  // Control endpoints for tests; never logged.
  Route("POST", "__control/faults", [this](const TRequest& req, TResponse& res, const auto&) {
    const TJsonValue rule = TJsonValue::Parse(req.Body);
    TFault f;
    f.Method = Text(rule.Find("method"));
    f.Path = Text(rule.Find("path"), "*");
    f.Times = static_cast<int>(Number(rule.Find("times"), 1));
    f.DelayMs = static_cast<int>(Number(rule.Find("delayMs"), 0));
    f.Status = static_cast<int>(Number(rule.Find("status"), 0));
    f.Reason = Text(rule.Find("reason"));
    f.ContentType = Text(rule.Find("contentType"), "application/json");
    f.Body = Text(rule.Find("body"));
    f.DropAfterBytes = Number(rule.Find("dropAfter"), -1);
    FFaults.push_back(f);
    Json(res, 200, TJsonValue::Object());
  });
  Route("DELETE", "__control/faults", [this](const TRequest&, TResponse& res, const auto&) {
    FFaults.clear();
    Json(res, 200, TJsonValue::Object());
  });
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
  Route("POST", "__control/expire-sessions", [this](const TRequest&, TResponse& res, const auto&) {
    FSessions.clear();
    Json(res, 200, TJsonValue::Object());
  });
}

bool TVaultService::ApplyFault(const TRequest& req, TResponse& res) {
  for (auto it = FFaults.begin(); it != FFaults.end(); ++it) {
    if ((!it->Method.empty() && it->Method != req.Method) || (it->Path != "*" && it->Path != req.Path)) continue;
    const TFault f = *it;
    if (it->Times > 0 && --it->Times == 0) FFaults.erase(it);
    res.DelayMs = f.DelayMs;
    res.DropAfterBytes = f.DropAfterBytes;
    if (f.Status == 0) return false;  // only delayed or dropped: answered normally
    res.Status = f.Status;
    res.Reason = f.Reason;
    res.ContentType = f.ContentType;
    res.Body = f.Body;
    return true;
  }
  return false;
}

void TVaultService::Record(const TRequest& req) {
  FRequests.push_back(req);
  while (FRequests.size() > kMaxLoggedRequests) FRequests.pop_front();
}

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

void TVaultService::Handle(const TRequest& req, TResponse& res) {
  std::lock_guard<std::mutex> guard(FMutex);
  const bool control = req.Path.rfind("__control/", 0) == 0;
  if (!control) {
    Record(req);
    if (ApplyFault(req, res)) return;
  }
  if (!Dispatch(req, res)) Error(res, 404, "resource.not.available");
}

}  // namespace devserver
