// The local vault server as a test fixture (see devserver_fixture.h).
#include "support/devserver_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "common/base64.h"
#include "platform/curl/curl_transport.h"

extern char** environ;

namespace arcavel::test {

// Names are compared case-insensitively, character by character, after an equal-length check. The
// first matching pair wins, so a repeated header gives its earliest value. An absent header gives
// an empty string, the same as a present but empty one.
std::string TLoggedRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return v;
  return {};
}

TDevServer::TDevServer(std::vector<std::string> extraArgs) {
  // mkdtemp fills in the trailing XXXXXX in place, so pattern then holds the real directory name.
  // The port file, certificate and log live there, and the destructor removes the directory.
  std::string pattern = (std::filesystem::temp_directory_path() / "arcavel-devserver-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FDir = pattern;
  FCertFile = FDir + "/cert.pem";
  const std::string portFile = FDir + "/port";
  for (const auto& a : extraArgs)
    if (a == "--http") FPlain = true;
  // Asking for port 0 lets the system pick a free port, which the server writes to the port file.
  // The caller's extra arguments are appended after these.
  std::vector<std::string> args = {ARCAVEL_DEVSERVER_PATH, "--listen", "127.0.0.1:0", "--port-file", portFile,
                                   "--cert-file", FCertFile, "--exit-with-parent"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must outlive the posix_spawn call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The server's output goes to a log of its own: a test runner waiting for
  // the test's output must never wait for the server too.
  posix_spawn_file_actions_t files;
  ::posix_spawn_file_actions_init(&files);
  const std::string log = FDir + "/server.log";
  ::posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  ::posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // posix_spawn does not search PATH, so argv[0] must be a usable path to the server.
  const int rc = ::posix_spawn(&FPid, argv[0], &files, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&files);
  // A failed spawn does not throw. FPid is set to -1, so a later Stop returns -1 at once.
  if (rc != 0) {
    FPid = -1;
    return;
  }
  // Polls every 20 ms for up to 15 seconds. The port file may not exist yet or may still be empty;
  // the read then fails and the loop tries again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(portFile);
    if (in >> FPort && FPort > 0) return;
    int status = 0;
    // A server that exits before writing its port is reaped here, so the constructor returns early
    // instead of waiting out the deadline.
    if (::waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Stop runs first so the server is gone before its directory is removed. Errors from remove_all
// land in ec and are ignored, so the destructor does not throw.
TDevServer::~TDevServer() {
  Stop();
  std::error_code ec;
  std::filesystem::remove_all(FDir, ec);
}

std::string TDevServer::BaseUrl() const {
  return std::string(FPlain ? "http" : "https") + "://127.0.0.1:" + std::to_string(FPort) + "/";
}

// Sends SIGTERM and blocks until the child exits. The result follows the shell convention: the
// exit code, or 128 plus the signal number, e.g. 143 for death by SIGTERM (15). A second call
// returns -1.
int TDevServer::Stop() {
  if (FPid <= 0) return -1;
  ::kill(FPid, SIGTERM);
  int status = 0;
  ::waitpid(FPid, &status, 0);
  FPid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each call builds a fresh transport and sends to __control/ under the same base URL. A transport
// failure or any status other than 200 throws, naming the path and the transport's error.
std::string TDevServer::Control(const char* method, const std::string& path, const std::string& body) {
  TCurlTransportFactory factory;
  auto transport = factory.CreateTransport();
  THttpExchange x;
  x.Method = method;
  x.Url = BaseUrl() + "__control/" + path;
  x.Body = body;
  if (!transport->Perform(x) || x.ResultCode != 200)
    throw std::runtime_error("devserver control request failed: " + path + " " + x.LastErrorDesc);
  return std::string(x.Document.data(), x.Document.size());
}

void TDevServer::AddFault(const std::string& json) { Control("POST", "faults", json); }
void TDevServer::ClearFaults() { Control("DELETE", "faults", ""); }
void TDevServer::ClearRequests() { Control("DELETE", "requests", ""); }
void TDevServer::ExpireSessions() { Control("POST", "expire-sessions", ""); }

namespace {

// A member's text as the control endpoints give it ("" when it is missing).
std::string MemberText(const TJsonValue* v) {
  // A missing member gives an empty string. atoi turns that into 0 for the numeric fields below.
  const TSecureString t = v != nullptr ? v->Text() : TSecureString();
  return std::string(t.data(), t.size());
}

}  // namespace

// The path is split on dots and each part is looked up as an object key; "a.b" finds
// Record["a"]["b"]. A missing key or a non-object along the way gives nullopt. An empty path gives
// the whole record's text.
std::optional<std::string> THeldRecord::Field(std::string_view path) const {
  const TJsonValue* at = &Record;
  while (at != nullptr && !path.empty()) {
    const auto dot = path.find('.');
    const std::string key(path.substr(0, dot));
    at = at->IsObject() ? at->Find(key) : nullptr;
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
  if (at == nullptr) return std::nullopt;
  const TSecureString text = at->Text();
  return std::string(text.data(), text.size());
}

std::vector<THeldRecord> TDevServer::Held() {
  const TJsonValue body = TJsonValue::Parse(Control("GET", "records", ""));
  std::vector<THeldRecord> out;
  const TJsonValue* list = body.Find("records");
  // A missing "records" member yields an empty list rather than an error.
  for (std::size_t i = 0; list != nullptr && i < list->Size(); ++i) {
    const TJsonValue& r = list->At(i);
    THeldRecord held;
    held.Id = std::atoi(MemberText(r.Find("id")).c_str());
    held.Box = std::atoi(MemberText(r.Find("box")).c_str());
    if (const TJsonValue* record = r.Find("record")) held.Record = *record;
    held.Password = MemberText(r.Find("password"));
    held.PasswordRe = MemberText(r.Find("passwordRe"));
    // Content arrives base64-encoded; if decoding fails, Content keeps its default.
    if (const auto content = Base64Decode(MemberText(r.Find("content")))) held.Content.assign(content->data(), content->size());
    held.Updates = std::atoi(MemberText(r.Find("updates")).c_str());
    held.Uploads = std::atoi(MemberText(r.Find("uploads")).c_str());
    out.push_back(std::move(held));
  }
  return out;
}

std::optional<THeldRecord> TDevServer::HeldNamed(const std::string& name) {
  std::optional<THeldRecord> found;
  for (auto& r : Held())
    if (r.Field("name") == name && (!found || r.Id > found->Id)) found = std::move(r);
  return found;
}

std::vector<TLoggedRequest> TDevServer::Requests() {
  const TJsonValue body = TJsonValue::Parse(Control("GET", "requests", ""));
  std::vector<TLoggedRequest> out;
  const TJsonValue* list = body.Find("requests");
  for (std::size_t i = 0; list != nullptr && i < list->Size(); ++i) {
    const TJsonValue& r = list->At(i);
    TLoggedRequest req;
    req.Method = MemberText(r.Find("method"));
    req.Target = MemberText(r.Find("target"));
    const TJsonValue* headers = r.Find("headers");
    for (std::size_t h = 0; headers != nullptr && h < headers->Size(); ++h)
      req.Headers.emplace_back(MemberText(&headers->At(h).At(0)), MemberText(&headers->At(h).At(1)));
    const auto body64 = Base64Decode(MemberText(r.Find("body")));
    if (body64) req.Body.assign(body64->data(), body64->size());
    req.Connection = std::atoi(MemberText(r.Find("connection")).c_str());
    req.ClientCertificate = MemberText(r.Find("clientCertificate"));
    out.push_back(std::move(req));
  }
  return out;
}

}  // namespace arcavel::test
