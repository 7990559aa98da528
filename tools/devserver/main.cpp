// arcavel-devserver: a local vault server for the demo and the tests.
//   --listen HOST:PORT   where to listen (default 127.0.0.1:8443; PORT 0 = any free port)
//   --port-file FILE     write the chosen port there once listening
//   --cert-file FILE     write the generated certificate (PEM) there
//   --data FILE          read the data from FILE and write it back at shutdown
//   --http               plain HTTP instead of HTTPS
//   --second-factor-code CODE  the code every user with a second factor must give
//   --token-ca FILE      accept client certificates issued by this CA (PEM) at api/certlogin
//   --alternate-answers  answer the other way where a server may (see --help)
//   --exit-with-parent   stop when the process that started it ends (test fixtures)
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <iostream>
#include <string>

#include "cli/exit_status.h"
#include "http_server.h"
#include "tls_identity.h"
#include "vault_service.h"

using namespace arcavel::cli;

namespace {

// Set only after Listen succeeds and cleared once Run returns, so OnSignal reaches Stop only while
// the server exists and is listening.
devserver::TServer* gServer = nullptr;

// Installed for SIGTERM and SIGINT. It makes Run return, and main then saves the data and exits
// normally. A signal arriving while gServer is null does nothing.
void OnSignal(int) {
  if (gServer != nullptr) gServer->Stop();
}

// Writes to path + ".tmp" and then renames it over path, so a script polling for the port or
// certificate file sees either no file or a complete one. For example, "port.txt" is first written
// as "port.txt.tmp".
bool WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream is checked while still open. The closing brace closes the file, which flushes it
    // before the rename.
    if (!out) return false;
  }
  // False when the rename fails; the ".tmp" file is then left behind.
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Misuse prints to stderr by default. Returning kExitUsage lets each caller simply write return
// Usage().
int Usage(std::ostream& out = std::cerr) {
  out << "usage: arcavel-devserver [OPTION]...\n"
         "A local vault server for the demo and the tests (demo data, HTTPS with a generated key).\n"
         "  --listen HOST:PORT       where to listen (default 127.0.0.1:8443; PORT 0 = any free port)\n"
         "  --port-file FILE         write the chosen port there once listening\n"
         "  --cert-file FILE         write the server's certificate (PEM) there\n"
         "  --key-file FILE          keep the server's key in FILE (made when missing): the same certificate\n"
         "                           on the next start\n"
         "  --data FILE              read the data from FILE and write it back at shutdown\n"
         "  --http                   plain HTTP instead of HTTPS\n"
         "  --second-factor-code CODE  the code every user with a second factor must give\n"
         "  --token-ca FILE          accept client certificates issued by this CA (PEM) at api/certlogin\n"
         "  --access-log FILE        one line per request: method, path, status\n"
         "  --max-upload BYTES       the largest file upload taken\n"
         "  --alternate-answers      answer the other way where a server may: a missing access code is a 400\n"
         "                           \"missing query parameter (ARV-Access-Code)\", a group's box list holds\n"
         "                           the group itself, errors the client does not act on come as text\n"
         "  --exit-with-parent       stop when the process that started it ends (test fixtures)\n"
         "  --version                print the version and exit\n"
         "  --help                   this text\n";
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen = "127.0.0.1:8443";
  std::string portFile, certFile, keyFile, dataFile, secondFactorCode, tokenCaFile, accessLogFile;
  bool plain = false;
  bool alternate = false;
  std::string maxUpload;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as this option's value and moves i past it. It returns false when
    // the option is the last argument, which sends the caller to Usage.
    auto value = [&](std::string& target) {
      if (i + 1 >= argc) return false;
      target = argv[++i];
      return true;
    };
    if (arg == "--listen") {
      if (!value(listen)) return Usage();
    } else if (arg == "--port-file") {
      if (!value(portFile)) return Usage();
    } else if (arg == "--cert-file") {
      if (!value(certFile)) return Usage();
    } else if (arg == "--key-file") {
      if (!value(keyFile)) return Usage();
    } else if (arg == "--data") {
      if (!value(dataFile)) return Usage();
    } else if (arg == "--http") {
      plain = true;
    } else if (arg == "--token-ca") {
      if (!value(tokenCaFile)) return Usage();
    } else if (arg == "--access-log") {
      if (!value(accessLogFile)) return Usage();
    } else if (arg == "--second-factor-code") {
      if (!value(secondFactorCode)) return Usage();
    } else if (arg == "--max-upload") {
      if (!value(maxUpload)) return Usage();
    } else if (arg == "--alternate-answers") {
      alternate = true;
    } else if (arg == "--exit-with-parent") {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    } else if (arg == "--help" || arg == "-h") {
      // Only the explicit --help goes to stdout and exits successfully; every other path into
      // Usage is a failure.
      Usage(std::cout);
      return kExitOk;
    } else if (arg == "--version") {
      std::cout << "arcavel-devserver " << ARCAVEL_VERSION << '\n';
      return kExitOk;
    } else {
      std::cerr << "arcavel-devserver: unknown or incomplete option " << arg << '\n';
      return Usage();
    }
  }
  // Splits at the last colon so that IPv6 addresses work. For "[::1]:0" the host is "[::1]", the
  // brackets are then stripped to "::1", and the port is 0.
  const auto colon = listen.rfind(':');
  if (colon == std::string::npos) return Usage();
  std::string host = listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // atoi gives 0 for a port that is not a number, which Listen treats as any free port.
  const int port = std::atoi(listen.c_str() + colon + 1);

  devserver::TVaultService service;
  service.SetSecondFactorCode(secondFactorCode);
  service.SetAlternateAnswers(alternate);
  // strtoull gives 0 for text that is not a number.
  if (!maxUpload.empty()) service.SetMaxUploadBytes(std::strtoull(maxUpload.c_str(), nullptr, 10));
  devserver::TTokenTrust tokenTrust;
  if (!tokenCaFile.empty()) {
    std::string reason;
    if (!tokenTrust.Load(tokenCaFile, reason)) {
      std::cerr << "arcavel-devserver: " << reason << '\n';
      return kExitUsage;
    }
    // The service keeps only a pointer to tokenTrust. It is a local of main, so it lives past Run
    // and the final SaveData.
    service.SetTokenTrust(&tokenTrust);
  }
  std::string error;
  // The data is loaded before listening, so the first request already sees it.
  if (!dataFile.empty() && !service.LoadData(dataFile, error)) {
    std::cerr << "arcavel-devserver: " << error << '\n';
    return kExitFailed;
  }
  devserver::TTlsIdentity identity;
  // Without --key-file each start makes a new key and certificate. With it, the key in that file
  // is reused, so clients can keep trusting the same certificate.
  if (!plain && !(keyFile.empty() ? identity.Create(error) : identity.LoadOrCreate(keyFile, error))) {
    std::cerr << "arcavel-devserver: " << error << '\n';
    return kExitFailed;
  }
  // The certificate is written before the port file, so a script that waits for the port file can
  // already read the certificate.
  if (!plain && !certFile.empty() && !WriteFileAtomically(certFile, identity.CertificatePem())) {
    std::cerr << "arcavel-devserver: cannot write " << certFile << '\n';
    return kExitFailed;
  }
  // One line per request ("METHOD TARGET STATUS"), for scripts that check
  // what reached the server.
  std::ofstream accessLog;
  // Serializes appends to the log, since the handler below may run for several connections at
  // once.
  std::mutex accessLogMutex;
  if (!accessLogFile.empty()) {
    accessLog.open(accessLogFile, std::ios::app);
    if (!accessLog) {
      std::cerr << "arcavel-devserver: cannot write " << accessLogFile << '\n';
      return kExitFailed;
    }
  }
  // The handler captures service and the log by reference. Both are declared before server, so
  // they outlive it.
  devserver::TServer server(
      [&](const devserver::TRequest& req, devserver::TResponse& res) {
        service.Handle(req, res);
        if (accessLog.is_open()) {
          std::lock_guard<std::mutex> guard(accessLogMutex);
          // std::endl flushes each line, so a script can read the log while the server is still
          // running.
          accessLog << req.Method << ' ' << req.Target << ' ' << res.Status << std::endl;
        }
      },
      plain ? nullptr : identity.Context());
  if (!server.Listen(host, port, error)) {
    std::cerr << "arcavel-devserver: " << error << '\n';
    return kExitFailed;
  }
  gServer = &server;
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  // With SIGPIPE ignored, writing to a connection the client has closed (as in the fault tests)
  // fails with an error instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Written only after Listen, so it holds the real port even when port 0 was asked for.
  if (!portFile.empty() && !WriteFileAtomically(portFile, std::to_string(server.Port()) + "\n")) {
    std::cerr << "arcavel-devserver: cannot write " << portFile << '\n';
    return kExitFailed;
  }
  // The host is printed as given, brackets included, with the port actually bound.
  std::cerr << "arcavel-devserver: listening on " << (plain ? "http" : "https") << "://" << listen.substr(0, colon)
            << ":" << server.Port() << "/\n";
  server.Run();
  // From here on a signal no longer calls Stop on the finished server.
  gServer = nullptr;
  // Run returns only after every connection has ended, so no handler changes the data while it is
  // being saved.
  if (!service.SaveData(error)) {
    std::cerr << "arcavel-devserver: " << error << '\n';
    return kExitFailed;
  }
  std::cerr << "arcavel-devserver: stopped\n";
  return kExitOk;
}
