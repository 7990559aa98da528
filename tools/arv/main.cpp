// arv: a thin command-line client of the vault server, for scripting and
// operators. Every command signs in (and passes the second factor) on its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "common/text.h"
#include "common/dates.h"
#include "model/account.h"
#include "model/admin_objects.h"
#include "model/file_record.h"
#include "model/object_list.h"
#include "model/safe_box.h"
#include "platform/posix/file_io.h"
#include "platform/system_platform.h"

using namespace arcavel;

namespace {

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// A secret from the environment, else typed without echo on a terminal. The
// typed line is read straight from the descriptor into secure memory: no
// stdio buffer keeps a copy.
std::optional<TSecureText> Secret(const char* envName, const std::string& prompt) {
  if (auto v = Env(envName)) return Utf8ToUtf16Secure(*v);
  if (!::isatty(STDIN_FILENO)) {
    std::cerr << "arv: " << prompt << " needed: set " << envName << " (standard input is not a terminal)\n";
    return std::nullopt;
  }
  std::cerr << prompt << ": " << std::flush;
  termios saved{};
  const bool hide = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  TSecureString line;
  line.reserve(1024);
  bool ended = false;
  for (char c; line.size() < 1024;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') {
      ended = n > 0;
      break;
    }
    line.push_back(c);
  }
  if (hide) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << '\n';
  }
  if (!ended && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Utf8ToUtf16Secure(View(line));
}

