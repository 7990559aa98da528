/*
 * View-models of three small dialogs: choosing the kind and privacy of a new safe box, entering a
 * password for a file or certificate, and shortening record and file names. Each constructor
 * builds the form by control id, and OnEvent closes it with OK or Cancel on a button press. The
 * password dialog also swaps a Show/Hide pair of buttons and wipes the field when destroyed. The
 * name dialog recomputes both length sums on every change and enables OK only while each fits the
 * limit.
 */
#include "dialogs/small_dialogs.h"

#include "common/text.h"
#include "dialogs/form_build.h"

namespace arcavel {

using namespace form_build;

namespace {
constexpr std::uint32_t kTooLongColor = 0xFF0000;
}

// ---- New safe box.

TNewSafeBoxDialogModel::TNewSafeBoxDialogModel(const std::u16string& name, bool fixed) {
  FForm.Class = "TTCNewSafeBoxForm";
  FForm.Caption = u"New Safe Box";
  TDlgControl& shown = FForm.Add(Edit("ledSafeBoxName", name));
  shown.Label = u"Name";
  shown.ReadOnly = true;
  // Two labelled groups of choices; "&" marks each choice's access key.
  TDlgControl& kind = FForm.Add(
      Control("rgKindOfSafeBox", TDlgKind::Radio, u" Kind of Safe Box", u"Select kind of Safe Box"));
  // "&" marks each choice's access key, and the leading spaces are part of the shown text.
  kind.Items = {u"  &Safe Box", u"  Safe Box &Group"};
  // Defaults are Safe Box (index 0) and Shared (index 1); with fixed, both groups are disabled, so
  // the defaults are what IsGroup and IsPrivate report.
  kind.Selected = 0;
  kind.Enabled = !fixed;
  TDlgControl& type = FForm.Add(
      Control("rgTypeOfSafeBox", TDlgKind::Radio, u" Type of Safe Box", u"Select type of Safe Box"));
  type.Items = {u"  &Private \u2013 Blocks access rights inherited from parent level",
                u"  &Shared \u2013 Access rights are inherited from parent level"};
  type.Selected = 1;
  type.Enabled = !fixed;
  FForm.Add(Button("btOK", u"O&K", mrOk));
  FForm.Add(Button("btCancel", u"Cancel", mrCancel));
  Focus("rgKindOfSafeBox");
}

void TNewSafeBoxDialogModel::OnEvent(const TDlgEvent& event) {
  if (event.Type != TDlgEventType::Press) return;
  if (event.Id == "btOK") Close(mrOk);
  if (event.Id == "btCancel") Close(mrCancel);
}

// ---- File and certificate password.

TFilePasswordDialogModel::TFilePasswordDialogModel(bool certificate, const std::u16string& fileName,
                                                   std::u16string_view initialPassword) {
  FForm.Class = certificate ? "TSetCertPasswordForm" : "TSetFilePasswordForm";
  FForm.Caption = certificate ? u"Set Certificate Password" : u"Set File Password";
  FForm.Add(Label("labFilename", certificate ? u"Certificate file:" : u"File name:"));
  TDlgControl& file = FForm.Add(Edit("edFilename", fileName));
  // The file name is shown only: it is disabled and read-only, so the user cannot edit it.
  file.Enabled = false;
  file.ReadOnly = true;
  FForm.Add(Label("labPassword", u"Password:"));
  // Starts with the caller's password, if any, masked until Show is pressed.
  TDlgControl& password = FForm.Add(Edit("edtPassword", initialPassword));
  password.Masked = true;
  FForm.Add(Control("sbShowPswd", TDlgKind::Button, u"Show"));
  TDlgControl& hide = FForm.Add(Control("sbHidePswd", TDlgKind::Button, u"Hide"));
  // Exactly one of Show and Hide is visible at a time; ShowPassword swaps them.
  hide.Visible = false;
  FForm.Add(Button("btnOK", u"O&K", mrOk));
  FForm.Add(Button("btnCancel", u"Cancel", mrCancel));
  Focus("edtPassword");
}

TFilePasswordDialogModel::~TFilePasswordDialogModel() { WipeString(C("edtPassword").Text); }

TSecureText TFilePasswordDialogModel::Password() const {
  // Returns an empty text on any result but OK, so a cancelled dialog never hands back what was
  // typed.
  return Result() == mrOk ? C("edtPassword").Text : TSecureText();
}

void TFilePasswordDialogModel::ShowPassword(bool visible) {
  C("edtPassword").Masked = !visible;
  C("sbShowPswd").Visible = !visible;
  C("sbHidePswd").Visible = visible;
}

void TFilePasswordDialogModel::OnEvent(const TDlgEvent& event) {
  if (event.Type != TDlgEventType::Press) return;
  if (event.Id == "sbShowPswd") ShowPassword(true);
  if (event.Id == "sbHidePswd") ShowPassword(false);
  if (event.Id == "btnOK") Close(mrOk);
  if (event.Id == "btnCancel") Close(mrCancel);
}

// ---- Too long names.

TTooLongNameDialogModel::TTooLongNameDialogModel(std::u16string recordAppendix, std::u16string fileAppendix,
                                                 const std::u16string& recordName, const std::u16string& fileName)
    : FRecAppendix(std::move(recordAppendix)), FFileAppendix(std::move(fileAppendix)) {
  FForm.Class = "TTooLongFileForm";
  FForm.Caption = u"Too Long Record or File Name";
  // Adds a label and a disabled, read-only edit for a value the user can see but not change.
  const auto fixed = [&](std::string label, std::u16string text, std::string id, const std::u16string& value) {
    FForm.Add(Label(std::move(label), std::move(text)));
    TDlgControl& c = FForm.Add(Edit(std::move(id), value));
    c.Enabled = false;
    c.ReadOnly = true;
  };
  fixed("labRecAppendix", u"Record Appendix:", "edtRecAppendix", FRecAppendix);
  fixed("labFileAppendix", u"File Appendix:", "edtFileAppendix", FFileAppendix);
  TDlgControl& text = FForm.Add(Control("stText", TDlgKind::Static));
  const std::u16string explain = u"Shorten the length of the record or file name so that the sum of its length and "
                                 u"version appendix does not exceed " +
                                 IntToStr(kMaxName) + u" characters.";
  text.Text.assign(explain.data(), explain.size());
  FForm.Add(Label("labRecordname", u"Record Name:"));
  FForm.Add(Edit("edtRecordname", recordName));
  FForm.Add(Control("stRecordNameSum", TDlgKind::Static));
  FForm.Add(Label("labFilename", u"File name: "));
  FForm.Add(Edit("edtFilename", fileName));
  FForm.Add(Control("stFilenameSum", TDlgKind::Static));
  TDlgControl& ok = FForm.Add(Button("btnOK", u"O&K", mrOk));
  // Evaluate, run at the end of the constructor, decides the real state from the starting names.
  ok.Enabled = false;
  FForm.Add(Button("btnCancel", u"Cancel", mrCancel));
  Focus("edtRecordname");
  Evaluate();
}

bool TTooLongNameDialogModel::Sum(const char* field, const char* label, std::size_t appendix) {
  // For example, a 250-character name with an 8-character appendix sums to 258, which is over
  // kMaxName (255), so the sum is shown in kTooLongColor and OK stays disabled.
  const std::size_t sum = C(field).Text.size() + appendix;
  SetText(label, IntToStr(static_cast<std::int64_t>(sum)));
  const bool fits = sum <= kMaxName;
  C(label).Color = fits ? 0 : kTooLongColor;
  return fits;
}

void TTooLongNameDialogModel::Evaluate() {
  // Both sums are computed in separate statements before they are combined, so each label is
  // updated even when the first one already fails.
  const bool record = Sum("edtRecordname", "stRecordNameSum", FRecAppendix.size());
  const bool file = Sum("edtFilename", "stFilenameSum", FFileAppendix.size());
  C("btnOK").Enabled = record && file;
}

void TTooLongNameDialogModel::OnEvent(const TDlgEvent& event) {
  if (event.Type == TDlgEventType::Change) Evaluate();
  if (event.Type == TDlgEventType::Press && event.Id == "btnOK") Close(mrOk);
  if (event.Type == TDlgEventType::Press && event.Id == "btnCancel") Close(mrCancel);
}

}  // namespace arcavel
