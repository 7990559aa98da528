// Copies between the host and the plugin, one item per host call; the host
// operation they belong to (status notifications), its counts and its report.
#include <algorithm>

#include "common/inner_path.h"
#include "common/scope_guard.h"
#include "common/text.h"
#include "host/path_layout.h"
#include "host/fixed_entries.h"
#include "host/totalcmd_panel.h"
#include "host/totalcmd_plugin.h"

namespace arcavel {
namespace {

std::string FixedEntryText(std::string_view line) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += "\r\n";
  return text + "\t\t" + std::string(line) + "\r\n";
}

const std::string& LogoutEntryText() {
  static const std::string text = FixedEntryText("Press Enter on this entry to logout of the Session");
  return text;
}

const std::string& BackToSessionsText() {
  static const std::string text = FixedEntryText("Press Enter on this entry to go to the Sessions folder");
  return text;
}

bool Contains(std::u16string_view text, std::u16string_view part) { return text.find(part) != std::u16string::npos; }

}  // namespace

// ---- The panel.

void TTotalCmdARVPanel::Progress(const std::u16string& source, const std::u16string& dest, int percent) {
  const auto proc = Host().Proc()->ProgressProc;
  if (Host().HostGone()) {
    SetBroken(true);
    return;
  }
  if (proc == nullptr) return;
  std::u16string from = FHostSource.empty() ? source : FHostSource;
  std::u16string to = FHostTarget.empty() ? dest : FHostTarget;
  // Any answer but 0 is the user's abort (hosts differ in the value).
  const TPluginCallLock::TCallback inHost(Plugin().Lock());
  if (proc(Plugin().Number(), from.data(), to.data(), percent) != 0) SetBroken(true);
}

void TTotalCmdARVPanel::LogFailure(std::u16string_view what, std::u16string_view why) {
  if (why.empty()) return;
  std::u16string line = u"Arcavel " + Name() + u": ";
  if (!what.empty()) line += std::u16string(what) + u": ";
  line += why;
  std::replace(line.begin(), line.end(), u'\r', u' ');
  std::replace(line.begin(), line.end(), u'\n', u' ');
  Host().LogError(line);
}

void TTotalCmdARVPanel::ReportFailure(TDetailOperations operation, const std::u16string& name,
                                      const TItemResult& item) {
  if (!Host().AddingDetailsAllowed()) return;
  // A read (or the delete of a move) is told with the server's reason; a
  // store with the engine's own where it has one (a local file).
  if (!item.OwnText.empty() && operation != dopReadRec && operation != dopMoveDelRec)
    Host().AddDetail(operation, u"", name, item.OwnText, u"");
  else if (!item.ServerText.empty())
    Host().AddDetail(operation, u"", name, item.ServerText, item.ServerKey);
  else
    Host().AddDetail(operation, u"", name, Arv());  // the system's last error
}

std::int32_t TTotalCmdARVPanel::CopyResult(const TItemResult& item, bool download, const std::u16string& insidePath) {
  switch (item.Outcome) {
    case TItemOutcome::Done:
      ++FOKCopiedRecords;
      return wfx::FS_FILE_OK;
    case TItemOutcome::Exists:
      --FAllCopiedRecords;
      return wfx::FS_FILE_EXISTS;
    default:
      break;  // failed, stopped by the user, or (an upload) left as it was: nothing stored
  }
  const std::u16string where = HostPathOf(insidePath);
  if (download) {
    // A download's report line may still tell the system's own reason for a
    // local file (a full disk) before the read fault is set.
    ReportFailure(item.FailedAt == dopMoveDelRec ? dopMoveDelRec : dopReadRec, insidePath, item);
    LogFailure(where, item.Reason());
    Platform().LastError.Set(ERROR_READ_FAULT_CODE);
    return wfx::FS_FILE_READERROR;
  }
  // Not stored, or (a move) stored while the local file stays.
  Platform().LastError.Set(ERROR_WRITE_FAULT_CODE);
  ReportFailure(item.FailedAt == dopDeleteRec ? dopDeleteRec : dopSaveRec, insidePath, item);
  LogFailure(where, item.Reason());
  return wfx::FS_FILE_WRITEERROR;
}