// A secret written to standard output without passing through a stream buffer.
void PrintSecretLine(std::u16string_view text) {
  // Escaped as every text of the server's is (a control character could
  // drive the terminal); kept in secure memory all the way.
  TSecureText shown;
  AppendTerminalText(shown, text);
  TSecureString out = Utf16ToUtf8Secure(View(shown));
  WipeString(shown);
  out.push_back('\n');
  std::cout.flush();
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

std::string Shown(std::u16string_view text) { return TerminalText(text); }

// One "key = value" line of a record as show prints it: one layout for every
// key, the value's control characters escaped. Built in secure memory: the
// value may be a secret.
TSecureText ShownField(std::u16string_view line) {
  TSecureText out;
  const std::size_t eq = line.find(u'=');
  std::u16string_view key = line.substr(0, eq), value;
  if (eq != std::u16string_view::npos) {
    value = line.substr(eq + 1);
    if (!value.empty() && value.front() == u' ') value.remove_prefix(1);
  }
  while (!key.empty() && key.back() == u' ') key.remove_suffix(1);
  out.append(key);
  if (eq == std::u16string_view::npos) return out;
  out.append(u" = ");
  AppendTerminalText(out, value);
  return out;
}

// A record or box id: decimal digits only, within the server's range.
std::optional<std::int32_t> ParseId(const std::string& text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long long value = std::stoll(text);
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Progress on stderr when it is a terminal.
class TProgress final : public ITransferMonitor {
 public:
  bool OnTransfer(std::uint64_t sent, std::uint64_t sendTotal, std::uint64_t received,
                  std::uint64_t receiveTotal) override {
    if (!::isatty(STDERR_FILENO)) return true;
    const std::uint64_t done = sendTotal > 0 ? sent : received;
    const std::uint64_t total = sendTotal > 0 ? sendTotal : receiveTotal;
    if (total > 0) std::fprintf(stderr, "\r%3d%% %llu / %llu bytes", static_cast<int>(done * 100 / total),
                                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    return true;
  }
  ~TProgress() override {
    if (::isatty(STDERR_FILENO)) std::fputc('\n', stderr);
  }
};

struct TOptions {
  std::string Url, User, Domain = "SYSTEM", CaFile, Pin;
  bool Insecure = false;
  std::vector<std::string> Args;
  std::map<std::string, std::string> Flags;  // command flags (--name, --group, --private)
};

int Fail(const TArvClient& client) {
  if (client.ErrorCode() == kErrorForeignInvitation) {
    std::cerr << "arv: the invitation is for another server than " << Shown(client.BaseURL()) << '\n';
    return 1;
  }
  // An empty message means the user (or a missing secret) stopped it; that was said already.
  if (!client.GetErrorMsg().empty()) std::cerr << "arv: " << Shown(client.GetErrorMsg()) << " (" << client.ErrorCode() << ")\n";
  // A certificate the connection did not trust: the ways to trust it.
  if (ContainsStr(LowerCaseAscii(client.GetErrorMsg()), u"certificate"))
    std::cerr << "arv: to trust the server's certificate: --pin SHA1 (its SHA-1 fingerprint, e.g. from\n"
                 "  openssl x509 -noout -fingerprint -sha1), --ca-file PEM (its issuer), or --insecure (no check)\n";
  return 1;
}

// "AB:CD:..." or "abcd..." (40 hexadecimal digits) as the 20 raw bytes.
std::optional<std::string> PinBytes(const std::string& text) {
  std::string hex;
  for (char c : text)
    if (c != ':') hex.push_back(c);
  if (hex.size() != 40) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

int Usage(std::ostream& out = std::cerr) {
  out << "usage: arv [--url URL] [--user NAME] [--domain D] [--insecure | --ca-file PEM | --pin SHA1] COMMAND ARGS...\n"
               "  status | login | boxes [BOXID] | records BOXID | show RECORDID\n"
               "  download RECORDID FILE | upload BOXID FILE [--name NAME]\n"
               "  mkbox PARENTID NAME [--group] [--private] | rm RECORDID | rmbox BOXID\n"
               "  new-access-code | second-factor-reg KEY [--issuer I] | second-factor-qr KEY PNGFILE [--issuer I]\n"
               "  search TEXT | search-note TEXT | watch BOXID [--changes on|off] [--accesses on|off] [--records]\n"
               "  configs | stations CONFIG | agent-password|station-password CONFIG PLATFORM STATION USER [YYYY-MM-DD]\n"
               "  ticket-password TICKET STATION PLATFORM USER | about\n"
               "  without signing in: gen-password | check-password | invite INVITATION-URL\n"
               "    ([--access-code] [--invite INVITATION-URL] for the first two)\n"
               "secrets: ARV_PASSWORD, ARV_ACCESS_CODE, ARV_SECOND_FACTOR, ARV_NEW_PASSWORD, ARV_NEW_ACCESS_CODE,\n"
               "  ARV_CHECK_PASSWORD, else asked on the terminal; ARV_FILE_PASSWORD: a certificate's file password\n"
               "  for upload (not asked)\n"
               "options: --force (download: replace an existing file), --version, --help\n"
               "exit status: 0 done, 1 failed (standard error says why), 2 wrong arguments,\n"
               "  3 check-password: the password does not meet the rules\n";
  return 2;
}

bool SignIn(TArvClient& client, TSecureText& password) {
  auto secret = Secret("ARV_PASSWORD", "Password for " + Shown(client.UserName()));
  if (!secret) return false;
  password = *secret;
  client.SetPassword(View(password));
  if (!client.Connect(nullptr, false)) return Fail(client), false;
  if (client.SecondFactorRequired()) {
    auto code = Secret("ARV_SECOND_FACTOR", "Second-factor code");
    if (!code || !client.SecondFactor(View(*code))) {
      if (code) Fail(client);
      return false;
    }
  }
  return true;
}

int Run(TOptions& o) {
  if (o.Args.empty()) return Usage();
  const std::string command = o.Args[0];
  const auto arg = [&](std::size_t i) { return i < o.Args.size() ? o.Args[i] : std::string(); };
  const auto number = [&](std::size_t i) { return arg(i).empty() ? 0 : *ParseId(arg(i)); };
  static const std::map<std::string, std::pair<std::size_t, std::size_t>> kArity = {
      {"status", {1, 1}}, {"login", {1, 1}},    {"boxes", {1, 2}}, {"records", {2, 2}}, {"show", {2, 2}},
      {"download", {3, 3}}, {"upload", {3, 3}}, {"mkbox", {3, 3}}, {"rm", {2, 2}},      {"rmbox", {2, 2}},
      {"gen-password", {1, 1}}, {"check-password", {1, 1}}, {"invite", {2, 2}}, {"new-access-code", {1, 1}},
      {"second-factor-reg", {2, 2}}, {"second-factor-qr", {3, 3}}, {"search", {2, 2}}, {"search-note", {2, 2}},
      {"watch", {2, 2}}, {"configs", {1, 1}}, {"stations", {2, 2}}, {"agent-password", {5, 6}},
      {"station-password", {5, 6}}, {"ticket-password", {5, 5}}, {"about", {1, 1}}};
  const auto arity = kArity.find(command);
  if (arity == kArity.end() || o.Args.size() < arity->second.first || o.Args.size() > arity->second.second)
    return Usage();
  // Commands whose first argument is an id: a bad one stops before anything is sent.
  static const std::set<std::string> kIdCommands = {"boxes", "records", "show", "download", "upload",
                                                    "mkbox", "rm",      "rmbox", "watch"};
  if (kIdCommands.count(command) && o.Args.size() > 1 && !ParseId(arg(1))) {
    std::cerr << "arv: \"" << arg(1) << "\" is not an id (a whole number from 0 to 2147483647)\n";
    return 2;
  }
  if (o.Url.empty()) {
    std::cerr << "arv: no server address (--url or ARV_URL)\n";
    return 2;
  }
  // A download never replaces a file unless told so; said before signing in.
  struct stat existing {};
  if (command == "download" && !o.Flags.count("force") && ::stat(arg(2).c_str(), &existing) == 0) {
    std::cerr << "arv: " << arg(2) << " exists (--force replaces it)\n";
    return 1;
  }

  TSystemPlatform system;
  TPlatform& platform = system.Platform();
  const TLocalTimeZoneScope zone(platform.TimeZone);
  TArvClientContext context(platform);
  TArvClient client(context, Utf8ToUtf16(o.Url), Utf8ToUtf16(o.User), u"", u"", Utf8ToUtf16(o.Domain),
                    arvlngEnglish);
  client.ConnectionSettings().VerifyCertificate = !o.Insecure;
  client.ConnectionSettings().CAFile = o.CaFile;
  if (!o.Pin.empty()) {
    const std::optional<std::string> sha1 = PinBytes(o.Pin);
    if (!sha1) {
      std::cerr << "arv: --pin wants the certificate's SHA-1 as 40 hexadecimal digits (colons allowed)\n";
      return 2;
    }
    // A pinned server is trusted by its certificate even when no CA vouches for it.
    client.SetVerifyCertificate(true);
    client.SetImprint(*sha1);
  }
  if (command == "status") {
    if (!client.Status(true)) return Fail(client);
    // Any web page answers; a vault server says what it is.
    if (client.ArvProduct().empty() || client.ArvVersion().empty()) {
      std::cerr << "arv: " << o.Url << " answered, but not with a vault server's status\n";
      return 1;
    }
    std::cout << "product\t" << Shown(client.ArvProduct()) << "\nversion\t" << Shown(client.ArvVersion())
              << "\napiVersion\t" << Shown(client.ArvApiVersion()) << "\nserverTime\t" << Shown(client.ArvServerTime())
              << "\nsecondFactorRequired\t" << (client.SecondFactorRequired() ? "yes" : "no") << '\n';
    return 0;
  }
  // Before any sign-in: generated and rated passwords, invitations.
  const TGenerationType kind = o.Flags.count("access-code") ? gtAccessCode : gtPassword;
  const std::u16string invitation = Utf8ToUtf16(o.Flags["invite"]);
  if (command == "gen-password") {
    TSecureText generated;
    if (!client.GeneratePasswordOrAccCode(kind, invitation, generated, true)) return Fail(client);
    PrintSecretLine(View(generated));
    return 0;
  }
  if (command == "check-password") {
    auto candidate = Secret("ARV_CHECK_PASSWORD", kind == gtAccessCode ? "Access code to rate" : "Password to rate");
    if (!candidate) return 1;
    TCheckPasswordResult r;
    const bool ok = client.CheckPasswordCorrectness(kind, invitation, View(*candidate), r, true);
    if (!ok) return Fail(client);
    std::cout << "passed\t" << (r.Passed() ? "yes" : "no") << "\nlength\t" << r.Len << "\nentropy\t" << r.Entropy
              << "\ncrackOffline\t" << Shown(r.TimeToCrackOffline) << "\ncrackOnline\t" << Shown(r.TimeToCrackOnline)
              << "\nlower/upper/digits/special\t" << r.LowerCaseCount << '/' << r.UpperCaseCount << '/' << r.DigitCount
              << '/' << r.SpecialCharCount << "\nweak\t" << (r.LowerCaseBad ? "lowercase " : "")
              << (r.UppercaseBad ? "uppercase " : "") << (r.DigitsBad ? "digits " : "") << (r.SpecialBad ? "special " : "")
              << (r.EntropyBad ? "entropy" : "") << '\n';
    return r.Passed() ? 0 : 3;
  }
  if (command == "invite") {
    auto chosen = Secret("ARV_NEW_PASSWORD", "New password");
    if (!chosen) return 1;
    const bool ok = client.SetPasswordToInvitedUser(Utf8ToUtf16(arg(1)), View(*chosen), true);
    if (!ok) return Fail(client);
    std::cout << "user\t" << Shown(client.UserName()) << "\ndomain\t" << Shown(client.Domain()) << '\n';
    return 0;
  }

  if (o.User.empty()) {
    std::cerr << "arv: no user (--user or ARV_USER)\n";
    return 2;
  }
  TSecureText password;
  bool codeFromEnvUsed = false;
  client.OnGetAccessCode = [&](TSecureText& code, bool invalid) {
    if (!codeFromEnvUsed && !invalid) {
      codeFromEnvUsed = true;
      if (auto v = Env("ARV_ACCESS_CODE")) {
        code = Utf8ToUtf16Secure(*v);
        return true;
      }
    }
    if (invalid && !::isatty(STDIN_FILENO)) return false;  // a wrong code from the environment: give up
    auto typed = Secret("ARV_ACCESS_CODE", invalid ? "The access code was refused; access code" : "Access code");
    if (!typed) return false;
    code = std::move(*typed);
    return true;
  };
  client.OnUserLogin = [&](const auto&, const auto&, const auto&, TSecureText& pw) {
    pw = password;
    return !password.empty();
  };
  client.OnCheckSecondFactor = [&](TArvClient& c) {
    auto code = Secret("ARV_SECOND_FACTOR", "Second-factor code");
    return code && c.SecondFactor(View(*code));
  };
  if (!SignIn(client, password)) return 1;

  if (command == "login") {
    if (!client.GetUserConfiguration()) return Fail(client);
    std::cout << "user\t" << Shown(client.UserName()) << "\ndomain\t" << Shown(client.Domain()) << "\nhasAccessCode\t"
              << (client.HasAccessCode() ? "yes" : "no") << "\nsecondFactorRequired\t"
              << (client.SecondFactorRequired() ? "yes" : "no") << "\naccessCodeTimeout\t"
              << client.AccessCodeValidityTimoutSec() << "\nlanguage\t" << U8(LanguageCode(client.Language()))
              << "\nloginPasswordMinLength\t" << client.LoginPasswordRequirements().MinLength
              << "\naccessCodeMinLength\t" << client.AccessCodeRequirements().MinLength << '\n';
    return 0;
  }
  if (command == "new-access-code") {
    auto chosen = Secret("ARV_NEW_ACCESS_CODE", "New access code");
    if (!chosen) return 1;
    const bool ok = client.SetNewAccessCode(View(*chosen));
    if (!ok) return Fail(client);
    std::cout << "access code changed\n";
    return 0;
  }
  if (command == "second-factor-reg" || command == "second-factor-qr") {
    std::u16string uri;
    if (!client.RegisterSecondFactor(uri, Utf8ToUtf16(arg(1)), Utf8ToUtf16(o.Flags["issuer"]))) return Fail(client);
    if (command == "second-factor-reg") {
      std::cout << Shown(uri) << '\n';
      return 0;
    }
    TSecureBytes png;
    if (!client.GetSecondFactorQR(uri, &png)) return Fail(client);
    std::ofstream out(arg(2), std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    if (!out.flush()) {
      std::cerr << "arv: cannot write " << arg(2) << '\n';
      return 1;
    }
    std::cout << "QR picture of " << Shown(uri) << " written to " << arg(2) << " (" << png.size() << " bytes)\n";
    return 0;
  }
  if (command == "boxes") {
    TArvList list;
    if (!client.GetSafeBoxes(number(1), list, false, true)) return Fail(client);
    for (int i = 0; i < list.Count(); ++i)
      std::cout << list.At(i)->Id() << '\t' << (list.At(i)->ObjType() == arvSafeBoxGroup ? "group" : "box") << '\t'
                << Shown(list.At(i)->Name()) << '\n';
    return 0;
  }
  if (command == "records") {
    TArvList list;
    if (!client.GetRecords(number(1), list, false, false, true)) return Fail(client);
    for (int i = 0; i < list.Count(); ++i) {
      const TArvObject* r = list.At(i);
      const auto* file = dynamic_cast<const TArvFile*>(r);
      std::cout << r->Id() << '\t' << U8(ArvObjectTypeNames[r->ObjType()]) << '\t' << Shown(r->Name()) << '\t'
                << (file != nullptr ? std::to_string(file->FileSizeApprox()) : std::to_string(r->JSONStr().size()))
                << '\n';
    }
    return 0;
  }
  if (command == "show") {
    auto record = client.GetRecord(number(1), true, false);
    if (!record) return Fail(client);
    std::vector<std::u16string> lines;
    record->SaveToList(&lines);
    for (auto& line : lines) {
      PrintSecretLine(View(ShownField(line)));
      WipeString(line);
    }
    record->WipeStrings();
    return 0;
  }
  if (command == "download") {
    auto record = client.GetRecord(number(1), false, false);
    if (!record) return Fail(client);
    if (record->ObjType() != arvFile && record->ObjType() != arvCertificate) {
      std::cerr << "arv: record " << arg(1) << " is " << U8(ArvObjectTypeNames[record->ObjType()])
                << ", not a file: show prints its fields\n";
      record->WipeStrings();
      return 1;
    }
    std::string why;
    auto sink = platform.Files.CreateSink(Utf8ToUtf16(arg(2)), TSinkOptions{true, true}, &why);
    if (!sink) {
      std::cerr << "arv: cannot write " << arg(2) << ": " << why << '\n';
      return 1;
    }
    TProgress progress;
    if (!client.DownloadFile(record.get(), nullptr, &progress, sink.get())) return Fail(client);
    if (!sink->Commit(&why)) {
      std::cerr << "arv: cannot write " << arg(2) << ": " << why << '\n';
      return 1;
    }
    return 0;
  }
  if (command == "upload") {
    const std::string path = arg(2);
    std::string why;
    auto source = platform.Files.OpenSource(Utf8ToUtf16(path), &why);
    if (!source) {
      std::cerr << "arv: cannot read " << path << ": " << why << '\n';
      return 1;
    }
    const std::u16string fileName = LocalFileName(platform.Files.PathStyle(), Utf8ToUtf16(path));
    const std::u16string name = o.Flags.count("name") ? Utf8ToUtf16(o.Flags["name"]) : fileName;
    std::unique_ptr<TArvFile> record;
    if (IsCertificateFile(fileName)) {
      // A certificate keeps its file's name and, when given, the password
      // that opens the file (ARV_FILE_PASSWORD); its content follows.
      TSecureText filePassword;
      if (const char* v = std::getenv("ARV_FILE_PASSWORD")) filePassword = Utf8ToUtf16Secure(v);
      record = std::make_unique<TArvCertificate>(name, u"", u"", u"", u"", fileName, u"", View(filePassword), nullptr,
                                                 false);
      WipeString(filePassword);
    } else {
      record = std::make_unique<TArvFile>(name, u"", u"", u"", u"", fileName, nullptr, false);
    }
    std::int32_t id = 0;
    if (!client.Add(number(1), record.get(), id, true)) return Fail(client);
    TProgress progress;
    client.HTTP()->SetMonitor(&progress);
    const bool uploaded = client.UploadFile(record.get(), nullptr, source.get());
    if (client.HTTP() != nullptr) client.HTTP()->SetMonitor(nullptr);
    if (!uploaded) {
      // The record made for the content goes again (an empty record would
      // stand for the file); the upload's reason is the one told.
      const std::int32_t code = client.ErrorCode();
      const std::u16string message = client.ErrorMsg(), key = client.ErrorKey();
      const bool removed = client.Delete(record.get());
      client.SetError(code, message, key);
      if (!removed) std::cerr << "arv: the record " << id << " made for the file could not be removed again\n";
      return Fail(client);
    }
    std::cout << id << '\n';
    return 0;
  }
  if (command == "mkbox") {
    const bool group = o.Flags.count("group") > 0;
    std::unique_ptr<TArvSafeBox> box;
    if (group) box = std::make_unique<TArvSafeBoxGroup>(Utf8ToUtf16(arg(2)), u"", o.Flags.count("private") > 0, number(1));
    else box = std::make_unique<TArvSafeBox>(Utf8ToUtf16(arg(2)), u"", o.Flags.count("private") > 0, number(1));
    std::int32_t id = 0;
    if (!client.Add(number(1), box.get(), id, true)) return Fail(client);
    std::cout << id << '\n';
    return 0;
  }
  if (command == "rm") {
    auto record = client.GetRecord(number(1), false, false);
    if (!record) return Fail(client);
    return client.Delete(record.get()) ? 0 : Fail(client);
  }
  if (command == "search") {
    TSearchResultList found;
    if (!client.Search(Utf8ToUtf16(arg(1)), found)) return Fail(client);
    for (int i = 0; i < found.Count(); ++i) {
      const TSearchResult* r = found.GetResultItem(i);
      std::cout << r->Id() << '\t' << Shown(r->Template().empty() ? r->ObjTypeStr() : r->Template()) << '\t'
                << Shown(r->Name()) << '\t' << Shown(r->SafeBox()) << '\n';
    }
    return 0;
  }
  if (command == "search-note") {
    TIntegerList ids;
    if (!client.SearchByNote(Utf8ToUtf16(arg(1)), ids)) return Fail(client);
    for (int i = 0; i < ids.Count(); ++i) std::cout << ids.Get(i) << '\n';
    return 0;
  }
  if (command == "watch") {
    auto box = client.GetSafeBox(number(1));
    if (!box) return client.ErrorCode() != 0 ? Fail(client) : (std::cerr << "arv: no such box\n", 1);
    auto* safeBox = dynamic_cast<TArvSafeBox*>(box.get());
    if (safeBox == nullptr) return std::cerr << "arv: " << arg(1) << " is not a safe box\n", 1;
    for (const char* flag : {"changes", "accesses"}) {
      if (!o.Flags.count(flag)) continue;
      const std::string& v = o.Flags[flag];
      if (v != "on" && v != "off") return std::cerr << "arv: --" << flag << " wants on or off\n", 2;
      if (std::string(flag) == "changes") safeBox->SetWatchedChanges(v == "on");
      else safeBox->SetWatchedAccesses(v == "on");
    }
    if (!client.SetWatched(safeBox, o.Flags.count("records") > 0)) return Fail(client);
    std::cout << "changes\t" << (safeBox->WatchedChanges() ? "on" : "off") << "\naccesses\t"
              << (safeBox->WatchedAccesses() ? "on" : "off") << '\n';
    return 0;
  }
  if (command == "configs" || command == "stations") {
    TArvList list;
    if (!(command == "configs" ? client.GetConfigurations(list) : client.GetStations(list, Utf8ToUtf16(arg(1)))))
      return Fail(client);
    for (int i = 0; i < list.Count(); ++i) {
      std::cout << list.At(i)->Id() << '\t' << Shown(list.At(i)->Name());
      if (const auto* station = dynamic_cast<const TArvStation*>(list.At(i)))
        std::cout << '\t' << Shown(station->OsPlatform()) << '\t' << Shown(station->UserName());
      std::cout << '\n';
    }
    return 0;
  }
  if (command == "agent-password" || command == "station-password") {
    // CONFIG PLATFORM STATION USER [YYYY-MM-DD]; today when no date is given.
    TDateTime date = UtcToLocal(UnixMsToDateTime(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                                     .count()));
    if (!arg(5).empty()) {
      int y = 0, m = 0, d = 0;
      std::optional<TDateTime> given;
      if (std::sscanf(arg(5).c_str(), "%d-%d-%d", &y, &m, &d) == 3) given = EncodeDateTime({y, m, d, 12, 0, 0, 0});
      if (!given) return std::cerr << "arv: the date is written YYYY-MM-DD\n", 2;
      date = *given;
    }
    TSecureText secret;
    const bool ok = command == "agent-password"
                        ? client.GetAgentPassword(Utf8ToUtf16(arg(3)), Utf8ToUtf16(arg(1)), Utf8ToUtf16(arg(2)),
                                                  Utf8ToUtf16(arg(4)), date, secret)
                        : client.GetStationPassword(Utf8ToUtf16(arg(3)), Utf8ToUtf16(arg(1)), Utf8ToUtf16(arg(2)),
                                                    Utf8ToUtf16(arg(4)), date, secret);
    if (!ok) return Fail(client);
    PrintSecretLine(View(secret));
    return 0;
  }
  if (command == "ticket-password") {
    TSecureText secret;
    if (!client.GetTicketPassword(Utf8ToUtf16(arg(1)), Utf8ToUtf16(arg(2)), Utf8ToUtf16(arg(3)), Utf8ToUtf16(arg(4)),
                                  secret))
      return Fail(client);
    PrintSecretLine(View(secret));
    return 0;
  }
  if (command == "about") {
    TSecureBytes page;
    if (!client.GetAbout(&page)) return Fail(client);
    // The page's lines as they are, each with its control characters
    // escaped (no sequence of the server's reaches the terminal).
    const std::u16string text = Utf8ToUtf16(std::string_view(page.data(), page.size()));
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(u'\n', start)) != std::u16string::npos; start = end + 1) {
      std::u16string_view line(text.data() + start, end - start);
      if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
      std::cout << Shown(line) << '\n';
    }
    if (start < text.size()) std::cout << Shown(std::u16string_view(text).substr(start)) << '\n';
    return 0;
  }
  if (command == "rmbox") {
    auto box = client.GetSafeBox(number(1));
    if (!box) return client.ErrorCode() != 0 ? Fail(client) : (std::cerr << "arv: no such box\n", 1);
    return client.Delete(box.get()) ? 0 : Fail(client);
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  // A download stopped by Ctrl+C or a kill leaves no partial secret behind.
  InstallPartialFileCleanupOnSignals();
  TOptions o;
  o.Url = Env("ARV_URL").value_or("");
  o.User = Env("ARV_USER").value_or("");
  o.Domain = Env("ARV_DOMAIN").value_or("SYSTEM");
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& target) {
      if (i + 1 >= argc) return false;
      target = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--url") ok = value(o.Url);
    else if (a == "--user") ok = value(o.User);
    else if (a == "--domain") ok = value(o.Domain);
    else if (a == "--ca-file") ok = value(o.CaFile);
    else if (a == "--insecure") o.Insecure = true;
    else if (a == "--pin") ok = value(o.Pin);
    else if (a == "--name") ok = value(o.Flags["name"]);
    else if (a == "--group" || a == "--private" || a == "--access-code") o.Flags[a.substr(2)] = "1";
    else if (a == "--invite" || a == "--issuer" || a == "--changes" || a == "--accesses") ok = value(o.Flags[a.substr(2)]);
    else if (a == "--records") o.Flags["records"] = "1";
    else if (a == "--help" || a == "-h") return Usage(std::cout), 0;
    else if (a == "--version") return std::cout << "arv " << ARCAVEL_VERSION << '\n', 0;
    else if (a == "--force") o.Flags["force"] = "1";
    else if (a.rfind("--", 0) == 0) ok = false;
    else o.Args.push_back(a);
    if (!ok) return Usage();
  }
  try {
    return Run(o);
  } catch (const std::exception& e) {
    std::cerr << "arv: " << e.what() << '\n';
    return 1;
  }
}
