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
#include "commands/commands.h"
#include "common/secure.h"
#include "common/text.h"
#include "dialog_responder.h"
#ifndef _WIN32
#include "doublecmd_config.h"
#endif
#include "contract/host_contract.h"
#include "mount/mount.h"
#include "os.h"
#include "plugin_loader.h"
#include "terminal_host.h"

namespace arvfs {
namespace {

// A local program run to its end, as the file manager runs the editor of
// a file it opened (the rest of the line goes to the system's shell).
int CommandSystem(TContext&, const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
  std::cout << std::flush;
  return std::system(line.c_str()) == 0 ? kExitOk : kExitFailed;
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
      const bool read = os::ReadTypedLine(/*fromTerminal=*/false, /*secret=*/false, line, noTerminal);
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