// A copy for another panel of the plugin: the host's ".TMP" file in a
// temporary folder, which carries a record of any kind as its JSON text.
// The extension is checked for every host: Double Commander names its view
// (F3), edit (F4) and open (Enter) copies after the entry in a temporary
// folder, and without the check those would carry an account's secrets in
// clear (and a file's JSON instead of its content).
bool TTotalCmdARVPanel::InterCopyTarget(const std::u16string& local) const {
  return Plugin().InterPluginOrTempCopy(local, true);
}

std::int32_t TTotalCmdARVPanel::GetFile(int mode, const std::u16string& insidePath, const std::u16string& local,
                                        std::int32_t copyFlags) {
  if (FNoneAction) return wfx::FS_FILE_OK;
  if (Contains(insidePath, kHelpFolderName)) return wfx::FS_FILE_NOTSUPPORTED;
  FHostSource = HostPathOf(insidePath);
  FHostTarget = local;
  SetBroken(false);
  Progress(insidePath, local, 0);
  if (Broken()) return wfx::FS_FILE_USERABORT;

  TCopyInfo info;
  if ((copyFlags & wfx::FS_COPYFLAGS_OVERWRITE) != 0) info.Remember = info.Overwrite = true;
  if (!MatchLevelTo(mode | kModeSilent, InnerParent(insidePath))) {
    LogFailure(HostPathOf(insidePath), u"its folder could not be reached");
    if (FExecuting && Plugin().InTemporary(local)) TransliterateFile(local);
    Platform().LastError.Set(ERROR_INVALID_LEVEL_CODE);
    FLastCopyInter = false;
    return wfx::FS_FILE_NOTFOUND;
  }
  ++FAllCopiedRecords;
  const std::u16string name = InnerName(insidePath);
  const TArvObject* obj = FileBox() ? GetLevelData(Level()).ObjectNamed(name) : nullptr;
  if (obj == nullptr) return wfx::FS_FILE_NOTFOUND;

  std::int32_t result = wfx::FS_FILE_READERROR;
  // The final progress report goes out on every way out, an exception included.
  TScopeExit finish([&] {
    Progress(insidePath, local, 100);
    FHostSource.clear();
    FHostTarget.clear();
  });
  const TPluginPanelItem item = ItemOf(name, *obj);
  if (FExecuting) mode |= kModeSilent | kModeEdit;
  info.InterCopy = InterCopyTarget(local);
  FLastCopyInter = info.InterCopy;
  const TArvObjectType kind = obj->ObjType();
  if (!info.InterCopy && (kind == arvAccount || kind == arvAccountSec || kind == arvCreditCard)) {
    // Secrets are no local files; only another panel of the plugin takes them.
    --FAllCopiedRecords;
    Platform().LastError.Set(ERROR_ACCESS_DENIED_CODE);
    LogFailure(HostPathOf(insidePath), u"accounts and cards are no files: Enter copies an account's password, "
                                       u"Alt+Enter shows the record");
    result = PluginType() == plugDoubleCmd ? wfx::FS_FILE_NOTSUPPORTED : wfx::FS_FILE_READERROR;
  } else {
    if (FMultiTrans) mode |= kModeMulti | kModeSilent;
    const bool encrypt = CurrentSession() != nullptr && CurrentSession()->EncryptingFiles();
    TTransferResult copied;
    GetFiles(mode, TPluginPanelItemList{item}, (copyFlags & wfx::FS_COPYFLAGS_MOVE) != 0,
             LocalFolder(Platform().Files.PathStyle(), local), local, &info, encrypt, &copied);
    result = CopyResult(copied.Items.front(), true, insidePath);
  }
  finish.Release();
  Progress(insidePath, local, 100);
  if (Broken()) result = wfx::FS_FILE_USERABORT;
  FHostSource.clear();
  FHostTarget.clear();
  return result;
}

