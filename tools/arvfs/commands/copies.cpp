// Copies as a file manager makes them: records out to local files and local
// files in (one file, or several as one operation with one report), and
// copies and moves inside the plugin; --overwrite answers the plugin's
// "exists" by trying again with the overwrite flag.
#include <iostream>

#include "commands/commands.h"
#include "find_data.h"
#include "os.h"

namespace arvfs {

namespace {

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

}  // namespace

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

}  // namespace arvfs
