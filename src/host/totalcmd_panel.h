// TTotalCmdARVPanel: the panel engine made to work under the file manager.
// It answers the engine's questions and prompts (through the host's request
// callback, or the plugin's own dialogs: sign-in, record, session, report),
// lists a directory for the host, and carries out the session commands of
// Enter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/find_data.h"
#include "dialogs/dialog_model.h"
#include "engine/arv_panel.h"
#include "host/operation_report.h"

namespace arcavel {

class TTotalCmdARVPlugin;

// What a listing of a panel came to: the handle (invalid when nothing is
// listed) and whether the panel reached the directory (an empty directory is
// reached and lists nothing).
struct TPanelListing {
  std::uintptr_t Handle;
  bool Reached;
};

class TTotalCmdARVPanel final : public TPluginARVPanel {
 public:
  TTotalCmdARVPanel(TTotalCmdARVPlugin* owner, std::int32_t number, std::u16string_view panelName,
                    std::uint64_t pluginHandle);

  TPluginType PluginType() const override;
  bool RequestAccessCode(std::u16string_view info) override;
  bool LoginDialog(TArvSession& session, TSecureText& password) override;
  bool ReloginDialog(const std::u16string& baseUrl, std::u16string& domain, std::u16string& userName,
                     TSecureText& password) override;
  bool AccessCodeDialog(TSecureText& code, bool invalid) override;
  bool SecondFactorDialog(TArvClient& client, const std::u16string& sessionName, TSecureText& code) override;
  bool AskVersionType(TVersionType& type) override;
  // Alt+Enter on a record: its dialog (where a renderer runs); OK sends the
  // changes. Always true. Notes whether a secret was copied in it.
  bool ShowRecordDialog(std::uintptr_t parent, TArvRecord& record, int flag) override;
  bool AskFilePassword(const std::u16string& fileName, TSecureText& password) override;
  bool AskCertificatePassword(const std::u16string& fileName, TSecureText& password) override;
  // Alt+Enter inside a signed-in session: its settings in the session
  // dialog (identity locked); saved and applied at once. Nothing happens
  // where the dialog cannot be shown.
  bool EditSessionConfig();
  // The report of a multi-file operation in its dialog; false when the
  // dialog could not be shown (the host's message box takes it then).
  bool ShowReportDialog(bool download);
  // Text on the clipboard that stays there (a name, the report).
  bool CopyPlainText(std::u16string_view text);
  // Shows a dialog through the plugin; its result, or nullopt when it could
  // not be shown.
  std::optional<std::int32_t> ShowDialog(TDialogModel& model);
  bool TrustCertificateDialog(const TArvSession& session, const std::u16string& fingerprint) override;
  void SetCurrentSession(const TArvSession& session, bool save) override;
  bool LoginSession(int mode, std::u16string_view sessionName, bool useGotoRoot, bool silent) override;
  std::size_t StoredFileNameLength() const override;

  // Lists insidePath (the path below the session, "\" form) for the host.
  TPanelListing FindFirst(int mode, const std::u16string& insidePath, TFindData& findData);
  bool FindNext(TFindData& findData);
  // The rest of the listing FindFirst made (the first entry went out), for
  // the plugin to keep under the listing's own handle.
  std::vector<TFindData> TakeListing();
  // Brings the panel to destDir (inside the session); true when it is there.
  bool MatchLevelTo(int mode, std::u16string_view destDir);
  // Enter on an entry inside the session (insidePath); remoteOut gets the
  // path the host should change to.
  std::int32_t Execute(std::uintptr_t handle, const std::u16string& insidePath, TVerbType verb,
                       std::u16string& remoteOut);

  // The icon of an entry of the directory the panel stands in (insidePath
  // below the session); FS_ICON_USEDEFAULT leaves it to the host.
  std::int32_t GetIcon(const std::u16string& insidePath, std::int32_t extractFlags, void*& icon);

