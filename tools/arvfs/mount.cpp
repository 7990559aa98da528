// arvfs mount (see mount.h): a FUSE 3 host for the plugin. It calls only the
// plugin's entry points, one thread at a time, as a file manager would:
// sessions, safe boxes and groups are folders, records are files with the
// names, sizes and times the plugin lists. File and certificate records are
// streamed from the plugin's download into a private file on a memory file
// system, read behind the reader and released as it goes; accounts and cards
// read as a short text. Prompts are answered on the terminal only while the
// mount is signing in or the user asked for it (Enter, SIGUSR1); a read that
// needs one fails with EACCES instead and the terminal says once what to do.
#define FUSE_USE_VERSION 31
#include "mount.h"

#include <fcntl.h>
#include <fuse.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <dirent.h>
#include <sys/eventfd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "common/secure.h"
#include "common/text.h"
#include "contract/host_contract.h"
#include "os.h"
#include "plugin_loader.h"
#include "terminal_host.h"

namespace arvfs {

const char* const kMountUsage = "mount [--session NAME]... [--write] [--secrets] [--daemon] MOUNTPOINT";

namespace {

using arcavel::TerminalText;
using arcavel::TSecureString;
using arcavel::Utf16ToUtf8;
using arcavel::Utf8ToUtf16;
using Clock = std::chrono::steady_clock;

// How long the kernel keeps names and attributes, and the mount its
// listings: short, so that changes made elsewhere show within a second.
constexpr double kAttrSeconds = 1.0;
constexpr auto kListingLife = std::chrono::milliseconds(1000);
// A download may run this far ahead of what its reader asked for, and keeps
// this much behind the reader's position (a short step back needs no new
// download); what lies further behind is released.
constexpr std::uint64_t kAheadBytes = 64ull << 20;
constexpr std::uint64_t kKeepBehindBytes = 16ull << 20;
// A download whose reader does not come back within this time goes on
// without waiting (the connection would otherwise time out).
constexpr auto kMaxReaderWait = std::chrono::seconds(30);
// A record handed over as its text (an account, a card) is small.
constexpr std::size_t kMaxRecordText = 1u << 20;

// The operations of the host's status notifications.
enum : std::int32_t { kOpGetSingle = 2, kOpPutSingle = 4, kOpDelete = 8, kOpMkdir = 10 };

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string LastName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string SessionOf(const std::string& path) {
  const auto end = path.find('/', 1);
  return path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

timespec TimeOf(const TWfxFileTime& t) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  constexpr std::uint64_t kEpochDiff = 116444736000000000ULL;  // 1601-01-01 to 1970-01-01 in 100 ns
  timespec ts{};
  if (t.dwHighDateTime == 0xFFFFFFFFu || ticks < kEpochDiff) return ts;
  ts.tv_sec = static_cast<time_t>((ticks - kEpochDiff) / 10000000ULL);
  ts.tv_nsec = static_cast<long>((ticks - kEpochDiff) % 10000000ULL * 100);
  return ts;
}

// The local name under which the plugin hands a record over whole.
std::string HandOverName() { return "record" + Utf16ToUtf8(arcavel::kRecordHandOverExtension); }

std::u16string HostPath(const std::string& path, bool directory) {
  std::u16string host = Utf8ToUtf16(path);
  if (directory && host.back() != u'/') host.push_back(u'/');
  return host;
}

// Overwrites a file of ours with zeros from offset from on, then removes it.
void WipeAndRemove(const std::string& path, std::uint64_t from = 0) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      static const char zeros[1 << 16] = {};
      for (auto at = static_cast<off_t>(from); at < st.st_size;) {
        const auto n = ::pwrite(fd, zeros, std::min<off_t>(sizeof zeros, st.st_size - at), at);
        if (n <= 0) break;
        at += n;
      }
      ::fdatasync(fd);
    }
    ::close(fd);
  }
  ::unlink(path.c_str());
}

// Wipes and removes every file of a private folder of ours, and the folder.
void WipeFolder(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    for (const auto& n : names) {
      const std::string path = dir + "/" + n;
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) WipeFolder(path);
      else WipeAndRemove(path);
    }
  }
  ::rmdir(dir.c_str());
}

// Where private folders of mounts may lie: the user's runtime folder, the
// shared memory folder, the temporary folder; only the first two when they
// are memory file systems (nothing of a record reaches a disk there).
std::vector<std::string> PrivateBases(bool memoryOnly) {
  std::vector<std::string> bases;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run != '\0') bases.emplace_back(run);
  bases.emplace_back("/dev/shm");
  if (memoryOnly) {
    std::vector<std::string> memory;
    for (const auto& base : bases) {
      struct statfs fs {};
      if (::statfs(base.c_str(), &fs) == 0 && (fs.f_type == 0x01021994 /* tmpfs */ || fs.f_type == 0x858458f6 /* ramfs */))
        memory.push_back(base);
    }
    return memory;
  }
  const char* tmp = std::getenv("TMPDIR");
  bases.emplace_back(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  return bases;
}

// Removes the private folders that mounts which no longer run left behind
// (killed before they could wipe them): "arvfs-mount.PID.XXXXXX" of this
// user whose process is gone.
void RemoveLeftoversOfDeadMounts() {
  for (const auto& base : PrivateBases(false)) {
    DIR* d = ::opendir(base.c_str());
    if (d == nullptr) continue;
    std::vector<std::string> dead;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      static const std::string prefix = "arvfs-mount.";
      if (name.rfind(prefix, 0) != 0) continue;
      const std::string rest = name.substr(prefix.size());
      const std::size_t dot = rest.find('.');
      if (dot == 0 || dot == std::string::npos || rest.find_first_not_of("0123456789") != dot) continue;
      const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
      struct stat st {};
      const std::string path = base + "/" + name;
      if (pid <= 0 || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
      if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
      dead.push_back(path);
    }
    ::closedir(d);
    for (const auto& path : dead) WipeFolder(path);
  }
}

// A private folder for the mount's files, readable by the user only, named
// with this process's id (so that a later mount can tell it was left by a
// dead one): on a memory file system where there is one (nothing reaches
// the disk), else in the temporary folder, which is said once.
std::string MakePrivateRoot() {
  std::vector<std::string> bases = PrivateBases(true);
  const bool onDisk = bases.empty();
  if (onDisk) bases = PrivateBases(false);
  for (const auto& base : bases) {
    std::string name = base + "/arvfs-mount." + std::to_string(::getpid()) + ".XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) continue;
    if (onDisk)
      std::cerr << "arvfs mount: no memory file system for the files read through the mount; they pass through "
                << name << " (removed as soon as they are read)\n";
    return name;
  }
  return {};
}

