// The local vault server's safe: boxes, groups, records of every kind,
// secret fields behind the access code, file content (see vault_service.h).
#include <algorithm>
#include <chrono>
#include <random>

#include "common/base64.h"
#include "common/text.h"
#include "vault_service.h"

namespace devserver {
namespace {

using arcavel::TJsonKind;
using arcavel::TJsonValue;
using arcavel::TSecureString;

// Wall-clock milliseconds since the epoch, used for every Modified stamp.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// These two record kinds carry file content and a fileName in their JSON.
bool IsFileKind(const std::string& kind) { return kind == "file" || kind == "cert"; }

// A copy of an object without the named members.
TJsonValue Without(const TJsonValue& json, std::initializer_list<const char*> keys) {
  TJsonValue out = TJsonValue::Object();
  // Keeps the remaining members in their original order, copying each value.
  for (std::size_t i = 0; i < json.Size(); ++i) {
    const std::string key(json.KeyAt(i).data(), json.KeyAt(i).size());
    bool drop = false;
    for (const char* k : keys) drop = drop || key == k;
    if (!drop) out.Add(key, json.At(i));
  }
  return out;
}

// attributes.file takes precedence over a top-level fileName.
std::string FileNameOf(const TJsonValue& json) {
  if (const TJsonValue* a = json.Find("attributes"); a != nullptr && a->IsObject() && a->Has("file"))
    return JsonText(a->Find("file"));
  return JsonText(json.Find("fileName"));
}

// atoi gives 0 for text that is not a number. In box creation, 0 means the top level; elsewhere it
// matches no stored box or record unless one has id 0.
int IdArg(const std::string& text) { return std::atoi(text.c_str()); }

// The content of the one part of a multipart body.
bool MultipartContent(const TRequest& req, std::string& content) {
  // The boundary is everything after "boundary=" (9 characters). For example,
  // "multipart/form-data; boundary=XYZ" gives the delimiter "--XYZ". The content runs from the
  // blank line after the first delimiter up to "\r\n--XYZ--".
  const std::string type = req.Header("Content-Type");
  const auto at = type.find("boundary=");
  if (at == std::string::npos) return false;
  const std::string boundary = "--" + type.substr(at + 9);
  const auto start = req.Body.find(boundary);
  if (start == std::string::npos) return false;
  const auto headEnd = req.Body.find("\r\n\r\n", start);
  if (headEnd == std::string::npos) return false;
  const auto end = req.Body.find("\r\n" + boundary + "--", headEnd + 4);
  if (end == std::string::npos) return false;
  content = req.Body.substr(headEnd + 4, end - headEnd - 4);
  return true;
}

// The starting safe used when the data has no boxes. File contents are stored base64-encoded under
// "content", the same form StoreSafe writes, so LoadSafe decodes demo data and saved data alike.
TJsonValue DemoSafe() {
  const std::string contract =
      "ARCAVEL DEMO CONTRACT\r\n\r\nThis file record holds real bytes, so downloads can be compared.\r\n";
  const TSecureString contract64 = arcavel::Base64Encode(contract);
  const std::string cert =
      "-----BEGIN CERTIFICATE-----\nTUlJQmRlbW9DZXJ0aWZpY2F0ZQ==\n-----END CERTIFICATE-----\n";
  const TSecureString cert64 = arcavel::Base64Encode(cert);
  return TJsonValue::Parse(std::string(R"({"boxes":[
    {"id":1,"name":"Office","group":false,"parentId":0,"private":false,"owner":"SYSTEM\\Admin","acl":"RMCD","passwordPattern":"Aa9"},
    {"id":2,"name":"Projects","group":true,"parentId":0,"private":false,"owner":"SYSTEM\\Admin","acl":"RMCD"},
    {"id":3,"name":"Alpha","group":false,"parentId":2,"private":false,"owner":"SYSTEM\\Admin","acl":"RMCD"},
    {"id":4,"name":"Beta","group":false,"parentId":2,"private":false,"owner":"SYSTEM\\alice","acl":"RMC"},
    {"id":5,"name":"Personal","group":false,"parentId":0,"private":true,"owner":"SYSTEM\\Admin","acl":"RMCD"},
    {"id":6,"name":"Shared","group":false,"parentId":0,"private":false,"owner":"SYSTEM\\alice","acl":"R"}],
   "records":[
    {"id":10,"box":1,"password":"Mail-Pa55","passwordRe":"Mail-Pa55","json":{"template":"account","name":"mail","description":"Mail server","tags":"work","note":"IMAP and SMTP","site":"https://mail.example","launcher":"SSH","loginName":"admin","serverAddress":"mail.example","attributes":{"passwordPattern":"Aa9"}}},
    {"id":11,"box":1,"password":"Vpn-Secret","passwordRe":"Vpn-Secret","json":{"template":"account-sec","name":"vpn","description":"Office VPN","site":"vpn.example","attributes":{"passwordPattern":"","sec-loginName":"vpnuser","sec-serverAddress":"10.0.0.1","sec-note":"token in drawer"}}},
    {"id":12,"box":1,"content":")") + std::string(contract64.data(), contract64.size()) + R"(","json":{"template":"file","name":"contract","description":"Signed contract","attributes":{"file":"contract.txt","sec-note":"original in the safe"}}},
    {"id":13,"box":3,"content":")" + std::string(cert64.data(), cert64.size()) + R"(","json":{"template":"cert","name":"server key","attributes":{"alias":"web","file":"server.pem","filePassword":"Cert-Pa55","sec-note":""}}},
    {"id":14,"box":3,"json":{"template":"ccard","name":"Visa","description":"Company card","attributes":{"number":"4111111111111111","expiration":"2027-05-31T00:00:00.000Z","cvv":"123","pin":"0000","sec-note":"limit 5000"}}},
    {"id":15,"box":4,"password":"Beta-Pa55","passwordRe":"Beta-Pa55","json":{"template":"account","name":"beta-admin","site":"beta.example","loginName":"root","serverAddress":"beta.example","attributes":{"passwordPattern":""}}}]})");
}

}  // namespace

