// arvfs: a command-line host for file-system plugins. It loads a plugin
// library, initialises it as a file manager does and runs commands on it:
// one from the command line, several from a script, or interactively — in
// one load, so panels and sign-ins last from one command to the next.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <iostream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "common/secure.h"
#include "common/text.h"
#include "dialog_responder.h"
#ifndef _WIN32
#include "doublecmd_config.h"
#endif
#include "contract/host_contract.h"
#include "find_data.h"
#include "mount/mount.h"
#include "os.h"
#include "plugin_loader.h"
#include "terminal_host.h"

namespace arvfs {
namespace {

using namespace arcavel::cli;
using arcavel::TerminalText;
using arcavel::Utf16ToUtf8;
using arcavel::Utf8ToUtf16;

// The worse of two outcomes: a failed sign-in outranks a failed operation.
int Worse(int a, int b) { return std::max(a, b); }

struct TEntry {
  std::string Name;  // as the plugin gave it
  bool IsDir = false;
};

struct TContext {
  const TPluginApi& Api;
  TTerminalHost& Host;
  std::string Cwd = "/";  // the shell's current directory, "/" form
  // Directories listed in this load with what they held: what a file
  // manager has on screen.
  std::map<std::string, std::vector<TEntry>> Listed;
  // The main window announced to the plugin (with --dialogs); a file
  // manager passes it with every execute request.
  void* MainWindow = nullptr;
};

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

// A listing shows the directory asked for: anything but the plugin's way
// back to the sessions folder (all it lists where it cannot go).
bool ShowsDirectory(const std::vector<TEntry>& entries) {
  const std::string wayBack = Utf16ToUtf8(arcavel::kBackToSessionsEntryName);
  return std::any_of(entries.begin(), entries.end(), [&](const TEntry& e) { return e.Name != wayBack; });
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

// The last name of a path: after the last "/" (and on Windows "\").
std::string LastName(const std::string& path) {
  const auto slash = os::PathDelimiter() == '\\' ? path.find_last_of("/\\") : path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An entry as on screen: its folder listed (once in a load), the entry in
// it. Entries of the sessions folder are taken as typed (a session is
// reached by its name as well as by its entry).
int ReachEntry(TContext& ctx, const std::string& path, TEntry* found = nullptr) {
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

// Enter on an entry, as a file manager sends it; prints where the host goes.
int CommandOpen(TContext& ctx, const std::vector<std::string>& args) {
  const std::string path = Resolve(ctx.Cwd, args[0]);
  if (const int rc = ReachEntry(ctx, path); rc != kExitOk) return rc;
  std::u16string remote = ToHostPath(path);
  remote.resize(std::max<std::size_t>(remote.size() + 1, kHostMaxPath), u'\0');
  std::u16string verb = u"open";
  const std::int32_t result = ctx.Api.FsExecuteFileW(ctx.MainWindow, remote.data(), verb.data());
  const std::u16string target(remote.c_str());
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

// The host's status notifications around one operation on a directory.
class TOperation {
 public:
  TOperation(TContext& ctx, const std::string& dir, std::int32_t operation)
      : FCtx(ctx), FDir(ToHostDirectory(dir)), FOperation(operation) {
    if (FCtx.Api.FsStatusInfoW != nullptr) FCtx.Api.FsStatusInfoW(FDir.data(), FS_STATUS_START, FOperation);
  }
  ~TOperation() {
    FCtx.Host.FinishProgress();
    if (FCtx.Api.FsStatusInfoW != nullptr) FCtx.Api.FsStatusInfoW(FDir.data(), FS_STATUS_END, FOperation);
  }
  TOperation(const TOperation&) = delete;
  TOperation& operator=(const TOperation&) = delete;

 private:
  TContext& FCtx;
  std::u16string FDir;
  std::int32_t FOperation;
};

const char* FileResultText(std::int32_t result) {
  switch (result) {
    case FS_FILE_OK: return "ok";
    case FS_FILE_EXISTS: return "exists";
    case FS_FILE_NOTFOUND: return "not found";
    case FS_FILE_READERROR: return "read error";
    case FS_FILE_WRITEERROR: return "write error";
    case FS_FILE_USERABORT: return "aborted";
    case FS_FILE_NOTSUPPORTED: return "not supported";
    default: return "failed";
  }
}

// The options of a copy command (--overwrite, --move) taken out of its words.
struct TCopyOptions {
  bool Overwrite = false;
  bool Move = false;
  std::vector<std::string> Paths;
};

TCopyOptions CopyOptions(const std::vector<std::string>& args) {
  TCopyOptions o;
  for (const auto& a : args) {
    if (a == "--overwrite") o.Overwrite = true;
    else if (a == "--move") o.Move = true;
    else o.Paths.push_back(a);
  }
  return o;
}

// One file out of the plugin, as a file manager copies it: without the
// overwrite flag first; when the target exists and the user said so
// (--overwrite), again with it.
std::int32_t GetOne(TContext& ctx, const std::string& remotePath, const std::string& local, const TCopyOptions& o) {
  const std::int32_t flags = o.Move ? FS_COPYFLAGS_MOVE : 0;
  std::u16string remote = ToHostPath(remotePath);
  std::u16string target = Utf8ToUtf16(local);
  std::int32_t result = ctx.Api.FsGetFileW(remote.data(), target.data(), flags, nullptr);
  if (result == FS_FILE_EXISTS && o.Overwrite)
    result = ctx.Api.FsGetFileW(remote.data(), target.data(), flags | FS_COPYFLAGS_OVERWRITE, nullptr);
  return result;
}

std::int32_t PutOne(TContext& ctx, const std::string& local, const std::string& remotePath, const TCopyOptions& o) {
  const std::int32_t flags = o.Move ? FS_COPYFLAGS_MOVE : 0;
  std::u16string source = Utf8ToUtf16(local);
  std::u16string remote = ToHostPath(remotePath);
  std::int32_t result = ctx.Api.FsPutFileW(source.data(), remote.data(), flags);
  if (result == FS_FILE_EXISTS && o.Overwrite)
    result = ctx.Api.FsPutFileW(source.data(), remote.data(), flags | FS_COPYFLAGS_OVERWRITE);
  return result;
}

int Report(std::int32_t result, const std::string& what) {
  std::cout << FileResultText(result) << '\t' << TerminalText(Utf8ToUtf16(what)) << '\n' << std::flush;
  return result == FS_FILE_OK ? kExitOk : kExitFailed;
}

bool EndsWithDelimiter(const std::string& path) {
  return !path.empty() && (path.back() == '/' || (os::PathDelimiter() == '\\' && path.back() == '\\'));
}

// The local folder of a local path ("." for a bare name).
std::string LocalParent(const std::string& path) {
  const auto slash = os::PathDelimiter() == '\\' ? path.find_last_of("/\\") : path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  if (os::PathDelimiter() == '\\' && slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
  return path.substr(0, slash);
}

// Where a record copied out goes, as cp takes its target: into LOCAL when
// that is a folder. Empty, with the reason said, when it cannot be written
// there (its folder does not exist).
std::string LocalTarget(const std::string& local, const std::string& remote) {
  std::string target = local;
  if (EndsWithDelimiter(local) || os::LocalKind(local) == os::TLocalKind::Folder) {
    if (!EndsWithDelimiter(target)) target += os::PathDelimiter();
    target += LastName(remote);
  }
  const std::string folder = LocalParent(target);
  if (os::LocalKind(folder) != os::TLocalKind::Folder) {
    std::cerr << "arvfs: cannot write " << local << ": "
              << (os::LocalKind(folder) == os::TLocalKind::Missing ? "no such folder " : "not a folder: ") << folder
              << '\n';
    return {};
  }
  return target;
}

// A local file to copy in; false with the reason said when it is none.
bool LocalSource(const std::string& local) {
  switch (os::LocalKind(local)) {
    case os::TLocalKind::Missing:
      std::cerr << "arvfs: cannot read " << local << ": no such file\n";
      return false;
    case os::TLocalKind::Folder:
      std::cerr << "arvfs: " << local << " is a folder: put and cpin copy files\n";
      return false;
    default: return true;
  }
}

int CommandGet(TContext& ctx, const std::vector<std::string>& args) {
  const TCopyOptions o = CopyOptions(args);
  if (o.Paths.size() != 2) {
    std::cerr << "arvfs: usage: get [--overwrite] [--move] REMOTE LOCAL\n";
    return kExitUsage;
  }
  const std::string remote = Resolve(ctx.Cwd, o.Paths[0]);
  const std::string local = LocalTarget(o.Paths[1], remote);
  if (local.empty()) return kExitFailed;
  if (const int rc = Reach(ctx, ParentOf(remote), false); rc != kExitOk) return rc;
  std::int32_t result;
  {
    const TOperation operation(ctx, ParentOf(remote), FS_STATUS_OP_GET_SINGLE);
    result = GetOne(ctx, remote, local, o);
  }
  return Report(result, remote);
}

int CommandPut(TContext& ctx, const std::vector<std::string>& args) {
  const TCopyOptions o = CopyOptions(args);
  if (o.Paths.size() != 2) {
    std::cerr << "arvfs: usage: put [--overwrite] [--move] LOCAL REMOTE\n";
    return kExitUsage;
  }
  if (!LocalSource(o.Paths[0])) return kExitFailed;
  std::string remote = Resolve(ctx.Cwd, o.Paths[1]);
  if (const int rc = Reach(ctx, ParentOf(remote), false); rc != kExitOk) return rc;
  std::int32_t result;
  {
    const TOperation operation(ctx, ParentOf(remote), FS_STATUS_OP_PUT_SINGLE);
    result = PutOne(ctx, o.Paths[0], remote, o);
  }
  return Report(result, o.Paths[0]);
}

// Several records out into a local folder, or local files into a plugin
// folder, as one operation of the file manager (one report at its end).
int CommandCpOut(TContext& ctx, const std::vector<std::string>& args) {
  const TCopyOptions o = CopyOptions(args);
  if (o.Paths.size() < 2) {
    std::cerr << "arvfs: usage: cpout [--overwrite] [--move] REMOTE... LOCALDIR\n";
    return kExitUsage;
  }
  const std::string folder = o.Paths.back();
  if (os::LocalKind(folder) != os::TLocalKind::Folder) {
    std::cerr << "arvfs: " << folder << " is no folder\n";
    return kExitFailed;
  }
  const std::string dir = ParentOf(Resolve(ctx.Cwd, o.Paths[0]));
  if (const int rc = Reach(ctx, dir, false); rc != kExitOk) return rc;
  int rc = kExitOk;
  const TOperation operation(ctx, dir, FS_STATUS_OP_GET_MULTI);
  for (std::size_t i = 0; i + 1 < o.Paths.size(); ++i) {
    const std::string remote = Resolve(ctx.Cwd, o.Paths[i]);
    const std::string local = folder + (EndsWithDelimiter(folder) ? "" : std::string(1, os::PathDelimiter())) +
                              LastName(remote);
    const std::int32_t result = GetOne(ctx, remote, local, o);
    rc = Worse(rc, Report(result, remote));
    if (result == FS_FILE_USERABORT || os::Interrupted()) break;
  }
  return rc;
}

int CommandCpIn(TContext& ctx, const std::vector<std::string>& args) {
  const TCopyOptions o = CopyOptions(args);
  if (o.Paths.size() < 2) {
    std::cerr << "arvfs: usage: cpin [--overwrite] [--move] LOCAL... REMOTEDIR\n";
    return kExitUsage;
  }
  const std::string folder = Resolve(ctx.Cwd, o.Paths.back());
  if (const int rc = Reach(ctx, folder, false); rc != kExitOk) return rc;
  int rc = kExitOk;
  const TOperation operation(ctx, folder, FS_STATUS_OP_PUT_MULTI);
  for (std::size_t i = 0; i + 1 < o.Paths.size(); ++i) {
    if (!LocalSource(o.Paths[i])) {
      rc = Worse(rc, kExitFailed);
      continue;
    }
    const std::string remote = folder + (folder == "/" ? "" : "/") + LastName(o.Paths[i]);
    const std::int32_t result = PutOne(ctx, o.Paths[i], remote, o);
    rc = Worse(rc, Report(result, o.Paths[i]));
    if (result == FS_FILE_USERABORT || os::Interrupted()) break;
  }
  return rc;
}

// F7: a new directory (a session in the sessions folder, a safe box or group
// inside a session).
int CommandMkdir(TContext& ctx, const std::vector<std::string>& args) {
  const std::string path = Resolve(ctx.Cwd, args[0]);
  if (const int rc = Reach(ctx, ParentOf(path), false); rc != kExitOk) return rc;
  std::u16string host = ToHostPath(path);
  bool made;
  {
    const TOperation operation(ctx, ParentOf(path), FS_STATUS_OP_MKDIR);
    made = ctx.Api.FsMkDirW(host.data()) != 0;
  }
  std::cout << (made ? "ok" : "failed") << '\t' << TerminalText(Utf8ToUtf16(path)) << '\n' << std::flush;
  return made ? kExitOk : kExitFailed;
}

// Deletes a directory as a file manager does: its content first (what the
// plugin lists of it), then the directory itself.
int RemoveTree(TContext& ctx, const std::string& dir) {
  int rc = kExitOk;
  const std::vector<TEntry> entries = ListDir(ctx, dir, false);
  for (const auto& [name, isDir] : entries) {
    const std::string child = dir + "/" + name;
    if (isDir) {
      rc = Worse(rc, RemoveTree(ctx, child));
    } else {
      std::u16string host = ToHostPath(child);
      const bool gone = ctx.Api.FsDeleteFileW(host.data()) != 0;
      std::cout << (gone ? "ok" : "failed") << '\t' << TerminalText(Utf8ToUtf16(child)) << '\n';
      if (!gone) rc = Worse(rc, kExitFailed);
    }
  }
  std::u16string host = ToHostPath(dir);
  const bool gone = ctx.Api.FsRemoveDirW(host.data()) != 0;
  std::cout << (gone ? "ok" : "failed") << '\t' << TerminalText(Utf8ToUtf16(dir)) << '\n';
  return gone ? rc : kExitFailed;
}

// F8 of entries (files; directories with -r) as one delete operation.
int CommandRm(TContext& ctx, const std::vector<std::string>& args) {
  bool recursive = false;
  std::vector<std::string> paths;
  for (const auto& a : args) {
    if (a == "-r") recursive = true;
    else paths.push_back(Resolve(ctx.Cwd, a));
  }
  if (paths.empty()) {
    std::cerr << "arvfs: usage: rm [-r] PATH...\n";
    return kExitUsage;
  }
  const std::string dir = ParentOf(paths[0]);
  // The folder as on screen: a file manager knows files from folders by its
  // panel (read once in a load).
  if (const int rc = ReachOnce(ctx, dir); rc != kExitOk) return rc;
  const std::vector<TEntry> listed = ctx.Listed[dir];
  int rc = kExitOk;
  const TOperation operation(ctx, dir, FS_STATUS_OP_DELETE);
  for (const auto& path : paths) {
    const std::string name = LastName(path);
    const auto entry = std::find_if(listed.begin(), listed.end(), [&](const TEntry& e) { return e.Name == name; });
    const bool isDir = entry != listed.end() && entry->IsDir;
    const std::string shown = TerminalText(Utf8ToUtf16(path));
    if (entry == listed.end() && dir == "/" &&
        std::any_of(listed.begin(), listed.end(), [&](const TEntry& e) { return e.Name == name + ".<ARV>"; })) {
      std::cout << "failed\t" << shown << '\n';
      std::cerr << "arvfs: " << shown << " is a session's folder: rm '" << shown << ".<ARV>' deletes the session\n";
      rc = Worse(rc, kExitFailed);
      continue;
    }
    if (isDir && !recursive) {
      std::cout << "failed\t" << shown << '\n';
      std::cerr << "arvfs: " << shown << " is a directory: rm -r deletes it with its content\n";
      rc = Worse(rc, kExitFailed);
      continue;
    }
    if (isDir) {
      rc = Worse(rc, RemoveTree(ctx, path));
      continue;
    }
    std::u16string host = ToHostPath(path);
    const bool gone = ctx.Api.FsDeleteFileW(host.data()) != 0;
    std::cout << (gone ? "ok" : "failed") << '\t' << shown << '\n';
    if (!gone && entry == listed.end()) std::cerr << "arvfs: no such entry: " << shown << '\n';
    if (!gone) rc = Worse(rc, kExitFailed);
  }
  std::cout << std::flush;
  return rc;
}

// The removal of a directory on its own (what a move does after it emptied one).
int CommandRmdir(TContext& ctx, const std::vector<std::string>& args) {
  const std::string path = Resolve(ctx.Cwd, args[0]);
  if (const int rc = Reach(ctx, ParentOf(path), false); rc != kExitOk) return rc;
  std::u16string host = ToHostPath(path);
  const bool gone = ctx.Api.FsRemoveDirW(host.data()) != 0;
  std::cout << (gone ? "ok" : "failed") << '\t' << TerminalText(Utf8ToUtf16(path)) << '\n' << std::flush;
  return gone ? kExitOk : kExitFailed;
}

// A copy or move inside the plugin (between two sessions, a rename through a
// second session, to and from the sessions folder), as one operation.
int RenMov(TContext& ctx, const std::vector<std::string>& args, bool move) {
  const TCopyOptions o = CopyOptions(args);
  if (o.Paths.size() != 2) {
    std::cerr << "arvfs: usage: " << (move ? "mv" : "cp") << " [--overwrite] SOURCE TARGET\n";
    return kExitUsage;
  }
  const std::string from = Resolve(ctx.Cwd, o.Paths[0]), to = Resolve(ctx.Cwd, o.Paths[1]);
  if (const int rc = ReachOnce(ctx, ParentOf(from)); rc != kExitOk) return rc;
  if (const int rc = ReachOnce(ctx, ParentOf(to)); rc != kExitOk) return rc;
  std::u16string source = ToHostPath(from), target = ToHostPath(to);
  std::int32_t result;
  {
    const TOperation operation(ctx, ParentOf(from), FS_STATUS_OP_RENMOV_SINGLE);
    result = ctx.Api.FsRenMovFileW(source.data(), target.data(), move ? 1 : 0, 0, nullptr);
    if (result == FS_FILE_EXISTS && o.Overwrite)
      result = ctx.Api.FsRenMovFileW(source.data(), target.data(), move ? 1 : 0, 1, nullptr);
  }
  return Report(result, from);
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
  std::u16string remote = ToHostPath(Resolve(ctx.Cwd, rest[0]));
  remote.resize(std::max<std::size_t>(remote.size() + 1, kHostMaxPath), u'\0');
  std::u16string hostVerb = Utf8ToUtf16(verb);
  const std::int32_t result = ctx.Api.FsExecuteFileW(ctx.MainWindow, remote.data(), hostVerb.data());
  switch (result) {
    case FS_EXEC_OK: std::cout << "done\n"; return kExitOk;
    case FS_EXEC_YOURSELF: std::cout << "the host opens it\n"; return kExitOk;
    case FS_EXEC_SYMLINK: std::cout << "go to " << TerminalText(std::u16string(remote.c_str())) << '\n'; return kExitOk;
    default: std::cout << "error\n"; return kExitFailed;
  }
}

// Alt+Enter on an entry.
int CommandProps(TContext& ctx, const std::vector<std::string>& args) {
  const std::string path = Resolve(ctx.Cwd, args[0]);
  if (const int rc = ReachEntry(ctx, path); rc != kExitOk) return rc;
  std::u16string remote = ToHostPath(path);
  remote.resize(std::max<std::size_t>(remote.size() + 1, kHostMaxPath), u'\0');
  std::u16string verb = u"properties";
  const std::int32_t result = ctx.Api.FsExecuteFileW(ctx.MainWindow, remote.data(), verb.data());
  std::cout << (result == FS_EXEC_OK ? "done" : "error") << '\n';
  return result == FS_EXEC_OK ? kExitOk : kExitFailed;
}

// Forgets the certificate trusted for a session, so that the next sign-in
// shows the server's certificate and asks (after the server's key changed):
// the session's properties through the host's prompts, every value kept and
// the plugin's question whether to forget the certificate answered yes.
int CommandForgetCertificate(TContext& ctx, const std::vector<std::string>& args) {
  const std::string path = Resolve("/", args[0]);
  const std::string session = path.substr(1, path.find('/', 1) == std::string::npos ? std::string::npos
                                                                                      : path.find('/', 1) - 1);
  std::string entry = session;
  if (entry.size() < 6 || entry.compare(entry.size() - 6, 6, ".<ARV>") != 0) entry += ".<ARV>";
  if (const int rc = ReachOnce(ctx, "/"); rc != kExitOk) return rc;
  const auto& root = ctx.Listed["/"];
  if (session.empty() ||
      std::none_of(root.begin(), root.end(), [&](const TEntry& e) { return !e.IsDir && SameName(e.Name, entry); })) {
    std::cerr << "arvfs: no such session: " << TerminalText(Utf8ToUtf16(args[0])) << '\n';
    return kExitFailed;
  }
  std::u16string remote = ToHostPath("/" + entry);
  remote.resize(std::max<std::size_t>(remote.size() + 1, kHostMaxPath), u'\0');
  std::u16string verb = u"properties";
  const int asked = ctx.Host.Requests();
  ctx.Host.AnswerFirst({"", "", "", "yes"});
  const std::int32_t result = ctx.Api.FsExecuteFileW(nullptr, remote.data(), verb.data());
  const int questions = ctx.Host.Requests() - asked;
  ctx.Host.DropOwnAnswers();
  if (result != FS_EXEC_OK || ctx.Host.ErrorsLogged() > 0) {
    std::cout << "error\n";
    return kExitFailed;
  }
  // Three prompts (address, user, domain) and the question: a fourth request
  // means a certificate was trusted and is now forgotten.
  std::cout << (questions >= 4 ? "forgotten" : "no certificate was trusted") << '\t'
            << TerminalText(Utf8ToUtf16(session)) << '\n';
  return kExitOk;
}

// A local program run to its end, as the file manager runs the editor of
// a file it opened (the rest of the line goes to the system's shell).
int CommandSystem(TContext&, const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
  std::cout << std::flush;
  return std::system(line.c_str()) == 0 ? kExitOk : kExitFailed;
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

struct TCommand {
  const char* Name;
  const char* Usage;
  std::size_t MinArgs;
  std::size_t MaxArgs;
  bool InSession;  // also a command of the shell and of scripts
  std::function<int(TContext&, const std::vector<std::string>&)> Run;
};

int RunLines(TContext& ctx, std::istream& in, bool interactive);

// No limit on the paths a command takes (a shell glob may give hundreds).
constexpr std::size_t kMany = static_cast<std::size_t>(-1);

const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands = {
      {"ls", "ls [PATH]...           list directories of the plugin ('\\' or '/' paths)", 0, kMany, true, CommandLs},
      {"open", "open PATH              Enter on an entry (a session entry signs in and goes there)", 1, 1, true,
       CommandOpen},
      {"icon", "icon PATH              the icon the plugin gives an entry: extracted or default", 1, 1, true,
       CommandIcon},
      {"props", "props PATH             Alt+Enter on an entry", 1, 1, true, CommandProps},
      {"exec", "exec [--verb VERB] PATH  the host's execute request with a verb (default open)", 1, 3, true,
       CommandExec},
      {"mkdir", "mkdir PATH             F7: a session, a safe box or a group", 1, 1, true, CommandMkdir},
      {"cp", "cp [--overwrite] SOURCE TARGET    copy inside the plugin (between sessions, sessions folder)", 2, 3, true,
       [](TContext& ctx, const std::vector<std::string>& args) { return RenMov(ctx, args, false); }},
      {"mv", "mv [--overwrite] SOURCE TARGET    move or rename inside the plugin", 2, 3, true,
       [](TContext& ctx, const std::vector<std::string>& args) { return RenMov(ctx, args, true); }},
      {"rm", "rm [-r] PATH...        F8: records, sessions; boxes and groups with -r", 1, kMany, true, CommandRm},
      {"forget-certificate", "forget-certificate SESSION  forget the certificate trusted for a session (the next\n"
                             "                         sign-in asks again; after the server's key changed)",
       1, 1, true, CommandForgetCertificate},
      {"rmdir", "rmdir PATH             remove a directory on its own (only an empty box goes)", 1, 1, true,
       CommandRmdir},
      {"get", "get [--overwrite] [--move] REMOTE LOCAL    copy a record out to a local file", 2, 4, true,
       CommandGet},
      {"put", "put [--overwrite] [--move] LOCAL REMOTE    copy a local file into the plugin", 2, 4, true,
       CommandPut},
      {"cpout", "cpout [--overwrite] [--move] REMOTE... LOCALDIR   copy several records out, one operation", 2, kMany,
       true, CommandCpOut},
      {"cpin", "cpin [--overwrite] [--move] LOCAL... REMOTEDIR    copy several local files in, one operation", 2, kMany,
       true, CommandCpIn},
      {"system", "system COMMAND...      run a local command to its end (an editor, say; shell and scripts)", 1, kMany,
       true, CommandSystem},
      {"cd", "cd [PATH]              change the current directory (shell and scripts)", 0, 1, true, CommandCd},
      {"pwd", "pwd                    print the current directory", 0, 0, true, CommandPwd},
      {"run", "run SCRIPT|-           run the commands of a file (or of standard input), one per line", 1, 1, false,
       [](TContext& ctx, const std::vector<std::string>& args) {
         if (args[0] == "-") {
           // The script comes on standard input: prompts must not read it.
           ctx.Host.PromptsFromTerminalOnly();
           return RunLines(ctx, std::cin, false);
         }
         std::ifstream script(args[0]);
         if (!script) {
           std::cerr << "arvfs: cannot read " << args[0] << '\n';
           return static_cast<int>(kExitFailed);
         }
         return RunLines(ctx, script, false);
       }},
      {"shell", "shell                  an interactive prompt: the commands above but run and shell, help, exit", 0, 0, false,
       [](TContext& ctx, const std::vector<std::string>&) {
         if (!os::StdinIsTerminal()) ctx.Host.PromptsFromTerminalOnly();
         return RunLines(ctx, std::cin, os::StdinIsTerminal());
       }},
  };
  return commands;
}

const TCommand* FindCommand(const std::string& name) {
  for (const auto& c : Commands())
    if (name == c.Name) return &c;
  return nullptr;
}

// Splits a line into words; double quotes keep spaces in one word.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word.push_back(c);
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Runs one command: its exit status, where the plugin's own account of a
// failure (its error log) and Ctrl+C count as well.
int RunCommand(TContext& ctx, const TCommand& command, const std::vector<std::string>& args) {
  ctx.Host.ResetCommand();
  int rc = command.Run(ctx, args);
  ctx.Host.FinishProgress();
  // Something the plugin asked went unanswered, or it said why it failed.
  if (rc == kExitOk && (ctx.Host.ErrorsLogged() > 0 || ctx.Host.PromptCancelled())) rc = kExitFailed;
  if (os::Interrupted()) rc = kExitInterrupted;
  return rc;
}

// The lines of a script or of the interactive shell, one command each; the
// worst exit status of them. Ctrl+C drops the line being typed in the shell
// (and stops the command running); it ends a script.
int RunLines(TContext& ctx, std::istream& in, bool interactive) {
  int rc = kExitOk;
  for (;;) {
    std::string line;
    if (interactive) {
      std::cerr << "arvfs:" << TerminalText(Utf8ToUtf16(ctx.Cwd)) << "> " << std::flush;
      bool noTerminal = false;
      // While the shell waits for a line, the plugin's deadlines (the
      // access code's time-out) fall due on time: a call that does nothing else.
      os::SetIdleHook([&ctx] {
        char root[64] = {};
        if (ctx.Api.FsGetDefRootName != nullptr) ctx.Api.FsGetDefRootName(root, sizeof root);
      });
      const bool read = os::ReadTypedLine(false, false, line, noTerminal);
      os::SetIdleHook(nullptr);
      if (!read) {
        if (!os::Interrupted()) break;
        os::ClearInterrupted();
        continue;
      }
    } else if (!std::getline(in, line)) {
      break;
    }
    const std::vector<std::string> words = Words(line);
    if (words.empty() || words[0][0] == '#') continue;
    if (words[0] == "exit" || words[0] == "quit") break;
    if (words[0] == "help") {
      for (const auto& c : Commands())
        if (c.InSession) std::cout << "  " << c.Usage << '\n';
      std::cout << "  help                   this list\n"
                   "  exit, quit             leave (end of input does too)\n";
      continue;
    }
    const TCommand* command = FindCommand(words[0]);
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (command == nullptr || !command->InSession) {
      std::cerr << "arvfs: not a command here: " << line << " (help lists them)\n";
      rc = Worse(rc, kExitUsage);
      continue;
    }
    if (args.size() < command->MinArgs || args.size() > command->MaxArgs) {
      std::cerr << "arvfs: usage: " << command->Usage << '\n';
      rc = Worse(rc, kExitUsage);
      continue;
    }
    const int result = RunCommand(ctx, *command, args);
    if (result == kExitInterrupted) {
      if (!interactive) return kExitInterrupted;
      os::ClearInterrupted();
      continue;
    }
    rc = Worse(rc, result);
  }
  if (interactive) std::cerr << '\n';
  return rc;
}

void Usage(std::ostream& out) {
  out << "usage: arvfs [--plugin PATH] [--answer TEXT]... [--dialogs SCRIPT] [--trust-new-certificates] [--verbose]\n"
         "             COMMAND ARGS...\n"
         "  --plugin PATH   the plugin library (default: $ARVFS_PLUGIN, else arcavel.wfx next to arvfs)\n"
         "  --answer TEXT   answer to the next prompt or question, in order (repeatable); \"\" keeps a\n"
         "                  prompt's preset, <cancel> cancels it, yes/no answer a question\n"
         "  --dialogs SCRIPT  announce a main window, so that the plugin shows its own dialogs, and\n"
         "                  answer them from SCRIPT (see dialog_responder.h); fails when the script\n"
         "                  does not match or is not used up\n"
         "  --trust-new-certificates  answer yes when the plugin asks whether to trust a server's certificate\n"
         "  --verbose       show the plugin's log messages\n"
         "  --version       print the version and exit\n"
         "  --commands      print the commands, one a line (for completion)\n"
         "commands:\n";
  for (const auto& c : Commands()) out << "  " << c.Usage << '\n';
#ifndef _WIN32
  out << "  doublecmd-install [--config-dir DIR]    register the plugin in Double Commander (not while one runs on DIR)\n"
         "  doublecmd-uninstall [--config-dir DIR]  remove that entry again\n"
         "  " << kMountUsage << "\n"
         "                         serve the sessions (all saved ones unless named) as a folder through FUSE,\n"
         "                         signed in here first; read-only unless --write (cp in uploads on close, rm\n"
         "                         deletes, mkdir makes a safe box); accounts and cards read as text, their\n"
         "                         secret fields only with --secrets; --daemon goes to the background after\n"
         "                         the sign-in. A read that needs the access code (or a lost sign-in) fails\n"
         "                         with \"permission denied\" and is said here once: Enter here or SIGUSR1\n"
         "                         asks for it. Ctrl+C or fusermount3 -u unmounts and signs out\n";
#endif
  out << "exit status:\n"
         "  0    done\n"
         "  1    an operation failed (standard error says why)\n"
         "  2    wrong options or arguments\n"
         "  3    the --dialogs script did not match or was not used up\n"
         "  4    a sign-in failed or was cancelled\n"
         "  130  interrupted (Ctrl+C)\n";
}

// The plugin: $ARVFS_PLUGIN, else the one next to arvfs (a build folder),
// else the installed one.
std::string DefaultPluginPath() {
  if (const char* env = std::getenv("ARVFS_PLUGIN"); env != nullptr && *env != '\0') return env;
  const std::string beside = os::ProgramFolder() + os::DefaultPluginName();
#ifdef ARCAVEL_INSTALLED_PLUGIN
  if (os::LocalKind(beside) == os::TLocalKind::Missing && os::LocalKind(ARCAVEL_INSTALLED_PLUGIN) == os::TLocalKind::File)
    return ARCAVEL_INSTALLED_PLUGIN;
#endif
  return beside;
}

#ifndef _WIN32
// doublecmd-install / doublecmd-uninstall [--config-dir DIR]: the plugin's
// entry in Double Commander's configuration; the plugin is not loaded.
int DoubleCmdCommand(const std::string& name, const std::vector<std::string>& args, const std::string& plugin) {
  std::string configDir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config-dir" && i + 1 < args.size()) {
      configDir = args[++i];
    } else {
      std::cerr << "arvfs: usage: " << name << " [--config-dir DIR]\n";
      return kExitUsage;
    }
  }
  const std::string dir = DoubleCmdConfigDir(configDir);
  TDoubleCmdResult result;
  if (name == "doublecmd-install") {
    char resolved[PATH_MAX];
    if (os::LocalKind(plugin) != os::TLocalKind::File || ::realpath(plugin.c_str(), resolved) == nullptr) {
      std::cerr << "arvfs: no plugin at " << plugin << " (--plugin names it)\n";
      return kExitFailed;
    }
    result = DoubleCmdInstall(dir, "Arcavel", resolved);
  } else {
    result = DoubleCmdUninstall(dir, "Arcavel");
  }
  (result.Status == 0 ? std::cout : std::cerr) << (result.Status == 0 ? "" : "arvfs: ") << result.Message << '\n';
  return result.Status == 0 ? kExitOk : kExitFailed;
}
#endif

// The outcome of a --dialogs run, from the status file the scripted
// renderer keeps: 0 when the script matched and was used up.
int DialogScriptResult(const std::string& statusPath) {
  std::ifstream in(statusPath);
  std::string status;
  std::getline(in, status);
  std::remove(statusPath.c_str());
  if (status == "ok") return kExitOk;
  std::cerr << "arvfs: dialog script: " << (status.empty() ? "no dialog was shown" : status) << '\n';
  return kExitDialogScript;
}

int Run(int argc, char** argv) {
  // Started by the plugin as its dialog renderer.
  if (argc == 2 && std::string(argv[1]) == "render") return RunDialogResponder();
  std::string pluginPath = DefaultPluginPath();
  std::string dialogScript;
  std::deque<std::string> answers;
  bool verbose = false;
  bool trustNew = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plugin" && i + 1 < argc) {
      pluginPath = argv[++i];
    } else if (arg == "--answer" && i + 1 < argc) {
      // The answer may be a password: the command line keeps no copy (a
      // mount runs for long, and /proc shows its command line).
      answers.emplace_back(argv[++i]);
      arcavel::SecureZero(argv[i], std::strlen(argv[i]));
    } else if (arg == "--dialogs" && i + 1 < argc) {
      dialogScript = argv[++i];
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--trust-new-certificates") {
      trustNew = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage(std::cout);
      return kExitOk;
    } else if (arg == "--version") {
      std::cout << "arvfs " << ARCAVEL_VERSION << '\n';
      return kExitOk;
    } else if (arg == "--commands") {
      for (const auto& c : Commands()) std::cout << c.Name << '\n';
#ifndef _WIN32
      std::cout << "doublecmd-install\ndoublecmd-uninstall\nmount\n";
#endif
      return kExitOk;
    } else if (arg.rfind("--", 0) == 0) {
      std::cerr << "arvfs: unknown or incomplete option " << arg << '\n';
      Usage(std::cerr);
      return kExitUsage;
    } else {
      break;
    }
  }
  if (i >= argc) {
    Usage(std::cerr);
    return kExitUsage;
  }
  const std::string name = argv[i++];
  const std::vector<std::string> args(argv + i, argv + argc);
#ifndef _WIN32
  if (name == "doublecmd-install" || name == "doublecmd-uninstall") return DoubleCmdCommand(name, args, pluginPath);
#endif
  if (name == "mount") {
#ifdef _WIN32
    std::cerr << "arvfs: mount is not available on Windows (it needs FUSE, a Linux kernel interface)\n";
    Usage(std::cerr);
    return kExitUsage;
#else
    if (!dialogScript.empty()) {
      std::cerr << "arvfs: --dialogs does not go with mount (it signs in with the terminal's prompts)\n";
      return kExitUsage;
    }
    return MountCommand(TMountHostOptions{pluginPath, std::move(answers), verbose, trustNew}, args);
#endif
  }
  const TCommand* command = FindCommand(name);
  if (command == nullptr) {
    std::cerr << "arvfs: unknown command \"" << name << "\"\n";
    Usage(std::cerr);
    return kExitUsage;
  }
  if (args.size() < command->MinArgs || args.size() > command->MaxArgs) {
    std::cerr << "arvfs: usage: " << command->Usage << '\n';
    return kExitUsage;
  }

  std::string dialogStatus;
  if (!dialogScript.empty()) {
    // The plugin starts this program again as its renderer; the script
    // and the status file reach it through the environment.
    std::ifstream check(dialogScript);
    if (!check) {
      std::cerr << "arvfs: cannot read the dialog script " << dialogScript << '\n';
      return kExitUsage;
    }
    dialogStatus = dialogScript + ".status";
    {
      std::ofstream status(dialogStatus, std::ios::trunc);
      status << "";
    }
    os::SetEnv("ARCAVEL_UI", os::ProgramFolder() + os::ProgramName());
    os::SetEnv("ARCAVEL_DIALOG_SCRIPT", dialogScript);
    os::SetEnv("ARCAVEL_DIALOG_STATUS", dialogStatus);
  }

  TPluginLibrary library;
  if (!library.Load(pluginPath)) {
    std::cerr << "arvfs: " << library.Error() << '\n';
    return kExitFailed;
  }
  TTerminalHost host(std::move(answers), verbose, trustNew);
  host.Install();
  const TPluginApi& api = library.Api();
  // Start the plugin the way a file manager does: default parameters, then init.
  if (api.FsSetDefaultParams != nullptr) {
    static TWfxDefaultParams params;
    std::memset(&params, 0, sizeof params);
    params.size = static_cast<std::int32_t>(sizeof params);
    params.PluginInterfaceVersionHi = 2;
    params.PluginInterfaceVersionLow = 0;
    api.FsSetDefaultParams(&params);
  }
  api.FsInitW(0, TTerminalHost::ProgressProc(), TTerminalHost::LogProc(), TTerminalHost::RequestProc());
  TContext ctx{api, host, "/", {}, nullptr};
  if (!dialogStatus.empty()) {
    // A file manager announces its main window with a transfer-mode
    // request on the plugin's root.
    static int window;
    ctx.MainWindow = &window;
    std::u16string none;
    std::u16string mode = u"MODE I";
    none.push_back(u'\0');
    api.FsExecuteFileW(ctx.MainWindow, none.data(), mode.data());
  }
  int rc = RunCommand(ctx, *command, args);
  if (rc == kExitInterrupted) std::cerr << "arvfs: interrupted\n";
  if (!dialogStatus.empty()) {
    // A script that did not match says more than what followed from it.
    if (const int dialogs = DialogScriptResult(dialogStatus); dialogs != kExitOk) rc = dialogs;
  }
  return rc;
}

}  // namespace
}  // namespace arvfs

int main(int argc, char** argv) { return arvfs::Run(argc, argv); }
