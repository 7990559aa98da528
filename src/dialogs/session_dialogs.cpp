/*
 * Builds the session configuration dialog and the versioning mode dialog as form descriptions,
 * handles their events and reads the chosen values back. The session dialog keeps the starting
 * settings in FStart and its options in FOptions. Settings() lays the form's fields over a copy of
 * FStart, so every value the form does not change stays as given. Evaluate runs once at the end of
 * construction and again on every Change event, enabling OK and showing why it is off. The
 * Continue flag set in the constructor asks for a Continue event, which queries the token state
 * and shows one of four state images.
 */
#include "dialogs/session_dialogs.h"

#include "common/text.h"
#include "dialogs/form_build.h"

namespace arcavel {

namespace {

// The seven switch ids, in the same order as switchTexts and values in the constructor; index i of
// the three arrays must describe the same setting.
constexpr const char* kSwitches[] = {"chbVerSysUsage",       "chbEditable", "chbFilesWithPasswords",
                                     "chbGrouping",          "chbMessage",  "chbDisplayHelpFolder",
                                     "chbEncrypting"};
// OnEvent shows image i exactly when i equals the TTokenState as an int, so this order and the
// order of imageHints must follow that enum.
constexpr const char* kStateImages[] = {"Img_white", "img_red", "Img_yellow", "img_green"};

// The combo's Selected is set to a mode value and read back by casting it to TVersionType, so item
// i must be the mode whose value is i.
std::vector<std::u16string> ModeNames() {
  std::vector<std::u16string> names;
  for (int i = verNone; i <= verUserDaily; ++i) names.push_back(VersionTypeName(static_cast<TVersionType>(i)));
  return names;
}

}  // namespace

TSessionConfigDialogModel::TSessionConfigDialogModel(const std::u16string& name, const TSessionSettings& settings,
                                                     TSessionConfigOptions options)
    : FStart(settings), FOptions(std::move(options)) {
  using namespace form_build;
  // Read-only keeps the fields selectable but unchangeable, hides OK and Cancel and shows Close
  // instead.
  const bool ro = FOptions.ReadOnly;
  FForm.Class = "TSessionConfigDialogForm";
  FForm.Caption = FOptions.NewSession ? u"Configuration of a new Session" : u"Session Configuration";
  const std::u16string& shownName = FOptions.NewSession ? FOptions.NewName : name;
  // Locked from inside a session; in a read-only store shown read-only but
  // reachable, so that the values can be selected and copied.
  const auto identity = [&](std::string id, const std::u16string& text, std::u16string textHint) {
    TDlgControl& c = FForm.Add(Edit(std::move(id), text));
    c.TextHint = std::move(textHint);
    c.ReadOnly = ro;
    c.Enabled = !FOptions.LockIdentity;
  };
  FForm.Add(Label("labName", u"Name:"));
  identity("edtName", shownName, u"");
  FForm.Add(Label("labURL", u"URL:"));
  identity("edtURL", FOptions.NewSession ? u"" : settings.URL, u"https://arcavel.example.com:8443");
  FForm.Add(Label("labDomain", u"ARV Domain:"));
  identity("edtDomain", FOptions.NewSession ? u"" : settings.Domain, u"SYSTEM");
  FForm.Add(Label("labUsername", u"Username:"));
  identity("edtUsername", FOptions.NewSession ? u"" : settings.Username, u"");
  // Testing the address changes nothing; enriching changes the name.
  FForm.Add(Button("btnTest", u"&Test", mrNone, u"Test URL")).Enabled = !FOptions.LockIdentity;
  // Enrich rewrites the name field, so unlike Test it is also disabled in a read-only store.
  FForm.Add(Button("btnEnrich", u"En&rich Name", mrNone, u"Enriches the Session name with parameters"))
      .Enabled = !FOptions.LockIdentity && !ro;
  const std::u16string imageHints[] = {u"Grivane SSO: not found", u"Grivane SSO: disconnected",
                                       u"Grivane SSO: connecting", u"Grivane SSO: authenticated"};
  // All four state images start hidden; the Continue event makes exactly one visible.
  for (int i = 0; i < 4; ++i) {
    TDlgControl& image = FForm.Add(Control(kStateImages[i], TDlgKind::Image, u"", imageHints[i]));
    image.Visible = false;
  }

  TDlgControl& timeout = FForm.Add(Edit("ledACTimeout", u""));
  timeout.Label = u"Access Code &Timeout [min]";
  timeout.Hint = u"Enter accesss code timeout ";
  timeout.Digits = true;
  timeout.ReadOnly = ro;
  // In the lines below, a negative stored time-out leaves the field empty, 150 seconds shows as 2
  // (integer division) and 30 seconds shows as 1.
  timeout.Enabled = !ro;
  // Seconds shown as whole minutes; a positive time-out under a minute
  // shows as 1 (not as 0, which would mean "until sign-out").
  if (settings.AccessCodeTimeout > 0)
    SetText("ledACTimeout", IntToStr(std::max<std::int32_t>(1, settings.AccessCodeTimeout / 60)));
  else if (settings.AccessCodeTimeout == 0)
    SetText("ledACTimeout", u"0");

  FForm.Add(Label("labVersionSystem", u"File &versioning mode"));
  TDlgControl& modes = FForm.Add(Control("cbxVersionSystem", TDlgKind::Combo, u"", u"Choose type of file versioning"));
  modes.Items = ModeNames();
  // A stored mode outside the four selects nothing and is kept unless the
  // user picks one.
  modes.Selected = settings.VersionType >= verNone && settings.VersionType <= verUserDaily ? settings.VersionType : -1;
  modes.Enabled = !ro;
  const std::pair<std::u16string, std::u16string> switchTexts[] = {
      {u"Allow versioning mode change before &file update", u"Allow changes of file versioning before update file record"},
      {u"Allow records &modification", u"Modifiing and saving records allowed "},
      {u"&Put password to File record", u"Checked = save password to secret note of File record"},
      {u"&Group error lines (in the Copy Result dialog)", u"Grouping error rows in the Copy/Move Result Dialog"},
      {u"&Inform about a copy/clear to/of the Clipboard", u"Plugin notifies the copy to the clipboard or its clearing"},
      {u"Display \"Help && Logout\" folder in all Safe Boxes", u"Plugin displays Help folders in inner Safe Boxes"},
      {u"Encrypt files in the Temp folder of user's profile", u"Pressing F3/F4/Enter saves the file to the Temp folder"}};
  // Same order as kSwitches and switchTexts.
  const bool values[] = {settings.AllowedVersionTypeChange, settings.EditableRecords, settings.FilesWithPasswords,
                         settings.ErrorGrouping,            settings.ClipCopyMessage, settings.DisplayHelpFolders,
                         settings.EncryptingFiles};
  for (int i = 0; i < 7; ++i) {
    TDlgControl& check = FForm.Add(Control(kSwitches[i], TDlgKind::Check, switchTexts[i].first, switchTexts[i].second));
    check.Checked = values[i];
    check.Enabled = !ro;
  }
  if (!FOptions.FileEncryption) {
    // Nothing here can encrypt a file: the switch is off and says why; the
    // stored value stays for the systems that can.
    TDlgControl& encrypting = C("chbEncrypting");
    encrypting.Label += u" (not available on this system)";
    encrypting.Hint = kNoFileEncryption;
    // Unchecking here affects only the display; Settings keeps FStart.EncryptingFiles when
    // FileEncryption is off.
    encrypting.Checked = false;
    encrypting.Enabled = false;
  }
  // The certificate trusted for the server, and the deliberate way to trust
  // another one (after the server's key changed): forget it, sign in again
  // and answer the question the sign-in asks.
  TDlgControl& pin = FForm.Add(Control("stCertificate", TDlgKind::Static));
  // The pin and its Forget button appear only for an existing session that has a stored pin.
  pin.Visible = !FOptions.NewSession && !settings.CertificatePin.empty();
  if (pin.Visible) SetText("stCertificate", u"Trusted certificate: SHA-1 " + settings.CertificatePin);
  TDlgControl& forget = FForm.Add(Button("btnForgetCertificate", u"&Forget certificate", mrNone,
                                         u"The next sign-in shows the server's certificate and asks whether to trust it"));
  forget.Visible = pin.Visible;
  forget.Enabled = pin.Visible && !ro;
  TDlgControl& logged = FForm.Add(Control("stLoggedUser", TDlgKind::Static));
  logged.Visible = !FOptions.LoggedUser.empty();
  if (logged.Visible) SetText("stLoggedUser", u"Logged user: " + FOptions.LoggedUser);

  // OK/Cancel and Close are never visible together; Cancel and Close both close with mrCancel.
  FForm.Add(Button("btnOK", u"O&K", mrOk)).Visible = !ro;
  FForm.Add(Button("btnCancel", u"Cancel", mrCancel)).Visible = !ro;
  TDlgControl& close = FForm.Add(Button("btnClose", u"&Close", mrCancel));
  close.Visible = ro;
  close.Default = ro;
  TDlgControl& info = FForm.Add(Control("stConfigInfo", TDlgKind::Info));
  info.Visible = false;
  TDlgControl& version = FForm.Add(Control("stAppVer", TDlgKind::Static));
  version.Text.assign(FOptions.Version.data(), FOptions.Version.size());
  version.Footer = true;  // small, in the lower left corner
  // In read-only mode this notice stays, because Evaluate returns before touching stConfigInfo.
  if (ro) {
    info.Visible = true;
    SetText("stConfigInfo", u"Not allowed to edit fields in the dialog");
  }
  // The token state is asked once the dialog shows.
  FForm.Continue = true;
  // Focuses the first empty identity field in form order; when all are filled, no focus is set
  // here.
  if (!FOptions.LockIdentity && !ro) {
    for (const char* id : {"edtName", "edtURL", "edtDomain", "edtUsername"})
      if (Trimmed(id).empty()) {
        Focus(id);
        break;
      }
  }
  // With an empty name or URL, OK starts disabled.
  Evaluate();
}

// An empty field gives 0, and any non-digit also gives 0. nullopt means more than
// kMaxTimeoutMinutes. Checking after each digit keeps the int64 from growing without bound; for
// example, "12" builds 1 and then 12.
std::optional<std::int32_t> TSessionConfigDialogModel::TimeoutMinutes() const {
  const TSecureText text = Trimmed("ledACTimeout");
  if (text.empty()) return 0;
  std::int64_t minutes = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;  // not a number: 0
    minutes = minutes * 10 + (c - u'0');
    if (minutes > kMaxTimeoutMinutes) return std::nullopt;
  }
  return static_cast<std::int32_t>(minutes);
}

