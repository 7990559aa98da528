// TTotalCmdARVPlugin: the plugin object as the file manager's adapter. Every
// export calls one of its methods; it keeps the host's callbacks, the help
// pages, the handles of listings and the flags of running host operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/find_data.h"
#include "dialogs/dialog_model.h"
#include "dialogs/session_dialogs.h"
#include "engine/common_plugin.h"
#include "host/host_boundary.h"
#include "client/client.h"
#include "host/operation_report.h"
#include "host/fixed_entries.h"
#include "contract/wfx_abi.h"

namespace arcavel {

struct TProceduresRecord {
  wfx::TProgressProcW ProgressProc = nullptr;
  wfx::TLogProcW LogProc = nullptr;
  wfx::TRequestProcW RequestProc = nullptr;
};

struct TcVersion {
  std::int32_t Major = 0;
  std::int32_t Minor = 0;
};

// What the host tells about the remote file of a get or rename.
struct TRemoteInfo {
  std::uint64_t Size = 0;
  TFileTime LastWriteTime;
  std::int32_t Attr = 0;
};

// The handle of the one-entry listing that leads back to the sessions folder:
// above the wrap limit of issued handles, so never issued.
inline constexpr std::uint64_t kBackToSessionsHandle = 2000000000000001ULL;
inline constexpr std::uint64_t kMaxPluginHandle = 1999999999999999ULL;

// The verb of an execute request as the engine knows it: "open",
// "properties" (ignoring case) and any verb starting with "quote"; nullopt
// for every other verb (answered at once).
std::optional<TVerbType> MapExecuteVerb(std::u16string_view verb);

class TTotalCmdARVPlugin : public TCommonARVPlugin {
 public:
  TTotalCmdARVPlugin(TPlatform& platform, TArvClientContext& clients, const THostConventions& host,
                     TPluginType pluginType, std::int32_t globalNumber);
  ~TTotalCmdARVPlugin() override;

  // FsInitW: stores the callbacks, reads the help pages, loads the
  // configuration and the sessions; 0 when that succeeded, -1 otherwise.
  std::int32_t Init(std::int32_t pluginNr, const TProceduresRecord& procs);
  void SetDefaultParams(std::uint32_t versionHi, std::uint32_t versionLow);
  // FsExecuteFileW: maps the host's verb and runs Execute; other verbs
  // succeed at once ("MODE I"/"MODE A" with no name record the main window).
  std::int32_t ExecuteFile(std::uintptr_t mainWin, std::u16string& remoteName, std::u16string_view verb);

  std::uintptr_t FindFirst(std::int32_t mode, const std::u16string& path, TFindData& findData);
  bool FindNext(std::uintptr_t hdl, TFindData& findData);
  std::int32_t FindClose(std::uintptr_t hdl);
  std::int32_t GetFile(std::int32_t mode, const std::u16string& remote, const std::u16string& local,
                       std::int32_t copyFlags, const TRemoteInfo* info);
  std::int32_t PutFile(std::int32_t mode, const std::u16string& local, const std::u16string& remote,
                       std::int32_t copyFlags);
  bool MakeDirectory(std::int32_t mode, std::u16string& dir);
  bool RemoveDir(std::int32_t mode, const std::u16string& remoteDir);
  bool DeleteFile(std::int32_t mode, const std::u16string& remoteFile);
  std::int32_t RenMovFile(const std::u16string& oldName, const std::u16string& newName, bool move,
                          bool overWrite, const TRemoteInfo* info);
  std::int32_t Execute(std::uintptr_t handle, const std::u16string& remoteName, TVerbType verb,
                       std::u16string& remoteOut);
  std::int32_t GetIcon(const std::u16string& remoteName, std::int32_t extractFlags, void*& icon);
  void StatusInfo(const std::u16string& remoteDir, TFileSysStatus operation, bool start);

  std::int32_t ShowMessageDlg(const std::u16string& title, const std::u16string& message,
                              std::int32_t flags) override;

  // ---- The library's end while a host thread may still be inside: its
  // dialogs close as cancelled, and from now on every question or progress
  // report of another thread is answered at once (cancelled, aborted)
  // instead of reaching a host that is going away.
  void BeginUnload();
  // Whether a host callback of this thread must not be made any more.
  bool HostGone() const;
  // Keeps the library loaded until the process ends (once).
  void KeepLoaded() {
    if (!FKeptLoaded.exchange(true)) FPlatform.Module.KeepLoaded();
  }

