/*
 * View-models of the login, access-code and second-factor dialogs. Each constructor builds its
 * form as controls looked up by id. OnEvent reacts to changes, presses and keys, and ends the
 * dialog with a modal result that the caller reads together with the getters. Each destructor
 * wipes the text of every edit. The second-factor model keeps six one-digit edits and a progress
 * bar in step. The sixth digit, typed or pasted, asks for a Continue event, and that event runs
 * the caller's check, which either closes the dialog or resets it for another try.
 */
#include "dialogs/sign_in_dialogs.h"

#include "dialogs/form_build.h"

namespace arcavel {

using namespace form_build;

namespace {

// Clears every edit's text, including the hidden ones, so no typed secret stays in the form once
// the model is destroyed.
void WipeEdits(TDlgForm& form) {
  for (auto& c : form.Controls)
    if (c.Kind == TDlgKind::Edit) WipeString(c.Text);
}

}  // namespace

// ---- Login.

TLoginDialogModel::TLoginDialogModel(bool passwordOnly, std::u16string caption,
                                     const std::u16string& serverUrl, const std::u16string& domain,
                                     const std::u16string& userName, const std::u16string& sessionName)
    : FPasswordOnly(passwordOnly) {
  // One form of the address whoever asks (the server client keeps it with
  // a trailing "/", the session without).
  std::u16string url = serverUrl;
  while (!url.empty() && url.back() == u'/') url.pop_back();
  // The two form classes name the two layouts: identity shown as text with only the password
  // typed, or domain and user name typed as well.
  FForm.Class = passwordOnly ? "TLoginDialog" : "TLoginDialogExt";
  FForm.Caption = caption.empty() ? u"Relogin to Arcavel" : std::move(caption);
  FForm.Hint = u"Arcavel login data dialog";
  FForm.MinWidth = 600;
  FForm.MinHeight = 200;
  const auto shown = [&](std::string id, const std::u16string& text) {
    TDlgControl c = Control(std::move(id), TDlgKind::Static);
    c.Text.assign(text.data(), text.size());
    FForm.Add(std::move(c));
  };
  // Builds the edit without adding it, so the caller can still change it (read-only, masked, text
  // hint) before adding it.
  const auto edit = [&](std::string id, const std::u16string& text, std::u16string hint, bool visible) {
    TDlgControl c = Control(std::move(id), TDlgKind::Edit, u"", std::move(hint));
    c.Text.assign(text.data(), text.size());
    c.Visible = visible;
    return c;
  };
  if (!sessionName.empty()) {
    // Signing in again may be asked by several sessions of one server and
    // user at once: the session says which.
    FForm.Add(Control("labArvSession", TDlgKind::Label, u"Session:"));
    shown("stArvSession", sessionName);
  }
  FForm.Add(Control("labArvUrl", TDlgKind::Label, u"ARV URL:"));
  // The address edit stays in the form, hidden and read-only, because Evaluate requires it to be
  // non-empty; the user sees the static copy added next.
  TDlgControl urlEdit = edit("edtArvUrl", url, u"Enter the URL of Arcavel", false);
  urlEdit.ReadOnly = true;
  FForm.Add(std::move(urlEdit));
  shown("stArvUrl", url);
  FForm.Add(Control("labArvDomain", TDlgKind::Label, u"ARV domain:"));
  TDlgControl domainEdit = edit("edtArvDomain", domain, u"Enter Arcavel domain", !passwordOnly);
  // The hint shows the value that Domain() supplies when the edit is left empty.
  domainEdit.TextHint = u"SYSTEM";
  FForm.Add(std::move(domainEdit));
  // With passwordOnly the domain and user-name edits are hidden but keep their text, so Domain(),
  // Username() and Evaluate still read them.
  if (passwordOnly) shown("stArvDomain", domain);
  FForm.Add(Control("labArvUsername", TDlgKind::Label, u"ARV username:"));
  FForm.Add(edit("edtArvUsername", userName, u"Enter Arcavel username", !passwordOnly));
  if (passwordOnly) shown("stArvUsername", userName);
  FForm.Add(Control("labArvPswd", TDlgKind::Label, u"ARV password:"));
  TDlgControl password = edit("edtArvPswd", u"", u"Enter Arcavel password", true);
  password.Masked = true;
  FForm.Add(std::move(password));
  FForm.Add(Button("btnConnect", u"&Connect", mrOk, u"Connects to Arcavel"));
  FForm.Add(Button("btnCancel", u"Cancel", mrCancel));
  // The first empty field of those the user can type in has the focus.
  for (const char* id : {"edtArvDomain", "edtArvUsername", "edtArvPswd"}) {
    // With passwordOnly the first two edits are invisible, so the focus always lands on the
    // password; otherwise, given a domain but no user name, it lands on the user name.
    if (C(id).Visible && Trimmed(id).empty()) {
      Focus(id);
      break;
    }
  }
  // Sets the Connect button's state from the start values, before any Change event has arrived.
  Evaluate();
}

TLoginDialogModel::~TLoginDialogModel() { WipeEdits(FForm); }

void TLoginDialogModel::Evaluate() {
  // The domain is not required because an empty one defaults to "SYSTEM" in non-passwordOnly mode.
  C("btnConnect").Enabled =
      !Trimmed("edtArvUrl").empty() && !Trimmed("edtArvPswd").empty() && !Trimmed("edtArvUsername").empty();
}

void TLoginDialogModel::OnEvent(const TDlgEvent& event) {
  if (event.Type == TDlgEventType::Change) Evaluate();
  if (event.Type == TDlgEventType::Press && event.Id == "btnConnect") Close(mrOk);
  if (event.Type == TDlgEventType::Press && event.Id == "btnCancel") Close(mrCancel);
}

std::u16string TLoginDialogModel::Domain() const {
  const TSecureText domain = Trimmed("edtArvDomain");
  // With passwordOnly an empty domain stays empty, because the default applies only when the user
  // could have typed one.
  return domain.empty() && !FPasswordOnly ? std::u16string(u"SYSTEM") : std::u16string(View(domain));
}

std::u16string TLoginDialogModel::Username() const { return std::u16string(View(Trimmed("edtArvUsername"))); }

// ---- Access code.

TAccessCodeDialogModel::TAccessCodeDialogModel(std::u16string caption, std::u16string info) {
  FForm.Class = "TAccessCodeDialog";
  FForm.Caption = std::move(caption);
  TDlgControl label = Control("labArvAccessCode", TDlgKind::Label, u"Enter Access Code");
  label.Bold = true;
  FForm.Add(std::move(label));
  TDlgControl code = Control("edtArvAccessCode", TDlgKind::Edit, u"", u"Enter Arcavel access code");
  code.Masked = true;
  FForm.Add(std::move(code));
  TDlgControl ok = Button("btnOK", u"O&K", mrOk);
  // Disabled until a Change event finds a non-empty trimmed code.
  ok.Enabled = false;
  FForm.Add(std::move(ok));
  FForm.Add(Button("btCancel", u"Cancel", mrCancel));
  TDlgControl line = Control("Info", TDlgKind::Info);
  line.Text.assign(info.data(), info.size());
  FForm.Add(std::move(line));
  Focus("edtArvAccessCode");
}

TAccessCodeDialogModel::~TAccessCodeDialogModel() { WipeEdits(FForm); }

void TAccessCodeDialogModel::OnEvent(const TDlgEvent& event) {
  // A code made only of spaces trims to empty and leaves OK disabled.
  if (event.Type == TDlgEventType::Change) C("btnOK").Enabled = !AccessCode().empty();
  if (event.Type == TDlgEventType::Press && event.Id == "btnOK") Close(mrOk);
  if (event.Type == TDlgEventType::Press && event.Id == "btCancel") Close(mrCancel);
}

// ---- Second factor.

TSecondFactorDialogModel::TSecondFactorDialogModel(TCheck check) : FCheck(std::move(check)) {
  FForm.Class = "TSecondFactorDialog";
  FForm.Caption = u"TWO-FACTOR AUTHENTICATION";
  TDlgControl label = Control("labSecondFactor", TDlgKind::Label, u"Enter 6-digit code from your authenticator application");
  label.Bold = true;
  FForm.Add(std::move(label));
  // Edit ids run from "edtDigit1" to "edtDigit6", which is the nine-character form that OnEvent
  // parses back into k.
  for (int k = 1; k <= 6; ++k) {
    TDlgControl digit = Control(EditId(k), TDlgKind::Edit);
    digit.Digits = true;
    digit.MaxLength = 1;
    digit.TextHint = u".";
    FForm.Add(std::move(digit));
  }
  TDlgControl bar = Control("ProgressBar", TDlgKind::Progress);
  // Position counts filled digits, 0 to 6.
  bar.Max = 6;
  FForm.Add(std::move(bar));
  Focus(EditId(1));
}

TSecondFactorDialogModel::~TSecondFactorDialogModel() {
  WipeEdits(FForm);
  WipeString(FCode);
}

void TSecondFactorDialogModel::Reset() {
  for (int k = 1; k <= 6; ++k) {
    TDlgControl& digit = C(EditId(k));
    digit.Color = 0;
    // Colors are reset along with the text, so a red "invalid" attempt does not carry over into
    // the next one.
    WipeString(digit.Text);
  }
  C("ProgressBar").Position = 0;
  Focus(EditId(1));
}

void TSecondFactorDialogModel::Digit(int k, char16_t digit) {
  TDlgControl& edit = C(EditId(k));
  // Replaces whatever the edit held, so typing over an edit that already has a digit leaves
  // exactly one digit.
  WipeString(edit.Text);
  edit.Text.push_back(digit);
  C("ProgressBar").Position = k;
  if (k < 6) {
    Focus(EditId(k + 1));
  } else {
    // The full bar is shown before the check runs.
    ContinueAfterShowing();
  }
}

bool TSecondFactorDialogModel::PasteCode(std::u16string_view text) {
  // Accepts 1 to 6 ASCII digits only. For example, "123" fills edits 1 to 3, sets the bar to 3 and
  // focuses edit 4; "123456" fills all six and triggers the check.
  if (text.empty() || text.size() > 6) return false;
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  Reset();
  for (std::size_t i = 0; i < text.size(); ++i) Digit(static_cast<int>(i) + 1, text[i]);
  return true;
}

void TSecondFactorDialogModel::Check() {
  // Wiped first so the previous attempt's digits are not added in front of the new ones.
  WipeString(FCode);
  for (int k = 1; k <= 6; ++k) FCode += C(EditId(k)).Text;
  // With no check callback the code is discarded and the dialog ends with Cancel, as the header
  // describes.
  if (!FCheck) {
    WipeString(FCode);
    Close(mrCancel);
    return;
  }
  TSecondFactorCheck outcome = TSecondFactorCheck::Invalid;
  try {
    // An exception from the callback counts as a wrong code, so the dialog asks again instead of
    // failing.
    outcome = FCheck(View(FCode));
  } catch (...) {
    outcome = TSecondFactorCheck::Invalid;
  }
  if (outcome == TSecondFactorCheck::Passed) {
    for (int k = 1; k <= 6; ++k) C(EditId(k)).Color = kPassedColor;
    // The colored edits stay visible briefly before the dialog closes; on Passed, FCode is kept
    // for SecondFactor().
    Pause(500);
    Close(mrOk);
    return;
  }
  WipeString(FCode);
  if (outcome == TSecondFactorCheck::Refused) {
    Close(mrAbort);
    return;
  }
  for (int k = 1; k <= 6; ++k) C(EditId(k)).Color = kInvalidColor;
  Pause(700);
  // An invalid code keeps the dialog open: after the pause, all six edits are cleared and the
  // focus goes back to the first.
  Reset();
}

void TSecondFactorDialogModel::OnEvent(const TDlgEvent& event) {
  int k = 0;
  // Only ids "edtDigit" plus one character give k; any other id leaves k at 0, and every
  // digit-specific branch below ignores it.
  if (event.Id.size() == 9 && event.Id.compare(0, 8, "edtDigit") == 0) k = event.Id[8] - '0';
  switch (event.Type) {
    case TDlgEventType::Continue:
      Check();
      break;
    case TDlgEventType::Change:
      // The renderer's text is already in the edit; one digit moves on.
      if (k >= 1 && k <= 6 && C(EditId(k)).Text.size() == 1) {
        const char16_t digit = C(EditId(k)).Text[0];
        Digit(k, digit);
      }
      break;
    case TDlgEventType::Key:
      if (event.Key == "Escape") {
        WipeString(FCode);
        Close(mrCancel);
      } else if (event.Key == "BackSpace" && k >= 2 && k <= 6) {
        C("ProgressBar").Position = k - 2;
        WipeString(C(EditId(k - 1)).Text);
        Focus(EditId(k - 1));
      }
      break;
    case TDlgEventType::Paste:
      // Only the first edit takes a whole pasted code; if PasteCode rejects it, the single-digit
      // rule below still applies.
      if (k == 1 && PasteCode(View(event.Text))) break;
      // Anything else is the ordinary paste into an edit that takes one digit.
      if (k >= 1 && k <= 6 && !event.Text.empty() && event.Text[0] >= u'0' && event.Text[0] <= u'9' &&
          C(EditId(k)).Text.empty())
        Digit(k, event.Text[0]);
      break;
    case TDlgEventType::Close:
      WipeString(FCode);
      break;
    default:
      break;
  }
}

}  // namespace arcavel
