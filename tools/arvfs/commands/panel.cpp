// The panel's side of arvfs: typed paths, listings as a file manager's panel
// makes them (and what is on screen after them), reaching a directory or an
// entry with the reason said when the plugin does not show it, Enter and the
// other execute requests, the current directory.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>

#include "commands/commands.h"
#include "contract/host_contract.h"
#include "find_data.h"
#include "os.h"

namespace arvfs {

namespace {

// A file time as "YYYY-MM-DD HH:MM:SS" (UTC); empty when it is unknown.
std::string FormatTime(const TWfxFileTime& t) {
  const std::optional<timespec> unix = UnixTimeOf(t);
  std::tm tm{};
  if (!unix || !os::UtcTime(unix->tv_sec, tm)) return {};
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string NameOf(const THostFindData& fd) { return Utf16ToUtf8(NameView(fd)); }

// One entry as a tab-separated line: name (a folder with a "/"), size ("-"
// for a folder), time. The name is shown escaped, so it cannot split the
// columns.
void PrintEntry(const THostFindData& fd) {
  const bool isDir = IsDirectory(fd);
  const std::optional<std::uint64_t> size = SizeOf(fd);
  std::string line = TerminalText(NameView(fd));
  if (isDir) line += '/';
  const std::string time = FormatTime(fd.ftLastWriteTime);
  if (size && !isDir) {
    line += '\t';
    line += std::to_string(*size);
  } else if (!time.empty()) {
    line += "\t-";
  }
  if (!time.empty()) {
    line += '\t';
    line += time;
  }
  line += '\n';
  std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// A listing shows the directory asked for: anything but the plugin's way
// back to the sessions folder (all it lists where it cannot go).
bool ShowsDirectory(const std::vector<TEntry>& entries) {
  const std::string wayBack = Utf16ToUtf8(arcavel::kBackToSessionsEntryName);
  return std::any_of(entries.begin(), entries.end(), [&](const TEntry& e) { return e.Name != wayBack; });
}

}  // namespace

// A typed path in "/" form: "\" delimiters accepted, relative paths taken
// from the current directory, "." and ".." resolved. On Linux "\" is an
// ordinary name character: it delimits only in a path written without any
// "/" (as a Windows file manager writes them: "\", "\Dev\Box").
std::string Resolve(const std::string& cwd, const std::string& typed) {
  std::string path = typed;
  if (os::PathDelimiter() == '\\' || path.find('/') == std::string::npos)
    for (auto& c : path)
      if (c == '\\') c = '/';
  if (path.empty() || path.front() != '/') path = cwd + "/" + path;
  std::vector<std::string> parts;
  std::stringstream in(path);
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// A path as this system's file manager sends it: on Linux "/" delimiters and
// a trailing "/" on directories it descends into; on Windows "\\" delimiters
// and none at the end (except the root).
std::u16string ToHostPath(const std::string& path) {
  std::u16string host = Utf8ToUtf16(path);
  for (auto& c : host)
    if (c == u'/') c = static_cast<char16_t>(os::PathDelimiter());
  return host;
}

std::u16string ToHostDirectory(const std::string& path) {
  std::u16string host = ToHostPath(path);
  if (os::PathDelimiter() == '/' && host.back() != u'/') host.push_back(u'/');
  return host;
}

// Lists a directory through the plugin as a file manager's panel does,
// printing each entry when asked; what it held is kept as on screen.
const std::vector<TEntry>& ListDir(TContext& ctx, const std::string& dir, bool print) {
  std::vector<TEntry> entries;
  std::u16string host = ToHostDirectory(dir);
  static THostFindData fd;
  std::memset(&fd, 0, sizeof fd);
  void* handle = ctx.Api.FsFindFirstW(host.data(), &fd);
  if (handle != reinterpret_cast<void*>(kInvalidHandle)) {  // else an empty (or unreadable) directory
    do {
      if (print) PrintEntry(fd);
      entries.push_back({NameOf(fd), IsDirectory(fd)});
      std::memset(&fd, 0, sizeof fd);
    } while (ctx.Api.FsFindNextW(handle, &fd) != 0);
    ctx.Api.FsFindClose(handle);
  }
  return ctx.Listed[dir] = std::move(entries);
}

// Names as the plugin matches a typed path: letter case aside.
bool SameName(const std::string& a, const std::string& b) {
  return a == b || arcavel::SameText(Utf8ToUtf16(a), Utf8ToUtf16(b));
}

// Lists a directory (printing it when asked) as a file manager's panel
// does, and says on standard error when the plugin could not show it: no such
// session or directory, or it could not be read (1); no sign-in (4). Nothing
// else is listed to find out: a listing may sign in, and the plugin leaves a
// session it could not find a path in.
int Reach(TContext& ctx, const std::string& dir, bool print) {
  const int requestsBefore = ctx.Host.Requests(), errorsBefore = ctx.Host.ErrorsLogged();
  const int readFailuresBefore = ctx.Host.ReadFailuresTold();
  const std::vector<TEntry>& entries = ListDir(ctx, dir, print);
  const bool failed = ctx.Host.ErrorsLogged() != errorsBefore;
  if (dir == "/" || ShowsDirectory(entries) || (entries.empty() && !failed)) return kExitOk;
  const std::string shown = TerminalText(Utf8ToUtf16(dir));
  const std::string session = dir.substr(1, dir.find('/', 1) == std::string::npos ? std::string::npos : dir.find('/', 1) - 1);
  const auto& root = ctx.Listed.count("/") ? ctx.Listed["/"] : ListDir(ctx, "/", false);  // no sign-in there
  const bool known = std::any_of(root.begin(), root.end(), [&](const TEntry& e) {
    return SameName(e.Name, e.IsDir ? session : session + ".<ARV>");
  });
  if (!known) {
    std::cerr << "arvfs: no such session: " << TerminalText(Utf8ToUtf16(session)) << '\n';
    return kExitFailed;
  }
  // The session was entered but a folder on the way could not be read: a
  // failure to read, not to sign in.
  if (ctx.Host.ReadFailuresTold() != readFailuresBefore && !ctx.Host.PromptCancelled()) {
    std::cerr << "arvfs: could not read " << shown << '\n';
    return kExitFailed;
  }
  // The listing asked the user (a sign-in) and that was cancelled or failed;
  // or it was the session itself that could not be shown.
  const bool asked = ctx.Host.Requests() != requestsBefore;
  if (ctx.Host.PromptCancelled() || (asked && failed) || session.size() + 1 == dir.size()) {
    std::cerr << "arvfs: not signed in to " << TerminalText(Utf8ToUtf16(session))
              << (ctx.Host.PromptCancelled() ? ": the sign-in was cancelled" : "") << '\n';
    return kExitSignIn;
  }
  std::cerr << "arvfs: " << (failed ? "could not read " : "no such directory: ") << shown << '\n';
  return kExitFailed;
}

// The directory an operation works in, as on screen: listed once in a load.
int ReachOnce(TContext& ctx, const std::string& dir) {
  if (ctx.Listed.count(dir) != 0 && (dir == "/" || ShowsDirectory(ctx.Listed[dir]))) return kExitOk;
  return Reach(ctx, dir, false);
}

// The last name of a path: after the last "/" (and on Windows "\").
std::string LastName(const std::string& path) {
  const auto slash = os::PathDelimiter() == '\\' ? path.find_last_of("/\\") : path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An entry as on screen: its folder listed (once in a load), the entry in
// it. Entries of the sessions folder are taken as typed (a session is
// reached by its name as well as by its entry).
int ReachEntry(TContext& ctx, const std::string& path, TEntry* found) {
  const std::string dir = ParentOf(path);
  // The way back stands where a folder could not be shown: it is taken as on
  // screen, since listing that folder again would try it anew (a sign-in).
  if (LastName(path) == Utf16ToUtf8(arcavel::kBackToSessionsEntryName)) return kExitOk;
  if (const int rc = ReachOnce(ctx, dir); rc != kExitOk) return rc;
  // Not among the entries on screen: read the folder again (the entry may be
  // new, copied in since).
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && Reach(ctx, dir, false) != kExitOk) return kExitFailed;
    for (const auto& e : ctx.Listed[dir])
      if (SameName(e.Name, LastName(path))) {
        if (found != nullptr) *found = e;
        return kExitOk;
      }
  }
  if (dir == "/") return kExitOk;
  std::cerr << "arvfs: no such entry: " << TerminalText(Utf8ToUtf16(path)) << '\n';
  return kExitFailed;
}

// The host's execute request on path ("/" form) with verb, as a file manager
// sends it: the path in a buffer of the host's size, in which the plugin may
// write where the host is to go (target gets that).
std::int32_t Execute(TContext& ctx, const std::string& path, std::u16string verb, void* window,
                     std::u16string* target) {
  std::u16string remote = ToHostPath(path);
  remote.resize(std::max<std::size_t>(remote.size() + 1, kHostMaxPath), u'\0');
  const std::int32_t result = ctx.Api.FsExecuteFileW(window, remote.data(), verb.data());
  if (target != nullptr) *target = remote.c_str();
  return result;
}

int CommandLs(TContext& ctx, const std::vector<std::string>& args) {
  const std::vector<std::string> paths = args.empty() ? std::vector<std::string>{ctx.Cwd} : args;
  int rc = kExitOk;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string path = Resolve(ctx.Cwd, paths[i]);
    if (paths.size() > 1) std::cout << (i > 0 ? "\n" : "") << TerminalText(Utf8ToUtf16(path)) << ":\n";
    std::cout << std::flush;
    rc = Worse(rc, Reach(ctx, path, true));
  }
  std::cout << std::flush;
  return rc;
}

// Enter on an entry, as a file manager sends it; prints where the host goes.
int CommandOpen(TContext& ctx, const std::vector<std::string>& args) {
  const std::string path = Resolve(ctx.Cwd, args[0]);
  if (const int rc = ReachEntry(ctx, path); rc != kExitOk) return rc;
  std::u16string target;
  const std::int32_t result = Execute(ctx, path, u"open", ctx.MainWindow, &target);
  switch (result) {
    case FS_EXEC_OK: std::cout << "done\n"; break;
    case FS_EXEC_YOURSELF: std::cout << "the host opens it\n"; break;
    case FS_EXEC_SYMLINK:
      std::cout << "go to " << TerminalText(target) << '\n';
      ctx.Cwd = Resolve("/", Utf16ToUtf8(target));
      break;
    default: std::cout << "error\n"; return kExitFailed;
  }
  return kExitOk;
}

// The small icon the plugin gives an entry, as a file manager asks for it.
int CommandIcon(TContext& ctx, const std::vector<std::string>& args) {
  if (ctx.Api.FsExtractCustomIconW == nullptr) {
    std::cout << "default\n";
    return kExitOk;
  }
  std::u16string remote = ToHostPath(Resolve(ctx.Cwd, args[0]));
  remote.resize(std::max<std::size_t>(remote.size() + 1, kHostMaxPath), u'\0');
  void* icon = nullptr;
  const std::int32_t result = ctx.Api.FsExtractCustomIconW(remote.data(), 1 /* small */, &icon);
  std::cout << (result == FS_ICON_EXTRACTED && icon != nullptr ? "extracted" : "default") << '\n';
  return kExitOk;
}

// The host's execute request with any verb ("open", "properties", "quote
// CMD", "chmod 0644" ...); prints the result and where the host would go.
int CommandExec(TContext& ctx, const std::vector<std::string>& args) {
  std::string verb = "open";
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--verb" && i + 1 < args.size()) verb = args[++i];
    else rest.push_back(args[i]);
  }
  if (rest.size() != 1) {
    std::cerr << "arvfs: usage: exec [--verb VERB] PATH\n";
    return kExitUsage;
  }
  std::u16string target;
  const std::int32_t result = Execute(ctx, Resolve(ctx.Cwd, rest[0]), Utf8ToUtf16(verb), ctx.MainWindow, &target);
  switch (result) {
    case FS_EXEC_OK: std::cout << "done\n"; return kExitOk;
    case FS_EXEC_YOURSELF: std::cout << "the host opens it\n"; return kExitOk;
    case FS_EXEC_SYMLINK: std::cout << "go to " << TerminalText(target) << '\n'; return kExitOk;
    default: std::cout << "error\n"; return kExitFailed;
  }
}

// Alt+Enter on an entry.
int CommandProps(TContext& ctx, const std::vector<std::string>& args) {
  const std::string path = Resolve(ctx.Cwd, args[0]);
  if (const int rc = ReachEntry(ctx, path); rc != kExitOk) return rc;
  const std::int32_t result = Execute(ctx, path, u"properties", ctx.MainWindow);
  std::cout << (result == FS_EXEC_OK ? "done" : "error") << '\n';
  return result == FS_EXEC_OK ? kExitOk : kExitFailed;
}

// A directory the plugin shows becomes the current one; any other is refused.
int CommandCd(TContext& ctx, const std::vector<std::string>& args) {
  const std::string path = Resolve(ctx.Cwd, args.empty() ? "/" : args[0]);
  if (const int rc = Reach(ctx, path, false); rc != kExitOk) return rc;
  ctx.Cwd = path;
  return kExitOk;
}

int CommandPwd(TContext& ctx, const std::vector<std::string>&) {
  std::cout << ctx.Cwd << '\n';
  return kExitOk;
}

}  // namespace arvfs