void TVaultService::LoadSafe() {
  // The demo safe is added only when "boxes" is missing. A data file with its own boxes is taken
  // as it is, and its records member is then used as well.
  if (!FData.Has("boxes")) {
    const TJsonValue demo = DemoSafe();
    FData.Add("boxes", *demo.Find("boxes"));
    FData.Add("records", *demo.Find("records"));
  }
  FBoxes.clear();
  FRecords.clear();
  // Modified times are not stored, so every loaded box and record is stamped with the load time.
  const long long now = NowMs();
  const TJsonValue* boxes = FData.Find("boxes");
  for (std::size_t i = 0; boxes != nullptr && i < boxes->Size(); ++i) {
    const TJsonValue& b = boxes->At(i);
    TBox box;
    box.Id = IdArg(JsonText(b.Find("id")));
    box.Name = JsonText(b.Find("name"));
    box.Group = JsonText(b.Find("group")) == "true";
    // Defaults for missing members: parentId "0" (top level), owner "SYSTEM\Admin" and acl "RMCD".
    box.ParentId = IdArg(JsonText(b.Find("parentId"), "0"));
    box.Private = JsonText(b.Find("private")) == "true";
    box.Owner = JsonText(b.Find("owner"), "SYSTEM\\Admin");
    box.Acl = JsonText(b.Find("acl"), "RMCD");
    box.PasswordPattern = JsonText(b.Find("passwordPattern"));
    box.Modified = now;
    // Boxes and records share one id counter, which ends above every loaded id. With the demo safe
    // (boxes 1–6, records 10–15), FNextId becomes at least 16.
    FNextId = std::max(FNextId, box.Id + 1);
    FBoxes.push_back(box);
  }
  const TJsonValue* records = FData.Find("records");
  for (std::size_t i = 0; records != nullptr && i < records->Size(); ++i) {
    const TJsonValue& r = records->At(i);
    TStoredRecord rec;
    rec.Id = IdArg(JsonText(r.Find("id")));
    rec.BoxId = IdArg(JsonText(r.Find("box")));
    rec.Json = r.Has("json") ? *r.Find("json") : TJsonValue::Object();
    rec.Password = JsonText(r.Find("password"));
    rec.PasswordRe = JsonText(r.Find("passwordRe"));
    // When decoding yields nothing, Content stays empty.
    if (const auto content = arcavel::Base64Decode(JsonText(r.Find("content")))) rec.Content.assign(content->data(), content->size());
    rec.Modified = now;
    FNextId = std::max(FNextId, rec.Id + 1);
    // Records are keyed by id, so a later entry with the same id replaces an earlier one.
    FRecords[rec.Id] = std::move(rec);
  }
}

