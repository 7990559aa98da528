// TPluginARVPanel: the host-independent engine behind one file-manager panel
// of one session. It keeps where the panel stands as four levels (sessions,
// session root, safe box or group, box in a group), owns the server client
// of the signed-in session, turns server objects into listing entries, and
// signs in (TLS trust, token certificate, password, second factor, the
// access code and its expiry). Every question and prompt goes through the
// host-adapter operations a host supplies.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/token_signin.h"
#include "engine/common_plugin.h"
#include "engine/level_data.h"
#include "engine/panel_item.h"
#include "engine/panel_list.h"
#include "engine/panel_types.h"
#include "engine/transfer_result.h"
#include "settings/session.h"

namespace arcavel {

// The record the last edit download wrote, so that storing that file back
// updates the record instead of adding one.
struct TEditedInfo {
  std::int32_t Id = -1;
  TDateTime LastModified = 0;  // the record's change (UTC) when it was downloaded
  std::u16string LocalFile;    // the file the download wrote
};

// What a move to a directory came to.
enum class TMoveResult { Entered, NotEntered };
// What reading a level came to: entries, none (the level is there but
// empty), or a failure (nothing is known of the level).
enum class TReadResult { Items, Empty, Failed };

class TPluginARVPanel : public TPluginARVCommonPanel {
 public:
  TPluginARVPanel(TCommonARVPlugin* owner, std::int32_t number, std::u16string_view panelName,
                  std::uint64_t pluginHandle);
  ~TPluginARVPanel() override;

  // ---- Host-adapter operations: the questions and prompts of the engine.
  virtual TPluginType PluginType() const = 0;
  // True when the client holds an access code afterwards (asks only when it has none).
  virtual bool RequestAccessCode(std::u16string_view info) = 0;
  // The password for session; may change the session's domain and user name.
  virtual bool LoginDialog(TArvSession& session, TSecureText& password) = 0;
  virtual bool ReloginDialog(const std::u16string& baseUrl, std::u16string& domain, std::u16string& userName,
                             TSecureText& password) = 0;
  virtual bool AccessCodeDialog(TSecureText& code, bool invalid) = 0;
  // False: cancelled. True with an empty code: the code was verified already.
  virtual bool SecondFactorDialog(TArvClient& client, const std::u16string& sessionName, TSecureText& code) = 0;
  // Whether to trust the server's certificate (its SHA-1, "AB:CD:...") for session.
  virtual bool TrustCertificateDialog(const TArvSession& session, const std::u16string& fingerprint) = 0;
  virtual void LevelChanged(TPluginArvLevel /*level*/) {}
  // A failure's reason for the host's log: also where the operation is
  // silent and shows nothing (a listing, the host's own copies).
  virtual void LogFailure(std::u16string_view /*what*/, std::u16string_view /*why*/) {}
  // Where the host shows file records under the extension of the file they
  // hold: the longest name it takes (0: records keep their own names).
  virtual std::size_t StoredFileNameLength() const { return 0; }
  // Adopts session as the panel's current session; with save a changed
  // session is written to the store first (never to a read-only store).
  virtual void SetCurrentSession(const TArvSession& session, bool save);
  virtual bool LoginSession(int mode, std::u16string_view sessionName, bool useGotoRoot, bool silent);
  virtual void SessionLoggedOut();

  // ---- Host-adapter operations of transfers, with what a host without
  // them gets.
  // How far the running transfer is (0 to 100); a host whose user aborts
  // sets Broken.
  virtual void Progress(const std::u16string& /*source*/, const std::u16string& /*dest*/, int /*percent*/) {}
  virtual bool ConfirmGetFiles(const std::u16string& /*destPath*/, const std::u16string& /*firstName*/,
                               std::size_t /*count*/, bool /*move*/) {
    return true;
  }
  // Whether the existing target of name may be overwritten: sets the answers
  // in info; false ends the call (the host asks itself).
  virtual bool AskOverwrite(const std::u16string& /*name*/, TCopyInfo& /*info*/) { return false; }
  // The record's secret for the clipboard: the password of an account, the
  // secret note of a file, the file password of a certificate.
  virtual bool CopyPasswordToClipboard(const TArvObject& record);
  virtual bool CopySecNoteToClipboard(const TArvObject& record);
  // Shows a record that is no file (view or edit request); the answer is true.
  virtual bool ShowRecordDialog(std::uintptr_t /*parent*/, TArvRecord& /*record*/, int /*flag*/) { return true; }
  virtual bool AskVersionType(TVersionType& /*type*/) { return false; }
  virtual bool AskFilePassword(const std::u16string& /*fileName*/, TSecureText& /*password*/) { return false; }
  virtual bool AskCertificatePassword(const std::u16string& /*fileName*/, TSecureText& /*password*/) {
    return false;
  }