std::int32_t TTotalCmdARVPanel::PutFile(int mode, const std::u16string& local, const std::u16string& insidePath,
                                        std::int32_t copyFlags) {
  // Nothing is done during a search above the session; "not supported", so
  // that a move never deletes its source for it.
  if (FNoneAction) return wfx::FS_FILE_NOTSUPPORTED;
  if (Contains(insidePath, kHelpFolderName)) return wfx::FS_FILE_NOTSUPPORTED;
  FHostSource = local;
  FHostTarget = HostPathOf(insidePath);
  SetBroken(false);
  Progress(local, insidePath, 0);
  if (Broken()) return wfx::FS_FILE_USERABORT;
  IFiles& files = Platform().Files;
  if (!files.Exists(local)) return wfx::FS_FILE_NOTFOUND;
  const bool executing = FExecuting;

  TCopyInfo info;
  if ((copyFlags & wfx::FS_COPYFLAGS_OVERWRITE) != 0) info.Remember = info.Overwrite = true;
  if (!MatchLevelTo(mode | kModeSilent, InnerParent(insidePath))) {
    LogFailure(HostPathOf(insidePath), u"its folder could not be reached");
    if (executing && Plugin().InTemporary(local) && EditInfo().LocalFile == local) TransliterateFile(local);
    Platform().LastError.Set(ERROR_INVALID_LEVEL_CODE);
    return wfx::FS_FILE_NOTFOUND;
  }
  ++FAllCopiedRecords;
  TPluginPanelItem item;
  item.FileName = NewObjectName(InnerName(insidePath), Plugin().NameStyle());
  item.AlternateFileName = item.FileName.substr(0, 14);
  std::string why;
  if (auto source = files.OpenSource(local, &why)) item.FileSize = static_cast<std::int64_t>(source->Size());
  if (executing) mode |= kModeSilent | kModeEdit;
  info.InterCopy = InterCopyTarget(local);
  if (FMultiTrans) mode |= kModeMulti | kModeSilent;
  // Temporary copies that held a record's content are overwritten before the
  // host deletes them: a record handed over by another panel, or the edit
  // download itself (known only until the upload consumes it).
  const TEditedInfo edited = EditInfo();
  const bool editCopy = executing && Plugin().InTemporary(local) && edited.Id > 0 && edited.LocalFile == local;
  // The end steps run on every way out, an exception included: the wipe
  // (not when the host is told the record exists: it may copy again), the
  // final progress report.
  std::int32_t result = wfx::FS_FILE_WRITEERROR;
  TTransferResult stored;
  const auto handedOver = [&] { return !stored.Items.empty() && stored.Items.front().HandedOverRecord; };
  TScopeExit finish([&] {
    if (result != wfx::FS_FILE_EXISTS && (handedOver() || editCopy)) TransliterateFile(local);
    Progress(local, insidePath, 100);
    FHostSource.clear();
    FHostTarget.clear();
  });
  PutFiles(mode, TPluginPanelItemList{item}, (copyFlags & wfx::FS_COPYFLAGS_MOVE) != 0,
           LocalFolder(files.PathStyle(), local), local, &info, u"", u"", &stored);
  result = CopyResult(stored.Items.front(), false, insidePath);
  finish.Release();
  if (result != wfx::FS_FILE_EXISTS && (handedOver() || editCopy)) TransliterateFile(local);
  Progress(local, insidePath, 100);
  if (Broken()) result = wfx::FS_FILE_USERABORT;
  FHostSource.clear();
  FHostTarget.clear();
  return result;
}

void TTotalCmdARVPanel::SetMultiTrans(bool value) {
  FMultiTrans = value;
  FSignInCheckedInTransfer = false;
  // The files a transfer of many copied reach the disk now, all at once.
  std::string why;
  if (!Platform().Files.SyncFolders(&why))
    LogFailure(u"Copy", u"The copied files could not be written to the disk: " + Utf8ToUtf16(why));
  Host().SetTransOp(value);
}

void TTotalCmdARVPanel::SetSingleTrans(bool value) {
  FSingleTrans = value;
  Host().SetTransOp(value);
}

void TTotalCmdARVPanel::SetMultiRenMov(bool value) {
  FMultiRenMov = value;
  Host().SetRenMovOp(value);
}

void TTotalCmdARVPanel::SetSingleRenMov(bool value) {
  FSingleRenMov = value;
  Host().SetRenMovOp(value);
}

void TTotalCmdARVPanel::ClearCounters() {
  FAllCopiedRecords = FOKCopiedRecords = FOKDeletedRecords = 0;
  Host().ClearBoxCounters();
  Host().SetMoving(false);
}

TOperationCounts TTotalCmdARVPanel::Counts() const {
  TOperationCounts counts;
  counts.AllCreatedBoxes = Host().AllCreatedBoxes();
  counts.OKCreatedBoxes = Host().OKCreatedBoxes();
  counts.AllCopiedRecords = FAllCopiedRecords;
  counts.OKCopiedRecords = FOKCopiedRecords;
  counts.OKDeletedRecords = FOKDeletedRecords;
  counts.Renaming = Host().Renaming();
  counts.Moving = Host().Moving();
  return counts;
}

