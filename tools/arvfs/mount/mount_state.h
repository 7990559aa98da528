// The mount's state shared by its parts: what one call into the plugin met,
// the open files, the listings kept, and the TMount object whose methods the
// FUSE calls end in. Its parts: fuse_main.cpp (the loop and the FUSE calls),
// sign_in.cpp (signing in, the host's callbacks, asking again), folders.cpp
// (listings, attributes, folders, deleting), reading.cpp (records read:
// streamed files and records as text), writing.cpp (files written and
// stored), private_files.cpp (our own files: where they lie, wiping them).
#pragma once

#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cli/exit_status.h"
#include "common/secure.h"
#include "common/text.h"
#include "contract/host_contract.h"
#include "find_data.h"
#include "mount/mount.h"
#include "plugin_loader.h"
#include "terminal_host.h"

namespace arvfs::mount {

using namespace arcavel::cli;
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

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

inline std::string LastName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The session a path of the mount lies in: its first name.
inline std::string SessionOf(const std::string& path) {
  const auto end = path.find('/', 1);
  return path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

// The local name under which the plugin hands a record over whole.
inline std::string HandOverName() { return "record" + Utf16ToUtf8(arcavel::kRecordHandOverExtension); }

// A path of the mount as the plugin takes it (a folder with a trailing "/").
inline std::u16string HostPath(const std::string& path, bool directory) {
  std::u16string host = Utf8ToUtf16(path);
  if (directory && host.back() != u'/') host.push_back(u'/');
  return host;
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

  // Tells the loaded plugin the interface's version and hands it the
  // host's callbacks.
  void StartPlugin();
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

// The mount being served: the plugin's callbacks and FUSE's init reach it here.
extern TMount* gMount;

}  // namespace arvfs::mount