// The inverse of LoadSafe. Modified, the watch flags and the Updates and Uploads counters are not
// written, so they reset on the next load.
void TVaultService::StoreSafe() {
  TJsonValue boxes = TJsonValue::Array();
  for (const auto& b : FBoxes) {
    TJsonValue o = TJsonValue::Object();
    o.Add("id", TJsonValue::Number(b.Id));
    o.Add("name", TJsonValue::String(std::string_view(b.Name)));
    o.Add("group", TJsonValue::Bool(b.Group));
    o.Add("parentId", TJsonValue::Number(b.ParentId));
    o.Add("private", TJsonValue::Bool(b.Private));
    o.Add("owner", TJsonValue::String(std::string_view(b.Owner)));
    o.Add("acl", TJsonValue::String(std::string_view(b.Acl)));
    o.Add("passwordPattern", TJsonValue::String(std::string_view(b.PasswordPattern)));
    boxes.Push(std::move(o));
  }
  TJsonValue records = TJsonValue::Array();
  for (const auto& [id, r] : FRecords) {
    TJsonValue o = TJsonValue::Object();
    o.Add("id", TJsonValue::Number(r.Id));
    o.Add("box", TJsonValue::Number(r.BoxId));
    o.Add("password", TJsonValue::String(std::string_view(r.Password)));
    o.Add("passwordRe", TJsonValue::String(std::string_view(r.PasswordRe)));
    const TSecureString content = arcavel::Base64Encode(r.Content);
    o.Add("content", TJsonValue::String(std::string_view(content.data(), content.size())));
    o.Add("json", r.Json);
    records.Push(std::move(o));
  }
  // Members of FData other than boxes and records are carried over unchanged.
  TJsonValue data = Without(FData, {"boxes", "records"});
  data.Add("boxes", std::move(boxes));
  data.Add("records", std::move(records));
  FData = std::move(data);
}

// Answers 401 when the request has no session or the session has no user. The session pointer is
// set only on success.
std::optional<TUser> TVaultService::SafeUser(const TRequest& req, TResponse& res, TSession** session) {
  TSession* s = SessionOf(req, true);
  const std::optional<TUser> user = s != nullptr ? UserOf(*s) : std::nullopt;
  if (!user) {
    Error(res, 401, "login.failed");
    return std::nullopt;
  }
  if (session != nullptr) *session = s;
  return user;
}

// The order of checks matters. A banned session is refused even with the right code, and a missing
// code does not count as a wrong attempt. A user with no access code can never pass. For example,
// two wrong codes get "invalid" and a third bans the session, while a right code in between resets
// the count to 0.
bool TVaultService::CheckAccessCode(const TRequest& req, TResponse& res, TSession& session, const TUser& user) {
  const std::string code = PercentDecode(req.Header("ARV-Access-Code"));
  // The comma operator fills in the error response and then yields false.
  if (session.AccessCodeBanned) return Error(res, 403, "AccessCode.banned"), false;
  if (code.empty()) {
    if (!FAlternateAnswers) return Error(res, 403, "AccessCodeValidator.missing"), false;
    res.Status = 400;
    res.ContentType = "text/plain";
    res.Body = "err,missing query parameter (ARV-Access-Code)";
    return false;
  }
  if (user.AccessCode.empty() || code != user.AccessCode) {
    if (++session.WrongAccessCodes >= 3) {
      session.AccessCodeBanned = true;
      return Error(res, 403, "AccessCode.banned"), false;
    }
    return Error(res, 403, "AccessCodeValidator.invalid.password"), false;
  }
  session.WrongAccessCodes = 0;
  return true;
}

// A private box is visible only when its owner matches "Domain\Name" of the user under SameText.
bool TVaultService::Visible(const TBox& box, const TUser& user) const {
  return !box.Private || SameText(box.Owner, user.Domain + "\\" + user.Name);
}

// Linear search. The pointer returned becomes invalid once FBoxes grows or shrinks.
TBox* TVaultService::FindBox(int id) {
  for (auto& b : FBoxes)
    if (b.Id == id) return &b;
  return nullptr;
}

