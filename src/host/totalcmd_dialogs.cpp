// The plugin's own dialogs as the host adapter opens them: when they can be
// shown, what the session dialog is given, and the dialogs of uploads.
#include <memory>
#include <vector>

#include "client/client.h"
#include "client/token_signin.h"
#include "common/scope_guard.h"
#include "common/text.h"
#include "dialogs/record_dialogs.h"
#include "dialogs/report_dialog.h"
#include "dialogs/run_dialog.h"
#include "dialogs/small_dialogs.h"
#include "host/totalcmd_panel.h"
#include "host/totalcmd_plugin.h"

#ifndef ARCAVEL_VERSION
#define ARCAVEL_VERSION "0.0.0"
#endif

namespace arcavel {

namespace {
// The address test: a short connect, a bounded answer.
constexpr std::int32_t kTestConnectMs = 1000;
// The token program is asked for its state only briefly: the dialog shows
// "not found" rather than wait for its whole time-out.
constexpr int kTokenStateWaitMs = 2000;
}  // namespace

bool TTotalCmdARVPlugin::DialogsUsable() {
  IDialogs& dialogs = FPlatform.Dialogs;
  return dialogs.Available() && (FMainHandle != 0 || dialogs.HostWindow());
}

std::optional<std::int32_t> TTotalCmdARVPlugin::ShowDialog(TDialogModel& model) {
  if (!DialogsUsable()) return std::nullopt;
  // A clipboard notice that falls due while the dialog is open waits for it.
  ClipLock(true);
  TScopeExit unlock([this] { ClipLock(false); });
  FPlatform.Dialogs.SetOwner(FMainHandle);
  return RunDialog(FPlatform.Dialogs, model);
}

TSessionConfigOptions TTotalCmdARVPlugin::SessionDialogOptions() {
  TSessionConfigOptions options;
  options.Version = Utf8ToUtf16(ARCAVEL_VERSION);
  options.FileEncryption = FPlatform.Files.HasFileEncryption();
  options.TestUrl = [this](const std::u16string& url) {
    TArvClient client(FClients, url, u"", u"", u"", u"", arvlngEnglish);
    client.SetConnectionTimeout(kTestConnectMs);
    return client.Status(false) ? TUrlTest::Success : TUrlTest::NotFound;
  };
  options.TokenState = [this] {
    TGrivnService service(FPlatform);
    TGrivnCertInfo info;
    TGrivnStatus status = gvDisconnected;
    if (!service.RequestGrivnCertificate(nullptr, info, status, true, kTokenStateWaitMs)) return TTokenState::NotFound;
    switch (status) {
      case gvDisconnected:
        return TTokenState::Disconnected;
      case gvConnecting:
      case gvAuthenticating:
        return TTokenState::Connecting;
      case gvAuthenticated:
        return TTokenState::Authenticated;
    }
    return TTokenState::NotFound;
  };
  return options;
}

// ---- The panel's dialogs of uploads and settings.

bool TTotalCmdARVPanel::CopyPlainText(std::u16string_view text) {
  IClipboard& clipboard = Platform().Clipboard;
  clipboard.SetClearAfter(0);
  const bool copied = clipboard.SetText(text, false);
  clipboard.SetClearAfter(Host().ClipboardTimeoutMs());
  return copied;
}

bool TTotalCmdARVPanel::ShowReportDialog(bool download) {
  const TOperationCounts c = Counts();
  TReportCounts counts;
  counts.CreatedBoxes = c.OKCreatedBoxes;
  counts.BoxErrors = c.AllCreatedBoxes - c.OKCreatedBoxes;
  if (!download && (c.Renaming || c.Moving)) {
    counts.RecordLabel = c.Renaming ? u"Renamed Files/Records:" : u"Moved Files/Records:";
    counts.Records = c.OKDeletedRecords;
    counts.RecordErrors = c.AllCopiedRecords - c.OKDeletedRecords;
  } else {
    counts.RecordLabel = u"Copied Files/Records:";
    counts.Records = c.OKCopiedRecords;
    counts.RecordErrors = c.AllCopiedRecords - c.OKCopiedRecords;
  }
  std::vector<TReportLine> lines;
  const TCopyDetails& details = Host().Details();
  for (std::size_t i = 0; i < details.Count(); ++i) {
    const TCopyDetail& d = details.GetDetail(i);
    lines.push_back(TReportLine{d.GetPrintLine(true), d.OperationStr(), d.ErrorMsg(), d.GroupKey()});
  }
  TReportServices services;
  services.SaveGrouping = [this](bool grouping) {
    // The view chosen stays for the session's later reports (the plugin's
    // setting where no session is current).
    if (CurrentSession() == nullptr) {
      Plugin().Cfg().SetErrorGrouping(grouping);
      Plugin().SaveModifiedSettings();
      return;
    }
    std::unique_ptr<TArvSession> changed = TArvSession::Clone(*CurrentSession());
    changed->MutableSettings().ErrorGrouping = grouping;
    changed->SetModified(true);
    SetCurrentSession(*changed, true);
  };
  services.Copy = [this](std::u16string_view text) { return CopyPlainText(text); };
  const bool grouping = CurrentSession() != nullptr ? CurrentSession()->ErrorGrouping() : Plugin().Cfg().ErrorGrouping();
  TReportDialogModel dialog(counts, std::move(lines), grouping, services);
  return ShowDialog(dialog).has_value();
}

std::optional<std::int32_t> TTotalCmdARVPanel::ShowDialog(TDialogModel& model) { return Host().ShowDialog(model); }

bool TTotalCmdARVPanel::AskVersionType(TVersionType& type) {
  // Without the dialog the upload keeps the session's mode.
  TVerSysDialogModel dialog(type);
  const auto result = ShowDialog(dialog);
  if (!result || *result != mrOk) return false;
  type = dialog.VerType();
  return true;
}

bool TTotalCmdARVPanel::AskFilePassword(const std::u16string& fileName, TSecureText& password) {
  TFilePasswordDialogModel dialog(false, fileName, View(LastSecNote()));
  if (const auto result = ShowDialog(dialog)) {
    password = dialog.Password();
    return *result == mrOk;
  }
  return Prompt(wfx::RT_Password, fileName, u"Enter password", password, 1024);
}

bool TTotalCmdARVPanel::AskCertificatePassword(const std::u16string& fileName, TSecureText& password) {
  TFilePasswordDialogModel dialog(true, fileName, u"");
  if (const auto result = ShowDialog(dialog)) {
    password = dialog.Password();
    return *result == mrOk;
  }
  return Prompt(wfx::RT_Password, fileName, u"Enter password", password, 1024);
}

bool TTotalCmdARVPanel::EditSessionConfig() {
  if (CurrentSession() == nullptr) return false;
  TArvSessionManager& store = Plugin().Cfg().SessionManager();
  std::lock_guard<TPluginCallLock> guard(Plugin().Lock());
  const int index = store.FindByName(CurrentSession()->Name());
  if (index >= 0) store.Sessions().At(index).Reload();
  const TArvSession& session = index >= 0 ? store.Sessions().At(index) : *CurrentSession();
  TSessionConfigOptions options = Host().SessionDialogOptions();
  options.LockIdentity = true;
  // A machine-wide session is shown, not changed.
  options.ReadOnly = store.ReadOnly();
  options.NewName = session.Name();
  if (Arv() != nullptr && Arv()->Connected()) options.LoggedUser = Arv()->UserName();
  TSessionConfigDialogModel dialog(session.Name(), session.Settings(), options);
  // There is no host prompt for all of this: without the dialog nothing
  // happens.
  const auto result = ShowDialog(dialog);
  if (!result || *result != mrOk) return false;
  std::unique_ptr<TArvSession> changed = TArvSession::Clone(session);
  changed->MutableSettings() = dialog.Settings();
  changed->SetModified(true);
  // Saved, and the running panel takes the change at once.
  SetCurrentSession(*changed, true);
  return true;
}

bool TTotalCmdARVPanel::ShowRecordDialog(std::uintptr_t parent, TArvRecord& listed, int /*flag*/) {
  CheckLoginStatus(true);
  if (parent == 0 || !TRecordDialogModel::HasDialog(listed.ObjType())) return true;
  // The record as the server has it now, without its secrets: they are
  // fetched when the user asks to see them (which may ask the access code).
  std::unique_ptr<TArvRecord> record;
  try {
    record = Arv() != nullptr ? Arv()->GetRecord(listed.Id(), false, false) : nullptr;
  } catch (const EArvObjectError&) {
    record.reset();
  }
  if (!record) {
    ShowServerError(u"ARV", /*askContinue=*/false, /*silent=*/false);
    return true;
  }
  TRecordDialogServices services;
  services.FetchSecrets = [this](TArvRecord& shown, std::u16string& error) {
    // May ask for the access code: a dialog over this one.
    bool fetched = false;
    try {
      fetched = Arv() != nullptr && Arv()->ReadSecretFields(&shown, false);
    } catch (const EArvObjectError&) {
      fetched = false;
    }
    if (!fetched) error = Arv() != nullptr ? Arv()->GetErrorMsg() : std::u16string(u"Not connected");
    return fetched;
  };
  FDialogCopiedSecret = false;
  services.Copy = [this](std::u16string_view text, TCopyMode mode) {
    // A plain copy (a name, an address) stays; a timed or secret one is
    // cleared with the clipboard's time-out like every copied secret.
    if (mode == TCopyMode::Plain) return CopyPlainText(text);
    const bool copied = Platform().Clipboard.SetText(text, mode == TCopyMode::Secret);
    if (copied) Host().SecretCopied(Name());
    FDialogCopiedSecret = FDialogCopiedSecret || copied;
    return copied;
  };
  TRecordDialogModel dialog(*record, SessionEditableRecords(), GetLevelData(Level()).Modifiable(), services);
  const auto result = ShowDialog(dialog);
  if (result && *result == mrOk) {
    bool updated = false;
    // An access code asked while the changes are stored says so.
    FInfoText = u"Update record";
    TScopeExit noInfo([this] { FInfoText.clear(); });
    try {
      updated = Arv() != nullptr && Arv()->Update(record.get(), dialog.PasswordChanged());
    } catch (const EArvObjectError&) {
      updated = false;
    }
    if (!updated)
      ShowMessage(u"Error", Arv() != nullptr ? Arv()->GetErrorMsg() : std::u16string(), kMsgError);
    else if (dialog.NameChanged())
      ShowMessage(u"Record name changed",
                  u"Record name modified. Press F2 or Ctrl+R to see the updated panel with the new record name.",
                  kMsgError);
  }
  record->WipeStrings();
  return true;
}

}  // namespace arcavel
