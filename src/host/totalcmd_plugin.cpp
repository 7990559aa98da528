// TTotalCmdARVPlugin (see totalcmd_plugin.h).
#include "host/totalcmd_plugin.h"

#include <algorithm>
#include <vector>

#include "common/scope_guard.h"
#include "common/text.h"
#include "host/path_layout.h"

namespace arcavel {

TTotalCmdARVPlugin::TTotalCmdARVPlugin(TPlatform& platform, TArvClientContext& clients, const THostConventions& host,
                                       TPluginType pluginType, std::int32_t globalNumber)
    : TCommonARVPlugin(platform, clients, host.NameStyle), FHost(host), FGlobalNumber(globalNumber) {
  FPluginType = pluginType;
  FLastUsedPanelIndex = -1;
}

TTotalCmdARVPlugin::~TTotalCmdARVPlugin() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FHelp1.clear();
  FHelp2.clear();
  Disconnect();
  FreePanels();
  FNumber = 0;
}

std::int32_t TTotalCmdARVPlugin::Init(std::int32_t pluginNr, const TProceduresRecord& procs) {
  FNumber = pluginNr;
  FProcedures = procs;
  FModule = FPlatform.Module.ModulePath();
  FPureModule = RemoveFileExt(LocalFileName(FPlatform.Files.PathStyle(), FModule));
  InitResources();
  const bool loaded = FCfg->Init();
  FStoreNotice = FPlatform.Registry.ReadOnlyReason();
  return loaded ? 0 : -1;
}

void TTotalCmdARVPlugin::InitResources() {
  FHelp1 = std::string(FPlatform.Resources.Find("Help1").value_or(""));
  FHelp2 = std::string(FPlatform.Resources.Find("Help2").value_or(""));
}

void TTotalCmdARVPlugin::SetDefaultParams(std::uint32_t versionHi, std::uint32_t versionLow) {
  FVersion.Major = static_cast<std::int32_t>(versionHi);
  FVersion.Minor = static_cast<std::int32_t>(versionLow);
}

std::string TTotalCmdARVPlugin::RootName() const {
  return FGlobalNumber > 0 ? "Arcavel" + std::to_string(FGlobalNumber) : "Arcavel";
}

std::u16string TTotalCmdARVPlugin::GlobalNumberStr() const {
  return FGlobalNumber > 0 ? IntToStr(FGlobalNumber) : u"";
}

std::uint64_t TTotalCmdARVPlugin::GlobalPluginHandle() {
  ++FGlobalPluginHandle;
  if (FGlobalPluginHandle > kMaxPluginHandle) FGlobalPluginHandle = 1;
  return FGlobalPluginHandle;
}

void TTotalCmdARVPlugin::FillHelpEntry(TFindData& findData, const std::string& helpPage) const {
  findData = TFindData{};
  findData.FileAttributes = kAttrReadOnly | kAttrArchive;
  findData.SetAllTimes(kUnknownFileTime);
  findData.FileSizeHigh = 0;
  findData.FileSizeLow = static_cast<std::uint32_t>(helpPage.size());
  findData.FileName = kHelpEntryName;
}

void TTotalCmdARVPlugin::FillBackToSessionsEntry(TFindData& findData) const {
  findData = TFindData{};
  findData.FileAttributes = kAttrUnixMode;
  // The attributes announce a Unix mode in Reserved0: give it a plain file's.
  findData.Reserved0 = kUnixModeRegularFile;
  findData.SetAllTimes(kUnknownFileTime);
  findData.SetUnknownSize();
  findData.FileName = kBackToSessionsEntryName;
}

std::uintptr_t TTotalCmdARVPlugin::FindFirst(std::int32_t /*mode*/, const std::u16string& path,
                                             TFindData& findData) {
  // While the host copies, deletes or searches the sessions folder itself it
  // must not descend into sessions.
  if ((FDeleting && FRemovePanel) || FPutPanel || FGetPanel || FSearchPanel) {
    FPlatform.LastError.Set(ERROR_NO_MORE_FILES_CODE);
    return wfx::kInvalidHandle;
  }
  std::lock_guard<std::recursive_mutex> guard(FLock);
  std::u16string panelName;
  ExtractPanelPath(path, panelName, true);
  if (panelName.empty()) {
    if (!FStoreNotice.empty()) {
      const std::u16string notice = std::move(FStoreNotice);
      FStoreNotice.clear();
      ShowMessageDlg(u"Arcavel", notice, kMsgWarning);
    }
    FillHelpEntry(findData, FHelp1);
    FCfg->SessionManager().Sessions().Start();
    FSessionHandle = GlobalPluginHandle();
    return static_cast<std::uintptr_t>(FSessionHandle);
  }
  // A session is entered by creating its panel and signing in; a name that is
  // no session (or a session that cannot be signed in to) lists the single
  // entry that leads back to the sessions folder.
  FillBackToSessionsEntry(findData);
  return static_cast<std::uintptr_t>(kBackToSessionsHandle);
}

bool TTotalCmdARVPlugin::FindNext(std::uintptr_t hdl, TFindData& findData) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (hdl == FSessionHandle) return FCfg->SessionManager().Sessions().GetFindData(findData, false);
  return false;
}

