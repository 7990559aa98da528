// arv: a thin command-line client of the vault server, for scripting and
// operators. Every command signs in (and passes the second factor) on its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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

#include "cli/exit_status.h"
#include "client/client.h"
#include "common/dates.h"
#include "common/text.h"
#include "model/account.h"
#include "model/admin_objects.h"
#include "model/file_record.h"
#include "model/object_list.h"
#include "model/safe_box.h"
#include "platform/posix/file_io.h"
#include "platform/system_platform.h"

using namespace arcavel;
using namespace arcavel::cli;

namespace {

// Converts a UTF-16 view to a UTF-8 std::string for printing with std::cout or std::cerr.
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// Reads an environment variable, treating a variable that is set but empty the same as an unset
// one, so ARV_URL= does not count as an address.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// A secret from the environment, else typed without echo on a terminal. The
// typed line is read straight from the descriptor into secure memory: no
// stdio buffer keeps a copy.
std::optional<TSecureText> Secret(const char* envName, const std::string& prompt) {
  // The environment wins over the terminal, so scripts never see a prompt; only when the variable
  // is missing or empty does the code fall through to asking.
  if (auto v = Env(envName)) return Utf8ToUtf16Secure(*v);
  // Without a terminal there is nothing to prompt, and reading a piped stdin would take data meant
  // for something else, so the caller gets nullopt and the reason.
  if (!::isatty(STDIN_FILENO)) {
    std::cerr << "arv: " << prompt << " needed: set " << envName << " (standard input is not a terminal)\n";
    return std::nullopt;
  }
  // The prompt goes to stderr so that stdout keeps only the command's output.
  std::cerr << prompt << ": " << std::flush;
  termios saved{};
  // Echo is switched off only if the terminal settings could be read; otherwise the saved settings
  // would be meaningless to restore.
  const bool hide = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    // Clears only the ECHO bit and keeps canonical mode, so the terminal still hands over whole
    // edited lines.
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  // The line is read one byte at a time with read(2) into secure storage, so no stdio buffer gets
  // a copy of the typed secret.
  TSecureString line;
  line.reserve(1024);
  bool ended = false;
  // At most 1024 bytes are taken; when that cap is reached the loop stops with ended false, and
  // the bytes read so far are returned as the secret.
  for (char c; line.size() < 1024;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    // A signal that interrupts read is retried and does not end the input.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') {
      // ended is true only when a newline ended the line; end of input or an error leaves it
      // false.
      ended = n > 0;
      break;
    }
    line.push_back(c);
  }
  // The saved settings come back before returning on any path after the read, and the newline the
  // hidden Enter did not echo is printed.
  if (hide) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << '\n';
  }
  // nullopt only when input ended with nothing typed; a bare Enter gives an empty secret. For
  // example, Ctrl+D at once gives nullopt, and "abc" then Ctrl+D gives "abc".
  if (!ended && line.empty()) return std::nullopt;
  // Drops a carriage return left by terminals or files that end lines with CR LF, so "pw\r"
  // becomes "pw".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Utf8ToUtf16Secure(View(line));
}