  // Whether to delete count items, the first named firstName.
  virtual bool ConfirmDelete(const std::u16string& /*firstName*/, std::size_t /*count*/) { return true; }
  virtual void DeleteProgress(const std::u16string& /*name*/) {}

  // ---- Boxes and deletes.
  // Creates a safe box (or, with kind arvSafeBoxGroup, a group) named name in
  // the box parentId; false at the sessions level or when the server refuses.
  virtual bool MakeDirectory(int mode, const std::u16string& name, const std::u16string& passwordPattern,
                             std::int32_t parentId, TArvObjectType kind, bool isPrivate);
  // Deletes the items (boxes, groups or records of the current level) on the
  // server; true only when every item was deleted.
  bool DeleteFiles(int mode, const TPluginPanelItemList& items);

  // ---- Transfers.
  // Copies items of the current box to local files (file and certificate
  // records as their stored file; with info's InterCopy any record as its
  // JSON text) at destFile, or destPath + the record's file name; with move
  // each record is removed once its file is written. True when every item
  // was copied; results (when given) gets what each item came to.
  bool GetFiles(int mode, const TPluginPanelItemList& items, bool move, const std::u16string& destPath,
                const std::u16string& destFile, const TCopyInfo* info, bool encrypt,
                TTransferResult* results = nullptr);
  // Stores local files (srcFile, or srcPath + the item's name) in the
  // current box; 1 when at least one was stored, else 0; results (when
  // given) gets what each item came to.
  int PutFiles(int mode, const TPluginPanelItemList& items, bool move, const std::u16string& srcPath,
               const std::u16string& srcFile, const TCopyInfo* info, const std::u16string& originalRecordName,
               const std::u16string& originalFileName, TTransferResult* results = nullptr);
  // Wipes a temporary copy before the host deletes it: its bytes are
  // overwritten in place with 0x55 (its size stays).
  bool TransliterateFile(const std::u16string& path);
  // Reads a record with its secret fields (its content too when
  // withContent); null, with the message unless silent, on failure.
  std::unique_ptr<TArvRecord> ReadRecord(std::int32_t id, bool silent, bool withContent);
  // The secret last put on the clipboard; clearing it clears the clipboard
  // while it still holds the plugin's text. Every listing, directory change,
  // directory creation, execute and delete starts by clearing it, so a
  // copied secret goes at the user's next step.
  void SetLastSecNote(std::u16string_view value);
  const TSecureText& LastSecNote() const { return FLastSecNote; }
  // While the host searches, and during the host's re-read right after a
  // secret was copied, the clipboard is left alone.
  void SetFindFiles(bool value) { FFindFiles = value; }
  void SetKeepClipboard(bool value) { FKeepClipboard = value; }
  bool Broken() const { return FBroken; }
  void SetBroken(bool value) { FBroken = value; }
  const TEditedInfo& EditInfo() const { return FEditInfo; }
  void ResetEditInfo() { FEditInfo = TEditedInfo{}; }
  // The entry the panel lists for obj under name.
  TPluginPanelItem ItemOf(std::u16string_view name, const TArvObject& obj) const;
  // The transfer running now, as progress reports name it.
  const std::u16string& SrcFilename() const { return FSrcFilename; }
  const std::u16string& DestFilename() const { return FDestFilename; }

  // ---- Navigation and listing.
  // One step: "\" or a session name on the sessions level, ".." or a listed
  // name elsewhere. Only a safe box or group can be entered, and nothing
  // below a box in a group.
  TMoveResult SetDirectory(int mode, std::u16string_view name);
  // Brings the panel to the directory whose names inside the session are
  // segments (empty: the session root), level by level, reading a level
  // only when it does not know the next name. Never signs out. A move that
  // fails leaves the panel on the last level it could read.
  TMoveResult MoveTo(int mode, const std::vector<std::u16string>& segments);
  // Reads the current level's entries from the server.
  TReadResult GetItemsRead(int mode, TPluginPanelItemList& items);
  // Why the last read of a level failed, also when it failed silently: the
  // caption ("Boxes" or "Records") and the server's message; empty after a
  // read that worked.
  struct TReadFailure {
    std::u16string Caption;
    std::u16string Text;
  };
  const TReadFailure& LastReadFailure() const { return FLastReadFailure; }
  void ForgetReadFailure() { FLastReadFailure = {}; }
  bool GoToRoot(std::u16string_view sessionName);
  // Signs the session out (password and access code wiped with the client);
  // the panel object stays.
  void SignOut();