  // ---- Transfers for the host (one item per call) and the operation
  // they belong to.
  std::int32_t GetFile(int mode, const std::u16string& insidePath, const std::u16string& local, std::int32_t copyFlags);
  std::int32_t PutFile(int mode, const std::u16string& local, const std::u16string& insidePath,
                       std::int32_t copyFlags);
  void Progress(const std::u16string& source, const std::u16string& dest, int percent) override;
  void LogFailure(std::u16string_view what, std::u16string_view why) override;
  // The engine's copies, under the plugin's lock; a copy starts the
  // clipboard's time-out again.
  bool CopyPasswordToClipboard(const TArvObject& record) override;
  bool CopySecNoteToClipboard(const TArvObject& record) override;
  // ---- Boxes and deletes for the host.
  // A box of that name existing already counts as created.
  bool MakeDirectory(int mode, const std::u16string& name, const std::u16string& passwordPattern,
                     std::int32_t parentId, TArvObjectType kind, bool isPrivate) override;
  bool RemoveDir(int mode, const std::u16string& insidePath);
  // A record of this session read whole (secrets and content) for a copy to
  // another session, and a record written there.
  std::int32_t GetRecord(const std::u16string& insidePath, std::unique_ptr<TArvRecord>& record);
  std::int32_t PutRecord(const std::u16string& insidePath, TArvObject& record, bool overwrite);
  // 0 when the server deleted the record, 2 otherwise.
  std::int32_t DeleteRecord(TArvObject& record);
  void CountCopyAttempt(int delta) { FAllCopiedRecords += delta; }
  void CountCopied() { ++FOKCopiedRecords; }
  void CountDeleted() { ++FOKDeletedRecords; }
  bool DeleteFile(int mode, const std::u16string& insidePath);
  // The host starts or ends an operation on a directory of this panel.
  void StatusInfo(const std::u16string& remoteDir, TFileSysStatus operation, bool start);
  // Remembers (start) or climbs back to (end) the depth where an operation began.
  bool ReturnToStartLevel(bool start);
  void ClearCounters();
  TOperationCounts Counts() const;
  bool HasErrors() const { return arcavel::HasErrors(Counts()); }
  std::u16string GetReportText(bool download) const;
  // Shows the report of the operation that ends, then forgets its lines.
  void ShowReport(bool download);

  bool Executing() const { return FExecuting; }
  void SetExecuting(bool value) { FExecuting = value; }
  bool NoneAction() const { return FNoneAction; }
  bool MultiTrans() const { return FMultiTrans; }
  void SetMultiTrans(bool value);
  void SetSingleTrans(bool value);
  void SetMultiRenMov(bool value);
  void SetSingleRenMov(bool value);
  bool LastCopyInter() const { return FLastCopyInter; }
  std::int32_t AllCopiedRecords() const { return FAllCopiedRecords; }
  std::int32_t OKCopiedRecords() const { return FOKCopiedRecords; }
  std::int32_t OKDeletedRecords() const { return FOKDeletedRecords; }
  TFileSysStatus RunOperation() const { return FRunOperation; }

  bool ThisIsHelpFolder() const { return FThisIsHelpFolder; }
  void SetThisIsHelpFolder(bool value) { FThisIsHelpFolder = value; }

 private:
  TTotalCmdARVPlugin& Host() const;
  // A prompt of the host (trimmed answer); false when cancelled.
  bool Prompt(std::int32_t type, const std::u16string& title, const std::u16string& text, TSecureText& answer,
              std::int32_t maxlen);
  void FillItem(TPluginPanelItem&& item, TFindData& fd) const;
  bool InterCopyTarget(const std::u16string& local) const;
  // The whole path of an entry of this session as the host writes it.
  std::u16string HostPathOf(const std::u16string& insidePath) const;

  // The host's names of the running transfer, for its progress callback.
  std::u16string FHostSource;
  std::u16string FHostTarget;
  // What the file manager is told of one copied item: its result code, and
  // for a failure a line of the operation report, one of the log and the
  // last error.
  std::int32_t CopyResult(const TItemResult& item, bool download, const std::u16string& insidePath);
  void ReportFailure(TDetailOperations operation, const std::u16string& name, const TItemResult& item);
  std::int32_t FAllCopiedRecords = 0;
  std::int32_t FOKCopiedRecords = 0;
  std::int32_t FOKDeletedRecords = 0;
  bool FExecuting = false;
  bool FNoneAction = false;
  bool FMultiTrans = false;
  bool FSingleTrans = false;
  bool FMultiRenMov = false;
  bool FSingleRenMov = false;
  bool FLastCopyInter = false;
  bool FSearching = false;
  bool FDeleting = false;
  bool FRemoveSession = false;
  TPluginArvLevel FSaveLevel = fslSessions;
  bool FSaveLevelIsGroupBox = false;
  TFileSysStatus FRunOperation = fsoNone;
  std::u16string FSearchStartCurDir;
  std::vector<TFindData> FEntries;
  std::size_t FNext = 0;
  bool FThisIsHelpFolder = false;
  bool FRemoveSafeBox = false;
  // The last record dialog copied a secret to the clipboard.
  bool FDialogCopiedSecret = false;
  // The line the access-code dialog shows while a record dialog's changes
  // are stored ("Update record"); empty otherwise.
  std::u16string FInfoText;
};

}  // namespace arcavel
