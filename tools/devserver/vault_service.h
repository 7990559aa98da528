// The local vault server's REST endpoints, its control endpoints for tests
// (fault injection, the log of received requests, expiring sign-ins) and its
// data (built in, or read from and written back to a JSON file).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http_server.h"
#include "token_trust.h"
#include "wire_text.h"
#include "model/json.h"

namespace devserver {

// A fault a test asked for: applied to the next matching requests.
struct TFault {
  std::string Method;  // empty: any
  std::string Path;    // "*": any
  int Times = 1;       // -1: until cleared
  int DelayMs = 0;
  int Status = 0;      // 0: answer normally (after the delay)
  std::string Reason;
  std::string ContentType = "application/json";
  std::string Body;
  long DropAfterBytes = -1;
  int HoldMs = 0;          // silence after what was sent, before the close
  long StatedLength = -1;  // the answer (the normal one, or Body) framed by a wrong length
  bool Endless = false;    // the answer's body repeated in chunks without end
  bool Unframed = false;   // the answer without any length
};

struct TUser {
  std::string Name, Domain, Password, AccessCode, Lang;
  bool SecondFactor = false;
  std::string SecondFactorCode;
  bool Admin = false;
  std::string Invitation;  // one-time code of a user who has no password yet
};

struct TSession {
  std::string User;  // "DOMAIN\\name" as stored
  bool SecondFactorPassed = false;
  int WrongAccessCodes = 0;
  bool AccessCodeBanned = false;
};

struct TBox {
  int Id = 0;
  std::string Name;
  bool Group = false;
  int ParentId = 0;
  bool Private = false;
  std::string Owner;  // "DOMAIN\\name"
  std::string Acl = "RMCD";
  std::string PasswordPattern;
  long long Modified = 0;
  bool WatchChanges = false, WatchAccesses = false;
};

struct TStoredRecord {
  int Id = 0;
  int BoxId = 0;
  arcavel::TJsonValue Json;  // as the client sent it, without id, passwords and content
  std::string Password, PasswordRe;
  std::string Content;
  long long Modified = 0;
  int Updates = 0;  // PUTs of the record since it was made (or the server started)
  int Uploads = 0;  // content uploads, likewise
};

class TVaultService {
 public:
  TVaultService();
  // The second-factor code every user who needs one must give (else each
  // user's own from the data).
  void SetSecondFactorCode(std::string code) { FSecondFactorCode = std::move(code); }
  // The authority whose client certificates may sign in (none: no
  // certificate sign-in). Kept by the caller for the service's life.
  void SetTokenTrust(const TTokenTrust* trust) { FTokenTrust = trust; }
  // Uploads larger than this many bytes are refused with 413 (0: no limit).
  void SetMaxUploadBytes(std::size_t bytes) { FMaxUploadBytes = bytes; }
  // Answers the other way where a server may answer either way: a missing
  // access code is a 400 whose text says "missing query parameter
  // (ARV-Access-Code)"; a group's list of boxes holds the group itself; an
  // error whose key the client does not act on comes as text ("err," and
  // the message) instead of a JSON body.
  void SetAlternateAnswers(bool value) { FAlternateAnswers = value; }

  // Replaces the built-in data with a JSON file's (missing members keep their
  // built-in values); false with the reason when the file is not usable.
  bool LoadData(const std::string& path, std::string& error);
  // Writes the data back to the file it was loaded from (when there is one).
  bool SaveData(std::string& error);

  void Handle(const TRequest& req, TResponse& res);

 private:
  using TRoute = std::function<void(const TRequest&, TResponse&, const std::vector<std::string>&)>;
  struct TRouteEntry {
    std::string Method;
    std::vector<std::string> Segments;  // "{}" matches any one segment
    TRoute Handler;
  };
  void Route(const std::string& method, const std::string& pattern, TRoute handler);
  bool Dispatch(const TRequest& req, TResponse& res);
  // Applies the first fault that matches; true when it answered. A fault
  // that only misframes the answer is also handed back in framing.
  bool ApplyFault(const TRequest& req, TResponse& res, std::optional<TFault>& framing);
  void Record(const TRequest& req);
  void AddRoutes();
  void AddSafeRoutes();
  void AddAccountRoutes();
  void AddAgentRoutes();
  // Replaces one member of a stored user.
  void SetUserMember(const TUser& user, const char* member, const std::string& value);
  void LoadSafe();
  void StoreSafe();
  // The signed-in user of a safe request, or a 401 "login.failed" answer.
  std::optional<TUser> SafeUser(const TRequest& req, TResponse& res, TSession** session = nullptr);
  // Checks the access-code header; false with the refusal in res.
  bool CheckAccessCode(const TRequest& req, TResponse& res, TSession& session, const TUser& user);
  bool Visible(const TBox& box, const TUser& user) const;
  TBox* FindBox(int id);
  arcavel::TJsonValue BoxJson(const TBox& box) const;
  // A record as the server shows it: without secret keys unless withSecrets.
  arcavel::TJsonValue RecordJson(const TStoredRecord& rec, bool withSecrets, bool fileInfo) const;

  static void Json(TResponse& res, int status, const arcavel::TJsonValue& body);
  // The server's error body: {"msg":[{"severity","message","translationKey","recordId"}]}.
  // The server's error body; the parameters fill the message's {0}, {1}...
  void Error(TResponse& res, int status, const std::string& key, std::int32_t recordId = 0,
             const std::vector<std::string>& params = {}) const;
  // The English message of a key with its parameters (the key itself when
  // the message table lacks it).
  std::string MessageOf(const std::string& key, const std::vector<std::string>& params) const;

  std::mutex FMutex;
  std::vector<TRouteEntry> FRoutes;
  std::deque<TFault> FFaults;
  std::size_t FMaxUploadBytes = 0;
  bool FAlternateAnswers = false;
  std::deque<TRequest> FRequests;
  // Sign-in.
  // Opens a session for the user and answers with its sign-in facts.
  void SignIn(const TUser& user, TResponse& res);
  std::optional<TUser> FindUser(const std::string& name, const std::string& domain) const;
  std::optional<TUser> UserOf(const TSession& session) const;
  // The session of the request's cookie, or null; fullySigned also needs the second factor.
  TSession* SessionOf(const TRequest& req, bool fullySigned);
  std::vector<TUser> Users() const;

  std::map<std::string, TSession> FSessions;  // session cookie -> sign-in
  std::vector<TBox> FBoxes;
  std::map<int, TStoredRecord> FRecords;
  int FNextId = 100;
  std::string FSecondFactorCode;
  const TTokenTrust* FTokenTrust = nullptr;
  arcavel::TJsonValue FData;
  std::string FDataPath;
};

}  // namespace devserver