// The file this process has open in dir without a name there (the plugin's
// partial download), opened anew for reading; -1 when there is none.
int OpenUnnamedFileIn(const std::string& dir) {
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int found = -1;
  char target[4096];
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string_view to(target, static_cast<std::size_t>(n));
    if (to.size() > dir.size() && to.compare(0, dir.size(), dir) == 0 && to[dir.size()] == '/' &&
        to.find('/', dir.size() + 1) == std::string_view::npos && to.ends_with(" (deleted)")) {
      found = ::open(link.c_str(), O_RDWR | O_CLOEXEC);
      if (found >= 0) break;
    }
  }
  ::closedir(d);
  return found;
}

// What one call into the plugin met: the host's callbacks fill it in.
struct TCallContext {
  std::string Path;             // the entry the call is about
  bool Foreground = false;      // prompts go to the terminal
  bool AbortAfterPrompt = false;  // (a replay) stop the transfer once asked
  bool Prompted = false;
  int ProgressCalls = 0;
  bool RefusedAccessCode = false;
  bool RefusedSignIn = false;
  int Errors = 0;
  struct TStream* Stream = nullptr;
};

// One record's stored file streaming in from the plugin's download.
struct TStream {
  std::string Remote;
  std::string Dir;     // a private folder of its own
  std::string Target;  // the file the plugin writes: Dir + "/content"
  std::mutex M;
  std::condition_variable Cv;
  int Fd = -1;  // the file being written (the plugin's partial file, then the same file under its name)
  std::uint64_t Avail = 0;
  std::uint64_t WantEnd = 0;
  std::uint64_t Punched = 0;
  bool Done = false;
  int Errno = 0;
  bool Cancel = false;
  bool NoWait = false;
  std::thread Worker;
};

// An open file of the mount.
struct THandle {
  enum class TKind { Text, Stream, Upload } Kind = TKind::Text;
  std::string Remote;
  std::unique_ptr<TStream> Stream;  // TKind::Stream
  std::string Dir;                 // TKind::Upload: a private folder and its file
  std::string Local;
  int Fd = -1;  // the upload's file, or the text in memory (TKind::Text)
  bool Dirty = false;
  bool Overwrite = false;  // an existing record is replaced (opened with O_TRUNC)
};

struct TNode {
  std::string Name;
  bool IsDir = false;
  std::uint64_t Size = 0;
  timespec Time{};
};

struct TListing {
  Clock::time_point At;
  std::vector<TNode> Nodes;
  std::unordered_map<std::string, std::size_t> Index;
};

// A refused prompt the user can answer on the terminal later.
struct TPending {
  bool AccessCode = false;  // else a sign-in
  std::string Session;
  std::string Path;  // the record (access code) or folder (sign-in) that needed it
};

class TMount;
TMount* gMount = nullptr;

class TMount {
 public:
  TMount(TMountHostOptions host, std::vector<std::string> sessions, bool write, bool secrets, bool daemon,
         std::string mountpoint)
      : FTerm(std::move(host.Answers), host.Verbose, host.TrustNewCertificates),
        FPluginPath(std::move(host.PluginPath)),
        FVerbose(host.Verbose),
        FSessionsAsked(std::move(sessions)),
        FWrite(write),
        FSecrets(secrets),
        FDaemon(daemon),
        FMountpoint(std::move(mountpoint)) {}

  int Run();

  // ---- The host's callbacks.
  std::int32_t OnProgress(const std::u16string& source, const std::u16string& target, std::int32_t percent);
  void OnLog(std::int32_t type, const std::u16string& text);
  bool OnRequest(std::int32_t type, const std::u16string& title, const std::u16string& text, char16_t* returned,
                 std::int32_t maxlen);

  // ---- The file-system operations.
  int GetAttr(const std::string& path, struct stat* st);
  void FillStat(const TNode& node, struct stat& st) const;
  int ReadDir(const std::string& path, void* buf, fuse_fill_dir_t filler, off_t offset);
  int Open(const std::string& path, fuse_file_info* fi);
  int Create(const std::string& path, fuse_file_info* fi);
  int ReadBuf(THandle& h, fuse_bufvec** bufp, std::size_t size, off_t off);
  int Write(THandle& h, const char* buf, std::size_t size, off_t off);
  int Truncate(const std::string& path, off_t size, fuse_file_info* fi);
  int Flush(THandle& h);
  void Release(THandle* h);
  int Unlink(const std::string& path);
  int MakeDir(const std::string& path);
  int RemoveDir(const std::string& path);
  bool Writable() const { return FWrite; }
  void Init(fuse_conn_info* conn, fuse_config* cfg);

 private:
  // Every call into the plugin goes through here: one at a time, with the
  // context its callbacks fill in.
  template <typename F>
  auto Call(TCallContext& ctx, F&& f) {
    ++FLockWaiters;
    std::lock_guard<std::mutex> lock(FPluginLock);
    --FLockWaiters;
    FCall = &ctx;
    struct TReset {
      TCallContext*& Slot;
      ~TReset() { Slot = nullptr; }
    } reset{FCall};
    return f();
  }
  // The host's status notifications around one operation in a folder.
  template <typename F>
  auto Operation(const std::string& dir, std::int32_t op, F&& f) {
    std::u16string host = HostPath(dir, true);
    if (FApi->FsStatusInfoW != nullptr) FApi->FsStatusInfoW(host.data(), FS_STATUS_START, op);
    auto result = f();
    if (FApi->FsStatusInfoW != nullptr) FApi->FsStatusInfoW(host.data(), FS_STATUS_END, op);
    return result;
  }

  int SignIn();
  int ListPlugin(const std::string& dir, TCallContext& ctx, std::vector<TNode>& nodes);
  int Listing(const std::string& dir, const TListing*& out);
  int Find(const std::string& path, TNode& node);
  void Forget(const std::string& dir);
  int ErrnoOf(const TCallContext& ctx, int fallback) const;
  void NotePending(bool accessCode, const std::string& path);
  void Replay();
  std::string RecordToAskWith(const std::string& session, const std::string& hint);
  bool AskAccessCode(const std::string& session, const std::string& hint);
  void SignOut();
  int ReadText(const std::string& path, THandle& h);
  void StartStream(TStream& s);
  void StopStream(TStream& s);
  void RunStream(TStream* s);
  static void UpdateAvailable(TStream& s);
  int Upload(THandle& h);
  std::string NewPrivateDir();
  // Lets the plugin's deadlines (the access code's time-out) fall due on
  // time while no request calls it: a call that does nothing else, made
  // only when no other call runs.
  void Tick();
  // The errno of a "not found" from the plugin about path: ENOENT when the
  // record is not in a fresh listing of its folder, EIO when that cannot be
  // read, EACCES when a sign-in or access code was refused.
  int MissingOrFailed(const std::string& path, const TCallContext& ctx);