// Does nothing in read-only mode. A "\" or "/" in the name is reported before any time-out
// problem. The time-out is judged only after the user edits it, so a stored value over the limit
// does not block OK. An empty reason hides stConfigInfo and clears its text.
void TSessionConfigDialogModel::Evaluate() {
  if (FOptions.ReadOnly) return;
  const TSecureText name = Trimmed("edtName");
  std::u16string why;
  const bool badChar = View(name).find_first_of(u"\\/") != std::u16string_view::npos;
  if (badChar) why = u"A session name cannot contain \"\\\" or \"/\"";
  else if (FTimeoutEdited && !TimeoutMinutes()) why = u"Access code timeout: 0 to " + IntToStr(kMaxTimeoutMinutes) + u" minutes";
  C("btnOK").Enabled = !name.empty() && !Trimmed("edtURL").empty() && why.empty();
  C("stConfigInfo").Visible = !why.empty();
  SetText("stConfigInfo", why);
}

void TSessionConfigDialogModel::OnEvent(const TDlgEvent& event) {
  // A missing callback or a throwing one both fall back to NotFound, which shows image 0.
  if (event.Type == TDlgEventType::Continue) {
    TTokenState state = TTokenState::NotFound;
    try {
      if (FOptions.TokenState) state = FOptions.TokenState();
    } catch (...) {
      state = TTokenState::NotFound;
    }
    for (int i = 0; i < 4; ++i) C(kStateImages[i]).Visible = i == static_cast<int>(state);
    return;
  }
  if (event.Type == TDlgEventType::Change) {
    // Any field change re-evaluates the form; only a time-out edit sets the flag, and it is never
    // cleared again.
    if (event.Id == "ledACTimeout") FTimeoutEdited = true;
    Evaluate();
    return;
  }
  if (event.Type != TDlgEventType::Press) return;
  if (event.Id == "btnOK") {
    Close(mrOk);
  } else if (event.Id == "btnCancel" || event.Id == "btnClose") {
    Close(mrCancel);
  } else if (event.Id == "btnForgetCertificate") {
    // The pin is cleared only in Settings after OK. Disabling the button makes the press one-shot,
    // and Cancel drops it.
    FForgetPin = true;
    SetText("stCertificate", u"Trusted certificate: none (the next sign-in asks)");
    C("btnForgetCertificate").Enabled = false;
  } else if (event.Id == "btnEnrich") {
    const TSecureText name = Trimmed("edtName");
    // A time-out over the limit enriches the name as 0 minutes. With nothing selected, the
    // starting mode is used. Minutes times 60 gives seconds.
    const std::int32_t minutes = TimeoutMinutes().value_or(0);
    const std::int32_t selected = C("cbxVersionSystem").Selected;
    const TVersionType mode = selected >= 0 ? static_cast<TVersionType>(selected) : FStart.VersionType;
    SetText("edtName", std::u16string(View(name)) +
                           TArvSession::EnrichedAppendix(View(name), minutes * 60, C("chbEditable").Checked,
                                                         C("chbFilesWithPasswords").Checked, mode));
    // The appended text may now include characters that Evaluate rejects, so OK is re-checked.
    Evaluate();
  } else if (event.Id == "btnTest") {
    const std::u16string url(View(Trimmed("edtURL")));
    if (url.empty()) {
      Message(TDlgMessageType::Warning, FForm.Caption, u"Empty URL. Enter address of Arcavel.");
      return;
    }
    // With no TestUrl callback, the test reports "not found".
    const TUrlTest result = FOptions.TestUrl ? FOptions.TestUrl(url) : TUrlTest::NotFound;
    if (result == TUrlTest::Success)
      Message(TDlgMessageType::Information, FForm.Caption, u"Success!");
    else if (result == TUrlTest::NoTls)
      Message(TDlgMessageType::Error, FForm.Caption, u"Cannot load ssleay32.dll or libeay32.dll ssl libraries.");
    else
      Message(TDlgMessageType::Error, FForm.Caption, u"Arcavel not found.");
  }
}

