// arvfs: a command-line host for file-system plugins. It loads a plugin
// library, initialises it as a file manager does and runs one command.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "common/text.h"
#include "plugin_loader.h"
#include "terminal_host.h"

namespace arvfs {
namespace {

using arcavel::Utf16ToUtf8;
using arcavel::Utf8ToUtf16;

struct TContext {
  const TPluginApi& Api;
  TTerminalHost& Host;
};

// Host paths may be typed in either form ("\Office" or "/Office"); the plugin
// receives them as a Linux file manager sends them: "/" delimiters, a leading
// "/", and a trailing "/" on directories it descends into.
std::u16string ToHostDirectory(const std::string& typed) {
  std::u16string path = Utf8ToUtf16(typed);
  for (auto& c : path)
    if (c == u'\\') c = u'/';
  if (path.empty() || path.front() != u'/') path.insert(path.begin(), u'/');
  if (path.back() != u'/') path.push_back(u'/');
  return path;
}

std::string FormatTime(const TWfxFileTime& t) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  constexpr std::uint64_t kEpochDiff = 116444736000000000ULL;  // 1601-01-01 to 1970-01-01 in 100 ns
  if (ticks < kEpochDiff) return {};
  const std::time_t secs = static_cast<std::time_t>((ticks - kEpochDiff) / 10000000ULL);
  std::tm tm{};
  if (::gmtime_r(&secs, &tm) == nullptr) return {};
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void PrintEntry(const THostFindData& fd) {
  // The name field is terminated by the plugin; never read past the field.
  std::size_t length = 0;
  while (length < std::size(fd.cFileName) && fd.cFileName[length] != 0) ++length;
  const std::u16string name(fd.cFileName, length);
  const bool isDir = (fd.dwFileAttributes & 0x80000000u) == 0 && (fd.dwFileAttributes & 0x10u) != 0;
  const bool sizeKnown = !(fd.nFileSizeHigh == 0xFFFFFFFFu && fd.nFileSizeLow == 0xFFFFFFFEu);
  const bool timeKnown = !(fd.ftLastWriteTime.dwHighDateTime == 0xFFFFFFFFu &&
                           fd.ftLastWriteTime.dwLowDateTime == 0xFFFFFFFEu);
  std::string line = Utf16ToUtf8(name) + (isDir ? "/" : "");
  const std::string time = timeKnown ? FormatTime(fd.ftLastWriteTime) : std::string();
  if (sizeKnown && !isDir)
    line += "\t" + std::to_string((static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
  else if (!time.empty())
    line += "\t-";
  if (!time.empty()) line += "\t" + time;
  std::cout << line << '\n';
}

int CommandLs(TContext& ctx, const std::vector<std::string>& args) {
  std::u16string path = ToHostDirectory(args[0]);
  static THostFindData fd;
  std::memset(&fd, 0, sizeof fd);
  void* handle = ctx.Api.FsFindFirstW(path.data(), &fd);
  if (handle == reinterpret_cast<void*>(kInvalidHandle)) {
    // The host's reading: an invalid handle is an empty (or unreadable) directory.
    return ctx.Host.PromptFailed() ? 1 : 0;
  }
  do {
    PrintEntry(fd);
    std::memset(&fd, 0, sizeof fd);
  } while (ctx.Api.FsFindNextW(handle, &fd) != 0);
  ctx.Api.FsFindClose(handle);
  return ctx.Host.PromptFailed() ? 1 : 0;
}

struct TCommand {
  const char* Name;
  const char* Usage;
  std::size_t MinArgs;
  std::size_t MaxArgs;
  std::function<int(TContext&, const std::vector<std::string>&)> Run;
};

const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands = {
      {"ls", "ls HOSTPATH            list a directory of the plugin ('\\' or '/' paths)", 1, 1, CommandLs},
  };
  return commands;
}

void Usage(std::ostream& out) {
  out << "usage: arvfs [--plugin PATH] [--answer TEXT]... [--verbose] COMMAND ARGS...\n"
         "  --plugin PATH   the plugin library (default: $ARVFS_PLUGIN, else arcavel.wfx next to arvfs)\n"
         "  --answer TEXT   answer to the next prompt or question, in order (repeatable)\n"
         "  --verbose       show the plugin's log messages\n"
         "commands:\n";
  for (const auto& c : Commands()) out << "  " << c.Usage << '\n';
}

std::string DefaultPluginPath() {
  if (const char* env = std::getenv("ARVFS_PLUGIN"); env != nullptr && *env != '\0') return env;
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "arcavel.wfx";
  std::string dir(self, static_cast<std::size_t>(n));
  dir.resize(dir.rfind('/') + 1);
  return dir + "arcavel.wfx";
}

int Run(int argc, char** argv) {
  std::string pluginPath = DefaultPluginPath();
  std::deque<std::string> answers;
  bool verbose = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plugin" && i + 1 < argc) {
      pluginPath = argv[++i];
    } else if (arg == "--answer" && i + 1 < argc) {
      answers.emplace_back(argv[++i]);
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage(std::cout);
      return 0;
    } else if (arg.rfind("--", 0) == 0) {
      std::cerr << "arvfs: unknown or incomplete option " << arg << '\n';
      Usage(std::cerr);
      return 2;
    } else {
      break;
    }
  }
  if (i >= argc) {
    Usage(std::cerr);
    return 2;
  }
  const std::string name = argv[i++];
  const std::vector<std::string> args(argv + i, argv + argc);
  const TCommand* command = nullptr;
  for (const auto& c : Commands())
    if (name == c.Name) command = &c;
  if (command == nullptr) {
    std::cerr << "arvfs: unknown command \"" << name << "\"\n";
    Usage(std::cerr);
    return 2;
  }
  if (args.size() < command->MinArgs || args.size() > command->MaxArgs) {
    std::cerr << "arvfs: usage: " << command->Usage << '\n';
    return 2;
  }

  TPluginLibrary library;
  if (!library.Load(pluginPath)) {
    std::cerr << "arvfs: " << library.Error() << '\n';
    return 1;
  }
  TTerminalHost host(std::move(answers), verbose);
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
  TContext ctx{api, host};
  const int rc = command->Run(ctx, args);
  host.FinishProgress();
  return rc;
}

}  // namespace
}  // namespace arvfs

int main(int argc, char** argv) { return arvfs::Run(argc, argv); }
