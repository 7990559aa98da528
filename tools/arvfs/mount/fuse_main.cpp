// arvfs mount (see mount.h): a FUSE 3 host for the plugin. It calls only the
// plugin's entry points, one thread at a time, as a file manager would:
// sessions, safe boxes and groups are folders, records are files with the
// names, sizes and times the plugin lists. Prompts are answered on the
// terminal only while the mount is signing in or the user asked for it
// (Enter, SIGUSR1); a read that needs one fails with EACCES instead and the
// terminal says once what to do. This file: the FUSE calls, the loop, and
// the command itself; mount_state.h says where the rest lives.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "mount/mount_state.h"
#include "mount/private_files.h"
#include "mount/scrubbed_free.h"
#include "os.h"

namespace arvfs::mount {

namespace {

// ---- The FUSE calls, each ending in a method of the mount.

TMount& Self() { return *static_cast<TMount*>(fuse_get_context()->private_data); }
THandle* HandleOf(fuse_file_info* fi) { return fi != nullptr ? reinterpret_cast<THandle*>(fi->fh) : nullptr; }

fuse_operations Operations() {
  fuse_operations ops{};
  ops.init = [](fuse_conn_info* conn, fuse_config* cfg) -> void* {
    gMount->Init(conn, cfg);
    return gMount;
  };
  ops.getattr = [](const char* path, struct stat* st, fuse_file_info*) { return Self().GetAttr(path, st); };
  ops.readdir = [](const char* path, void* buf, fuse_fill_dir_t filler, off_t off, fuse_file_info*,
                   fuse_readdir_flags) { return Self().ReadDir(path, buf, filler, off); };
  ops.open = [](const char* path, fuse_file_info* fi) { return Self().Open(path, fi); };
  ops.create = [](const char* path, mode_t, fuse_file_info* fi) { return Self().Create(path, fi); };
  ops.read_buf = [](const char*, fuse_bufvec** bufp, size_t size, off_t off, fuse_file_info* fi) {
    return Self().ReadBuf(*HandleOf(fi), bufp, size, off);
  };
  ops.write = [](const char*, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
    return Self().Write(*HandleOf(fi), buf, size, off);
  };
  ops.truncate = [](const char* path, off_t size, fuse_file_info* fi) { return Self().Truncate(path, size, fi); };
  ops.flush = [](const char*, fuse_file_info* fi) { return Self().Flush(*HandleOf(fi)); };
  ops.release = [](const char*, fuse_file_info* fi) {
    Self().Release(HandleOf(fi));
    return 0;
  };
  ops.unlink = [](const char* path) { return Self().Unlink(path); };
  ops.mkdir = [](const char* path, mode_t) { return Self().MakeDir(path); };
  ops.rmdir = [](const char* path) { return Self().RemoveDir(path); };
  // A move inside the mount is a copy and a delete (mv does both on EXDEV).
  ops.rename = [](const char*, const char*, unsigned int) { return Self().Writable() ? -EXDEV : -EROFS; };
  ops.chmod = [](const char*, mode_t, fuse_file_info*) { return Self().Writable() ? -EPERM : -EROFS; };
  ops.chown = [](const char*, uid_t, gid_t, fuse_file_info*) { return Self().Writable() ? -EPERM : -EROFS; };
  // The server keeps its own times: setting them changes nothing.
  ops.utimens = [](const char*, const timespec*, fuse_file_info*) { return Self().Writable() ? 0 : -EROFS; };
  ops.statfs = [](const char*, struct statvfs* st) {
    std::memset(st, 0, sizeof *st);
    st->f_bsize = st->f_frsize = 65536;
    st->f_namemax = 255;
    return 0;
  };
  return ops;
}

void NoOp(int) {}

}  // namespace

TMount* gMount = nullptr;

std::string TMount::NewPrivateDir() {
  const std::string dir = FPrivateRoot + "/" + std::to_string(++FPrivateCounter);
  return ::mkdir(dir.c_str(), 0700) == 0 ? dir : std::string();
}

void TMount::Init(fuse_conn_info* conn, fuse_config* cfg) {
  cfg->entry_timeout = kAttrSeconds;
  cfg->attr_timeout = kAttrSeconds;
  cfg->negative_timeout = 0;
  cfg->use_ino = 0;
  cfg->hard_remove = 1;
  cfg->kernel_cache = 0;
  cfg->direct_io = 1;
  // An open with O_TRUNC reaches open(): a record is replaced on close, not emptied first.
  if ((conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) != 0) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
  // A folder read gives the kernel every entry with its attributes, always
  // (not only on the first read of a folder): ls -l of a big box then asks
  // nothing more per entry while the attributes last.
  if ((conn->capable & FUSE_CAP_READDIRPLUS) != 0) conn->want |= FUSE_CAP_READDIRPLUS;
  conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
  // Reads are answered from our files by splice (see ReadBuf).
  if ((conn->capable & FUSE_CAP_SPLICE_WRITE) != 0) conn->want |= FUSE_CAP_SPLICE_WRITE;
  if ((conn->capable & FUSE_CAP_SPLICE_MOVE) != 0) conn->want |= FUSE_CAP_SPLICE_MOVE;
}

int TMount::Run() {
  ScrubFreedBlocks();
  if (!FLibrary.Load(FPluginPath)) {
    std::cerr << "arvfs: " << FLibrary.Error() << '\n';
    return kExitFailed;
  }
  FApi = &FLibrary.Api();
  struct stat st {};
  if (::stat(FMountpoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::cerr << "arvfs mount: no such folder: " << FMountpoint << '\n';
    return kExitFailed;
  }
  RemoveLeftoversOfDeadMounts();
  FPrivateRoot = MakePrivateRoot();
  if (FPrivateRoot.empty()) {
    std::cerr << "arvfs mount: cannot make a private folder for the mount's files\n";
    return kExitFailed;
  }
  // The plugin takes files in the temporary folder for the host's own
  // copies: it keeps the other sessions signed in after a transfer, and
  // hands an account over as its text to a ".TMP" file there.
  os::SetEnv("TMP", FPrivateRoot);
  gMount = this;
  os::InstallSignalHandlers();
  if (!os::StdinIsTerminal()) FTerm.PromptsFromTerminalOnly();
  StartPlugin();

  int rc = SignIn();
  fuse* f = nullptr;
  if (rc == 0) {
    std::string options = "default_permissions,fsname=arcavel,subtype=arvfs";
    if (!FWrite) options += ",ro";
    std::vector<std::string> words = {"arvfs", "-o", options};
    if (FVerbose) words.emplace_back("-d");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    const fuse_operations ops = Operations();
    f = fuse_new(&args, &ops, sizeof ops, this);
    fuse_opt_free_args(&args);
    if (f == nullptr || fuse_mount(f, FMountpoint.c_str()) != 0) {
      std::cerr << "arvfs mount: cannot mount on " << FMountpoint << '\n';
      if (f != nullptr) fuse_destroy(f);
      f = nullptr;
      rc = kExitFailed;
    }
  }
  if (f != nullptr) {
    std::cerr << "arvfs mount: " << FSessions.size() << (FSessions.size() == 1 ? " session" : " sessions")
              << " on " << FMountpoint << (FWrite ? "" : " (read-only)") << "; Ctrl+C or fusermount3 -u "
              << FMountpoint << " unmounts and signs out\n";
    if (FDaemon && fuse_daemonize(0) != 0) rc = kExitFailed;
    // Signals reach the main thread through a descriptor; the loop's thread
    // only takes SIGUSR2, which wakes it to end.
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    struct sigaction wake {};
    wake.sa_handler = NoOp;
    ::sigaction(SIGUSR2, &wake, nullptr);
    const int sfd = ::signalfd(-1, &set, SFD_CLOEXEC);
    FWakeFd = ::eventfd(0, EFD_CLOEXEC);
    std::atomic<bool> loopDone{false};
    std::thread loop([&] {
      fuse_loop(f);
      loopDone = true;
      const std::uint64_t one = 1;
      (void)!::write(FWakeFd, &one, sizeof one);
    });
    const bool terminal = FEnterReplays = !FDaemon && os::StdinIsTerminal();
    while (!loopDone) {
      pollfd fds[3] = {{sfd, POLLIN, 0}, {FWakeFd, POLLIN, 0}, {terminal ? STDIN_FILENO : -1, POLLIN, 0}};
      const int ready = ::poll(fds, 3, 1000);
      if (ready == 0) Tick();
      if (ready <= 0) continue;
      if ((fds[0].revents & POLLIN) != 0) {
        signalfd_siginfo info{};
        if (::read(sfd, &info, sizeof info) == sizeof info) {
          if (info.ssi_signo == SIGUSR1) {
            Replay();
          } else {
            fuse_exit(f);
            ::pthread_kill(loop.native_handle(), SIGUSR2);
            break;
          }
        }
      }
      if ((fds[2].revents & (POLLIN | POLLHUP)) != 0) {
        std::string line;
        bool noTerminal = false;
        if (!os::ReadTypedLine(/*fromTerminal=*/false, /*secret=*/false, line, noTerminal)) {
          fuse_exit(f);
          ::pthread_kill(loop.native_handle(), SIGUSR2);
          break;
        }
        // Ctrl+C during a prompt of the replay also ends the mount.
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        Replay();
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        if (os::Interrupted()) {
          fuse_exit(f);
          ::pthread_kill(loop.native_handle(), SIGUSR2);
          break;
        }
      }
    }
    loop.join();
    fuse_unmount(f);
    fuse_destroy(f);
    ::close(sfd);
    ::close(FWakeFd);
  }
  SignOut();
  WipeFolder(FPrivateRoot);
  if (f != nullptr) std::cerr << "arvfs mount: unmounted " << FMountpoint << ", signed out\n";
  return rc;
}

}  // namespace arvfs::mount

namespace arvfs {

const char* const kMountUsage = "mount [--session NAME]... [--write] [--secrets] [--daemon] MOUNTPOINT";

int MountCommand(TMountHostOptions host, const std::vector<std::string>& args) {
  using namespace arcavel::cli;
  std::vector<std::string> sessions;
  bool write = false, secrets = false, daemon = false;
  std::string mountpoint;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--session" && i + 1 < args.size()) sessions.push_back(args[++i]);
    else if (a == "--write") write = true;
    else if (a == "--secrets") secrets = true;
    else if (a == "--daemon") daemon = true;
    else if (a.rfind("--", 0) != 0 && mountpoint.empty()) mountpoint = a;
    else {
      std::cerr << "arvfs: usage: " << kMountUsage << '\n';
      return kExitUsage;
    }
  }
  if (mountpoint.empty()) {
    std::cerr << "arvfs: usage: " << kMountUsage << '\n';
    return kExitUsage;
  }
  mount::TMount mount(std::move(host), std::move(sessions), write, secrets, daemon, mountpoint);
  const int rc = mount.Run();
  mount::gMount = nullptr;
  return rc;
}

}  // namespace arvfs