std::u16string TTotalCmdARVPanel::GetReportText(bool download) const {
  // The session's grouping setting, else the plugin's.
  const bool grouping = CurrentSession() != nullptr ? CurrentSession()->ErrorGrouping() : Plugin().Cfg().ErrorGrouping();
  return arcavel::GetReportText(download, FLastCopyInter, Counts(), Host().Details(), grouping);
}

void TTotalCmdARVPanel::ShowReport(bool download) {
  const std::u16string text = GetReportText(download);
  if (!text.empty() && !ShowReportDialog(download)) {
    Plugin().ClipLock(true);
    Host().Request(wfx::RT_MsgOK, u"Copy/Move Result", text, nullptr, 0);
    Plugin().ClipLock(false);
  }
  Host().Details().Clear();
}

bool TTotalCmdARVPanel::ReturnToStartLevel(bool start) {
  if (start) {
    FSearchStartCurDir = FsCurDir();
    FSearching = true;
    return start;
  }
  const std::size_t startDepth = SplitInnerPath(FSearchStartCurDir).size();
  std::size_t depth = SplitInnerPath(FsCurDir()).size();
  // Never above the session root: going up from there would sign out.
  while (depth > startDepth && Level() != fslRoot && Level() != fslSessions) {
    if (SetDirectory(kModeSilent, u"..") != TMoveResult::Entered) break;
    TPluginPanelItemList scratch;
    GetItemsRead(kModeSilent, scratch);
    --depth;
  }
  FSearching = false;
  return start;
}

void TTotalCmdARVPanel::StatusInfo(const std::u16string& /*remoteDir*/, TFileSysStatus operation, bool start) {
  FRunOperation = start ? operation : fsoNone;
  bool keepExecuting = false;
  switch (operation) {
    case fsoGetSingle:
    case fsoPutSingle:
      if (FExecuting) keepExecuting = true;
      else SetSingleTrans(start);
      break;
    case fsoGetMulti:
    case fsoPutMulti:
    case fsoGetMultiThread:
    case fsoPutMultiThread:
      SetMultiTrans(ReturnToStartLevel(start));
      if (Level() != fslSessions) {
        if (start) ClearCounters();
        else if (HasErrors()) ShowReport(operation == fsoGetMulti || operation == fsoGetMultiThread);
        else ClearCounters();
      }
      break;
    case fsoRenMovSingle:
    case fsoRenMovMulti:
      ReturnToStartLevel(start);
      if (start) ClearCounters();
      else if (HasErrors()) ShowReport(false);
      if (operation == fsoRenMovSingle) SetSingleRenMov(start);
      else SetMultiRenMov(start);
      break;
    case fsoDelete:
      if (start) {
        FDeleting = true;
        if (Level() == fslSessions) FRemoveSession = true;
        else if (Level() == fslRoot || AmInBoxGroup()) FRemoveSafeBox = true;
        FSaveLevelIsGroupBox = LevelIsGroupBox();
        FSaveLevel = Level();
      } else {
        FDeleting = false;
        if (Level() == fslSessions) FRemoveSession = false;
        else FRemoveSafeBox = false;
        FSaveLevelIsGroupBox = false;
        FSaveLevel = fslSessions;
      }
      break;
    case fsoExec:
    case fsoList:
      // A host re-reads the folder after it was told to open the file
      // itself, before it copies the file: the edit state outlives that.
      if (FExecuting) keepExecuting = true;
      break;
    case fsoSearch:
    case fsoSearchText:
      if (Level() == fslSessions) {
        FNoneAction = start;
      } else {
        ReturnToStartLevel(start);
        SetFindFiles(start);
      }
      break;
    default:
      break;
  }
  if (!keepExecuting) FExecuting = false;
}

// ---- The plugin object.

void TTotalCmdARVPlugin::AddDetail(TDetailOperations operation, const std::u16string& dir, const std::u16string& name,
                                   const std::u16string& message, const std::u16string& key) {
  FDetails.Add(TCopyDetail(operation, HostText(dir), HostText(name), message, key));
}