  TTerminalHost FTerm;
  std::string FPluginPath;
  bool FVerbose;
  std::vector<std::string> FSessionsAsked;
  bool FWrite, FSecrets, FDaemon;
  const uid_t FUid = ::getuid();
  const gid_t FGid = ::getgid();
  std::string FMountpoint;

  TPluginLibrary FLibrary;
  const TPluginApi* FApi = nullptr;
  std::mutex FPluginLock;
  std::atomic<int> FLockWaiters{0};
  TCallContext* FCall = nullptr;

  std::string FPrivateRoot;
  std::atomic<unsigned> FPrivateCounter{0};
  std::map<std::string, TNode> FSessions;  // served sessions by name
  std::mutex FCacheLock;
  std::map<std::string, TListing> FListings;
  // A folder made by mkdir is listed with its owner ("Box (Admin)"); the
  // name given stays a way to it for this mount.
  std::map<std::string, std::string> FMadeAs;
  // Files being written that the plugin does not list yet (stored on close).
  std::map<std::string, TNode> FWriting;

  std::mutex FPendingLock;
  std::vector<TPending> FPending;
  int FWakeFd = -1;  // the loop's thread ended
  bool FEnterReplays = false;  // Enter on the terminal asks again
};

// ---- Callbacks

std::int32_t ProgressTrampoline(std::int32_t, WCHAR16* source, WCHAR16* target, std::int32_t percent) {
  return gMount != nullptr ? gMount->OnProgress(source ? source : u"", target ? target : u"", percent) : 0;
}
void LogTrampoline(std::int32_t, std::int32_t type, WCHAR16* text) {
  if (gMount != nullptr) gMount->OnLog(type, text ? text : u"");
}
BOOL32 RequestTrampoline(std::int32_t, std::int32_t type, WCHAR16* title, WCHAR16* text, WCHAR16* returned,
                         std::int32_t maxlen) {
  return gMount != nullptr && gMount->OnRequest(type, title ? title : u"", text ? text : u"", returned, maxlen)
             ? kTrue
             : kFalse;
}

std::int32_t TMount::OnProgress(const std::u16string&, const std::u16string&, std::int32_t) {
  TCallContext* ctx = FCall;
  if (ctx == nullptr) return 0;
  ++ctx->ProgressCalls;
  // A replay only wants the plugin to ask: the transfer stops once it has.
  if (ctx->AbortAfterPrompt && (ctx->Prompted || ctx->ProgressCalls >= 2)) return 1;
  TStream* s = ctx->Stream;
  if (s == nullptr) return os::Interrupted() ? 1 : 0;
  std::unique_lock<std::mutex> lock(s->M);
  UpdateAvailable(*s);
  s->Cv.notify_all();
  // Ahead of the reader far enough: wait for it, unless another request
  // waits for the plugin or the reader is gone for long.
  const auto start = Clock::now();
  while (!s->Cancel && !s->NoWait && s->Avail > s->WantEnd + kAheadBytes && FLockWaiters.load() == 0) {
    if (Clock::now() - start > kMaxReaderWait) {
      s->NoWait = true;
      break;
    }
    s->Cv.wait_for(lock, std::chrono::milliseconds(50));
    UpdateAvailable(*s);
  }
  return s->Cancel ? 1 : 0;
}

void TMount::OnLog(std::int32_t type, const std::u16string& text) {
  TCallContext* ctx = FCall;
  if (ctx != nullptr && type == MSGTYPE_IMPORTANTERROR) ++ctx->Errors;
  if (ctx != nullptr && ctx->Foreground) {
    // A replay's own stop (once the plugin asked) is no failure to report.
    if (!(ctx->AbortAfterPrompt && ctx->Prompted)) FTerm.OnLog(type, text);
  } else if (FVerbose) {
    std::cerr << "log(" << type << "): " << TerminalText(text) << '\n';
  }
}

bool TMount::OnRequest(std::int32_t type, const std::u16string& title, const std::u16string& text,
                       char16_t* returned, std::int32_t maxlen) {
  TCallContext* ctx = FCall;
  if (ctx != nullptr && ctx->Foreground) {
    const bool prompt = type != RT_MsgOK;
    const bool answered = FTerm.OnRequest(type, title, text, returned, maxlen);
    if (prompt) ctx->Prompted = true;
    return answered;
  }
  // A background call: messages go to the log, questions are answered no,
  // prompts are refused; a refused access code or sign-in is noted for the
  // user.
  switch (type) {
    case RT_MsgOK:
      if (FVerbose) std::cerr << "[" << TerminalText(title) << "] " << TerminalText(text) << '\n';
      return true;
    case RT_MsgYesNo:
    case RT_MsgOKCancel:
      if (FVerbose) std::cerr << "[" << TerminalText(title) << "] " << TerminalText(text) << " (answered no)\n";
      return false;
    default:
      break;
  }
  if (ctx == nullptr) return false;
  if (arcavel::AsksForAccessCode(title)) {
    ctx->RefusedAccessCode = true;
    NotePending(true, ctx->Path);
  } else {
    ctx->RefusedSignIn = true;
    NotePending(false, ctx->Path);
  }
  return false;
}

// ---- Pending prompts

void TMount::NotePending(bool accessCode, const std::string& path) {
  const std::string session = SessionOf(path);
  std::lock_guard<std::mutex> lock(FPendingLock);
  for (const auto& p : FPending)
    if (p.AccessCode == accessCode && p.Session == session) return;
  FPending.push_back({accessCode, session, path});
  const std::string name = TerminalText(Utf8ToUtf16(session));
  if (accessCode)
    std::cerr << "arvfs mount: " << name << ": a read needs the access code; reads that need it fail "
              << "(permission denied) until it is given: ";
  else
    std::cerr << "arvfs mount: " << name << ": the sign-in was lost; reads fail (permission denied) until it is "
              << "given again: ";
  std::cerr << (FEnterReplays ? "press Enter here, or " : "") << "kill -USR1 " << ::getpid() << std::endl;
}