  // ---- Sign-in and the access code.
  bool PassSecondFactor(TArvClient& client);
  bool CheckUserConfiguration(bool byCertificate);
  // Sets the client's code and arms its expiry on the platform's clock.
  void SetAccessCode(std::u16string_view code);
  // Forgets the access code when its time has come.
  void ExpireAccessCodeIfDue();
  // Asks the server whether the sign-in still holds (letting the client
  // renew it); false without a connected client.
  bool CheckLoginStatus(bool silent);
  // The sign-in was looked at in the multi-file transfer under way (see
  // GetFiles); the host clears it when a transfer starts or ends.
  bool FSignInCheckedInTransfer = false;
  // Shows the client's last error; true means stop (see the message rules).
  bool ShowServerError(std::u16string_view caption, bool askContinue, bool silent);

  // "\" + the names of the levels above the current one (display names).
  std::u16string CurDir() const;
  // The same with the file-system names the host sees.
  std::u16string FsCurDir() const;
  // The file-system names of the levels below the session (0 to 2 of them).
  std::vector<std::u16string> FsSegments() const;

  TPluginArvLevel Level() const { return FLevel; }
  bool LevelIsGroupBox() const { return FLevelIsGroupBox; }
  bool AmInBoxGroup() const { return FLevel == fslBox && FLevelIsGroupBox; }
  bool FileBox() const { return (FLevel == fslBox && !FLevelIsGroupBox) || FLevel == fslInGrp; }
  TLevelData& GetLevelData(TPluginArvLevel level) { return FLevels[level]; }
  TArvClient* Arv() const { return FARV.get(); }
  const TArvSession* CurrentSession() const { return FCurrentSession.get(); }
  const std::u16string& SessionName() const { return FSessionName; }
  bool SessionEditableRecords() const { return FCurrentSession && FCurrentSession->EditableRecords(); }
  bool DisplayHelpFolders() const { return FCurrentSession && FCurrentSession->DisplayHelpFolders(); }
  std::int64_t FileSizeLimit() const { return FFileSizeLimit; }
  TCommonARVPlugin& Plugin() const { return *Owner(); }

 protected:
  // Keeps the engine's messages back for the length of a silent operation.
  class TQuietScope {
   public:
    TQuietScope(TPluginARVPanel& panel, int mode) : FPanel(panel), FWas(panel.FQuiet) {
      if ((mode & kModeSilent) != 0) panel.FQuiet = true;
    }
    ~TQuietScope() { FPanel.FQuiet = FWas; }
    TQuietScope(const TQuietScope&) = delete;
    TQuietScope& operator=(const TQuietScope&) = delete;

   private:
    TPluginARVPanel& FPanel;
    bool FWas;
  };
  // A message through the plugin (0 when the user confirmed; nothing is
  // shown, and 1 answered, during a silent operation).
  std::int32_t ShowMessage(const std::u16string& caption, const std::u16string& text, std::int32_t flags);
  void DropObjectsWithoutIds(TArvList& list, std::u16string_view what);
  TPlatform& Platform() const { return Owner()->Platform(); }

 private:
  TMoveResult ChangeDir(int mode, std::u16string_view name);
  // A client for session's server with the panel's callbacks and the
  // session's trust (verification on, its pin when it has one).
  std::unique_ptr<TArvClient> NewClient(const TArvSession& session, std::u16string_view password);
  // Makes sure the server's certificate is trusted before any credential is
  // sent: on first contact with a certificate the system does not trust,
  // asks (unless silent) and keeps the answer as the session's pin.
  bool EnsureServerTrusted(TArvSession& session, bool silent);
  bool SignInByCertificate(const TArvSession& session);
  void InstallCallbacks(TArvClient& client);
  void DropClient();

  std::unique_ptr<TArvClient> FARV;
  std::int64_t FFileSizeLimit = -1;
  std::unique_ptr<TArvSession> FCurrentSession;
  TPluginArvLevel FLevel = fslSessions;
  bool FLevelIsGroupBox = false;
  std::array<TLevelData, 4> FLevels;
  bool FSSLChecked = false;
  std::u16string FSessionName;
  TGrivnCertInfo FGrivnInfo;
  TGrivnStatus FGrivnStatus = gvDisconnected;
  // The access code's expiry: a deadline on the platform's monotonic clock
  // and the timer that fires at it (checked also before every request).
  std::int64_t FAccessCodeDeadline = 0;
  bool FAccessCodeArmed = false;
  TTimerId FAccessCodeTimer = 0;
  bool FInSecondFactor = false;
  bool FQuiet = false;
  TReadFailure FLastReadFailure;