  // ---- The clipboard service: a copied secret is cleared after the
  // clipboard time-out (from the last copy), only while it is still the
  // plugin's, with a notice unless the copying session silences it; the
  // notice waits while a dialog of the plugin is open.
  // A secret was put on the clipboard by the panel of session: the time-out
  // starts again.
  void SecretCopied(const std::u16string& session);
  void ClipboardTimerExpired();
  void ClipboardCleared() override;
  void ClipLock(bool enter) override;
  // Empties the clipboard when it still holds the plugin's text (logout,
  // unload); no notice.
  void ClearClipboard();
  std::int64_t ClipboardTimeoutMs() const { return FClipboardTimeoutMs; }

  // A failure's reason to the host's log callback (Double Commander shows it
  // in its log window, arvfs on stderr); a line the same as the one before
  // it is not written twice.
  void LogError(const std::u16string& text);
  // Saves modified settings and sessions as the plugin ends; why they could
  // not be stored (the store could only be read, or another program held it
  // locked), when the user was not told yet, goes to the host's log.
  void SaveSettingsAtEnd();

  // Asks the host through its request callback; false when there is none or
  // the user cancelled. answer, when given, is the in/out text of at most
  // maxlen characters (the host may write maxlen plus a terminator).
  bool Request(std::int32_t requestType, const std::u16string& title, const std::u16string& text,
               TSecureText* answer, std::int32_t maxlen);

  // F7 of a saved session: its data through the host's prompts; false when
  // cancelled, refused or not stored.
  bool AddNewSession(const std::u16string& name);
  // Alt+Enter on a session entry: its address and identity edited.
  std::int32_t EditSavedSession(const std::u16string& remoteName);
  // The kind of a new safe box (the new-safe-box dialog, or the host's two
  // Yes/No questions); false when the user cancelled.
  bool AskNewBoxKind(const std::u16string& path, bool& isPrivate, bool& isGroup);

  // True when the plugin's own dialogs can be shown: a renderer runs and the
  // host announced its main window or the renderer found it.
  bool DialogsUsable();
  // Shows a dialog (a clipboard notice waits meanwhile); its result, or
  // nullopt when it could not be shown (the caller takes its fallback).
  std::optional<std::int32_t> ShowDialog(TDialogModel& model);
  // What the session configuration dialog needs besides the session.
  TSessionConfigOptions SessionDialogOptions();

  std::string RootName() const;
  std::u16string GlobalNumberStr() const;
  std::uint64_t GlobalPluginHandle();
  bool AddingDetailsAllowed() const { return FRenMovOp || FTransOp; }
  // A line of the running operation's report: with its texts, or with the
  // client's last error (the system's error when the client has no message).
  void AddDetail(TDetailOperations operation, const std::u16string& dir, const std::u16string& name,
                 const std::u16string& message, const std::u16string& key);
  void AddDetail(TDetailOperations operation, const std::u16string& panelDir, const std::u16string& name,
                 const TArvClient* client);
  TCopyDetails& Details() { return FDetails; }
  const TCopyDetails& Details() const { return FDetails; }
  void ClearBoxCounters() { FAllCreatedBoxes = FOKCreatedBoxes = 0; }
  void NoteBoxCreated() { ++FOKCreatedBoxes; }
  const TProceduresRecord* Proc() const { return &FProcedures; }
  const THostConventions& Host() const { return FHost; }
  // A path of the plugin's file system as this host writes paths (its
  // delimiter, a name's "\" as itself): for what the user reads.
  std::u16string HostText(std::u16string_view innerPath) const {
    return InnerPathToHost(innerPath, FHost.PathDelimiter);
  }
  // The fixed entries as this host takes them.
  const TSpecialEntries& Special() const { return FSpecial; }
  std::int64_t NowUnixMs() const { return FPlatform.Clock.UnixNowMs(); }
  TcVersion Version() const { return FVersion; }
  void SetVerMajor(std::int32_t v) { FVersion.Major = v; }
  void SetVerMinor(std::int32_t v) { FVersion.Minor = v; }
  const std::string& Help1() const { return FHelp1; }
  const std::string& Help2() const { return FHelp2; }
  std::uint64_t SessionHandle() const { return FSessionHandle; }
  // The user signed out of session (its logout entry). Until the sessions
  // folder is listed again, a listing inside it leads back instead of
  // signing in anew: a host may re-read the directory it is leaving first.
  void NoteSignedOut(std::u16string_view session) { FSignedOut = session; }
  // Enter copied a secret of an entry in folder (inside session): the
  // host's re-read of that folder right after leaves it on the clipboard.
  void NoteCopiedByExecute(const std::u16string& session, const std::u16string& folder);
  // A call of the host begins (see LogError).
  void BeginHostCall() { FLastLogged.clear(); }
  // A listing of folder (inside session) failed: the reason is shown (a
  // listing that only says "empty" reads as lost data), once per failure:
  // the host's immediate re-read of the same folder failing alike shows
  // nothing more. An empty failure (nothing was read) shows nothing.
  void ListingFailed(const std::u16string& session, const std::u16string& folder, const std::u16string& caption,
                     const std::u16string& text);

