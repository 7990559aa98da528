// The local vault server's REST endpoints, its control endpoints for tests
// (fault injection, the log of received requests, expiring sign-ins) and its
// data (built in, or read from and written back to a JSON file).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http_server.h"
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
};

class TVaultService {
 public:
  TVaultService();

  // Replaces the built-in data with a JSON file's (missing members keep their
  // built-in values); false with the reason when the file is not usable.
  bool LoadData(const std::string& path, std::string& error);
  // Writes the data back to the file it was loaded from (when there is one).
  bool SaveData(std::string& error) const;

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
  bool ApplyFault(const TRequest& req, TResponse& res);
  void Record(const TRequest& req);
  void AddRoutes();

  static void Json(TResponse& res, int status, const arcavel::TJsonValue& body);
  // The server's error body: {"msg":[{"severity","message","translationKey","recordId"}]}.
  static void Error(TResponse& res, int status, const std::string& key, std::int32_t recordId = 0);

  std::mutex FMutex;
  std::vector<TRouteEntry> FRoutes;
  std::deque<TFault> FFaults;
  std::deque<TRequest> FRequests;
  std::map<std::string, std::string> FSessions;  // session cookie -> user
  arcavel::TJsonValue FData;
  std::string FDataPath;
};

}  // namespace devserver
