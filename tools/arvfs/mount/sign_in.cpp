// Signing in to the sessions served and out again, the host's callbacks
// (progress, log, prompts) and the prompts a background read could not ask,
// asked again when the user says so.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <set>

#include "mount/mount_state.h"
#include "mount/private_files.h"
#include "os.h"

namespace arvfs::mount {

namespace {

// The plugin's callbacks reach the mount being served.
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

}  // namespace

// ---- The host's callbacks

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
    return Operation(ParentOf(record), FS_STATUS_OP_GET_SINGLE,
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

// ---- Sign-in and sign-out

void TMount::StartPlugin() {
  if (FApi->FsSetDefaultParams != nullptr) {
    static TWfxDefaultParams params;
    std::memset(&params, 0, sizeof params);
    params.size = static_cast<std::int32_t>(sizeof params);
    params.PluginInterfaceVersionHi = 2;
    params.PluginInterfaceVersionLow = 0;
    FApi->FsSetDefaultParams(&params);
  }
  FApi->FsInitW(0, &ProgressTrampoline, &LogTrampoline, &RequestTrampoline);
}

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
    return kExitFailed;
  }
  for (const auto& name : wanted) {
    auto it = saved.find(name);
    if (it == saved.end()) {
      std::cerr << "arvfs mount: no such session: " << TerminalText(Utf8ToUtf16(name)) << '\n';
      return kExitFailed;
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
      return os::Interrupted() ? kExitInterrupted : kExitSignIn;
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

}  // namespace arvfs::mount
