// The commands of arvfs that work on the plugin as a file manager's panel
// does, and what they share: the context of one load (the plugin, the
// terminal host, the current directory, what is on screen), typed paths, the
// listing of a directory, the host's operation notifications.
//   panel.cpp    ls, open, icon, props, exec, cd, pwd: listing and Enter
//   copies.cpp   get, put, cpout, cpin (to and from local files), cp, mv
//   manage.cpp   mkdir, rm, rmdir, forget-certificate
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "common/text.h"
#include "contract/wfx_abi.h"
#include "plugin_loader.h"
#include "terminal_host.h"

namespace arvfs {

// What the commands use of the shared code: exit statuses, text for the
// terminal, UTF-8 and UTF-16.
using namespace arcavel::cli;
using arcavel::TerminalText;
using arcavel::Utf16ToUtf8;
using arcavel::Utf8ToUtf16;

// The worse of two outcomes: a failed sign-in outranks a failed operation.
inline int Worse(int a, int b) { return std::max(a, b); }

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

// A typed path in "/" form: "\\" delimiters accepted, relative paths taken
// from the current directory, "." and ".." resolved.
std::string Resolve(const std::string& cwd, const std::string& typed);
// A path as this system's file manager sends it; a directory's as it sends
// the directory it lists.
std::u16string ToHostPath(const std::string& path);
std::u16string ToHostDirectory(const std::string& path);
// The last name of a path: after the last "/" (and on Windows "\\").
std::string LastName(const std::string& path);
// Names as the plugin matches a typed path: letter case aside.
bool SameName(const std::string& a, const std::string& b);

// Lists a directory through the plugin as a panel does (printing it when
// asked) and keeps what it held as on screen.
const std::vector<TEntry>& ListDir(TContext& ctx, const std::string& dir, bool print);
// A directory listed and shown, or why not said on standard error: an exit status.
int Reach(TContext& ctx, const std::string& dir, bool print);
// The same, listed once in a load.
int ReachOnce(TContext& ctx, const std::string& dir);
// An entry as on screen (found gets it when given).
int ReachEntry(TContext& ctx, const std::string& path, TEntry* found = nullptr);
// The host's execute request (Enter, Alt+Enter, a verb) on path.
std::int32_t Execute(TContext& ctx, const std::string& path, std::u16string verb, void* window,
                     std::u16string* target = nullptr);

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

// The commands: each takes the words after its name and returns an exit
// status (tools/cli/exit_status.h); messages go to standard error.
using TArgs = std::vector<std::string>;
int CommandLs(TContext& ctx, const TArgs& args);
int CommandOpen(TContext& ctx, const TArgs& args);
int CommandIcon(TContext& ctx, const TArgs& args);
int CommandProps(TContext& ctx, const TArgs& args);
int CommandExec(TContext& ctx, const TArgs& args);
int CommandCd(TContext& ctx, const TArgs& args);
int CommandPwd(TContext& ctx, const TArgs& args);
int CommandGet(TContext& ctx, const TArgs& args);
int CommandPut(TContext& ctx, const TArgs& args);
int CommandCpOut(TContext& ctx, const TArgs& args);
int CommandCpIn(TContext& ctx, const TArgs& args);
// cp (move false) and mv (move true) inside the plugin.
int RenMov(TContext& ctx, const TArgs& args, bool move);
int CommandMkdir(TContext& ctx, const TArgs& args);
int CommandRm(TContext& ctx, const TArgs& args);
int CommandRmdir(TContext& ctx, const TArgs& args);
int CommandForgetCertificate(TContext& ctx, const TArgs& args);

}  // namespace arvfs