std::int32_t TTotalCmdARVPlugin::FindClose(std::uintptr_t /*hdl*/) {
  FSessionHandle = ~0ULL;
  FLastUsedPanelIndex = -1;
  return 0;
}

std::int32_t TTotalCmdARVPlugin::GetFile(std::int32_t /*mode*/, const std::u16string& /*remote*/,
                                         const std::u16string& /*local*/, std::int32_t /*copyFlags*/,
                                         const TRemoteInfo* /*info*/) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return wfx::FS_FILE_NOTSUPPORTED;
}

std::int32_t TTotalCmdARVPlugin::PutFile(std::int32_t /*mode*/, const std::u16string& /*local*/,
                                         const std::u16string& /*remote*/, std::int32_t /*copyFlags*/) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return wfx::FS_FILE_NOTSUPPORTED;
}

bool TTotalCmdARVPlugin::MakeDirectory(std::int32_t /*mode*/, std::u16string& /*dir*/) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return false;
}

bool TTotalCmdARVPlugin::RemoveDir(std::int32_t /*mode*/, const std::u16string& /*remoteDir*/) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return false;
}

bool TTotalCmdARVPlugin::DeleteFile(std::int32_t /*mode*/, const std::u16string& /*remoteFile*/) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return false;
}

std::int32_t TTotalCmdARVPlugin::RenMovFile(const std::u16string& /*oldName*/,
                                            const std::u16string& /*newName*/, bool /*move*/,
                                            bool /*overWrite*/, const TRemoteInfo* /*info*/) {
  return wfx::FS_FILE_NOTSUPPORTED;
}

std::int32_t TTotalCmdARVPlugin::Execute(std::uintptr_t handle, const std::u16string& /*remoteName*/,
                                         TVerbType /*verb*/, std::u16string& /*remoteOut*/) {
  if (FMainHandle != handle) FMainHandle = handle;
  return wfx::FS_EXEC_ERROR;
}

std::optional<TVerbType> MapExecuteVerb(std::u16string_view verb) {
  if (SameText(verb, u"open")) return vtOpen;
  if (SameText(verb, u"properties")) return vtProperties;
  if (verb.size() >= 5 && SameText(verb.substr(0, 5), u"quote")) return vtCmdLine;
  return std::nullopt;
}

std::int32_t TTotalCmdARVPlugin::ExecuteFile(std::uintptr_t mainWin, std::u16string& remoteName,
                                             std::u16string_view verb) {
  const std::optional<TVerbType> mapped = MapExecuteVerb(verb);
  if (!mapped) {
    const std::u16string_view head = verb.substr(0, 6);
    if ((head == u"MODE I" || head == u"MODE A") && remoteName.empty()) FMainHandle = mainWin;
    return wfx::FS_EXEC_OK;
  }
  const std::u16string name = remoteName;
  return Execute(mainWin, name, *mapped, remoteName);
}

std::int32_t TTotalCmdARVPlugin::GetIcon(const std::u16string& /*remoteName*/, std::int32_t /*extractFlags*/,
                                         void*& /*icon*/) {
  return wfx::FS_ICON_USEDEFAULT;
}

void TTotalCmdARVPlugin::StatusInfo(const std::u16string& /*remoteDir*/, TFileSysStatus /*operation*/,
                                    bool /*start*/) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
}

bool TTotalCmdARVPlugin::Request(std::int32_t requestType, const std::u16string& title,
                                 const std::u16string& text, TSecureText* answer, std::int32_t maxlen) {
  if (FProcedures.RequestProc == nullptr) return false;
  std::u16string titleBuf = title;
  std::u16string textBuf = text;
  // The host writes up to maxlen characters and then its terminator: the
  // buffer holds one unit more than maxlen. It may hold a password: secure.
  TSecureText answerBuf;
  if (answer != nullptr && maxlen > 0) {
    answerBuf.assign(static_cast<std::size_t>(maxlen) + 1, u'\0');
    const std::size_t n = std::min(answer->size(), static_cast<std::size_t>(maxlen));
    answer->copy(answerBuf.data(), n);
  }
  const bool ok = FProcedures.RequestProc(FNumber, requestType, titleBuf.data(), textBuf.data(),
                                          answerBuf.empty() ? nullptr : answerBuf.data(),
                                          answerBuf.empty() ? 0 : maxlen) != 0;
  if (ok && !answerBuf.empty()) {
    answerBuf.back() = u'\0';
    WipeString(*answer);
    answer->assign(answerBuf.c_str());
  }
  return ok;
}

std::int32_t TTotalCmdARVPlugin::ShowMessageDlg(const std::u16string& title, const std::u16string& message,
                                                std::int32_t flags) {
  const std::int32_t buttons = (flags >> 16) & 0xFF;
  const std::int32_t requestType = buttons == 1                    ? wfx::RT_MsgOK
                                   : (buttons == 3 || buttons == 4) ? wfx::RT_MsgYesNo
                                                                    : wfx::RT_MsgOKCancel;
  // A clipboard notice that falls due while the message is open waits for it.
  const TBracket clipLock([this](bool enter) { ClipLock(enter); });
  return Request(requestType, title, message, nullptr, 0) ? 0 : 1;
}

}  // namespace arcavel