void TTotalCmdARVPlugin::AddDetail(TDetailOperations operation, const std::u16string& panelDir,
                                   const std::u16string& name, const TArvClient* client) {
  if (client != nullptr && !client->GetErrorMsg().empty()) {
    AddDetail(operation, panelDir, name, client->GetErrorMsg(), client->ErrorKey());
  } else if (client != nullptr) {
    const std::uint32_t code = FPlatform.LastError.Get();
    AddDetail(operation, panelDir, name, FPlatform.LastError.Text(code), IntToStr(code));
  } else {
    AddDetail(operation, panelDir, name, u"Internal error", u"9999_INT_ERR");
  }
}

void TTotalCmdARVPlugin::PruneAfterTransfer(const std::u16string& panelName, const std::u16string& local) {
  // A copy to a real local file (not the host's view, edit or inter-panel
  // copy in a temporary folder) keeps only the session it came from signed
  // in: sessions the user left are signed out, their access codes wiped.
  if (FPanels->Count() > 1 && !InterPluginOrTempCopy(local, false))
    FLastUsedPanelIndex = FPanels->Refresh(FLastUsedPanelIndex, panelName, u"");
}

std::int32_t TTotalCmdARVPlugin::GetFile(std::int32_t mode, const std::u16string& remote, const std::u16string& local,
                                         std::int32_t copyFlags, const TRemoteInfo* /*info*/) {
  IFiles& files = FPlatform.Files;
  // The help pages: the first from the sessions folder, the second (view
  // only) from a session's help folder.
  if (SameText(remote, std::u16string(u"\\") + kHelpEntryName)) {
    if ((copyFlags & wfx::FS_COPYFLAGS_OVERWRITE) != 0) return wfx::FS_FILE_WRITEERROR;
    return files.WriteFile(local, FHelp1) ? wfx::FS_FILE_OK : wfx::FS_FILE_WRITEERROR;
  }
  if (Contains(remote, kHelpEntryName)) {
    if (!InTemporary(local)) return wfx::FS_FILE_NOTSUPPORTED;
    return files.WriteFile(local, FHelp2) ? wfx::FS_FILE_OK : wfx::FS_FILE_WRITEERROR;
  }
  std::lock_guard<TPluginCallLock> guard(FLock);
  std::u16string panelName;
  const std::u16string inside = SplitHostPath(remote, panelName, true);
  const bool backToSessions = Contains(remote, kBackToSessionsEntryName) || Contains(local, kBackToSessionsEntryName);
  if (!panelName.empty()) {
    const int index = FPanels->IndexOf(panelName);
    if (index < 0) {
      if (backToSessions) return files.WriteFile(local, BackToSessionsText()) ? wfx::FS_FILE_OK : wfx::FS_FILE_WRITEERROR;
      return wfx::FS_FILE_NOTFOUND;
    }
    FLastUsedPanelIndex = index;
    if (Contains(remote, kLogoutEntryName) || Contains(local, kLogoutEntryName))
      return files.WriteFile(local, LogoutEntryText()) ? wfx::FS_FILE_OK : wfx::FS_FILE_WRITEERROR;
    if (backToSessions) return files.WriteFile(local, BackToSessionsText()) ? wfx::FS_FILE_OK : wfx::FS_FILE_WRITEERROR;
    auto* panel = static_cast<TTotalCmdARVPanel*>(FPanels->GetPanel(index));
    const std::int32_t result = panel->GetFile(mode | kModeSilent, inside, local, copyFlags);
    PruneAfterTransfer(panelName, local);
    return result;
  }
  // A session entry goes out as a session file.
  const std::u16string entry = LocalFileName(kWindowsPaths, TArvSession::PanelNameToFileName(remote));
  std::u16string target = LocalFolder(files.PathStyle(), local) +
                          TArvSession::PanelNameToFileName(LocalFileName(files.PathStyle(), local));
  if (InTemporary(local)) target = local;
  if (files.Exists(target) && (copyFlags & wfx::FS_COPYFLAGS_OVERWRITE) == 0) return wfx::FS_FILE_EXISTS;
  TArvSessionManager& store = FCfg->SessionManager();
  const int index = store.FindByName(RemoveFileExt(entry));
  if (index < 0) return wfx::FS_FILE_NOTFOUND;
  TArvSession& session = store.Sessions().At(index);
  if (!session.SaveTo(files, target)) return wfx::FS_FILE_WRITEERROR;
  if ((copyFlags & wfx::FS_COPYFLAGS_MOVE) != 0 && !store.Delete(session)) return wfx::FS_FILE_NOTFOUND;
  return wfx::FS_FILE_OK;
}