// A secret written to standard output without passing through a stream buffer.
void PrintSecretLine(std::u16string_view text) {
  // Escaped as every text of the server's is (a control character could
  // drive the terminal); kept in secure memory all the way.
  TSecureText shown;
  // Escapes control characters while copying into secure memory; the escaped copy is wiped as soon
  // as it is turned into UTF-8.
  AppendTerminalText(shown, text);
  TSecureString out = Utf16ToUtf8Secure(View(shown));
  WipeString(shown);
  out.push_back('\n');
  // Flushes anything already buffered in std::cout first, so lines printed earlier stay ahead of
  // this line written straight to the descriptor.
  std::cout.flush();
  std::size_t done = 0;
  // write may take fewer bytes than asked; the loop carries on from done until all are out,
  // retries on EINTR, and stops on any other error or a zero write.
  while (done < out.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Text from the server in a form that is fit for the terminal, with control characters escaped.
std::string Shown(std::u16string_view text) { return TerminalText(text); }

// One "key = value" line of a record as show prints it: one layout for every
// key, the value's control characters escaped. Built in secure memory: the
// value may be a secret.
TSecureText ShownField(std::u16string_view line) {
  // Splits at the first '=' only, so a value that itself contains '=' is kept whole: "url = a=b"
  // gives key "url" and value "a=b".
  TSecureText out;
  const std::size_t eq = line.find(u'=');
  std::u16string_view key = line.substr(0, eq), value;
  if (eq != std::u16string_view::npos) {
    value = line.substr(eq + 1);
    // Removes only one leading space after '=', so "k =  x" keeps the value " x" with its second
    // space.
    if (!value.empty() && value.front() == u' ') value.remove_prefix(1);
  }
  while (!key.empty() && key.back() == u' ') key.remove_suffix(1);
  out.append(key);
  // A line with no '=' is given back as its trimmed key alone, with no " = " added.
  if (eq == std::u16string_view::npos) return out;
  out.append(u" = ");
  AppendTerminalText(out, value);
  return out;
}

// A record or box id: decimal digits only, within the server's range.
std::optional<std::int32_t> ParseId(const std::string& text) {
  // Ten digits is the most an int32 needs. Anything longer, empty, or holding a sign or a space is
  // refused before stoll can see it, so stoll cannot throw here. "00000000001" (11 digits) is
  // refused even though its value is 1.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long long value = std::stoll(text);
  // Ten digits can still go past the int32 range: "2147483648" passes the length test and is
  // refused here.
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Progress on stderr when it is a terminal.
class TProgress final : public ITransferMonitor {
 public:
  // A single monitor serves both directions. An upload has a send total, so it reports what was
  // sent; a download reports what was received. It always returns true.
  bool OnTransfer(std::uint64_t sent, std::uint64_t sendTotal, std::uint64_t received,
                  std::uint64_t receiveTotal) override {
    // Nothing is printed when stderr is redirected, so logs get no stream of carriage-return
    // lines.
    if (!::isatty(STDERR_FILENO)) return true;
    const std::uint64_t done = sendTotal > 0 ? sent : received;
    const std::uint64_t total = sendTotal > 0 ? sendTotal : receiveTotal;
    // When no total is known, nothing is printed, which also avoids dividing by zero. Example: 512
    // sent of 2048 prints "\r 25% 512 / 2048 bytes", and each update overwrites the last through
    // the carriage return.
    if (total > 0)
      std::fprintf(stderr, "\r%3d%% %llu / %llu bytes", static_cast<int>(done * 100 / total),
                   static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    return true;
  }
  // Ends the progress line when the monitor goes away, so the next message starts on a fresh line.
  ~TProgress() override {
    if (::isatty(STDERR_FILENO)) std::fputc('\n', stderr);
  }
};

// Global options from the environment and the command line, the positional arguments (command name
// first), and the command flags; a flag that takes no value is stored as "1".
struct TOptions {
  // Domain defaults to "SYSTEM", the same default main uses when ARV_DOMAIN is unset.
  std::string Url, User, Domain = "SYSTEM", CaFile, Pin;
  bool Insecure = false;
  std::vector<std::string> Args;
  std::map<std::string, std::string> Flags;  // command flags (--name, --group, --private)
};

// Reports the client's last error on stderr and returns 1 in every case, so each command can just
// `return Fail(client)`.
int Fail(const TArvClient& client) {
  // An invitation meant for another server gets its own message naming the server that was asked,
  // in place of the code and text.
  if (client.ErrorCode() == kErrorForeignInvitation) {
    std::cerr << "arv: the invitation is for another server than " << Shown(client.BaseURL()) << '\n';
    return 1;
  }
  // An empty message means the user (or a missing secret) stopped it; that was said already.
  if (!client.GetErrorMsg().empty())
    std::cerr << "arv: " << Shown(client.GetErrorMsg()) << " (" << client.ErrorCode() << ")\n";
  // A certificate the connection did not trust: the ways to trust it.
  if (ContainsStr(LowerCaseAscii(client.GetErrorMsg()), u"certificate"))
    std::cerr << "arv: to trust the server's certificate: --pin SHA1 (its SHA-1 fingerprint, e.g. from\n"
                 "  openssl x509 -noout -fingerprint -sha1), --ca-file PEM (its issuer), or --insecure (no "
                 "check)\n";
  // Returns 1 here rather than a named constant; the usage text lists 1 as "failed".
  return 1;
}

// "AB:CD:..." or "abcd..." (40 hexadecimal digits) as the 20 raw bytes.
std::optional<std::string> PinBytes(const std::string& text) {
  // Colons are dropped first, so both "AB:CD:..." and the plain 40-digit form give the same 40
  // digits.
  std::string hex;
  for (char c : text)
    if (c != ':') hex.push_back(c);
  // A SHA-1 digest is 20 bytes, which is 40 hex digits; any other length is refused.
  if (hex.size() != 40) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Each pair of digits becomes one byte: "AB" gives 10*16+11 = 171. A character that is not hex
    // gives -1 and refuses the whole pin.
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

// What a command works with: the options, the client, the system.
struct TRun {
  // Borrowed references: the TOptions, the client and the platform are owned by Run and outlive
  // every command.
  TOptions& O;
  TArvClient& Client;
  TPlatform& Platform;
  // The command's name as typed, used by handlers that serve two commands (CommandSecondFactor,
  // CommandConfigs, CommandAgentPassword) to tell them apart.
  std::string Command;
  // Index 0 is the command name, so Arg(1) is its first argument. A missing index gives an empty
  // string instead of throwing.
  std::string Arg(std::size_t i) const { return i < O.Args.size() ? O.Args[i] : std::string(); }
  // An id argument (checked before anything was sent); 0 when not given.
  std::int32_t Number(std::size_t i) const { return Arg(i).empty() ? 0 : *ParseId(Arg(i)); }
  // What gen-password and check-password are about, and for whom.
  TGenerationType Kind() const { return O.Flags.count("access-code") ? gtAccessCode : gtPassword; }
  // The --invite value converted to UTF-16, or empty when not given; gen-password and
  // check-password pass it to the server.
  std::u16string Invitation() const {
    const auto it = O.Flags.find("invite");
    return it != O.Flags.end() ? Utf8ToUtf16(it->second) : std::u16string();
  }
};

// The server's status, without signing in.
int CommandStatus(TRun& run) {
  // o is used only to name the URL in the error message.
  TOptions& o = run.O;
  TArvClient& client = run.Client;
  // Needs no user: status is one of the TNeeds::Server commands that Run starts before signing in.
  if (!client.Status(true)) return Fail(client);
  // Any web page answers; a vault server says what it is.
  if (client.ArvProduct().empty() || client.ArvVersion().empty()) {
    std::cerr << "arv: " << o.Url << " answered, but not with a vault server's status\n";
    return kExitFailed;
  }
  // Tab-separated "key\tvalue" lines are easy for scripts to split.
  std::cout << "product\t" << Shown(client.ArvProduct()) << "\nversion\t" << Shown(client.ArvVersion())
            << "\napiVersion\t" << Shown(client.ArvApiVersion()) << "\nserverTime\t"
            << Shown(client.ArvServerTime()) << "\nsecondFactorRequired\t"
            << (client.SecondFactorRequired() ? "yes" : "no") << '\n';
  // Exit OK only after both the product and the version were seen in the answer.
  return kExitOk;
}

// A password (or access code) generated by the server.
int CommandGenPassword(TRun& run) {
  // The generated secret lives in secure memory and reaches stdout only through PrintSecretLine.
  TArvClient& client = run.Client;
  const TGenerationType kind = run.Kind();
  const std::u16string invitation = run.Invitation();
  TSecureText generated;
  if (!client.GeneratePasswordOrAccCode(kind, invitation, generated, true)) return Fail(client);
  PrintSecretLine(View(generated));
  return kExitOk;
}

// How the server rates a password (or access code).
int CommandCheckPassword(TRun& run) {
  // The candidate is never passed on the command line: it comes from ARV_CHECK_PASSWORD or is
  // typed without echo.
  TArvClient& client = run.Client;
  const TGenerationType kind = run.Kind();
  const std::u16string invitation = run.Invitation();
  auto candidate =
      Secret("ARV_CHECK_PASSWORD", kind == gtAccessCode ? "Access code to rate" : "Password to rate");
  if (!candidate) return kExitFailed;
  TCheckPasswordResult rating;
  const bool ok = client.CheckPasswordCorrectness(kind, invitation, View(*candidate), rating, true);
  if (!ok) return Fail(client);
  // The weak line names each rule the server flagged, separated by spaces; it is empty when none
  // was flagged.
  std::cout << "passed\t" << (rating.Passed() ? "yes" : "no") << "\nlength\t" << rating.Len << "\nentropy\t"
            << rating.Entropy << "\ncrackOffline\t" << Shown(rating.TimeToCrackOffline) << "\ncrackOnline\t"
            << Shown(rating.TimeToCrackOnline) << "\nlower/upper/digits/special\t" << rating.LowerCaseCount
            << '/' << rating.UpperCaseCount << '/' << rating.DigitCount << '/' << rating.SpecialCharCount
            << "\nweak\t" << (rating.LowerCaseBad ? "lowercase " : "")
            << (rating.UppercaseBad ? "uppercase " : "") << (rating.DigitsBad ? "digits " : "")
            << (rating.SpecialBad ? "special " : "") << (rating.EntropyBad ? "entropy" : "") << '\n';
  // A password the server rejects is its own exit status, kExitRejected, not a failure, so scripts
  // can tell the two apart.
  return rating.Passed() ? kExitOk : kExitRejected;
}

// An invited user chooses a password.
int CommandInvite(TRun& run) {
  // No sign-in comes before this: the invitation URL in arg(1) and the new password are all the
  // server gets.
  TArvClient& client = run.Client;
  const auto arg = [&run](std::size_t i) { return run.Arg(i); };
  auto chosen = Secret("ARV_NEW_PASSWORD", "New password");
  if (!chosen) return kExitFailed;
  // Both the invitation URL and the chosen password are sent to the server in a single call.
  const bool ok = client.SetPasswordToInvitedUser(Utf8ToUtf16(arg(1)), View(*chosen), true);
  if (!ok) return Fail(client);
  // Prints the user and domain the client holds once the call succeeded, so the invited user
  // learns the name to sign in with.
  std::cout << "user\t" << Shown(client.UserName()) << "\ndomain\t" << Shown(client.Domain()) << '\n';
  return kExitOk;
}

// The signed-in user's configuration.
int CommandLogin(TRun& run) {
  // Run has already signed in by this point; this call only reads the configuration back.
  TArvClient& client = run.Client;
  if (!client.GetUserConfiguration()) return Fail(client);
  // AccessCodeValidityTimoutSec is printed as the plain number the client returns.
  std::cout << "user\t" << Shown(client.UserName()) << "\ndomain\t" << Shown(client.Domain())
            << "\nhasAccessCode\t" << (client.HasAccessCode() ? "yes" : "no") << "\nsecondFactorRequired\t"
            << (client.SecondFactorRequired() ? "yes" : "no") << "\naccessCodeTimeout\t"
            << client.AccessCodeValidityTimoutSec() << "\nlanguage\t" << U8(LanguageCode(client.Language()))
            << "\nloginPasswordMinLength\t" << client.LoginPasswordRequirements().MinLength
            << "\naccessCodeMinLength\t" << client.AccessCodeRequirements().MinLength << '\n';
  return kExitOk;
}

// A new access code.
int CommandNewAccessCode(TRun& run) {
  // ARV_NEW_ACCESS_CODE is read, or the new code is typed without echo; an empty line is passed on
  // as an empty code.
  TArvClient& client = run.Client;
  auto chosen = Secret("ARV_NEW_ACCESS_CODE", "New access code");
  if (!chosen) return kExitFailed;
  const bool ok = client.SetNewAccessCode(View(*chosen));
  if (!ok) return Fail(client);
  std::cout << "access code changed\n";
  return kExitOk;
}

// Registers a second factor: its URI, or its QR picture.
int CommandSecondFactor(TRun& run) {
  // Both second-factor commands come here; the command name decides whether a URI is printed or a
  // picture is written.
  TOptions& o = run.O;
  TArvClient& client = run.Client;
  const std::string& command = run.Command;
  const auto arg = [&run](std::size_t i) { return run.Arg(i); };
  std::u16string uri;
  // o.Flags["issuer"] inserts an empty entry when --issuer was not given, so the server then gets
  // an empty issuer.
  if (!client.RegisterSecondFactor(uri, Utf8ToUtf16(arg(1)), Utf8ToUtf16(o.Flags["issuer"])))
    return Fail(client);
  // second-factor-reg stops once the URI is printed, while second-factor-qr goes on to fetch its
  // picture.
  if (command == "second-factor-reg") {
    std::cout << Shown(uri) << '\n';
    return kExitOk;
  }
  TSecureBytes png;
  if (!client.GetSecondFactorQR(uri, &png)) return Fail(client);
  // Truncates any existing PNGFILE; unlike download, no --force is needed here.
  std::ofstream out(arg(2), std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  // Write errors show up only at flush, so this one check covers both the open and the write.
  if (!out.flush()) {
    std::cerr << "arv: cannot write " << arg(2) << '\n';
    return kExitFailed;
  }
  std::cout << "QR picture of " << Shown(uri) << " written to " << arg(2) << " (" << png.size()
            << " bytes)\n";
  return kExitOk;
}

// The boxes and groups in a group (or at the top).
int CommandBoxes(TRun& run) {
  // run.Number(1) is 0 when BOXID is left out, which asks for the top level.
  TArvClient& client = run.Client;
  TArvList list;
  const bool expandAll = false, includeGroupBoxes = true;
  // expandAll false with group boxes included lists the direct boxes and groups, one line each
  // with id, kind and name.
  if (!client.GetSafeBoxes(run.Number(1), list, expandAll, includeGroupBoxes)) return Fail(client);
  for (int i = 0; i < list.Count(); ++i)
    std::cout << list.At(i)->Id() << '\t' << (list.At(i)->ObjType() == arvSafeBoxGroup ? "group" : "box")
              << '\t' << Shown(list.At(i)->Name()) << '\n';
  return kExitOk;
}

// The records of a box.
int CommandRecords(TRun& run) {
  // Secret fields are not asked for, so listing a box puts no secret on the screen.
  TArvClient& client = run.Client;
  TArvList list;
  const bool secretFields = false, download = false, fileSizes = true;
  // fileSizes is true so that file records carry the approximate size printed in the last column.
  if (!client.GetRecords(run.Number(1), list, secretFields, download, fileSizes)) return Fail(client);
  for (int i = 0; i < list.Count(); ++i) {
    const TArvObject* r = list.At(i);
    // The last column is the file size for a file record, and the length of the record's JSON
    // string for any other record.
    const auto* file = dynamic_cast<const TArvFile*>(r);
    std::cout << r->Id() << '\t' << U8(ArvObjectTypeNames[r->ObjType()]) << '\t' << Shown(r->Name()) << '\t'
              << (file != nullptr ? std::to_string(file->FileSizeApprox())
                                  : std::to_string(r->JSONStr().size()))
              << '\n';
  }
  return kExitOk;
}

// A record's fields, secrets included.
int CommandShow(TRun& run) {
  // The one listing command that fetches secret fields; each line is printed through
  // PrintSecretLine and wiped right after.
  TArvClient& client = run.Client;
  auto record = client.GetRecord(run.Number(1), /*inclSecretFields=*/true, /*download=*/false);
  if (!record) return Fail(client);
  std::vector<std::u16string> lines;
  // SaveToList gives "key = value" lines; ShownField lays each out alike and escapes its value.
  record->SaveToList(&lines);
  for (auto& line : lines) {
    PrintSecretLine(View(ShownField(line)));
    WipeString(line);
  }
  // The record's own copies of the secrets are wiped too, before it is freed.
  record->WipeStrings();
  return kExitOk;
}

// A file or certificate record's content into a new local file.
int CommandDownload(TRun& run) {
  // An existing FILE was refused in Run, before signing in, unless --force was given.
  TArvClient& client = run.Client;
  TPlatform& platform = run.Platform;
  const auto arg = [&run](std::size_t i) { return run.Arg(i); };
  // Fetched without secret fields; only the type check below and DownloadFile need the record.
  auto record = client.GetRecord(run.Number(1), /*inclSecretFields=*/false, /*download=*/false);
  if (!record) return Fail(client);
  // The type is checked before any local file is created, so a wrong record id leaves nothing
  // behind on disk.
  if (record->ObjType() != arvFile && record->ObjType() != arvCertificate) {
    std::cerr << "arv: record " << arg(1) << " is " << U8(ArvObjectTypeNames[record->ObjType()])
              << ", not a file: show prints its fields\n";
    record->WipeStrings();
    return kExitFailed;
  }
  std::string why;
  // The sink options are passed as given; the file becomes final only through Commit after a
  // complete download.
  auto sink = platform.Files.CreateSink(Utf8ToUtf16(arg(2)), TSinkOptions{true, true}, &why);
  if (!sink) {
    std::cerr << "arv: cannot write " << arg(2) << ": " << why << '\n';
    return kExitFailed;
  }
  TProgress progress;
  // A failed download returns before Commit, so the sink is never committed.
  if (!client.DownloadFile(record.get(), nullptr, &progress, sink.get())) return Fail(client);
  if (!sink->Commit(&why)) {
    std::cerr << "arv: cannot write " << arg(2) << ": " << why << '\n';
    return kExitFailed;
  }
  return kExitOk;
}

// A local file as a new record.
int CommandUpload(TRun& run) {
  // BOXID is arg(1) and was checked as an id in Run; FILE is arg(2).
  TOptions& o = run.O;
  TArvClient& client = run.Client;
  TPlatform& platform = run.Platform;
  const auto arg = [&run](std::size_t i) { return run.Arg(i); };
  const std::string path = arg(2);
  std::string why;
  // The source is opened before anything is sent, so a missing local file never creates a record
  // on the server.
  auto source = platform.Files.OpenSource(Utf8ToUtf16(path), &why);
  if (!source) {
    std::cerr << "arv: cannot read " << path << ": " << why << '\n';
    return kExitFailed;
  }
  // The record keeps the file's local name under the platform's path style; --name only changes
  // the display name.
  const std::u16string fileName = LocalFileName(platform.Files.PathStyle(), Utf8ToUtf16(path));
  const std::u16string name = o.Flags.count("name") ? Utf8ToUtf16(o.Flags["name"]) : fileName;
  std::unique_ptr<TArvFile> record;
  // Whether the file counts as a certificate is decided by its file name, not by its content.
  if (IsCertificateFile(fileName)) {
    // A certificate keeps its file's name and, when given, the password
    // that opens the file (ARV_FILE_PASSWORD); its content follows.
    TSecureText filePassword;
    // An empty ARV_FILE_PASSWORD still counts here, unlike Env, which treats empty as unset; it is
    // never prompted for.
    if (const char* v = std::getenv("ARV_FILE_PASSWORD")) filePassword = Utf8ToUtf16Secure(v);
    record = std::make_unique<TArvCertificate>(name, u"", u"", u"", u"", fileName, u"", View(filePassword),
                                               nullptr, false);
    WipeString(filePassword);
  } else {
    // A plain file record has no password; its content is sent after Add.
    record = std::make_unique<TArvFile>(name, u"", u"", u"", u"", fileName, nullptr, false);
  }
  // Set by Add to the new record's id, which is printed on success and named if removal fails.
  std::int32_t id = 0;
  // Two steps: Add creates the record and returns its id, then UploadFile sends the content into
  // it.
  if (!client.Add(run.Number(1), record.get(), id, true)) return Fail(client);
  TProgress progress;
  // The progress monitor is set on the HTTP layer only for the upload and taken off again after
  // it.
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
    // When removal fails too, the id of the record left behind is printed so it can be removed by
    // hand.
    if (!removed) std::cerr << "arv: the record " << id << " made for the file could not be removed again\n";
    return Fail(client);
  }
  // The new record's id alone goes to stdout, ready for scripting.
  std::cout << id << '\n';
  return kExitOk;
}

// A new safe box or group.
int CommandMakeBox(TRun& run) {
  TOptions& o = run.O;
  TArvClient& client = run.Client;
  const auto arg = [&run](std::size_t i) { return run.Arg(i); };
  // --group makes a group instead of a box; --private marks either kind private.
  const bool group = o.Flags.count("group") > 0, isPrivate = o.Flags.count("private") > 0;
  // 0 when PARENTID is 0, since ParseId accepts "0".
  const std::int32_t parent = run.Number(1);
  std::unique_ptr<TArvSafeBox> box;
  if (group)
    box = std::make_unique<TArvSafeBoxGroup>(Utf8ToUtf16(arg(2)), u"", isPrivate, parent);
  else
    box = std::make_unique<TArvSafeBox>(Utf8ToUtf16(arg(2)), u"", isPrivate, parent);
  std::int32_t id = 0;
  // The parent id is passed both to the object and to Add.
  if (!client.Add(run.Number(1), box.get(), id, true)) return Fail(client);
  // Prints the id of the new box or group.
  std::cout << id << '\n';
  return kExitOk;
}

// Deletes a record.
int CommandRemove(TRun& run) {
  // The record is fetched first because Delete works on an object, not on a bare id.
  TArvClient& client = run.Client;
  auto record = client.GetRecord(run.Number(1), /*inclSecretFields=*/false, /*download=*/false);
  if (!record) return Fail(client);
  return client.Delete(record.get()) ? kExitOk : Fail(client);
}

// Records found by a text.
int CommandSearch(TRun& run) {
  TArvClient& client = run.Client;
  const auto arg = [&run](std::size_t i) { return run.Arg(i); };
  // Each hit prints its id, its template (or its type when it has none), its name and the box that
  // holds it.
  TSearchResultList found;
  if (!client.Search(Utf8ToUtf16(arg(1)), found)) return Fail(client);
  for (int i = 0; i < found.Count(); ++i) {
    const TSearchResult* r = found.GetResultItem(i);
    // Empty templates fall back to the object type string so the second column is never blank.
    std::cout << r->Id() << '\t' << Shown(r->Template().empty() ? r->ObjTypeStr() : r->Template()) << '\t'
              << Shown(r->Name()) << '\t' << Shown(r->SafeBox()) << '\n';
  }
  return kExitOk;
}

// Records whose note holds a text.
int CommandSearchNote(TRun& run) {
  TArvClient& client = run.Client;
  const auto arg = [&run](std::size_t i) { return run.Arg(i); };
  // Only ids come back from this search, one per line.
  TIntegerList ids;
  if (!client.SearchByNote(Utf8ToUtf16(arg(1)), ids)) return Fail(client);
  for (int i = 0; i < ids.Count(); ++i) std::cout << ids.Get(i) << '\n';
  return kExitOk;
}

// Watching a box's changes and accesses.
int CommandWatch(TRun& run) {
  TOptions& o = run.O;
  TArvClient& client = run.Client;
  const auto arg = [&run](std::size_t i) { return run.Arg(i); };
  // A null box with error code 0 means the server had no such box, which is reported as a failure
  // with its own message.
  auto box = client.GetSafeBox(run.Number(1));
  if (!box) return client.ErrorCode() != 0 ? Fail(client) : (std::cerr << "arv: no such box\n", kExitFailed);
  // The id may belong to a group, which cannot be watched.
  auto* safeBox = dynamic_cast<TArvSafeBox*>(box.get());
  if (safeBox == nullptr) return std::cerr << "arv: " << arg(1) << " is not a safe box\n", kExitFailed;
  // Only the settings given are changed; one that is left out keeps what the server returned with
  // the box.
  for (const char* flag : {"changes", "accesses"}) {
    if (!o.Flags.count(flag)) continue;
    const std::string& v = o.Flags[flag];
    // A bad on/off value is a usage error, but it is found only after signing in and fetching the
    // box.
    if (v != "on" && v != "off") return std::cerr << "arv: --" << flag << " wants on or off\n", kExitUsage;
    if (std::string(flag) == "changes")
      safeBox->SetWatchedChanges(v == "on");
    else
      safeBox->SetWatchedAccesses(v == "on");
  }
  // --records is passed to the server as a true or false setting.
  if (!client.SetWatched(safeBox, o.Flags.count("records") > 0)) return Fail(client);
  // Prints the settings the box holds after the call.
  std::cout << "changes\t" << (safeBox->WatchedChanges() ? "on" : "off") << "\naccesses\t"
            << (safeBox->WatchedAccesses() ? "on" : "off") << '\n';
  return kExitOk;
}

// Configurations, or the stations of one.
int CommandConfigs(TRun& run) {
  TArvClient& client = run.Client;
  // "configs" lists the configurations; "stations" lists the stations of the configuration named
  // in arg(1).
  const std::string& command = run.Command;
  const auto arg = [&run](std::size_t i) { return run.Arg(i); };
  TArvList list;
  if (!(command == "configs" ? client.GetConfigurations(list)
                             : client.GetStations(list, Utf8ToUtf16(arg(1)))))
    return Fail(client);
  for (int i = 0; i < list.Count(); ++i) {
    std::cout << list.At(i)->Id() << '\t' << Shown(list.At(i)->Name());
    // Only station entries carry a platform and a user name, which are then added as two more
    // columns.
    if (const auto* station = dynamic_cast<const TArvStation*>(list.At(i)))
      std::cout << '\t' << Shown(station->OsPlatform()) << '\t' << Shown(station->UserName());
    std::cout << '\n';
  }
  return kExitOk;
}

// An agent's or a station's password.
int CommandAgentPassword(TRun& run) {
  TArvClient& client = run.Client;
  const std::string& command = run.Command;
  // Arguments come as CONFIG PLATFORM STATION USER [DATE], but both calls take STATION (arg 3)
  // first, then CONFIG, PLATFORM and USER.
  const auto arg = [&run](std::size_t i) { return run.Arg(i); };
  // CONFIG PLATFORM STATION USER [YYYY-MM-DD]; today when no date is given.
  TDateTime date = UtcToLocal(UnixMsToDateTime(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count()));
  // A given date must read as three integers split by '-'; sscanf does not check the ranges, so
  // EncodeDateTime must accept the values for the date to be used.
  if (!arg(5).empty()) {
    int y = 0, m = 0, d = 0;
    std::optional<TDateTime> given;
    if (std::sscanf(arg(5).c_str(), "%d-%d-%d", &y, &m, &d) == 3)
      given = EncodeDateTime({y, m, d, 12, 0, 0, 0});
    if (!given) return std::cerr << "arv: the date is written YYYY-MM-DD\n", kExitUsage;
    date = *given;
  }
  // The password is held in secure memory until PrintSecretLine writes it out.
  TSecureText secret;
  const bool ok = command == "agent-password"
                      ? client.GetAgentPassword(Utf8ToUtf16(arg(3)), Utf8ToUtf16(arg(1)), Utf8ToUtf16(arg(2)),
                                                Utf8ToUtf16(arg(4)), date, secret)
                      : client.GetStationPassword(Utf8ToUtf16(arg(3)), Utf8ToUtf16(arg(1)),
                                                  Utf8ToUtf16(arg(2)), Utf8ToUtf16(arg(4)), date, secret);
  if (!ok) return Fail(client);
  PrintSecretLine(View(secret));
  return kExitOk;
}

// A ticket's password.
int CommandTicketPassword(TRun& run) {
  // TICKET STATION PLATFORM USER are passed in the order typed.
  TArvClient& client = run.Client;
  const auto arg = [&run](std::size_t i) { return run.Arg(i); };
  TSecureText secret;
  if (!client.GetTicketPassword(Utf8ToUtf16(arg(1)), Utf8ToUtf16(arg(2)), Utf8ToUtf16(arg(3)),
                                Utf8ToUtf16(arg(4)), secret))
    return Fail(client);
  PrintSecretLine(View(secret));
  return kExitOk;
}

// The server's about page.
int CommandAbout(TRun& run) {
  TArvClient& client = run.Client;
  // The page comes as UTF-8 bytes in a secure buffer and is converted once before printing.
  TSecureBytes page;
  if (!client.GetAbout(&page)) return Fail(client);
  // The page's lines as they are, each with its control characters
  // escaped (no sequence of the server's reaches the terminal).
  const std::u16string text = Utf8ToUtf16(std::string_view(page.data(), page.size()));
  // Splits at '\n' and strips one trailing '\r', so "a\r\nb" prints "a" and "b", and a last line
  // without a newline is still printed.
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(u'\n', start)) != std::u16string::npos; start = end + 1) {
    std::u16string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    std::cout << Shown(line) << '\n';
  }
  if (start < text.size()) std::cout << Shown(std::u16string_view(text).substr(start)) << '\n';
  return kExitOk;
}

// Deletes a box.
int CommandRemoveBox(TRun& run) {
  TArvClient& client = run.Client;
  // Fetched first so Delete gets the box object; not found and a failed fetch are told apart by
  // the error code.
  auto box = client.GetSafeBox(run.Number(1));
  if (!box) return client.ErrorCode() != 0 ? Fail(client) : (std::cerr << "arv: no such box\n", kExitFailed);
  return client.Delete(box.get()) ? kExitOk : Fail(client);
}

// What a command needs before it runs.
enum class TNeeds {
  // Commands with this need run once the client is set up, with no user and no sign-in.
  Server,  // only the server's address
  // Run needs --user or ARV_USER and completes SignIn before the command runs.
  User,    // a user, signed in (with the second factor when asked)
};

// One table row drives argument counting, id checking, the usage text and dispatch.
struct TCommand {
  const char* Name;
  const char* Arguments;         // as the usage shows them
  // Both bounds include their ends: upload needs exactly 2, agent-password takes 4 or 5.
  std::size_t MinArgs, MaxArgs;  // the arguments after the name
  // When set, Run checks Args[1] with ParseId before connecting, which is what lets TRun::Number
  // dereference the result without a check.
  bool IdFirst;                  // the first argument is an id
  TNeeds Needs;
  int (*Run)(TRun&);
};

// Every command of arv, in the order the usage lists them.
const std::vector<TCommand>& Commands() {
  // Built once, on first use. The order is the order of --commands and, within each TNeeds group,
  // of the usage.
  static const std::vector<TCommand> commands = {
      {"status", "", 0, 0, false, TNeeds::Server, CommandStatus},
      {"login", "", 0, 0, false, TNeeds::User, CommandLogin},
      {"boxes", "[BOXID]", 0, 1, true, TNeeds::User, CommandBoxes},
      {"records", "BOXID", 1, 1, true, TNeeds::User, CommandRecords},
      {"show", "RECORDID", 1, 1, true, TNeeds::User, CommandShow},
      {"download", "RECORDID FILE [--force]", 2, 2, true, TNeeds::User, CommandDownload},
      {"upload", "BOXID FILE [--name NAME]", 2, 2, true, TNeeds::User, CommandUpload},
      {"mkbox", "PARENTID NAME [--group] [--private]", 2, 2, true, TNeeds::User, CommandMakeBox},
      {"rm", "RECORDID", 1, 1, true, TNeeds::User, CommandRemove},
      {"rmbox", "BOXID", 1, 1, true, TNeeds::User, CommandRemoveBox},
      {"new-access-code", "", 0, 0, false, TNeeds::User, CommandNewAccessCode},
      {"second-factor-reg", "KEY [--issuer I]", 1, 1, false, TNeeds::User, CommandSecondFactor},
      {"second-factor-qr", "KEY PNGFILE [--issuer I]", 2, 2, false, TNeeds::User, CommandSecondFactor},
      {"search", "TEXT", 1, 1, false, TNeeds::User, CommandSearch},
      {"search-note", "TEXT", 1, 1, false, TNeeds::User, CommandSearchNote},
      {"watch", "BOXID [--changes on|off] [--accesses on|off] [--records]", 1, 1, true, TNeeds::User,
       CommandWatch},
      {"configs", "", 0, 0, false, TNeeds::User, CommandConfigs},
      {"stations", "CONFIG", 1, 1, false, TNeeds::User, CommandConfigs},
      {"agent-password", "CONFIG PLATFORM STATION USER [YYYY-MM-DD]", 4, 5, false, TNeeds::User,
       CommandAgentPassword},
      {"station-password", "CONFIG PLATFORM STATION USER [YYYY-MM-DD]", 4, 5, false, TNeeds::User,
       CommandAgentPassword},
      {"ticket-password", "TICKET STATION PLATFORM USER", 4, 4, false, TNeeds::User, CommandTicketPassword},
      {"about", "", 0, 0, false, TNeeds::User, CommandAbout},
      {"gen-password", "[--access-code] [--invite INVITATION-URL]", 0, 0, false, TNeeds::Server,
       CommandGenPassword},
      {"check-password", "[--access-code] [--invite INVITATION-URL]", 0, 0, false, TNeeds::Server,
       CommandCheckPassword},
      {"invite", "INVITATION-URL", 1, 1, false, TNeeds::Server, CommandInvite},
  };
  return commands;
}

// Signed-in commands are listed first, then the ones without sign-in under their own heading.
int Usage(std::ostream& out = std::cerr) {
  out << "usage: arv [--url URL] [--user NAME] [--domain D] [--insecure | --ca-file PEM | --pin SHA1] "
         "COMMAND ARGS...\n"
         "commands (signed in as the user, with the second factor when the server asks):\n";
  // The commands are split into two passes over one table so each command's line is written from
  // its own table row.
  for (const TNeeds needs : {TNeeds::User, TNeeds::Server}) {
    if (needs == TNeeds::Server) out << "without signing in:\n";
    for (const auto& c : Commands()) {
      if (c.Needs != needs) continue;
      // A command without arguments is printed with no trailing space.
      out << "  " << c.Name << (*c.Arguments != '\0' ? " " : "") << c.Arguments << '\n';
    }
  }
  out << "secrets: ARV_PASSWORD, ARV_ACCESS_CODE, ARV_SECOND_FACTOR, ARV_NEW_PASSWORD, ARV_NEW_ACCESS_CODE,\n"
         "  ARV_CHECK_PASSWORD, else asked on the terminal; ARV_FILE_PASSWORD: a certificate's file "
         "password\n"
         "  for upload (not asked)\n"
         "options: --version, --help, --commands (the commands, one a line)\n"
         "exit status: 0 done, 1 failed (standard error says why), 2 wrong arguments,\n"
         "  3 check-password: the password does not meet the rules\n";
  // Always returns kExitUsage; main returns kExitOk itself when it prints this for --help.
  return kExitUsage;
}

// The password is copied into the caller's buffer because OnUserLogin hands it out again later,
// whenever the client asks.
bool SignIn(TArvClient& client, TSecureText& password) {
  // The prompt names the user as the client holds it, escaped.
  auto secret = Secret("ARV_PASSWORD", "Password for " + Shown(client.UserName()));
  if (!secret) return false;
  password = *secret;
  client.SetPassword(View(password));
  // A failed connect prints its reason through Fail; the comma makes the result false.
  if (!client.Connect(nullptr, false)) return Fail(client), false;
  // The second factor is asked for only when the server requires one after Connect.
  if (client.SecondFactorRequired()) {
    auto code = Secret("ARV_SECOND_FACTOR", "Second-factor code");
    if (!code || !client.SecondFactor(View(*code))) {
      // A missing code was already reported by Secret, so Fail runs only when the server refused
      // the code.
      if (code) Fail(client);
      return false;
    }
  }
  return true;
}

// Checks happen in order from cheapest to costliest: command name, argument count, id, URL and the
// download target all before any platform or network setup.
int Run(TOptions& o) {
  if (o.Args.empty()) return Usage();
  const std::string name = o.Args[0];
  const auto found =
      std::find_if(Commands().begin(), Commands().end(), [&](const TCommand& c) { return name == c.Name; });
  if (found == Commands().end()) return Usage();
  const TCommand& command = *found;
  // The count leaves out the command name itself.
  const std::size_t args = o.Args.size() - 1;
  if (args < command.MinArgs || args > command.MaxArgs) return Usage();
  // A bad id stops before anything is sent.
  if (command.IdFirst && args > 0 && !ParseId(o.Args[1])) {
    std::cerr << "arv: \"" << o.Args[1] << "\" is not an id (a whole number from 0 to 2147483647)\n";
    return kExitUsage;
  }
  if (o.Url.empty()) {
    std::cerr << "arv: no server address (--url or ARV_URL)\n";
    return kExitUsage;
  }
  // A download never replaces a file unless told so; said before signing in.
  struct stat existing {};
  // stat finding any entry at that path counts as existing, and --force skips the check.
  if (name == "download" && !o.Flags.count("force") && ::stat(o.Args[2].c_str(), &existing) == 0) {
    std::cerr << "arv: " << o.Args[2] << " exists (--force replaces it)\n";
    return kExitFailed;
  }

  // The time zone scope lives until Run returns, covering every date the client and the commands
  // convert.
  TSystemPlatform system;
  TPlatform& platform = system.Platform();
  const TLocalTimeZoneScope zone(platform.TimeZone);
  TArvClientContext context(platform);
  TArvClient client(context, Utf8ToUtf16(o.Url), Utf8ToUtf16(o.User), u"", u"", Utf8ToUtf16(o.Domain),
                    arvlngEnglish);
  // --insecure turns certificate checking off; a --pin below turns it on again.
  client.ConnectionSettings().VerifyCertificate = !o.Insecure;
  client.ConnectionSettings().CAFile = o.CaFile;
  if (!o.Pin.empty()) {
    // A malformed pin is a usage error, reported before any connection.
    const std::optional<std::string> sha1 = PinBytes(o.Pin);
    if (!sha1) {
      std::cerr << "arv: --pin wants the certificate's SHA-1 as 40 hexadecimal digits (colons allowed)\n";
      return kExitUsage;
    }
    // A pinned server is trusted by its certificate even when no CA vouches for it.
    client.SetVerifyCertificate(true);
    client.SetImprint(*sha1);
  }
  // Server commands return here, before the user check and any password handling.
  TRun run{o, client, platform, name};
  if (command.Needs == TNeeds::Server) return command.Run(run);

  if (o.User.empty()) {
    std::cerr << "arv: no user (--user or ARV_USER)\n";
    return kExitUsage;
  }
  TSecureText password;
  bool codeFromEnvUsed = false;
  // The first request that is not a refusal takes ARV_ACCESS_CODE once. After a refusal off a
  // terminal it gives up; otherwise the code comes from Secret, with a prompt that names the
  // refusal.
  client.OnGetAccessCode = [&](TSecureText& code, bool invalid) {
    if (!codeFromEnvUsed && !invalid) {
      codeFromEnvUsed = true;
      if (auto v = Env("ARV_ACCESS_CODE")) {
        code = Utf8ToUtf16Secure(*v);
        return true;
      }
    }
    if (invalid && !::isatty(STDIN_FILENO)) return false;  // a wrong code from the environment: give up
    auto typed =
        Secret("ARV_ACCESS_CODE", invalid ? "The access code was refused; access code" : "Access code");
    if (!typed) return false;
    code = std::move(*typed);
    return true;
  };
  // Gives the client the password SignIn stored, and false when it is empty so no empty password
  // is sent.
  client.OnUserLogin = [&](const auto&, const auto&, const auto&, TSecureText& pw) {
    pw = password;
    return !password.empty();
  };
  // Called by the client when it needs the second factor after the sign-in, asking through Secret
  // again.
  client.OnCheckSecondFactor = [&](TArvClient& c) {
    auto code = Secret("ARV_SECOND_FACTOR", "Second-factor code");
    return code && c.SecondFactor(View(*code));
  };
  // Sign-in failures were already reported, by Secret or Fail, so only the status is returned.
  if (!SignIn(client, password)) return kExitFailed;
  return command.Run(run);
}

}  // namespace

// Options may come in any order around the command: each "--" option is handled where it stands,
// and every other word is appended to Args in order.
int main(int argc, char** argv) {
  // A download stopped by Ctrl+C or a kill leaves no partial secret behind.
  InstallPartialFileCleanupOnSignals();
  TOptions o;
  // Environment values are only defaults, and the options below replace them.
  o.Url = Env("ARV_URL").value_or("");
  o.User = Env("ARV_USER").value_or("");
  o.Domain = Env("ARV_DOMAIN").value_or("SYSTEM");
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next word as the option's value; an option at the end of the line with no value
    // makes ok false and prints the usage.
    auto value = [&](std::string& target) {
      if (i + 1 >= argc) return false;
      target = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--url")
      ok = value(o.Url);
    else if (a == "--user")
      ok = value(o.User);
    else if (a == "--domain")
      ok = value(o.Domain);
    else if (a == "--ca-file")
      ok = value(o.CaFile);
    else if (a == "--insecure")
      o.Insecure = true;
    else if (a == "--pin")
      ok = value(o.Pin);
    else if (a == "--name")
      ok = value(o.Flags["name"]);
    else if (a == "--group" || a == "--private" || a == "--access-code")
      o.Flags[a.substr(2)] = "1";
    else if (a == "--invite" || a == "--issuer" || a == "--changes" || a == "--accesses")
      ok = value(o.Flags[a.substr(2)]);
    else if (a == "--records")
      o.Flags["records"] = "1";
    else if (a == "--help" || a == "-h")
      return Usage(std::cout), kExitOk;
    else if (a == "--version")
      return std::cout << "arv " << ARCAVEL_VERSION << '\n', kExitOk;
    else if (a == "--commands") {
      for (const auto& c : Commands()) std::cout << c.Name << '\n';
      return kExitOk;
    } else if (a == "--force")
      o.Flags["force"] = "1";
    else if (a.rfind("--", 0) == 0)
      ok = false;
    else
      o.Args.push_back(a);
    if (!ok) return Usage();
  }
  // Any std::exception escaping a command is printed with the "arv:" prefix and ends as a failure
  // instead of terminating the program.
  try {
    return Run(o);
  } catch (const std::exception& e) {
    std::cerr << "arv: " << e.what() << '\n';
    return kExitFailed;
  }
}
