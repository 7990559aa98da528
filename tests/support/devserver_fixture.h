// The local vault server as a test fixture: started on a free loopback port,
// waited for, driven through its control endpoints, stopped with SIGTERM.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "model/json.h"

namespace arcavel::test {

struct TLoggedRequest {
  std::string Method;
  std::string Target;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  int Connection = 0;
  std::string ClientCertificate;  // common name of the TLS client certificate
  std::string Header(std::string_view name) const;
};

// A record as the server holds it (what the clients sent, not what it lists).
struct THeldRecord {
  int Id = 0;
  int Box = 0;
  TJsonValue Record = TJsonValue::Object();  // its fields as sent
  std::string Password, PasswordRe, Content;
  int Updates = 0;  // PUTs of the record
  int Uploads = 0;  // uploads of its content
  // A field by its path ("name", "attributes.file"); nullopt when it is not there.
  std::optional<std::string> Field(std::string_view path) const;
};

class TDevServer {
 public:
  // extraArgs: e.g. {"--http"}.
  explicit TDevServer(std::vector<std::string> extraArgs = {});
  ~TDevServer();
  TDevServer(const TDevServer&) = delete;
  TDevServer& operator=(const TDevServer&) = delete;

  bool Running() const { return FPid > 0 && FPort > 0; }
  int Port() const { return FPort; }
  // "https://127.0.0.1:PORT/" (or http with --http).
  std::string BaseUrl() const;
  const std::string& CertificateFile() const { return FCertFile; }

  // A fault as the control endpoint takes it (JSON text).
  void AddFault(const std::string& json);
  void ClearFaults();
  std::vector<TLoggedRequest> Requests();
  void ClearRequests();
  // Every record the server holds, and the one named so (the newest).
  std::vector<THeldRecord> Held();
  std::optional<THeldRecord> HeldNamed(const std::string& name);
  // Every sign-in is forgotten (the next protected request is refused with 401).
  void ExpireSessions();
  // Stops the server (SIGTERM) and returns its exit status.
  int Stop();

 private:
  std::string Control(const char* method, const std::string& path, const std::string& body);

  std::string FDir;
  std::string FCertFile;
  pid_t FPid = -1;
  int FPort = 0;
  bool FPlain = false;
};

}  // namespace arcavel::test