  bool Deleting() const { return FDeleting; }
  void SetDeleting(bool v) { FDeleting = v; }
  bool RemovePanel() const { return FRemovePanel; }
  void SetRemovePanel(bool v) { FRemovePanel = v; }
  bool PutPanel() const { return FPutPanel; }
  void SetPutPanel(bool v) { FPutPanel = v; }
  bool GetPanel() const { return FGetPanel; }
  void SetGetPanel(bool v) { FGetPanel = v; }
  bool SearchPanel() const { return FSearchPanel; }
  void SetSearchPanel(bool v) { FSearchPanel = v; }
  bool RenMovOp() const { return FRenMovOp; }
  void SetRenMovOp(bool v) { FRenMovOp = v; }
  bool TransOp() const { return FTransOp; }
  void SetTransOp(bool v) { FTransOp = v; }
  bool Moving() const { return FMoving; }
  void SetMoving(bool v) { FMoving = v; }
  bool Renaming() const { return FRenaming; }
  void SetRenaming(bool v) { FRenaming = v; }
  std::int32_t AllCreatedBoxes() const { return FAllCreatedBoxes; }
  std::int32_t OKCreatedBoxes() const { return FOKCreatedBoxes; }

  // For tests of the handle wrap.
  void SetLastPluginHandle(std::uint64_t value) { FGlobalPluginHandle = value; }

 private:
  int FDialogDepth = 0;  // dialogs open now, nested ones counted
  // The listings the host has open, each with what it has still to read.
  struct TOpenListing {
    std::vector<TFindData> Entries;
    std::size_t Next = 0;
  };
  static constexpr std::size_t kMaxOpenListings = 64;
  std::vector<std::pair<std::uint64_t, TOpenListing>> FListings;
  void InitResources();
  // Signs out every session but the one of a transfer to a local file (and
  // the last used one).
  void PruneAfterTransfer(const std::u16string& panelName, const std::u16string& local);
  // The panel serving sessionName, signed in; nullptr when it cannot be.
  class TTotalCmdARVPanel* PanelFor(const std::u16string& sessionName, bool& created);
  // ExtractPanelPath for a request: a session's name typed in another letter
  // case names that session's panel, in every operation alike.
  std::u16string SplitHostPath(const std::u16string& path, std::u16string& panelName, bool forListing) const;

  THostConventions FHost;
  TSpecialEntries FSpecial;
  std::int32_t FGlobalNumber;
  TProceduresRecord FProcedures;
  TcVersion FVersion;
  bool FDeleting = false;
  bool FRemovePanel = false;
  bool FPutPanel = false;
  bool FGetPanel = false;
  bool FSearchPanel = false;
  bool FRenMovOp = false;
  bool FTransOp = false;
  std::int32_t FAllCreatedBoxes = 0;
  std::int32_t FOKCreatedBoxes = 0;
  std::uint64_t FGlobalPluginHandle = 0;
  bool FMoving = false;
  bool FRenaming = false;
  std::uint64_t FSessionHandle = ~0ULL;
  std::u16string FLastLogged;
  std::atomic<bool> FUnloading{false};
  std::atomic<bool> FKeptLoaded{false};
  std::thread::id FUnloadingThread;
  std::u16string FSignedOut;
  // How soon after a request the host's own re-read of the folder comes.
  static constexpr std::int64_t kHostReReadMs = 2000;
  // The session whose sign-in a listing just gave up (cancelled or refused),
  // and when; the host's immediate re-read of it does not ask again.
  std::u16string FRefusedSignIn;
  std::int64_t FRefusedAtMs = 0;
  // The folder whose entry Enter copied a secret of, and when.
  std::u16string FCopiedSession;
  std::u16string FCopiedFolder;
  std::int64_t FCopiedAtMs = 0;
  // The last listing failure shown, and when its message was closed.
  std::u16string FFailedSession;
  std::u16string FFailedFolder;
  std::u16string FFailedText;
  std::int64_t FFailedAtMs = 0;
  // Why the settings cannot be written this time; told once, at the next
  // listing of the sessions folder (or in the log as the plugin ends).
  std::u16string FStoreNotice;
  std::u16string FStoreNoticeTold;
  // Takes up a reason the store gave that was not told yet.
  void NoteStoreState();
  TCopyDetails FDetails;
  TTimerId FClipboardTimer = 0;
  std::int64_t FClipboardTimeoutMs = 60000;
  std::u16string FClipboardSession;
  std::string FHelp1;
  std::string FHelp2;
};

}  // namespace arcavel