// The user answers what background reads could not ask: each refused
// prompt is asked again on the terminal, by the call that met it.
void TMount::Replay() {
  std::vector<TPending> pending;
  {
    std::lock_guard<std::mutex> lock(FPendingLock);
    pending.swap(FPending);
  }
  if (pending.empty()) {
    std::cerr << "arvfs mount: no read is waiting for an access code or a sign-in\n";
    return;
  }
  for (const auto& p : pending) {
    bool ok = false;
    FTerm.ResetCommand();
    if (p.AccessCode) {
      ok = AskAccessCode(p.Session, p.Path);
    } else {
      // The session's root signs in again with the plugin's prompts.
      TCallContext ctx;
      ctx.Path = "/" + p.Session;
      ctx.Foreground = true;
      std::vector<TNode> nodes;
      ok = ListPlugin(ctx.Path, ctx, nodes) == 0 && !FTerm.PromptCancelled();
    }
    const std::string name = TerminalText(Utf8ToUtf16(p.Session));
    if (ok) {
      std::cerr << "arvfs mount: " << name << ": " << (p.AccessCode ? "access code given" : "signed in again") << '\n';
    } else {
      std::cerr << "arvfs mount: " << name << ": not given; reads that need it still fail\n";
      std::lock_guard<std::mutex> lock(FPendingLock);
      FPending.push_back(p);
    }
  }
  std::lock_guard<std::mutex> lock(FCacheLock);
  FListings.clear();
}

// A record of the session to read for the access code: the one named if it
// is one, else the first found in its folder, else in the session's boxes.
std::string TMount::RecordToAskWith(const std::string& session, const std::string& hint) {
  std::vector<std::string> folders;
  if (hint.size() > session.size() + 1) folders.push_back(ParentOf(hint));
  folders.push_back("/" + session);
  std::set<std::string> seen;
  constexpr std::size_t kMaxFolders = 64;
  for (std::size_t i = 0; i < folders.size() && seen.size() < kMaxFolders; ++i) {
    const std::string dir = folders[i];
    if (!seen.insert(dir).second) continue;
    TCallContext ctx;
    ctx.Path = dir;
    ctx.Foreground = true;
    std::vector<TNode> nodes;
    if (ListPlugin(dir, ctx, nodes) != 0) continue;
    const std::string named = LastName(hint);
    for (const auto& n : nodes)
      if (!n.IsDir && dir == ParentOf(hint) && n.Name == named) return hint;
    for (const auto& n : nodes)
      if (!n.IsDir) return dir + "/" + n.Name;
    for (const auto& n : nodes)
      if (n.IsDir) folders.push_back(dir + "/" + n.Name);
  }
  return {};
}

// Lets the plugin ask for the access code on the terminal: a record of the
// session is read and the transfer stops as soon as the code was asked for
// (what was written is wiped). True when the code was given.
bool TMount::AskAccessCode(const std::string& session, const std::string& hint) {
  const std::string record = RecordToAskWith(session, hint);
  if (record.empty()) return false;
  const std::string dir = NewPrivateDir();
  if (dir.empty()) return false;
  TCallContext ctx;
  ctx.Path = record;
  ctx.Foreground = true;
  ctx.AbortAfterPrompt = true;
  FTerm.ResetCommand();
  const std::string local = dir + "/" + (arcavel::IsTextRecordName(record) ? HandOverName() : "content");
  std::u16string remote = HostPath(record, false), target = Utf8ToUtf16(local);
  const std::int32_t r = Call(ctx, [&] {
    return Operation(ParentOf(record), kOpGetSingle,
                     [&] { return FApi->FsGetFileW(remote.data(), target.data(), 0, nullptr); });
  });
  WipeFolder(dir);
  return ctx.Prompted && !FTerm.PromptCancelled() && (r == FS_FILE_OK || r == FS_FILE_USERABORT);
}

void TMount::Tick() {
  std::unique_lock<std::mutex> lock(FPluginLock, std::try_to_lock);
  if (!lock.owns_lock() || FApi == nullptr || FApi->FsGetDefRootName == nullptr) return;
  TCallContext ctx;
  FCall = &ctx;
  char root[64] = {};
  FApi->FsGetDefRootName(root, sizeof root);
  FCall = nullptr;
}

int TMount::MissingOrFailed(const std::string& path, const TCallContext& ctx) {
  if (ctx.RefusedAccessCode || ctx.RefusedSignIn) return EACCES;
  // "Not found" may mean the record is gone, or that its folder could not
  // be read (a server that does not answer): a fresh listing tells which.
  Forget(ParentOf(path));
  TNode node;
  return Find(path, node) == ENOENT ? ENOENT : EIO;
}

int TMount::ErrnoOf(const TCallContext& ctx, int fallback) const {
  if (ctx.RefusedAccessCode || ctx.RefusedSignIn) return EACCES;
  return fallback;
}

std::string TMount::NewPrivateDir() {
  const std::string dir = FPrivateRoot + "/" + std::to_string(++FPrivateCounter);
  return ::mkdir(dir.c_str(), 0700) == 0 ? dir : std::string();
}

// ---- Listings

// Lists a folder of the plugin: its entries without the plugin's own (help,
// logout, the way back). 0, or the error of a folder the plugin could not
// show.
int TMount::ListPlugin(const std::string& dir, TCallContext& ctx, std::vector<TNode>& nodes) {
  static const std::string helpFolder = Utf16ToUtf8(arcavel::kHelpFolderName);
  static const std::string helpEntry = Utf16ToUtf8(arcavel::kHelpEntryName);
  static const std::string wayBack = Utf16ToUtf8(arcavel::kBackToSessionsEntryName);
  std::u16string host = HostPath(dir, true);
  bool sawWayBack = false;
  std::size_t listed = 0;
  Call(ctx, [&] {
    auto fd = std::make_unique<THostFindData>();
    void* handle = FApi->FsFindFirstW(host.data(), fd.get());
    if (handle == reinterpret_cast<void*>(kInvalidHandle)) return 0;
    do {
      std::size_t length = 0;
      while (length < std::size(fd->cFileName) && fd->cFileName[length] != 0) ++length;
      TNode node;
      node.Name = Utf16ToUtf8(std::u16string_view(fd->cFileName, length));
      node.IsDir = (fd->dwFileAttributes & 0x80000000u) == 0 && (fd->dwFileAttributes & 0x10u) != 0;
      const bool sizeKnown = !(fd->nFileSizeHigh == 0xFFFFFFFFu && fd->nFileSizeLow == 0xFFFFFFFEu);
      node.Size = sizeKnown ? (static_cast<std::uint64_t>(fd->nFileSizeHigh) << 32) | fd->nFileSizeLow : 0;
      node.Time = TimeOf(fd->ftLastWriteTime);
      ++listed;
      if (node.Name == wayBack) sawWayBack = true;
      else if (node.Name != helpFolder && node.Name != helpEntry && node.Name != "." && node.Name != ".." &&
               !node.Name.empty())
        nodes.push_back(std::move(node));
      std::memset(fd.get(), 0, sizeof *fd);
    } while (FApi->FsFindNextW(handle, fd.get()) != 0);
    FApi->FsFindClose(handle);
    return 0;
  });
  // Only the way back: the plugin could not show the folder (no sign-in).
  if (sawWayBack && listed == 1) return ErrnoOf(ctx, EIO);
  if (listed == 0 && (ctx.Errors > 0 || ctx.RefusedAccessCode || ctx.RefusedSignIn)) return ErrnoOf(ctx, EIO);
  return 0;
}