TJsonValue TVaultService::BoxJson(const TBox& box) const {
  TJsonValue o = TJsonValue::Object();
  o.Add("id", TJsonValue::Number(box.Id));
  o.Add("type", TJsonValue::String(std::string_view(box.Group ? "SAFEBOX_GROUP" : "SAFEBOX")));
  o.Add("name", TJsonValue::String(std::string_view(box.Name)));
  o.Add("passwordPattern", TJsonValue::String(std::string_view(box.PasswordPattern)));
  o.Add("privateBox", TJsonValue::Bool(box.Private));
  o.Add("parentId", TJsonValue::Number(box.ParentId));
  // The part after the backslash: "SYSTEM\alice" gives "alice". Without a backslash, npos + 1
  // wraps to 0 and the whole owner is sent.
  o.Add("ownerName", TJsonValue::String(std::string_view(box.Owner.substr(box.Owner.find('\\') + 1))));
  o.Add("boxACL", TJsonValue::String(std::string_view(box.Acl)));
  o.Add("watched", TJsonValue::Bool(box.WatchChanges));
  o.Add("watchedAccesses", TJsonValue::Bool(box.WatchAccesses));
  o.Add("modified", TJsonValue::Number(box.Modified));
  return o;
}

// The id comes from the stored record, not from its JSON. Passwords and content are never
// included. Without secrets, attributes and sec-note are also dropped.
TJsonValue TVaultService::RecordJson(const TStoredRecord& rec, bool withSecrets, bool fileInfo) const {
  TJsonValue o = TJsonValue::Object();
  o.Add("id", TJsonValue::Number(rec.Id));
  const TJsonValue body = withSecrets ? Without(rec.Json, {"id", "password", "passwordRe", "content"})
                                      : Without(rec.Json, {"id", "password", "passwordRe", "content", "attributes", "sec-note"});
  for (std::size_t i = 0; i < body.Size(); ++i) o.Add(std::string_view(body.KeyAt(i).data(), body.KeyAt(i).size()), body.At(i));
  // File and cert records always get fileName; the content size is added only when fileInfo is
  // asked for.
  if (IsFileKind(JsonText(rec.Json.Find("template")))) {
    o.Add("fileName", TJsonValue::String(std::string_view(FileNameOf(rec.Json))));
    if (fileInfo) o.Add("fileSizeApprox", TJsonValue::Number(static_cast<std::int64_t>(rec.Content.size())));
  }
  o.Add("modified", TJsonValue::Number(rec.Modified));
  return o;
}