  // Transfers.
  friend class TTransferProgress;
  // Tells Progress the share of bytes done so far (cumulative, 0 to 100);
  // false when the user aborted.
  bool TransferAdvanced(std::uint64_t done);
  bool AddOneRecord(int mode, std::int32_t boxId, const std::u16string& source, std::u16string& recordName,
                    std::u16string& fileName, const TSecureText& password, bool useMonitor,
                    std::int32_t& newId);
  // Updates an existing file record with new content: the bytes of content
  // when given (a record another panel handed over), else of the local file
  // source.
  bool UpdateContent(int mode, TArvObject& record, const std::u16string& source, const TSecureBytes* content,
                     bool useMonitor);
  // The steps of GetFiles: the checks before any item, then each item (a
  // record handed over as JSON, or a file downloaded).
  struct TGetCall;
  enum class TGetStep { Written, Left, Exists, ReadFailed, WriteFailed };
  bool MayGet(const TGetCall& call, const TPluginPanelItemList& items);
  TItemResult GetOne(TGetCall& call, const TPluginPanelItem& item);
  TGetStep WriteHandOver(const TGetCall& call, const TPluginPanelItem& item, std::unique_ptr<TArvRecord>& record);
  TGetStep Download(TGetCall& call, const TPluginPanelItem& item, std::unique_ptr<TArvRecord>& record);
  // The steps of PutFiles: each item is a record handed over, a new record
  // (names shortened, versions counted up), or the content of an existing
  // one; a failure is told once, the way every store failure is.
  struct TPutCall;
  struct TEditedNames {  // the record an edit download wrote (Id 0: none)
    std::int32_t Id = 0;
    std::u16string Name, FileName;
  };
  TItemResult PutOne(TPutCall& call, const TPluginPanelItem& item);
  std::unique_ptr<TArvObject> ReadHandedOver(const std::u16string& source);
  bool AddNewRecord(TPutCall& call, const TPluginPanelItem& item, const TEditedNames& edited, bool newVersion,
                    std::int32_t& newId, bool& localFailure);
  TItemOutcome OverwriteExisting(TPutCall& call, const TPluginPanelItem& item, std::int32_t id,
                                 const TArvObject* handed, TItemResult& result);
  // Tells the user why a record could not be stored; true: stop the transfer.
  bool StoreFailedStops(const TPutCall& call, const std::u16string& name, bool localFailure, TItemResult& result);
  void RemoveHalfRecord(std::int32_t id);
  void RemoveMovedSource(const TPutCall& call, const TPluginPanelItem& item, bool handedOver, TItemResult& result);
  void NoteServerError(TItemResult& result) const;
  // The results of one transfer: the caller's, or its own when the caller
  // wants none; every item failed at `at` until it is done, and items that
  // end before their turn carry the server's error as it stands then.
  class TResultsScope {
   public:
    TResultsScope(const TPluginARVPanel& panel, TTransferResult* given, std::size_t count, TDetailOperations at)
        : FPanel(panel), Out(given != nullptr ? *given : FOwn) {
      Out.Items.assign(count, TItemResult::Failure(at));
    }
    ~TResultsScope() {
      for (auto& r : Out.Items)
        if (r.Outcome == TItemOutcome::Failed && r.ServerText.empty() && r.OwnText.empty()) FPanel.NoteServerError(r);
    }
    TResultsScope(const TResultsScope&) = delete;
    TResultsScope& operator=(const TResultsScope&) = delete;

   private:
    const TPluginARVPanel& FPanel;
    TTransferResult FOwn;

   public:
    TTransferResult& Out;  // declared after FOwn: it may refer to it
  };
  TEditedInfo FEditInfo;
  std::u16string FSrcFilename;
  std::u16string FDestFilename;
  std::uint64_t FCopySize = 0;
  int FLastPercent = -1;
  std::u16string FOSMessage;
  bool FBroken = false;
  TSecureText FLastSecNote;
  bool FFindFiles = false;
  bool FKeepClipboard = false;
};

// The 20 raw bytes of a fingerprint written as "AB:CD:..." (colons optional).
std::optional<std::string> FingerprintBytes(std::u16string_view text);
std::u16string FingerprintText(std::string_view sha1);

}  // namespace arcavel