int TMount::Listing(const std::string& dir, const TListing*& out) {
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    auto it = FListings.find(dir);
    if (it != FListings.end() && Clock::now() - it->second.At < kListingLife) {
      out = &it->second;
      return 0;
    }
  }
  TListing listing;
  if (dir == "/") {
    for (const auto& [name, node] : FSessions) listing.Nodes.push_back(node);
  } else {
    TCallContext ctx;
    ctx.Path = dir;
    if (const int err = ListPlugin(dir, ctx, listing.Nodes); err != 0) return err;
  }
  for (std::size_t i = 0; i < listing.Nodes.size(); ++i) listing.Index.emplace(listing.Nodes[i].Name, i);
  listing.At = Clock::now();
  std::lock_guard<std::mutex> lock(FCacheLock);
  TListing& kept = FListings[dir] = std::move(listing);
  out = &kept;
  return 0;
}

void TMount::Forget(const std::string& dir) {
  std::lock_guard<std::mutex> lock(FCacheLock);
  FListings.erase(dir);
}

int TMount::Find(const std::string& path, TNode& node) {
  if (path == "/") {
    node = TNode{"", true, 0, {}};
    return 0;
  }
  std::string real = path;
  if (auto alias = FMadeAs.find(path); alias != FMadeAs.end()) real = alias->second;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    if (auto writing = FWriting.find(path); writing != FWriting.end()) {
      node = writing->second;
      return 0;
    }
  }
  const TListing* listing = nullptr;
  if (const int err = Listing(ParentOf(real), listing); err != 0) return err;
  const auto it = listing->Index.find(LastName(real));
  if (it == listing->Index.end()) return ENOENT;
  node = listing->Nodes[it->second];
  return 0;
}

// ---- Attributes and folders

int TMount::GetAttr(const std::string& path, struct stat* st) {
  TNode node;
  if (const int err = Find(path, node); err != 0) return -err;
  FillStat(node, *st);
  return 0;
}

// What a stat of an entry gives: the mounting user's only (0600, 0700).
void TMount::FillStat(const TNode& node, struct stat& st) const {
  std::memset(&st, 0, sizeof st);
  st.st_uid = FUid;
  st.st_gid = FGid;
  st.st_mode = node.IsDir ? (S_IFDIR | 0700) : (S_IFREG | 0600);
  st.st_nlink = node.IsDir ? 2 : 1;
  st.st_size = node.IsDir ? 0 : static_cast<off_t>(node.Size);
  st.st_blksize = 65536;
  st.st_blocks = (st.st_size + 511) / 512;
  st.st_mtim = st.st_ctim = st.st_atim = node.Time;
}