void TVaultService::AddSafeRoutes() {
  // Lists only the direct children of parent that the user may see; parent 0 gives the top-level
  // boxes.
  auto listBoxes = [this](const TUser& user, int parent) {
    TJsonValue list = TJsonValue::Array();
    for (const auto& b : FBoxes)
      if (b.ParentId == parent && Visible(b, user)) list.Push(BoxJson(b));
    TJsonValue body = TJsonValue::Object();
    body.Add("safeboxes", std::move(list));
    return body;
  };
  Route("GET", "safe/boxes", [=, this](const TRequest& req, TResponse& res, const auto&) {
    if (const auto user = SafeUser(req, res)) Json(res, 200, listBoxes(*user, 0));
  });
  Route("GET", "safe/boxes/{}/boxes", [=, this](const TRequest& req, TResponse& res, const auto& args) {
    const auto user = SafeUser(req, res);
    if (!user) return;
    const TBox* box = FindBox(IdArg(args[0]));
    if (box == nullptr || !Visible(*box, *user)) return Error(res, 404, "resource.not.available");
    TJsonValue body = listBoxes(*user, box->Id);
    // The other reading: a group's list starts with the group itself.
    if (FAlternateAnswers && box->Group) {
      // The group's own entry comes first, followed by its children in their usual order.
      TJsonValue withItself = TJsonValue::Array();
      withItself.Push(BoxJson(*box));
      const TJsonValue& listed = *body.Find("safeboxes");
      for (std::size_t i = 0; i < listed.Size(); ++i) withItself.Push(listed.At(i));
      TJsonValue answer = TJsonValue::Object();
      answer.Add("safeboxes", std::move(withItself));
      body = std::move(answer);
    }
    Json(res, 200, body);
  });
  Route("GET", "safe/boxes/{}", [this](const TRequest& req, TResponse& res, const auto& args) {
    const auto user = SafeUser(req, res);
    if (!user) return;
    const TBox* box = FindBox(IdArg(args[0]));
    if (box == nullptr || !Visible(*box, *user)) return Error(res, 404, "resource.not.available");
    TJsonValue body = TJsonValue::Object();
    body.Add("safebox", BoxJson(*box));
    Json(res, 200, body);
  });
  Route("POST", "safe/boxes/{}", [this](const TRequest& req, TResponse& res, const auto& args) {
    const auto user = SafeUser(req, res);
    if (!user) return;
    const TJsonValue json = TJsonValue::Parse(req.Body);
    const int parent = IdArg(args[0]);
    const std::string name = JsonText(json.Find("name"));
    if (name.empty()) return Error(res, 400, "safebox.name.missing");
    // Parent 0 creates a top-level box without any lookup.
    if (parent > 0 && FindBox(parent) == nullptr) return Error(res, 404, "resource.not.available");
    // Names must differ under SameText among boxes with the same parent; a clash is a 409 naming
    // the box.
    for (const auto& b : FBoxes)
      if (b.ParentId == parent && SameText(b.Name, name)) return Error(res, 409, "safebox.duplicate", 0, {name});
    TBox box;
    // Takes its id from the counter shared with records.
    box.Id = FNextId++;
    box.Name = name;
    box.Group = JsonText(json.Find("type")) == "SAFEBOX_GROUP";
    box.ParentId = parent;
    box.Private = JsonText(json.Find("privateBox")) == "true";
    // The owner is always the signed-in user, whatever the body says.
    box.Owner = user->Domain + "\\" + user->Name;
    box.PasswordPattern = JsonText(json.Find("passwordPattern"));
    box.Modified = NowMs();
    FBoxes.push_back(box);
    TJsonValue body = TJsonValue::Object();
    body.Add("id", TJsonValue::Number(box.Id));
    Json(res, 200, body);
  });
  Route("DELETE", "safe/boxes/{}", [this](const TRequest& req, TResponse& res, const auto& args) {
    const auto user = SafeUser(req, res);
    if (!user) return;
    const int id = IdArg(args[0]);
    TBox* box = FindBox(id);
    if (box == nullptr || !Visible(*box, *user)) return Error(res, 404, "resource.not.available");
    // The box goes with its content: the boxes inside it and their records.
    // (A refusal of a non-empty box is reachable through a fault.)
    std::vector<int> doomed{id};
    // Collects the whole subtree breadth-first. The loop uses an index because doomed grows while
    // it is being walked. For example, deleting box 2 collects {2, 3, 4}, and records 13, 14 and
    // 15 go with them.
    for (std::size_t i = 0; i < doomed.size(); ++i)
      for (const auto& b : FBoxes)
        if (b.ParentId == doomed[i]) doomed.push_back(b.Id);
    for (int gone : doomed) {
      // erase returns the next iterator, so elements are removed without skipping any.
      for (auto it = FRecords.begin(); it != FRecords.end();) it = it->second.BoxId == gone ? FRecords.erase(it) : std::next(it);
      FBoxes.erase(std::remove_if(FBoxes.begin(), FBoxes.end(), [gone](const TBox& b) { return b.Id == gone; }),
                   FBoxes.end());
    }
    Json(res, 200, TJsonValue::Object());
  });
  Route("GET", "safe/boxes/{}/records", [this](const TRequest& req, TResponse& res, const auto& args) {
    const auto user = SafeUser(req, res);
    if (!user) return;
    const TBox* box = FindBox(IdArg(args[0]));
    if (box == nullptr || !Visible(*box, *user)) return Error(res, 404, "resource.not.available");
    // A substring test on the raw query, so any query containing "fileInfo=true" turns sizes on.
    const bool fileInfo = req.Query.find("fileInfo=true") != std::string::npos;
    TJsonValue list = TJsonValue::Array();
    for (const auto& [id, r] : FRecords)
      if (r.BoxId == box->Id) list.Push(RecordJson(r, false, fileInfo));
    TJsonValue body = TJsonValue::Object();
    body.Add("records", std::move(list));
    Json(res, 200, body);
  });
  Route("POST", "safe/boxes/{}/records", [this](const TRequest& req, TResponse& res, const auto& args) {
    const auto user = SafeUser(req, res);
    if (!user) return;
    const TBox* box = FindBox(IdArg(args[0]));
    // Groups hold boxes, not records, so a group is answered as if it did not exist.
    if (box == nullptr || box->Group || !Visible(*box, *user)) return Error(res, 404, "resource.not.available");
    const TJsonValue json = TJsonValue::Parse(req.Body);
    const std::string kind = JsonText(json.Find("template"));
    const std::string name = JsonText(json.Find("name"));
    // Names (and stored file names) of more than 255 characters are refused.
    const auto characters = [](const std::string& text) {
      std::size_t n = 0;
      for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
      return n;
    };
    const TJsonValue* attributes = json.Find("attributes");
    const std::string file = attributes != nullptr ? JsonText(attributes->Find("file")) : std::string();
    if (characters(name) > 255 || characters(file) > 255) return Error(res, 422, "record.name.stringtoolong");
    // A name already used in the same box (compared with SameText) is a 409 that carries the
    // existing record's id. File kinds get "file.duplicate" and the rest "account.duplicate".
    for (const auto& [id, r] : FRecords)
      if (r.BoxId == box->Id && SameText(JsonText(r.Json.Find("name")), name))
        return Error(res, 409, IsFileKind(kind) ? "file.duplicate" : "account.duplicate", id, {name});
    TStoredRecord rec;
    rec.Id = FNextId++;
    rec.BoxId = box->Id;
    // Password and passwordRe are stored apart from the JSON, and an id or content in the body is
    // ignored.
    rec.Json = Without(json, {"id", "password", "passwordRe", "content"});
    rec.Password = JsonText(json.Find("password"));
    rec.PasswordRe = JsonText(json.Find("passwordRe"));
    rec.Modified = NowMs();
    const int id = rec.Id;
    FRecords[id] = std::move(rec);
    TJsonValue body = TJsonValue::Object();
    body.Add("id", TJsonValue::Number(id));
    Json(res, 200, body);
  });
  // Looks a record up by the id in the path; null when there is none.
  auto record = [this](const std::string& arg) -> TStoredRecord* {
    auto it = FRecords.find(IdArg(arg));
    return it == FRecords.end() ? nullptr : &it->second;
  };
  // A route on one record: signed in, the record exists, and (when asked) the
  // access code is right; then handler runs.
  using TRecordHandler = std::function<void(const TRequest&, TResponse&, TStoredRecord&)>;
  // Wraps a record handler with the common checks: signed in, record exists (otherwise a 404 with
  // the id), then the access code when needsCode is set. Unknown ids therefore fail before any
  // code is counted as wrong.
  auto onRecord = [=, this](bool needsCode, TRecordHandler handler) {
    return [=, this](const TRequest& req, TResponse& res, const std::vector<std::string>& args) {
      TSession* session = nullptr;
      const auto user = SafeUser(req, res, &session);
      if (!user) return;
      TStoredRecord* rec = record(args[0]);
      if (rec == nullptr) return Error(res, 404, "record.not.found", IdArg(args[0]), {std::to_string(IdArg(args[0]))});
      if (needsCode && !CheckAccessCode(req, res, *session, *user)) return;
      handler(req, res, *rec);
    };
  };
  Route("GET", "safe/records/{}", [=, this](const TRequest& req, TResponse& res, const auto& args) {
    TSession* session = nullptr;
    const auto user = SafeUser(req, res, &session);
    if (!user) return;
    TStoredRecord* rec = record(args[0]);
    if (rec == nullptr) return Error(res, 404, "record.not.found", IdArg(args[0]), {std::to_string(IdArg(args[0]))});
    // Secret fields only for a request that brings the access code.
    const bool withSecrets = !req.Header("ARV-Access-Code").empty();
    if (withSecrets && !CheckAccessCode(req, res, *session, *user)) return;
    TJsonValue body = TJsonValue::Object();
    body.Add("record", RecordJson(*rec, withSecrets, true));
    Json(res, 200, body);
  });
  Route("PUT", "safe/records/{}", [=, this](const TRequest& req, TResponse& res, const auto& args) {
    TSession* session = nullptr;
    const auto user = SafeUser(req, res, &session);
    if (!user) return;
    TStoredRecord* rec = record(args[0]);
    if (rec == nullptr) return Error(res, 404, "record.not.found", IdArg(args[0]), {std::to_string(IdArg(args[0]))});
    const TJsonValue json = TJsonValue::Parse(req.Body);
    // The access code is required only when the update carries secret keys.
    const bool secret = json.Has("attributes") || json.Has("sec-note");
    if (secret && !CheckAccessCode(req, res, *session, *user)) return;
    TJsonValue updated = Without(json, {"id", "password", "passwordRe", "content"});
    // Secret keys the update did not carry are kept.
    for (const char* key : {"attributes", "sec-note"})
      if (!updated.Has(key) && rec->Json.Has(key)) updated.Add(key, *rec->Json.Find(key));
    // The record's JSON is replaced as a whole. Non-secret keys missing from the update are
    // dropped; only the secret keys are carried over.
    rec->Json = std::move(updated);
    rec->Modified = NowMs();
    ++rec->Updates;
    Json(res, 200, TJsonValue::Object());
  });
  Route("DELETE", "safe/records/{}", onRecord(false, [this](const TRequest&, TResponse& res, TStoredRecord& rec) {
    // rec refers into FRecords and dangles after this erase, so nothing after it touches rec.
    FRecords.erase(rec.Id);
    Json(res, 200, TJsonValue::Object());
  }));
  Route("GET", "safe/records/{}/passwords", onRecord(true, [](const TRequest&, TResponse& res, TStoredRecord& rec) {
    TJsonValue body = TJsonValue::Object();
    body.Add("password", TJsonValue::String(std::string_view(rec.Password)));
    Json(res, 200, body);
  }));
  // Both values are replaced. One missing from the body becomes empty.
  Route("POST", "safe/records/{}/passwords", onRecord(true, [](const TRequest& req, TResponse& res, TStoredRecord& rec) {
    const TJsonValue json = TJsonValue::Parse(req.Body);
    rec.Password = JsonText(json.Find("password"));
    rec.PasswordRe = JsonText(json.Find("passwordRe"));
    Json(res, 200, TJsonValue::Object());
  }));
  // The raw stored bytes, sent as-is rather than as JSON.
  Route("POST", "safe/records/{}/download/file", onRecord(true, [](const TRequest&, TResponse& res, TStoredRecord& rec) {
    res.Status = 200;
    res.ContentType = "application/octet-stream";
    res.Body = rec.Content;
  }));
  Route("POST", "safe/records/{}/upload/file", onRecord(false, [this](const TRequest& req, TResponse& res, TStoredRecord& rec) {
    // A limit of 0 means no limit. The limit applies to the whole request body, multipart framing
    // included.
    if (FMaxUploadBytes > 0 && req.Body.size() > FMaxUploadBytes) return Error(res, 413, "file.too.big");
    std::string content;
    if (!MultipartContent(req, content)) return Error(res, 400, "file.upload.invalid");
    rec.Content = std::move(content);
    rec.Modified = NowMs();
    ++rec.Uploads;
    Json(res, 200, TJsonValue::Object());
  }));
  Route("GET", "safe/fileSizeLimit", [this](const TRequest& req, TResponse& res, const auto&) {
    if (!SafeUser(req, res)) return;
    TJsonValue body = TJsonValue::Object();
    // 4 << 30, i.e. 4 GiB, a fixed answer that does not depend on FMaxUploadBytes.
    body.Add("fileSizeLimit", TJsonValue::Number(std::int64_t{4} << 30));
    Json(res, 200, body);
  });
  Route("GET", "safe/boxes/{}/generateExternalFileParams", [this](const TRequest& req, TResponse& res, const auto& args) {
    if (!SafeUser(req, res)) return;
    // Seeded once and shared by every later call of this route.
    static std::mt19937_64 random{std::random_device{}()};
    // hex(n) gives 2n hex digits: 16 for the path suffix, 64 for key, 24 for iv and 32 for aad.
    auto hex = [&](int bytes) {
      std::string out;
      for (int i = 0; i < bytes; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>(random() & 0xFF));
        out += b;
      }
      return out;
    };
    TJsonValue body = TJsonValue::Object();
    // The box id from the path is used as text, unparsed and unchecked against the stored boxes.
    body.Add("filePath", TJsonValue::String(std::string_view("external/box" + args[0] + "/" + hex(8))));
    body.Add("key", TJsonValue::String(std::string_view(hex(32))));
    body.Add("iv", TJsonValue::String(std::string_view(hex(12))));
    body.Add("aad", TJsonValue::String(std::string_view(hex(16))));
    Json(res, 200, body);
  });
}

}  // namespace devserver
