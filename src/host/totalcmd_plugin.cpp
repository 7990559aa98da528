// TTotalCmdARVPlugin (see totalcmd_plugin.h).
#include "host/totalcmd_plugin.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "common/inner_path.h"
#include "common/scope_guard.h"
#include "common/text.h"
#include "host/path_layout.h"
#include "host/totalcmd_panel.h"

namespace arcavel {

TTotalCmdARVPlugin::TTotalCmdARVPlugin(TPlatform& platform, TArvClientContext& clients, const THostConventions& host,
                                       TPluginType pluginType, std::int32_t globalNumber)
    : TCommonARVPlugin(platform, clients, host.NameStyle),
      FHost(host),
      FSpecial(host, TFileTime{}),
      FGlobalNumber(globalNumber) {
  FPluginType = pluginType;
  FLastUsedPanelIndex = -1;
}

TTotalCmdARVPlugin::~TTotalCmdARVPlugin() {
  std::lock_guard<TPluginCallLock> guard(FLock);
  if (FClipboardTimer != 0) FPlatform.Timers.Stop(FClipboardTimer);
  ClearClipboard();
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
  // A real time for the fixed entries where the host cannot take the marker
  // of an unknown one: when the plugin file was installed.
  const std::int64_t installed = FPlatform.Files.ModifiedUnixMs(FModule).value_or(NowUnixMs());
  FSpecial = TSpecialEntries(FHost, DateTimeToFileTimeEx(UnixMsToDateTime(installed), false));
  const bool loaded = FCfg->Init();
  NoteStoreState();
  // How long a copied secret stays: the configuration's time-out, or the
  // seconds the environment asks for (ARCAVEL_CLIPBOARD_SECONDS).
  FClipboardTimeoutMs = static_cast<std::int64_t>(FCfg->ClipboardTimeoutSec()) * 1000;
  if (const auto seconds = FPlatform.Folders.Environment(u"ARCAVEL_CLIPBOARD_SECONDS")) {
    if (const auto value = StrToInt32(*seconds); value && *value > 0) FClipboardTimeoutMs = *value * 1000LL;
  }
  FPlatform.Clipboard.SetClearAfter(FClipboardTimeoutMs);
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

TTotalCmdARVPanel* TTotalCmdARVPlugin::PanelFor(const std::u16string& name, bool& created) {
  created = false;
  int index = FPanels->IndexOf(name);
  TArvSessionManager& store = FCfg->SessionManager();
  std::u16string sessionName = name;
  if (index < 0) {
    // A case variant of a session's name reaches the session's own panel.
    const int session = store.FindByName(name);
    if (session < 0) return nullptr;
    sessionName = store.Sessions().At(session).Name();
    // A session stored under a name no path can carry is not opened.
    if (!TArvSession::UsableName(sessionName)) return nullptr;
    index = FPanels->IndexOf(sessionName);
  }
  if (index >= 0) {
    auto* panel = static_cast<TTotalCmdARVPanel*>(FPanels->GetPanel(index));
    // A panel whose session was signed out signs in anew.
    if (panel->Arv() != nullptr && panel->Arv()->Connected()) {
      FLastUsedPanelIndex = index;
      return panel;
    }
    FPanels->Delete(index);
  }
  auto panel = std::make_unique<TTotalCmdARVPanel>(this, FNumber, sessionName, GlobalPluginHandle());
  if (!panel->LoginSession(0, sessionName, /*useGotoRoot=*/true, /*silent=*/false)) return nullptr;
  FLastUsedPanelIndex = FPanels->AddObject(sessionName, std::move(panel));
  created = true;
  return static_cast<TTotalCmdARVPanel*>(FPanels->GetPanel(FLastUsedPanelIndex));
}

std::u16string TTotalCmdARVPlugin::SplitHostPath(const std::u16string& path, std::u16string& panelName,
                                                bool forListing) const {
  std::u16string inside = ExtractPanelPath(path, panelName, forListing);
  if (panelName.empty() || FPanels->IndexOf(panelName) >= 0) return inside;
  const TArvSessionManager& store = FCfg->SessionManager();
  if (const int session = store.FindByName(panelName); session >= 0) panelName = store.Sessions().At(session).Name();
  return inside;
}

std::uintptr_t TTotalCmdARVPlugin::FindFirst(std::int32_t mode, const std::u16string& path, TFindData& findData) {
  // While the host copies, deletes or searches the sessions folder itself it
  // must not descend into sessions.
  if ((FDeleting && FRemovePanel) || FPutPanel || FGetPanel || FSearchPanel) {
    FPlatform.LastError.Set(ERROR_NO_MORE_FILES_CODE);
    return wfx::kInvalidHandle;
  }
  std::lock_guard<TPluginCallLock> guard(FLock);
  std::u16string panelName;
  const std::u16string inside = SplitHostPath(path, panelName, true);
  if (panelName.empty()) {
    FSignedOut.clear();
    NoteStoreState();
    if (!FStoreNotice.empty()) {
      const std::u16string notice = std::move(FStoreNotice);
      FStoreNotice.clear();
      ShowMessageDlg(u"Arcavel", notice, kMsgWarning);
    }
    FSpecial.Help(findData, FHelp1.size());
    FCfg->SessionManager().Sessions().Start();
    FSessionHandle = GlobalPluginHandle();
    return static_cast<std::uintptr_t>(FSessionHandle);
  }
  // A session is entered by signing its panel in (once; later listings reuse
  // it). A name that is no session, or a session that cannot be signed in
  // to, lists the single entry that leads back to the sessions folder.
  bool created = false;
  // A host may list a folder twice for one refresh (Double Commander does):
  // the listing right after a sign-in that was cancelled or refused leads
  // back without asking again.
  const bool justRefused = !FRefusedSignIn.empty() && SameText(panelName, FRefusedSignIn) &&
                           FPlatform.Clock.NowMs() - FRefusedAtMs <= kHostReReadMs;
  FRefusedSignIn.clear();
  TTotalCmdARVPanel* panel = nullptr;
  if (!justRefused && !SameText(panelName, FSignedOut)) {
    const bool signedIn = FPanels->IndexOf(panelName) >= 0;
    panel = PanelFor(panelName, created);
    if (panel == nullptr && !signedIn) {
      FRefusedSignIn = panelName;
      FRefusedAtMs = FPlatform.Clock.NowMs();
    }
  }
  // The host's re-read right after Enter copied a secret from this folder.
  const bool copyEcho = !FCopiedSession.empty() && panelName == FCopiedSession &&
                        SameText(inside, FCopiedFolder) && FPlatform.Clock.NowMs() - FCopiedAtMs <= kHostReReadMs;
  FCopiedSession.clear();
  if (panel != nullptr) {
    panel->SetThisIsHelpFolder(path.find(kHelpFolderName) != std::u16string::npos);
    panel->SetKeepClipboard(copyEcho);
    TScopeExit keepOnlyNow([panel] { panel->SetKeepClipboard(false); });
    // Listings of a signed-in panel are silent: a server that is down does
    // not show a box on every refresh.
    const TPanelListing listing = panel->FindFirst(mode | kModeSilent, inside, findData);
    if (listing.Handle != wfx::kInvalidHandle) {
      // Each listing keeps its own entries under its own handle: a host
      // lists a subfolder before it has read the rest of its parent (a tree
      // copied or moved), and that must not end the parent's listing.
      const std::uint64_t handle = GlobalPluginHandle();
      FListings.emplace_back(handle, TOpenListing{panel->TakeListing(), 0});
      // A host that never closes its listings does not make them pile up.
      if (FListings.size() > kMaxOpenListings) FListings.erase(FListings.begin());
      return static_cast<std::uintptr_t>(handle);
    }
    // A reached but empty directory keeps a fresh sign-in; a path that could
    // not be reached gives the fresh panel up again.
    if (listing.Reached || !created) {
      FPlatform.LastError.Set(ERROR_NO_MORE_FILES_CODE);
      return wfx::kInvalidHandle;
    }
    // The panel goes: nothing may touch it afterwards.
    keepOnlyNow.Release();
    panel->SetKeepClipboard(false);
    FPanels->Delete(FPanels->IndexOf(panel->Name()));
    FLastUsedPanelIndex = -1;
  }
  FSpecial.BackToSessions(findData);
  return static_cast<std::uintptr_t>(kBackToSessionsHandle);
}

void TTotalCmdARVPlugin::NoteCopiedByExecute(const std::u16string& session, const std::u16string& folder) {
  FCopiedSession = session;
  FCopiedFolder = folder;
  FCopiedAtMs = FPlatform.Clock.NowMs();
}

void TTotalCmdARVPlugin::ListingFailed(const std::u16string& session, const std::u16string& folder,
                                       const std::u16string& caption, const std::u16string& text) {
  if (text.empty()) return;
  const bool echo = session == FFailedSession && SameText(folder, FFailedFolder) && text == FFailedText &&
                    FPlatform.Clock.NowMs() - FFailedAtMs <= kHostReReadMs;
  if (!echo) ShowMessageDlg(caption, text, kMsgError);
  FFailedSession = session;
  FFailedFolder = folder;
  FFailedText = text;
  FFailedAtMs = FPlatform.Clock.NowMs();
}

bool TTotalCmdARVPlugin::FindNext(std::uintptr_t hdl, TFindData& findData) {
  std::lock_guard<TPluginCallLock> guard(FLock);
  if (hdl == FSessionHandle) {
    if (!FCfg->SessionManager().Sessions().GetFindData(findData, false)) return false;
    FSpecial.Complete(findData);
    return true;
  }
  for (auto& [handle, listing] : FListings) {
    if (handle != hdl) continue;
    if (listing.Next >= listing.Entries.size()) return false;
    findData = std::move(listing.Entries[listing.Next++]);  // each entry is handed over once
    return true;
  }
  return false;
}

std::int32_t TTotalCmdARVPlugin::FindClose(std::uintptr_t hdl) {
  std::lock_guard<TPluginCallLock> guard(FLock);
  for (auto it = FListings.begin(); it != FListings.end(); ++it)
    if (it->first == hdl) {
      FListings.erase(it);
      break;
    }
  if (hdl == FSessionHandle) FSessionHandle = ~0ULL;
  FLastUsedPanelIndex = -1;
  return 0;
}


std::int32_t TTotalCmdARVPlugin::Execute(std::uintptr_t handle, const std::u16string& remoteName, TVerbType verb,
                                         std::u16string& remoteOut) {
  if (FMainHandle != handle) FMainHandle = handle;
  if (SameText(remoteName, std::u16string(u"\\") + kHelpEntryName)) return wfx::FS_EXEC_OK;
  if (EndsText(kBackToSessionsEntryName, remoteName)) {
    if (verb != vtOpen) return wfx::FS_EXEC_OK;
    // A host may re-read the folder it is leaving first: that listing leads
    // back again instead of signing in anew.
    std::u16string leaving;
    SplitHostPath(remoteName, leaving, true);
    if (!leaving.empty() && FPanels->IndexOf(leaving) < 0) NoteSignedOut(leaving);
    remoteOut = kInnerRoot;
    return wfx::FS_EXEC_SYMLINK;
  }
  std::u16string panelName;
  const std::u16string inside = SplitHostPath(remoteName, panelName, true);
  if (!panelName.empty()) {
    const int index = FPanels->IndexOf(panelName);
    if (index < 0) {
      FPlatform.LastError.Set(ERROR_NO_MORE_FILES_CODE);
      return wfx::FS_EXEC_ERROR;
    }
    FLastUsedPanelIndex = index;
    auto* panel = static_cast<TTotalCmdARVPanel*>(FPanels->GetPanel(index));
    panel->SetThisIsHelpFolder(remoteName.find(kHelpFolderName) != std::u16string::npos);
    if (!panel->MatchLevelTo(kModeSilent, InnerParent(inside))) return wfx::FS_EXEC_OK;
    if (inside == kInnerRoot || inside.empty()) return wfx::FS_EXEC_OK;
    return panel->Execute(handle, inside, verb, remoteOut);
  }
  // The sessions folder: Enter on a session entry opens the session,
  // Alt+Enter edits the saved session.
  if (verb == vtProperties) return EditSavedSession(remoteName);
  if (verb != vtOpen) return wfx::FS_EXEC_OK;
  const std::u16string file = TArvSession::PanelNameToFileName(remoteName);
  if (file == kInnerRoot) return wfx::FS_EXEC_OK;
  std::lock_guard<TPluginCallLock> guard(FLock);
  TArvSessionManager& store = FCfg->SessionManager();
  const int session = store.FindByDisplayName(InnerName(file));
  if (session < 0) return wfx::FS_EXEC_OK;
  const std::u16string sessionName = store.Sessions().At(session).Name();
  if (!TArvSession::UsableName(sessionName)) {
    // Its name would be taken apart as a path: the user renames or deletes it.
    ShowMessageDlg(u"Session",
                   u"The session \"" + TArvSession::ShownName(sessionName) +
                       u"\" is stored under a name that cannot be used (a \"/\", a control character or only "
                       u"spaces). Rename it with Alt+Enter or delete it with F8.",
                   kMsgWarning);
    return wfx::FS_EXEC_OK;
  }
  const int index = FPanels->IndexOf(sessionName);
  if (index >= 0) {
    FLastUsedPanelIndex = -1;
    auto* panel = static_cast<TTotalCmdARVPanel*>(FPanels->GetPanel(index));
    if (panel->Arv() != nullptr && panel->Arv()->Connected()) {
      // Yes signs in anew; No leaves everything as it was (the host stays
      // in the sessions folder).
      const bool renew =
          ShowMessageDlg(u"Session",
                         u"Session \"" + sessionName +
                             u"\" is already connected to Arcavel. Disconnect, initialize and reuse it?\r\n\r\n"
                             u"WARNING: If the session is visible in the opposite panel, its reinitialization may "
                             u"cause slower work with Arcavel or unexpected behavior.",
                         kMsgQuestion) == 0;
      if (!renew) return wfx::FS_EXEC_OK;
    }
    FPanels->Delete(index);
  }
  FSignedOut.clear();
  auto panel = std::make_unique<TTotalCmdARVPanel>(this, FNumber, sessionName, GlobalPluginHandle());
  if (!panel->LoginSession(0, sessionName, /*useGotoRoot=*/true, /*silent=*/false)) return wfx::FS_EXEC_OK;
  FLastUsedPanelIndex = FPanels->AddObject(sessionName, std::move(panel));
  remoteOut = u"\\" + sessionName;
  return wfx::FS_EXEC_SYMLINK;
}

std::int32_t TTotalCmdARVPlugin::EditSavedSession(const std::u16string& remoteName) {
  const std::u16string file = TArvSession::PanelNameToFileName(remoteName);
  if (file == kInnerRoot || InnerName(file) == u"..") return wfx::FS_EXEC_OK;
  std::lock_guard<TPluginCallLock> guard(FLock);
  TArvSessionManager& store = FCfg->SessionManager();
  const int index = store.FindByDisplayName(InnerName(file));
  if (index < 0) {
    Request(wfx::RT_MsgOK, u"Advice",
            u"Cannot find the Session \"" + InnerName(file) + u"\". Try press F2 or Ctrl+R to reread the panel.", nullptr, 0);
    return wfx::FS_EXEC_OK;
  }
  TArvSession& session = store.Sessions().At(index);
  session.Reload();
  TSessionConfigOptions options = SessionDialogOptions();
  options.ReadOnly = store.ReadOnly();
  TSessionConfigDialogModel dialog(session.Name(), session.Settings(), options);
  if (const auto result = ShowDialog(dialog)) {
    if (*result != mrOk || store.ReadOnly()) return wfx::FS_EXEC_OK;
    const std::u16string newName = dialog.Name();
    session.MutableSettings() = dialog.Settings();
    session.SetModified(true);
    if (SameText(newName, session.Name())) {
      store.Update(session);
      return wfx::FS_EXEC_OK;
    }
    session.SetName(newName);
    const bool asNew = ShowMessageDlg(u"Session",
                                      u"The session has been renamed. Save as new (click Yes) or save with a new name "
                                      u"(rename) (click No)?",
                                      kMsgQuestion) == 0;
    const bool done = asNew ? store.Copy(session) : store.Rename(session);
    if (!done && store.Sessions().ErrorCode() == seExists)
      ShowMessageDlg(u"Session", u"Duplicate session name \"" + newName + u"\"", kMsgError);
    store.Reload(TRegistryArea::raSelect);
    ShowMessageDlg(u"Sessions", u"A session has been changed or added. Press F2 or Ctrl+R to reload the session names.",
                   kMsgInformation);
    return wfx::FS_EXEC_OK;
  }
  // Without the dialog: the address, user name and domain through the host's
  // prompts, preset with the saved values; the other settings stay. A
  // machine-wide session is shown, not changed.
  const TBracket clipLock([this](bool enter) { ClipLock(enter); });
  TSecureText url(session.URL().data(), session.URL().size());
  TSecureText user(session.Username().data(), session.Username().size());
  TSecureText domain(session.Domain().data(), session.Domain().size());
  if (!Request(wfx::RT_URL, session.Name(), u"", &url, 260)) return wfx::FS_EXEC_OK;
  if (!Request(wfx::RT_UserName, session.Name(), u"", &user, 260)) return wfx::FS_EXEC_OK;
  if (!Request(wfx::RT_Account, session.Name(), u"Domain", &domain, 260)) return wfx::FS_EXEC_OK;
  if (store.ReadOnly()) return wfx::FS_EXEC_OK;
  // The trusted certificate is forgotten only when the user says so.
  if (!session.CertificatePin().empty() &&
      ShowMessageDlg(u"Certificate",
                     u"Forget the trusted certificate of " + session.URL() + u"?\nSHA-1 " + session.CertificatePin() +
                         u"\nThe next sign-in shows the server's certificate and asks whether to trust it.",
                     kMsgQuestion) == 0)
    session.MutableSettings().CertificatePin.clear();
  session.MutableSettings().URL = Trim(View(url));
  session.MutableSettings().Username = Trim(View(user));
  session.MutableSettings().Domain = Trim(View(domain));
  session.SetModified(true);
  store.Update(session);
  return wfx::FS_EXEC_OK;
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

std::int32_t TTotalCmdARVPlugin::GetIcon(const std::u16string& remoteName, std::int32_t extractFlags, void*& icon) {
  const auto load = [&](std::string_view name) {
    icon = FPlatform.Resources.Icon(name);
    return icon != nullptr ? wfx::FS_ICON_EXTRACTED : wfx::FS_ICON_USEDEFAULT;
  };
  // The help entry by its exact name; the other fixed entries anywhere in the path.
  const std::u16string_view help(kHelpEntryName);
  if (remoteName.size() >= help.size() && std::u16string_view(remoteName).substr(remoteName.size() - help.size()) == help)
    return load("Help_Icon");
  if (remoteName.find(kLogoutEntryName) != std::u16string::npos) return load("LOG_Icon");
  if (remoteName.find(kHelpFolderName) != std::u16string::npos) return load("1ARV_Icon");
  if (remoteName.find(kBackToSessionsEntryName) != std::u16string::npos) return load("LOG_Icon");
  std::u16string panelName;
  const std::u16string inside = SplitHostPath(remoteName, panelName, true);
  if (panelName.empty()) return load(remoteName == kInnerRoot ? "LOG_Icon" : "1ARV_Icon");
  const int index = FPanels->IndexOf(panelName);
  if (index < 0) return (panelName != u".." && inside.empty()) ? load("LOG_Icon") : wfx::FS_ICON_USEDEFAULT;
  FLastUsedPanelIndex = index;
  return static_cast<TTotalCmdARVPanel*>(FPanels->GetPanel(index))->GetIcon(inside, extractFlags, icon);
}

void TTotalCmdARVPlugin::BeginUnload() {
  FUnloadingThread = std::this_thread::get_id();
  FUnloading = true;
  FPlatform.Dialogs.CloseAll();
}

bool TTotalCmdARVPlugin::HostGone() const {
  return FUnloading && std::this_thread::get_id() != FUnloadingThread;
}

void TTotalCmdARVPlugin::NoteStoreState() {
  std::u16string reason = FPlatform.Registry.ReadOnlyReason();
  if (reason.empty()) reason = FPlatform.Registry.DamageNotice();
  if (reason.empty() || reason == FStoreNoticeTold) return;
  FStoreNoticeTold = reason;
  FStoreNotice = std::move(reason);
}

void TTotalCmdARVPlugin::SaveSettingsAtEnd() {
  SaveModifiedSettings();
  NoteStoreState();
  if (FStoreNotice.empty()) return;
  const std::u16string notice = std::move(FStoreNotice);
  FStoreNotice.clear();
  LogError(notice);
}

void TTotalCmdARVPlugin::LogError(const std::u16string& text) {
  if (FProcedures.LogProc == nullptr || HostGone() || text == FLastLogged) return;
  FLastLogged = text;
  std::u16string line = text;
  const TPluginCallLock::TCallback inHost(FLock);
  FProcedures.LogProc(FNumber, wfx::MSGTYPE_IMPORTANTERROR, line.data());
}

bool TTotalCmdARVPlugin::Request(std::int32_t requestType, const std::u16string& title,
                                 const std::u16string& text, TSecureText* answer, std::int32_t maxlen) {
  if (FProcedures.RequestProc == nullptr || HostGone()) return false;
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
  bool ok = false;
  {
    // The host may show the question on its main thread and wait for it.
    const TPluginCallLock::TCallback inHost(FLock);
    ok = FProcedures.RequestProc(FNumber, requestType, titleBuf.data(), textBuf.data(),
                                 answerBuf.empty() ? nullptr : answerBuf.data(), answerBuf.empty() ? 0 : maxlen) != 0;
  }
  if (ok && !answerBuf.empty()) {
    answerBuf.back() = u'\0';
    WipeString(*answer);
    answer->assign(answerBuf.c_str());
  }
  return ok;
}

void TTotalCmdARVPlugin::SecretCopied(const std::u16string& session) {
  std::lock_guard<TPluginCallLock> guard(FLock);
  FClipboardSession = session;
  FClipClearMsg = false;
  if (FClipboardTimer != 0) FPlatform.Timers.Stop(FClipboardTimer);
  FClipboardTimer = FPlatform.Timers.Start(FClipboardTimeoutMs, false, [this] { ClipboardTimerExpired(); });
}

void TTotalCmdARVPlugin::ClipboardTimerExpired() {
  std::lock_guard<TPluginCallLock> guard(FLock);
  FClipboardTimer = 0;
  // Only the plugin's own text is cleared; the notice only when something was.
  if (FPlatform.Clipboard.Clear(true)) ClipboardCleared();
}

void TTotalCmdARVPlugin::ClipboardCleared() {
  // The session of the panel that made the copy decides about the notice.
  const int session = FCfg->SessionManager().FindByName(FClipboardSession);
  if (session >= 0 && !FCfg->SessionManager().Sessions().At(session).ClipCopyMessage()) return;
  if (FActiveDialog) {
    FClipClearMsg = true;
    return;
  }
  Request(wfx::RT_MsgOK, u"Information", u"The Clipboard was cleared", nullptr, 0);
}

void TTotalCmdARVPlugin::ClipLock(bool enter) {
  std::lock_guard<TPluginCallLock> guard(FLock);
  // Dialogs nest (an access-code dialog over a record dialog): the notice
  // waits for the outermost one.
  if (enter) {
    if (FDialogDepth++ == 0) FClipClearMsg = false;
    FActiveDialog = true;
    return;
  }
  if (FDialogDepth > 0 && --FDialogDepth > 0) return;
  if (FClipClearMsg) {
    FClipClearMsg = false;
    FActiveDialog = false;
    // The dialog that just closed is gone before the notice comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Request(wfx::RT_MsgOK, u"Information", u"The Clipboard was cleared", nullptr, 0);
  }
  FActiveDialog = false;
}

void TTotalCmdARVPlugin::ClearClipboard() {
  std::lock_guard<TPluginCallLock> guard(FLock);
  if (FClipboardTimer != 0) FPlatform.Timers.Stop(FClipboardTimer);
  FClipboardTimer = 0;
  FPlatform.Clipboard.Clear(true);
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