// The trimmed name field, whether or not the user edited it.
std::u16string TSessionConfigDialogModel::Name() const { return std::u16string(View(Trimmed("edtName"))); }

// Starts from FStart, so settings the form does not show, such as an untouched pin, pass through
// unchanged.
TSessionSettings TSessionConfigDialogModel::Settings() const {
  TSessionSettings s = FStart;
  s.URL = std::u16string(View(Trimmed("edtURL")));
  s.Domain = std::u16string(View(Trimmed("edtDomain")));
  s.Username = std::u16string(View(Trimmed("edtUsername")));
  if (FForgetPin) s.CertificatePin.clear();
  // Entered in whole minutes: the field's number, edited or not (a stored
  // value too large for the field stays as it is unless edited).
  if (const auto minutes = TimeoutMinutes()) s.AccessCodeTimeout = *minutes * 60;
  else if (FTimeoutEdited) s.AccessCodeTimeout = 0;
  // With no item selected (a stored mode outside the list), the starting mode stays.
  if (const std::int32_t selected = C("cbxVersionSystem").Selected; selected >= 0)
    s.VersionType = static_cast<TVersionType>(selected);
  s.AllowedVersionTypeChange = C("chbVerSysUsage").Checked;
  s.EditableRecords = C("chbEditable").Checked;
  s.FilesWithPasswords = C("chbFilesWithPasswords").Checked;
  s.ErrorGrouping = C("chbGrouping").Checked;
  s.ClipCopyMessage = C("chbMessage").Checked;
  s.DisplayHelpFolders = C("chbDisplayHelpFolder").Checked;
  // Where files cannot be encrypted, the stored value is kept rather than the forced-off switch.
  s.EncryptingFiles = FOptions.FileEncryption ? C("chbEncrypting").Checked : FStart.EncryptingFiles;
  return s;
}

// ---- Versioning choice.

TVerSysDialogModel::TVerSysDialogModel(TVersionType current) {
  using namespace form_build;
  FForm.Class = "TVerSysDialog";
  FForm.Caption = u"Change Versioning Mode";
  FForm.Add(Label("labVersionSystem", u"File &version mode:"));
  TDlgControl& modes = FForm.Add(Control("cbxVersionSystem", TDlgKind::Combo));
  modes.Items = ModeNames();
  // A mode outside the list selects the first item here, whereas the session dialog selects
  // nothing.
  modes.Selected = current >= verNone && current <= verUserDaily ? current : 0;
  FForm.Add(Button("btnOk", u"O&K", mrOk));
  FForm.Add(Button("btnCancel", u"Cancel", mrCancel));
  Focus("cbxVersionSystem");
}

// Only button presses matter; any other event leaves the dialog open.
void TVerSysDialogModel::OnEvent(const TDlgEvent& event) {
  if (event.Type != TDlgEventType::Press) return;
  if (event.Id == "btnOk") Close(mrOk);
  if (event.Id == "btnCancel") Close(mrCancel);
}

}  // namespace arcavel
