// The panel adapter (see totalcmd_panel.h).
#include "host/totalcmd_panel.h"

#include <algorithm>

#include "common/inner_path.h"
#include "common/scope_guard.h"
#include "common/text.h"
#include "dialogs/run_dialog.h"
#include "dialogs/sign_in_dialogs.h"
#include "host/fixed_entries.h"
#include "host/totalcmd_plugin.h"
#include "model/safe_box.h"

namespace arcavel {
namespace {

constexpr std::int32_t kPromptLength = 260;

}  // namespace

TTotalCmdARVPanel::TTotalCmdARVPanel(TTotalCmdARVPlugin* owner, std::int32_t number, std::u16string_view panelName,
                                     std::uint64_t pluginHandle)
    : TPluginARVPanel(owner, number, panelName, pluginHandle) {}

TTotalCmdARVPlugin& TTotalCmdARVPanel::Host() const { return static_cast<TTotalCmdARVPlugin&>(Plugin()); }

TPluginType TTotalCmdARVPanel::PluginType() const { return Plugin().PluginType(); }

bool TTotalCmdARVPanel::Prompt(std::int32_t type, const std::u16string& title, const std::u16string& text,
                               TSecureText& answer, std::int32_t maxlen) {
  // A clipboard notice that falls due while the prompt is open waits for it.
  Plugin().ClipLock(true);
  const bool ok = Host().Request(type, title, text, &answer, maxlen);
  Plugin().ClipLock(false);
  if (ok) {
    // Trimmed in place: the answer may be a password, and no other copy of
    // it is made.
    std::size_t e = answer.size();
    while (e > 0 && answer[e - 1] <= u' ') --e;
    std::size_t b = 0;
    while (b < e && answer[b] <= u' ') ++b;
    const auto n = static_cast<std::ptrdiff_t>(e - b);
    std::copy(answer.begin() + static_cast<std::ptrdiff_t>(b), answer.begin() + static_cast<std::ptrdiff_t>(e),
              answer.begin());
    std::fill(answer.begin() + n, answer.end(), u'\0');
    answer.resize(static_cast<std::size_t>(n));
  }
  return ok;
}

bool TTotalCmdARVPanel::CopyPasswordToClipboard(const TArvObject& record) {
  std::lock_guard<TPluginCallLock> guard(Plugin().Lock());
  if (!TPluginARVPanel::CopyPasswordToClipboard(record)) return false;
  Host().SecretCopied(Name());
  return true;
}

bool TTotalCmdARVPanel::CopySecNoteToClipboard(const TArvObject& record) {
  std::lock_guard<TPluginCallLock> guard(Plugin().Lock());
  if (!TPluginARVPanel::CopySecNoteToClipboard(record)) return false;
  Host().SecretCopied(Name());
  return true;
}

bool TTotalCmdARVPanel::RequestAccessCode(std::u16string_view info) {
  if (Arv() != nullptr && !Arv()->AccessCode().empty()) return true;
  TSecureText code;
  TAccessCodeDialogModel dialog(Name(), std::u16string(info));
  if (const auto result = ShowDialog(dialog)) {
    if (*result != mrOk) return false;
    code = dialog.AccessCode();
  } else {
    const std::u16string text =
        info.empty() ? std::u16string(u"Enter Access Code:") : std::u16string(info) + u"\nEnter Access Code:";
    if (!Prompt(wfx::RT_Password, Name() + kAccessCodeTitleTail, text, code, kPromptLength)) return false;
  }
  SetAccessCode(View(code));
  return true;
}

bool TTotalCmdARVPanel::AccessCodeDialog(TSecureText& code, bool invalid) {
  // A refused code is forgotten first, or the prompt would not be shown.
  if (invalid && Arv() != nullptr) Arv()->WipeStrings({wipAccessCode});
  if (!RequestAccessCode(invalid ? std::u16string_view(u"Invalid access code")
                                 : std::u16string_view(FInfoText)))
    return false;
  code = Arv()->AccessCode();
  return true;
}

bool TTotalCmdARVPanel::LoginDialog(TArvSession& session, TSecureText& password) {
  const std::u16string title = u"Login to " + session.Name();
  std::u16string newDomain, newUser;
  TLoginDialogModel dialog(false, title, session.URL(), session.Domain(), session.Username());
  if (const auto result = ShowDialog(dialog)) {
    if (*result != mrOk) return false;
    newDomain = dialog.Domain();
    newUser = dialog.Username();
    password = dialog.Password();
  } else {
    TSecureText domain(session.Domain().data(), session.Domain().size());
    TSecureText user(session.Username().data(), session.Username().size());
    if (!Prompt(wfx::RT_URL, title, u"Domain", domain, kPromptLength)) return false;
    if (!Prompt(wfx::RT_UserName, title, u"username", user, kPromptLength)) return false;
    if (!Prompt(wfx::RT_Password, title, u"Enter password", password, kPromptLength)) return false;
    newDomain = View(domain);
    if (newDomain.empty()) newDomain = u"SYSTEM";
    newUser = View(user);
  }
  // The identity typed goes into this copy of the session; it reaches the
  // store only when the sign-in succeeds.
  if (!SameText(newDomain, session.Domain()) || !SameText(newUser, session.Username())) {
    session.MutableSettings().Domain = newDomain;
    session.MutableSettings().Username = newUser;
    session.SetModified(true);
  }
  return true;
}

bool TTotalCmdARVPanel::ReloginDialog(const std::u16string& baseUrl, std::u16string& domain,
                                      std::u16string& userName, TSecureText& password) {
  TLoginDialogModel dialog(true, u"", baseUrl, domain, userName, Name());
  if (const auto result = ShowDialog(dialog)) {
    if (*result != mrOk) return false;
    password = dialog.Password();
    return true;
  }
  return Prompt(wfx::RT_Password, u"Relogin to Arcavel", u"Enter password", password, kPromptLength);
}

bool TTotalCmdARVPanel::SecondFactorDialog(TArvClient& client, const std::u16string& sessionName,
                                          TSecureText& code) {
  // The dialog checks the code itself: a passed dialog answers an empty code.
  TSecondFactorDialogModel dialog([&client](std::u16string_view typed) {
    if (client.SecondFactor(typed)) return TSecondFactorCheck::Passed;
    if (client.ErrorCode() == 500 && client.ErrorKey() == kKeySecondFactorInvalid) return TSecondFactorCheck::Invalid;
    return TSecondFactorCheck::Refused;
  });
  if (const auto result = ShowDialog(dialog)) {
    WipeString(code);
    if (*result == mrAbort) ShowMessage(sessionName, client.GetErrorMsg(), kMsgError);
    return *result == mrOk;
  }
  // The host's prompt cannot check the code: an empty answer is asked again.
  for (;;) {
    WipeString(code);
    if (!Prompt(wfx::RT_Other, u"TWO-FACTOR AUTHENTICATION", u"Enter 6-digit code from your authenticator application",
                code, 7))
      return false;
    if (!code.empty()) return true;
  }
}

bool TTotalCmdARVPanel::TrustCertificateDialog(const TArvSession& session, const std::u16string& fingerprint) {
  const std::u16string text = u"The certificate of " + session.URL() +
                              u" is not trusted by this computer.\nSHA-1 fingerprint: " + fingerprint +
                              u"\nTrust this certificate for the session \"" + session.Name() + u"\"?";
  return Plugin().ShowMessageDlg(u"Certificate", text, kMsgQuestion) == 0;
}

void TTotalCmdARVPanel::SetCurrentSession(const TArvSession& session, bool save) {
  TArvSessionManager& store = Plugin().Cfg().SessionManager();
  // A changed session (identity typed at sign-in) is written back, never
  // into the machine-wide store; then the panel runs on the stored values.
  if (save && session.Modified() && !store.ReadOnly()) TArvSession::Clone(session)->Save(&store.Lock());
  const int index = store.FindByName(session.Name());
  if (index >= 0) {
    TArvSession& stored = store.Sessions().At(index);
    stored.Reload();
    TPluginARVPanel::SetCurrentSession(stored, save);
  } else {
    TPluginARVPanel::SetCurrentSession(session, save);
  }
}

bool TTotalCmdARVPanel::LoginSession(int mode, std::u16string_view sessionName, bool useGotoRoot, bool silent) {
  const bool ok = TPluginARVPanel::LoginSession(mode, sessionName, useGotoRoot, silent);
  if (!ok && !silent && Plugin().Cfg().SessionManager().FindByName(sessionName) < 0) {
    Platform().LastError.Set(ERROR_NO_MORE_FILES_CODE);
    Host().Request(wfx::RT_MsgOK, u"Advice", u"Cannot find the Session \"" + std::u16string(sessionName) + u"\"",
                   nullptr, 0);
  }
  return ok;
}

std::size_t TTotalCmdARVPanel::StoredFileNameLength() const { return Host().Host().MaxEntryName; }

std::u16string TTotalCmdARVPanel::HostPathOf(const std::u16string& insidePath) const {
  return Host().HostText(u"\\" + Name() + insidePath);
}

void TTotalCmdARVPanel::FillItem(TPluginPanelItem&& item, TFindData& fd) const {
  fd = TFindData{};
  fd.FileAttributes = item.SafeBoxOrSess ? kAttrDirectory : kAttrArchive;
  // The server's times are UTC: no time-zone shift.
  fd.SetAllTimes(DateTimeToFileTimeEx(item.ArvObjDatetime, false));
  const auto size = static_cast<std::uint64_t>(item.FileSize);
  fd.FileSizeHigh = static_cast<std::uint32_t>(size >> 32);
  fd.FileSizeLow = static_cast<std::uint32_t>(size);
  if (item.FileName.size() > Host().Host().MaxEntryName) item.FileName.resize(Host().Host().MaxEntryName);
  fd.FileName = std::move(item.FileName);
}

TPanelListing TTotalCmdARVPanel::FindFirst(int mode, const std::u16string& insidePath, TFindData& findData) {
  FEntries.clear();
  FNext = 0;
  const std::vector<std::u16string> segments = SplitInnerPath(insidePath);
  const TSpecialEntries& special = Host().Special();
  if (!segments.empty() && segments.back() == kHelpFolderName) {
    // The help folder: its help page and the logout entry, wherever it is.
    FThisIsHelpFolder = true;
    special.Help(FEntries.emplace_back(), Host().Help2().size());
    special.Logout(FEntries.emplace_back());
  } else {
    FThisIsHelpFolder = false;
    // While boxes are deleted, a box to be deleted lists nothing: the host
    // then removes it whole with one request instead of record by record.
    const std::size_t deleteDepth = FSaveLevel == fslRoot ? 0 : 1;
    if (FDeleting && FRemoveSafeBox && segments.size() > deleteDepth) {
      Platform().LastError.Set(ERROR_NO_MORE_FILES_CODE);
      return {wfx::kInvalidHandle, true};
    }
    // A listing that cannot be read says why (the host would show an empty
    // folder and nothing else); inside a search or a copy, move or delete
    // of a tree the operation reports its own failures.
    ForgetReadFailure();
    const bool tellFailure = (mode & kModeSearch) == 0 && (FRunOperation == fsoNone || FRunOperation == fsoList);
    if (MoveTo(mode, segments) != TMoveResult::Entered) {
      if (tellFailure) Host().ListingFailed(Name(), insidePath, LastReadFailure().Caption, LastReadFailure().Text);
      Platform().LastError.Set(ERROR_NO_MORE_FILES_CODE);
      return {wfx::kInvalidHandle, false};
    }
    TPluginPanelItemList items;
    if (GetItemsRead(mode | kModeHostListing, items) == TReadResult::Failed) {
      if (tellFailure) Host().ListingFailed(Name(), insidePath, LastReadFailure().Caption, LastReadFailure().Text);
      Platform().LastError.Set(ERROR_NO_MORE_FILES_CODE);
      return {wfx::kInvalidHandle, false};
    }
    FEntries.reserve(items.size() + 1);
    for (TPluginPanelItem& item : items) FillItem(std::move(item), FEntries.emplace_back());
    const bool boxLevel = Level() == fslBox || Level() == fslInGrp;
    // A tree the host copies or moves does not take the help folder along
    // (the host would create it on the other side and move its entries).
    const bool treeOperation = FRemoveSafeBox || FMultiTrans || FMultiRenMov || FSingleRenMov;
    if (!treeOperation && (Level() == fslRoot || (boxLevel && DisplayHelpFolders())))
      special.HelpFolder(FEntries.emplace_back(), DateTimeToFileTimeEx(UtcToLocal(UnixMsToDateTime(
                                                                          Host().NowUnixMs())), false));
  }
  if (FEntries.empty()) {
    // Reached, but there is nothing to list.
    Platform().LastError.Set(ERROR_NO_MORE_FILES_CODE);
    return {wfx::kInvalidHandle, true};
  }
  findData = std::move(FEntries[FNext++]);  // each entry is handed over once
  return {static_cast<std::uintptr_t>(PluginHandle()), true};
}

std::vector<TFindData> TTotalCmdARVPanel::TakeListing() {
  std::vector<TFindData> rest(std::make_move_iterator(FEntries.begin() + static_cast<std::ptrdiff_t>(FNext)),
                              std::make_move_iterator(FEntries.end()));
  FEntries.clear();
  FNext = 0;
  return rest;
}

bool TTotalCmdARVPanel::FindNext(TFindData& findData) {
  if (FNext >= FEntries.size()) return false;
  findData = std::move(FEntries[FNext++]);
  return true;
}

bool TTotalCmdARVPanel::MatchLevelTo(int mode, std::u16string_view destDir) {
  // The help folder is no level: the panel stays where it is. Decided by
  // the request's own path (a listing of the help folder earlier must not
  // keep a later request from moving).
  const std::vector<std::u16string> segments = SplitInnerPath(destDir);
  if (!segments.empty() && segments.back() == kHelpFolderName) return true;
  if (MoveTo(mode, segments) != TMoveResult::Entered) return false;
  // A level entered on the way (the other host panel stood elsewhere) knows
  // no names yet: it is read, so the request finds its entry.
  if (Level() != fslSessions && !GetLevelData(Level()).Read()) {
    TPluginPanelItemList scratch;
    GetItemsRead(mode | kModeSilent | kModeHostListing, scratch);
  }
  return true;
}

std::int32_t TTotalCmdARVPanel::Execute(std::uintptr_t handle, const std::u16string& insidePath, TVerbType verb,
                                        std::u16string& remoteOut) {
  if (Level() == fslSessions) return wfx::FS_EXEC_ERROR;
  SetLastSecNote(u"");
  const std::u16string name = InnerName(insidePath);
  if (verb == vtOpen && (SameText(name, kLogoutEntryName) || SameText(name, kBackToSessionsEntryName))) {
    TPanelList& panels = Plugin().Panels();
    const int index = panels.IndexOf(Name());
    if (index < 0) return wfx::FS_EXEC_OK;
    Host().ClearClipboard();
    remoteOut = kInnerRoot;
    Host().NoteSignedOut(Name());
    if (Arv() != nullptr && Arv()->Connected()) {
      // Signed out; the panel stays until the session is opened again.
      SignOut();
    } else {
      panels.Delete(index);  // destroys this panel: nothing of it is touched afterwards
    }
    return wfx::FS_EXEC_SYMLINK;
  }
  const bool inHelp = ContainsStr(insidePath, kHelpFolderName);
  // Alt+Enter at the session's root, in a group, or on a name that is no
  // record: the current session's settings.
  if (Level() == fslRoot || AmInBoxGroup()) {
    if (verb == vtProperties && !inHelp && name != u"..") EditSessionConfig();
    return wfx::FS_EXEC_OK;
  }
  if (verb == vtCmdLine || (verb == vtProperties && inHelp)) return wfx::FS_EXEC_OK;
  const TArvObject* obj = GetLevelData(Level()).ObjectNamed(name);
  if (verb == vtProperties) {
    if (obj != nullptr) {
      auto* record = dynamic_cast<const TArvRecord*>(obj);
      if (record == nullptr) return wfx::FS_EXEC_OK;
      const bool shown = ShowRecordDialog(handle, const_cast<TArvRecord&>(*record), 1);
      // A secret copied in the dialog is there to be pasted once it is
      // closed: the host's re-read of the folder right after this request
      // is not the user's next step (as after Enter's copy).
      if (FDialogCopiedSecret) Host().NoteCopiedByExecute(Name(), InnerParent(insidePath));
      return shown ? wfx::FS_EXEC_OK : wfx::FS_EXEC_ERROR;
    }
    if (name == u"..") return wfx::FS_EXEC_ERROR;
    EditSessionConfig();
    return wfx::FS_EXEC_OK;
  }
  // Enter on a record of a box.
  if (obj == nullptr) return wfx::FS_EXEC_ERROR;
  switch (obj->ObjType()) {
    case arvFile:
    case arvCertificate:
      // The host downloads and opens the file; its download and the upload
      // of the changed file run in edit mode.
      FExecuting = true;
      return wfx::FS_EXEC_YOURSELF;
    case arvAccount:
    case arvAccountSec:
    case arvCreditCard: {
      // The secret goes to the clipboard; the host opens nothing.
      CheckLoginStatus(true);
      if (RequestAccessCode(u"Viewing account")) {
        std::unique_ptr<TArvRecord> record;
        try {
          record = Arv()->GetRecord(obj->Id(), true, false);
        } catch (const EArvObjectError&) {
        }
        if (record) {
          if (CopyPasswordToClipboard(*record)) {
            if (CurrentSession() == nullptr || CurrentSession()->ClipCopyMessage())
              Plugin().ShowMessageDlg(u"Information", u"The password was copied to clipboard", kMsgInformation);
            // Noted once the message is closed: the host re-reads the folder
            // when this call returns, however long the message stayed open.
            Host().NoteCopiedByExecute(Name(), InnerParent(insidePath));
          } else if (const std::u16string why = Platform().Clipboard.UnavailableReason(); !why.empty()) {
            LogFailure(HostPathOf(insidePath), why);
            Plugin().ShowMessageDlg(u"Clipboard", why, kMsgError);
          }
          record->WipeStrings();
        } else if (Arv()->ErrorCode() != 0 && Arv()->ErrorCode() != 200) {
          LogFailure(HostPathOf(insidePath), Arv()->GetErrorMsg());
          Plugin().ShowMessageDlg(u"Error", Arv()->GetErrorMsg(), kMsgError);
        }
      }
      Platform().LastError.Set(ERROR_NO_MORE_FILES_CODE);
      return Host().Host().ExecHandledIsOk ? wfx::FS_EXEC_OK : wfx::FS_EXEC_ERROR;
    }
    default:
      return wfx::FS_EXEC_OK;
  }
}

std::int32_t TTotalCmdARVPanel::GetIcon(const std::u16string& insidePath, std::int32_t extractFlags, void*& icon) {
  const auto load = [&](std::string_view name) {
    icon = Platform().Resources.Icon(name);
    return icon != nullptr ? wfx::FS_ICON_EXTRACTED : wfx::FS_ICON_USEDEFAULT;
  };
  if (EndsText(u"\\..", insidePath) || EndsText(u"\\..\\", insidePath) || extractFlags != wfx::FS_ICONFLAG_SMALL)
    return wfx::FS_ICON_USEDEFAULT;
  if (Level() == fslSessions) return load(insidePath == kInnerRoot ? "LOG_Icon" : "1ARV_Icon");
  // The level's names describe the directory the panel stands in: an entry
  // of another directory (the other panel of the same session) is left to
  // the host rather than given a wrong icon.
  const std::vector<std::u16string> here = FsSegments();
  const std::vector<std::u16string> parent = SplitInnerPath(InnerParent(insidePath));
  if (here.size() != parent.size()) return wfx::FS_ICON_USEDEFAULT;
  for (std::size_t i = 0; i < here.size(); ++i)
    if (!SameText(here[i], parent[i])) return wfx::FS_ICON_USEDEFAULT;
  const std::u16string name = InnerName(insidePath);
  TLevelData& level = GetLevelData(Level());
  int index = 0;
  const bool found = level.FSList().Find(name, index);
  const TArvObject* obj = found ? level.ObjectOf(level.FSList().Id(index)) : nullptr;
  if (Level() == fslRoot) {
    if (obj == nullptr) {
      if (!found && (SameText(name, kLogoutEntryName) || SameText(name, kBackToSessionsEntryName)))
        return load("LOG_Icon");
      return wfx::FS_ICON_USEDEFAULT;
    }
    const auto* box = dynamic_cast<const TArvSafeBox*>(obj);
    if (box == nullptr) return wfx::FS_ICON_USEDEFAULT;
    if (obj->ObjType() == arvSafeBoxGroup) return load(box->PrivateBox() ? "GPRV_Icon" : "GBOX_Icon");
    return load(box->PrivateBox() ? "SPRV_Icon" : "SBOX_Icon");
  }
  if (AmInBoxGroup()) return load("SBOX_Icon");
  if (obj == nullptr) return wfx::FS_ICON_USEDEFAULT;
  switch (obj->ObjType()) {
    case arvAccount: return load("ACC_Icon");
    case arvAccountSec: return load("SEC_Icon");
    case arvCertificate: return load("CERT_Icon");
    case arvCreditCard: return load("CRED_Icon");
    default: return wfx::FS_ICON_USEDEFAULT;
  }
}

}  // namespace arcavel