int TMount::ReadDir(const std::string& path, void* buf, fuse_fill_dir_t filler, off_t offset) {
  std::string real = path;
  if (auto alias = FMadeAs.find(path); alias != FMadeAs.end()) real = alias->second;
  // A listing for the reader of the folder is always fresh: read again when
  // a reading of the folder starts (offset 0), kept while it goes on.
  if (real != "/" && offset == 0) Forget(real);
  const TListing* listing = nullptr;
  if (const int err = Listing(real, listing); err != 0) return -err;
  // Every entry carries the offset of the next one, so the kernel reads the
  // folder in parts and takes each entry's attributes with it (no request
  // per entry when ls -l looks at them).
  const std::size_t count = listing->Nodes.size() + 2;
  for (auto i = static_cast<std::size_t>(offset); i < count; ++i) {
    const auto next = static_cast<off_t>(i + 1);
    if (i < 2) {
      if (filler(buf, i == 0 ? "." : "..", nullptr, next, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
      continue;
    }
    const TNode& node = listing->Nodes[i - 2];
    struct stat st;
    FillStat(node, st);
    if (filler(buf, node.Name.c_str(), &st, next, FUSE_FILL_DIR_PLUS) != 0) break;
  }
  return 0;
}

// ---- Reading

int TMount::ReadText(const std::string& path, THandle& h) {
  const std::string dir = NewPrivateDir();
  if (dir.empty()) return -EIO;
  // A copy into the temporary folder under ".TMP" hands the record over
  // whole, as the plugin hands records to another panel of itself.
  const std::string local = dir + "/" + HandOverName();
  std::u16string remote = HostPath(path, false), target = Utf8ToUtf16(local);
  TCallContext ctx;
  ctx.Path = path;
  const std::int32_t r = Call(ctx, [&] {
    return Operation(ParentOf(path), kOpGetSingle,
                     [&] { return FApi->FsGetFileW(remote.data(), target.data(), 0, nullptr); });
  });
  int err = 0;
  TSecureString bytes;
  if (r != FS_FILE_OK) {
    err = r == FS_FILE_NOTFOUND ? MissingOrFailed(path, ctx) : ErrnoOf(ctx, EIO);
  } else {
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kMaxRecordText) {
      err = EIO;
    } else {
      bytes.resize(static_cast<std::size_t>(st.st_size));
      if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) err = EIO;
    }
    if (fd >= 0) ::close(fd);
  }
  WipeFolder(dir);
  if (err == 0) {
    TSecureString text;
    if (!arcavel::RecordText(View(bytes), FSecrets, text)) {
      err = EIO;
    } else {
      h.Fd = ::memfd_create("arvfs-record", MFD_CLOEXEC);
      if (h.Fd < 0 || ::write(h.Fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) err = EIO;
      arcavel::WipeString(text);
    }
  }
  arcavel::WipeString(bytes);
  return -err;
}

void TMount::UpdateAvailable(TStream& s) {
  if (s.Fd < 0) {
    // The plugin writes a partial file without a name (or, where the file
    // system cannot, a named one in the folder) and gives it the target's
    // name when complete: whichever it is, it is the one file there.
    s.Fd = ::open(s.Target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (s.Fd < 0) s.Fd = OpenUnnamedFileIn(s.Dir);
    if (s.Fd < 0) {
      if (DIR* d = ::opendir(s.Dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
          if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
          s.Fd = ::open((s.Dir + "/" + e->d_name).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
          if (s.Fd >= 0) break;
        }
        ::closedir(d);
      }
    }
  }
  struct stat st {};
  if (s.Fd >= 0 && ::fstat(s.Fd, &st) == 0) s.Avail = static_cast<std::uint64_t>(st.st_size);
}

void TMount::RunStream(TStream* s) {
  TCallContext ctx;
  ctx.Path = s->Remote;
  ctx.Stream = s;
  std::u16string remote = HostPath(s->Remote, false), target = Utf8ToUtf16(s->Target);
  const std::int32_t r = Call(ctx, [&] {
    // Closed before its turn came: nothing to fetch.
    if (std::lock_guard<std::mutex> lock(s->M); s->Cancel) return FS_FILE_USERABORT;
    return Operation(ParentOf(s->Remote), kOpGetSingle,
                     [&] { return FApi->FsGetFileW(remote.data(), target.data(), 0, nullptr); });
  });
  const int err = r == FS_FILE_OK ? 0 : r == FS_FILE_NOTFOUND ? MissingOrFailed(s->Remote, ctx) : ErrnoOf(ctx, EIO);
  std::lock_guard<std::mutex> lock(s->M);
  UpdateAvailable(*s);
  // The finished file is read through the descriptor alone: its name goes at
  // once, so nothing of the record stays in a named file.
  ::unlink(s->Target.c_str());
  s->Errno = err;
  s->Done = true;
  s->Cv.notify_all();
}

void TMount::StartStream(TStream& s) {
  s.Fd = -1;
  s.Avail = s.WantEnd = s.Punched = 0;
  s.Done = s.Cancel = s.NoWait = false;
  s.Errno = 0;
  s.Worker = std::thread(&TMount::RunStream, this, &s);
}

// Stops the download (if it still runs) and wipes what it wrote.
void TMount::StopStream(TStream& s) {
  {
    std::lock_guard<std::mutex> lock(s.M);
    s.Cancel = true;
    s.Cv.notify_all();
  }
  if (s.Worker.joinable()) s.Worker.join();
  if (s.Fd >= 0) {
    // What is left of the file (the part not yet released) is overwritten.
    struct stat st {};
    if (::fstat(s.Fd, &st) == 0) {
      static const char zeros[1 << 16] = {};
      for (auto at = static_cast<off_t>(s.Punched); at < st.st_size;) {
        const auto n = ::pwrite(s.Fd, zeros, std::min<off_t>(sizeof zeros, st.st_size - at), at);
        if (n <= 0) break;
        at += n;
      }
    }
    ::close(s.Fd);
    s.Fd = -1;
  }
  WipeFolder(s.Dir);
}

// The bytes of a read as a piece of one of our files: the kernel moves them
// from there (splice) and they never pass through a buffer of this process
// that it would free unwiped.
int TMount::ReadBuf(THandle& h, fuse_bufvec** bufp, std::size_t size, off_t off) {
  int fd = h.Fd;
  std::size_t n = 0;
  const auto begin = static_cast<std::uint64_t>(off), end = begin + size;
  if (h.Kind != THandle::TKind::Stream) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -EIO;
    const auto length = static_cast<std::uint64_t>(st.st_size);
    n = begin >= length ? 0 : static_cast<std::size_t>(std::min(end, length) - begin);
  } else {
    TStream& s = *h.Stream;
    std::unique_lock<std::mutex> lock(s.M);
    if (begin < s.Punched) {
      // Back before what was kept: the file is read again from its start.
      lock.unlock();
      StopStream(s);
      if (::mkdir(s.Dir.c_str(), 0700) != 0) return -EIO;
      StartStream(s);
      lock.lock();
    }
    s.WantEnd = std::max(s.WantEnd, end);
    s.Cv.notify_all();
    for (;;) {
      UpdateAvailable(s);
      if (s.Done) {
        if (s.Errno != 0) return -s.Errno;
        break;
      }
      if (s.Fd >= 0 && s.Avail >= end) break;
      s.Cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    fd = s.Fd;
    n = s.Fd < 0 || begin >= s.Avail ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(end, s.Avail) - begin);
    // What lies well behind the reader is released (and so gone from memory).
    if (begin > kKeepBehindBytes) {
      const std::uint64_t upTo = (begin - kKeepBehindBytes) & ~((1ull << 20) - 1);
      if (upTo > s.Punched &&
          ::fallocate(s.Fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(s.Punched),
                      static_cast<off_t>(upTo - s.Punched)) == 0)
        s.Punched = upTo;
    }
  }
  auto* bv = static_cast<fuse_bufvec*>(std::malloc(sizeof(fuse_bufvec)));
  if (bv == nullptr) return -ENOMEM;
  *bv = FUSE_BUFVEC_INIT(n);
  if (n > 0) {
    bv->buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    bv->buf[0].fd = fd;
    bv->buf[0].pos = off;
  }
  *bufp = bv;
  return 0;
}

int TMount::Open(const std::string& path, fuse_file_info* fi) {
  TNode node;
  if (const int err = Find(path, node); err != 0) return -err;
  if (node.IsDir) return -EISDIR;
  auto h = std::make_unique<THandle>();
  h->Remote = path;
  const int access = fi->flags & O_ACCMODE;
  if (access != O_RDONLY) {
    if (!FWrite) return -EROFS;
    // A record is replaced whole: written from its start (cp, >), never changed in place.
    if ((fi->flags & O_TRUNC) == 0 || arcavel::IsTextRecordName(path)) return -EOPNOTSUPP;
    h->Kind = THandle::TKind::Upload;
    h->Dir = NewPrivateDir();
    h->Local = h->Dir + "/" + LastName(path);  // the stored file takes the entry's name
    h->Fd = h->Dir.empty() ? -1 : ::open(h->Local.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (h->Fd < 0) return -EIO;
    h->Dirty = true;
    h->Overwrite = true;
  } else if (arcavel::IsTextRecordName(path)) {
    h->Kind = THandle::TKind::Text;
    if (const int err = ReadText(path, *h); err != 0) return err;
  } else {
    h->Kind = THandle::TKind::Stream;
    h->Stream = std::make_unique<TStream>();
    h->Stream->Remote = path;
    h->Stream->Dir = NewPrivateDir();
    if (h->Stream->Dir.empty()) return -EIO;
    h->Stream->Target = h->Stream->Dir + "/content";
    StartStream(*h->Stream);
  }
  fi->direct_io = 1;
  fi->keep_cache = 0;
  fi->fh = reinterpret_cast<std::uint64_t>(h.release());
  return 0;
}

// ---- Writing

int TMount::Create(const std::string& path, fuse_file_info* fi) {
  if (!FWrite) return -EROFS;
  TNode parent;
  if (const int err = Find(ParentOf(path), parent); err != 0) return -err;
  if (SessionOf(path).size() + 1 == path.size()) return -EPERM;  // nothing but sessions at the top
  TNode existing;
  const int found = Find(path, existing);
  if (found == 0 && (fi->flags & O_EXCL) != 0) return -EEXIST;
  auto h = std::make_unique<THandle>();
  h->Kind = THandle::TKind::Upload;
  h->Remote = path;
  h->Overwrite = found == 0;
  h->Dir = NewPrivateDir();
  h->Local = h->Dir + "/" + LastName(path);  // the stored file takes the entry's name
  h->Fd = h->Dir.empty() ? -1 : ::open(h->Local.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (h->Fd < 0) return -EIO;
  h->Dirty = true;
  if (found != 0) {
    TNode node;
    node.Name = LastName(path);
    ::clock_gettime(CLOCK_REALTIME, &node.Time);
    std::lock_guard<std::mutex> lock(FCacheLock);
    FWriting[path] = node;
  }
  fi->direct_io = 1;
  fi->fh = reinterpret_cast<std::uint64_t>(h.release());
  return 0;
}

int TMount::Write(THandle& h, const char* buf, std::size_t size, off_t off) {
  if (h.Kind != THandle::TKind::Upload) return -EBADF;
  const auto n = ::pwrite(h.Fd, buf, size, off);
  if (n < 0) return -errno;
  h.Dirty = true;
  return static_cast<int>(n);
}

int TMount::Truncate(const std::string& path, off_t size, fuse_file_info* fi) {
  if (!FWrite) return -EROFS;
  auto* h = fi != nullptr ? reinterpret_cast<THandle*>(fi->fh) : nullptr;
  if (h == nullptr || h->Kind != THandle::TKind::Upload) {
    TNode node;
    if (const int err = Find(path, node); err != 0) return -err;
    return -EOPNOTSUPP;
  }
  if (::ftruncate(h->Fd, size) != 0) return -errno;
  h->Dirty = true;
  return 0;
}

// The file written is stored as the record of its name, through the
// plugin's put: a new record, or (opened with O_TRUNC) the existing one
// replaced. The error reaches the writer's close().
int TMount::Upload(THandle& h) {
  std::u16string local = Utf8ToUtf16(h.Local), remote = HostPath(h.Remote, false);
  TCallContext ctx;
  ctx.Path = h.Remote;
  const std::int32_t flags = h.Overwrite ? FS_COPYFLAGS_OVERWRITE : 0;
  const std::int32_t r = Call(ctx, [&] {
    return Operation(ParentOf(h.Remote), kOpPutSingle,
                     [&] { return FApi->FsPutFileW(local.data(), remote.data(), flags); });
  });
  Forget(ParentOf(h.Remote));
  switch (r) {
    case FS_FILE_OK:
      h.Dirty = false;
      h.Overwrite = true;  // written again after this: the record now exists
      return 0;
    case FS_FILE_EXISTS: return -EEXIST;
    case FS_FILE_NOTFOUND: return -MissingOrFailed(h.Remote, ctx);
    case FS_FILE_NOTSUPPORTED: return -EPERM;
    default: return -ErrnoOf(ctx, EIO);
  }
}

int TMount::Flush(THandle& h) {
  if (h.Kind != THandle::TKind::Upload || !h.Dirty) return 0;
  return Upload(h);
}

void TMount::Release(THandle* h) {
  if (h == nullptr) return;
  if (h->Kind == THandle::TKind::Stream && h->Stream) StopStream(*h->Stream);
  if (h->Kind == THandle::TKind::Upload) {
    {
      std::lock_guard<std::mutex> lock(FCacheLock);
      FWriting.erase(h->Remote);
    }
    if (h->Fd >= 0) ::close(h->Fd);
    if (!h->Dir.empty()) WipeFolder(h->Dir);
  }
  if (h->Kind == THandle::TKind::Text && h->Fd >= 0) {
    // The text is overwritten before its memory goes back.
    struct stat st {};
    if (::fstat(h->Fd, &st) == 0 && st.st_size > 0) {
      std::vector<char> zeros(static_cast<std::size_t>(st.st_size));
      (void)!::pwrite(h->Fd, zeros.data(), zeros.size(), 0);
    }
    ::close(h->Fd);
  }
  delete h;
}

int TMount::Unlink(const std::string& path) {
  if (!FWrite) return -EROFS;
  TNode node;
  if (const int err = Find(path, node); err != 0) return -err;
  if (node.IsDir) return -EISDIR;
  std::u16string host = HostPath(path, false);
  TCallContext ctx;
  ctx.Path = path;
  const bool gone = Call(ctx, [&] {
    return Operation(ParentOf(path), kOpDelete, [&] { return FApi->FsDeleteFileW(host.data()) != 0; });
  });
  Forget(ParentOf(path));
  return gone ? 0 : -ErrnoOf(ctx, EIO);
}

int TMount::MakeDir(const std::string& path) {
  if (!FWrite) return -EROFS;
  TNode node;
  if (Find(path, node) == 0) return -EEXIST;
  const std::string parent = ParentOf(path);
  if (parent == "/") return -EPERM;  // sessions are made in the file manager, not here
  std::u16string host = HostPath(path, false);
  TCallContext ctx;
  ctx.Path = path;
  // At a session's root the plugin asks whether to make a group and whether
  // it is private: a background call answers no, so a shared safe box is made.
  const bool made = Call(ctx, [&] {
    return Operation(parent, kOpMkdir, [&] { return FApi->FsMkDirW(host.data()) != 0; });
  });
  Forget(parent);
  if (!made) return -ErrnoOf(ctx, EPERM);
  // The new folder is listed with its owner: find it by the name given.
  const TListing* listing = nullptr;
  if (Listing(parent, listing) == 0 && listing->Index.count(LastName(path)) == 0) {
    const std::string prefix = LastName(path) + " (";
    for (const auto& n : listing->Nodes)
      if (n.IsDir && n.Name.rfind(prefix, 0) == 0) {
        FMadeAs[path] = parent + (parent == "/" ? "" : "/") + n.Name;
        break;
      }
  }
  return 0;
}

int TMount::RemoveDir(const std::string& path) {
  if (!FWrite) return -EROFS;
  std::string real = path;
  if (auto alias = FMadeAs.find(path); alias != FMadeAs.end()) real = alias->second;
  TNode node;
  if (const int err = Find(real, node); err != 0) return -err;
  if (!node.IsDir) return -ENOTDIR;
  if (ParentOf(real) == "/") return -EPERM;
  std::u16string host = HostPath(real, false);
  TCallContext ctx;
  ctx.Path = real;
  const bool gone = Call(ctx, [&] {
    return Operation(ParentOf(real), kOpDelete, [&] { return FApi->FsRemoveDirW(host.data()) != 0; });
  });
  Forget(ParentOf(real));
  Forget(real);
  if (gone) FMadeAs.erase(path);
  return gone ? 0 : -ErrnoOf(ctx, ENOTEMPTY);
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

// ---- Sign-in and sign-out

// Signs in to every session served (all saved ones unless named), on the
// terminal, before anything is mounted.
int TMount::SignIn() {
  TCallContext root;
  root.Foreground = true;
  root.Path = "/";
  std::vector<TNode> entries;
  ListPlugin("/", root, entries);
  const std::string tail = ".<ARV>";
  std::map<std::string, TNode> saved;
  for (const auto& e : entries)
    if (!e.IsDir && EndsWith(e.Name, tail)) {
      TNode session = e;
      session.Name = e.Name.substr(0, e.Name.size() - tail.size());
      session.IsDir = true;
      session.Size = 0;
      saved.emplace(session.Name, session);
    }
  std::vector<std::string> wanted = FSessionsAsked;
  if (wanted.empty())
    for (const auto& [name, node] : saved) wanted.push_back(name);
  if (wanted.empty()) {
    std::cerr << "arvfs mount: there is no saved session to mount\n";
    return 1;
  }
  for (const auto& name : wanted) {
    auto it = saved.find(name);
    if (it == saved.end()) {
      std::cerr << "arvfs mount: no such session: " << TerminalText(Utf8ToUtf16(name)) << '\n';
      return 1;
    }
    TCallContext ctx;
    ctx.Foreground = true;
    ctx.Path = "/" + name;
    FTerm.ResetCommand();
    std::vector<TNode> nodes;
    const int err = ListPlugin("/" + name, ctx, nodes);
    if (err != 0 || FTerm.PromptCancelled() || os::Interrupted()) {
      std::cerr << "arvfs mount: not signed in to " << TerminalText(Utf8ToUtf16(name))
                << (FTerm.PromptCancelled() ? ": the sign-in was cancelled" : "") << '\n';
      return os::Interrupted() ? 130 : 4;
    }
    FSessions.emplace(name, it->second);
    // The access code is asked now too, while the user is here: every
    // record read needs it (until the session's time-out).
    AskAccessCode(name, "/" + name);
  }
  return 0;
}

// Signs out of every session as the file manager does (the logout entry of
// each), tells the plugin the connection ends and lets it go: the plugin
// wipes its passwords and access codes as it unloads.
void TMount::SignOut() {
  static const std::u16string logout =
      std::u16string(u"/") + arcavel::kHelpFolderName + u"/" + arcavel::kLogoutEntryName;
  for (const auto& [name, node] : FSessions) {
    TCallContext ctx;
    ctx.Path = "/" + name;
    std::u16string entry = Utf8ToUtf16("/" + name) + logout;
    entry.resize(std::max<std::size_t>(entry.size() + 1, kHostMaxPath), u'\0');
    std::u16string verb = u"open";
    Call(ctx, [&] { return FApi->FsExecuteFileW(nullptr, entry.data(), verb.data()); });
    if (FApi->FsDisconnectW != nullptr) {
      std::u16string root = Utf8ToUtf16("/" + name);
      Call(ctx, [&] { return FApi->FsDisconnectW(root.data()); });
    }
  }
}

// ---- FUSE glue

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

int TMount::Run() {
  if (!FLibrary.Load(FPluginPath)) {
    std::cerr << "arvfs: " << FLibrary.Error() << '\n';
    return 1;
  }
  FApi = &FLibrary.Api();
  struct stat st {};
  if (::stat(FMountpoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::cerr << "arvfs mount: no such folder: " << FMountpoint << '\n';
    return 1;
  }
  RemoveLeftoversOfDeadMounts();
  FPrivateRoot = MakePrivateRoot();
  if (FPrivateRoot.empty()) {
    std::cerr << "arvfs mount: cannot make a private folder for the mount's files\n";
    return 1;
  }
  // The plugin takes files in the temporary folder for the host's own
  // copies: it keeps the other sessions signed in after a transfer, and
  // hands an account over as its text to a ".TMP" file there.
  os::SetEnv("TMP", FPrivateRoot);
  gMount = this;
  os::InstallSignalHandlers();
  if (!os::StdinIsTerminal()) FTerm.PromptsFromTerminalOnly();
  if (FApi->FsSetDefaultParams != nullptr) {
    static TWfxDefaultParams params;
    std::memset(&params, 0, sizeof params);
    params.size = static_cast<std::int32_t>(sizeof params);
    params.PluginInterfaceVersionHi = 2;
    params.PluginInterfaceVersionLow = 0;
    FApi->FsSetDefaultParams(&params);
  }
  FApi->FsInitW(0, &ProgressTrampoline, &LogTrampoline, &RequestTrampoline);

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
      rc = 1;
    }
  }
  if (f != nullptr) {
    std::cerr << "arvfs mount: " << FSessions.size() << (FSessions.size() == 1 ? " session" : " sessions")
              << " on " << FMountpoint << (FWrite ? "" : " (read-only)") << "; Ctrl+C or fusermount3 -u "
              << FMountpoint << " unmounts and signs out\n";
    if (FDaemon && fuse_daemonize(0) != 0) rc = 1;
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
        if (!os::ReadTypedLine(false, false, line, noTerminal)) {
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

}  // namespace

int MountCommand(TMountHostOptions host, const std::vector<std::string>& args) {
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
      return 2;
    }
  }
  if (mountpoint.empty()) {
    std::cerr << "arvfs: usage: " << kMountUsage << '\n';
    return 2;
  }
  TMount mount(std::move(host), std::move(sessions), write, secrets, daemon, mountpoint);
  const int rc = mount.Run();
  gMount = nullptr;
  return rc;
}

}  // namespace arvfs