std::int32_t TTotalCmdARVPlugin::PutFile(std::int32_t mode, const std::u16string& local, const std::u16string& remote,
                                         std::int32_t copyFlags) {
  const std::u16string_view help(kHelpEntryName);
  if ((remote.size() >= help.size() && std::u16string_view(remote).substr(remote.size() - help.size()) == help) ||
      Contains(remote, kHelpFolderName))
    return wfx::FS_FILE_NOTSUPPORTED;  // an abort would end the host's whole operation
  std::lock_guard<TPluginCallLock> guard(FLock);
  std::u16string panelName;
  const std::u16string inside = SplitHostPath(remote, panelName, false);
  IFiles& files = FPlatform.Files;
  // A file put straight into the sessions folder is a session file to
  // import, whatever its extension says.
  if (!panelName.empty() && !inside.empty()) {
    const int index = FPanels->IndexOf(panelName);
    if (index < 0) return wfx::FS_FILE_WRITEERROR;
    if (Contains(remote, kLogoutEntryName) || Contains(local, kLogoutEntryName) ||
        Contains(remote, kBackToSessionsEntryName) || Contains(local, kBackToSessionsEntryName))
      return wfx::FS_FILE_USERABORT;
    FLastUsedPanelIndex = index;
    auto* panel = static_cast<TTotalCmdARVPanel*>(FPanels->GetPanel(index));
    const std::int32_t result = panel->PutFile(mode | kModeSilent, local, inside, copyFlags);
    PruneAfterTransfer(panelName, local);
    return result;
  }
  // A session file dropped into the sessions folder: imported, or replacing
  // the session of its name.
  std::u16string fileName = LocalFileName(files.PathStyle(), local);
  if (InTemporary(local)) fileName = TArvSession::PanelNameToFileName(fileName);
  const std::u16string ext = ExtractFileExt(fileName);
  if (!SameText(ext, u".ARV") && !SameText(ext, u".CFG") && !SameText(ext, u".INI")) return wfx::FS_FILE_READERROR;
  if (!TArvSession::Valid(files, local)) return wfx::FS_FILE_READERROR;
  const std::u16string displayName = RemoveFileExt(fileName) + u".ARV";
  TArvSessionManager& store = FCfg->SessionManager();
  const int existing = store.FindByDisplayName(displayName);
  if (existing >= 0 && (copyFlags & wfx::FS_COPYFLAGS_OVERWRITE) == 0) return wfx::FS_FILE_EXISTS;
  if (store.ReadOnly()) return wfx::FS_FILE_WRITEERROR;
  auto session = TArvSession::Load(FPlatform.Registry, files, &store.Sessions(), local, RemoveFileExt(fileName));
  if (!session) return wfx::FS_FILE_READERROR;
  const bool stored = existing >= 0 ? store.Update(*session) : store.Add(*session, session->Name());
  return stored ? wfx::FS_FILE_OK : wfx::FS_FILE_READERROR;
}

void TTotalCmdARVPlugin::StatusInfo(const std::u16string& remoteDir, TFileSysStatus operation, bool start) {
  std::lock_guard<TPluginCallLock> guard(FLock);
  if (remoteDir == kInnerRoot) {
    switch (operation) {
      case fsoGetSingle:
      case fsoGetMulti: FGetPanel = start; break;
      case fsoPutSingle:
      case fsoPutMulti: FPutPanel = start; break;
      case fsoDelete: FDeleting = FRemovePanel = start; break;
      case fsoSearch: FSearchPanel = start; break;
      default: break;
    }
    return;
  }
  std::u16string panelName;
  SplitHostPath(remoteDir, panelName, true);
  if (operation == fsoRenMovSingle || operation == fsoRenMovMulti) {
    FRenMovOp = start;
    if (start) FDetails.Clear();
  }
  // Lines of an earlier operation never reach the report of this one.
  if (start && (operation == fsoGetMulti || operation == fsoPutMulti || operation == fsoGetSingle ||
                operation == fsoPutSingle || operation == fsoGetMultiThread || operation == fsoPutMultiThread))
    FDetails.Clear();
  const int index = panelName.empty() ? -1 : FPanels->IndexOf(panelName);
  if (index >= 0) static_cast<TTotalCmdARVPanel*>(FPanels->GetPanel(index))->StatusInfo(remoteDir, operation, start);
}

}  // namespace arcavel
