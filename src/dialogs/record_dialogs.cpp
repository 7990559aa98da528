/*
 * Builds and runs the dialog for accounts, secret accounts, certificates, credit cards, files and
 * external files. The constructor picks a TField list for the kind, each with a getter from the
 * record. Build turns that list into labelled rows with copy buttons and show/hide switches, and
 * Restyle sets the read-only, masked and visible flags from FEditable, FGroupVisible and the
 * sub-switches in FSubs. Secure fields start empty: Reveal fills them through FetchSecrets,
 * HideGroup wipes them from the controls and the record, and WriteBack on OK writes the secure
 * part only while it is shown. Restyle must follow each change of those flags.
 */
#include "dialogs/record_dialogs.h"

#include <algorithm>
#include <stdexcept>

#include "common/text.h"
#include "dialogs/form_build.h"
#include "model/account.h"
#include "model/credit_card.h"
#include "model/file_record.h"

namespace arcavel {

using namespace form_build;

// One row of a record dialog: its control id and caption, and how the dialog fills, copies and
// masks it.
struct TRecordDialogModel::TField {
  std::string Id;
  std::u16string Label;
  // A secure field is filled only by Reveal and written back only while the secure group is shown.
  bool Secure = false;
  // Read-only even in an editable dialog.
  bool NeverEditable = false;
  bool Memo = false;
  std::string Copy;  // a one-line field's copy button, or a memo's row button prefix
  TCopyMode Mode = TCopyMode::Plain;
  std::string Sub;    // the sub-switch that masks or shows it
  bool Masked = false;  // a password-like field, masked unless shown
  // Null for the expiration date, which Reveal formats itself.
  std::function<std::u16string(const TArvRecord&)> Get;
};

namespace {

template <typename T>
const T& As(const TArvRecord& r) {
  // The cast relies on the caller having checked the record's ObjType.
  return static_cast<const T&>(r);
}
template <typename T>
T& As(TArvRecord& r) {
  return static_cast<T&>(r);
}

using TField = TRecordDialogModel::TField;

TField Id(std::string id, std::u16string label, std::string copy,
          std::function<std::u16string(const TArvRecord&)> get) {
  TField f;
  f.Id = std::move(id);
  f.Label = std::move(label);
  f.Copy = std::move(copy);
  f.Get = std::move(get);
  // Any id starting with "mem" is a memo, whose Copy is then the prefix of its four line buttons.
  f.Memo = f.Id.rfind("mem", 0) == 0;
  return f;
}

TField Secure(std::string id, std::u16string label, std::string copy, TCopyMode mode,
              std::function<std::u16string(const TArvRecord&)> get) {
  TField f = Id(std::move(id), std::move(label), std::move(copy), std::move(get));
  f.Secure = true;
  f.Mode = mode;
  return f;
}

std::u16string NameOf(const TArvRecord& r) { return r.Name(); }
std::u16string DescriptionOf(const TArvRecord& r) { return r.Description(); }
std::u16string TagsOf(const TArvRecord& r) { return r.Tags(); }
std::u16string NoteOf(const TArvRecord& r) { return r.Note(); }
std::u16string SecNoteOf(const TArvRecord& r) { return r.SecNote(); }

// The identification fields that every kind but the accounts shows.
std::vector<TField> CommonIdentification(const char* descriptionCopy) {
  // Name, description, tags and note in that order; only the description's copy button id differs
  // between kinds.
  return {Id("edtName", u"Name:", "sbNameCopy", NameOf),
          Id("edtDescription", u"Description:", descriptionCopy, DescriptionOf),
          Id("edtTags", u"Tags:", "", TagsOf), Id("memNote", u"Note:", "sbNoteRow", NoteOf)};
}

TField SecNoteField() {
  // The secret note has its own sub-switch "SecNote" and is copied in timed mode.
  TField f = Secure("memSecNote", u"Secret Note:", "sbSecNoteRow", TCopyMode::Timed, SecNoteOf);
  f.Sub = "SecNote";
  return f;
}

// The expiration is shown and read in the user's short date, as the
// installed local rules give it (YYYY-MM-DD without any).
class TIsoDates final : public ITimeZone {
 public:
  // A zero offset at every instant; it is used when LocalTimeZone gives no zone.
  std::int32_t OffsetAtUtc(std::int64_t) const override { return 0; }
};

std::u16string DefaultFormat(TDateTime local) {
  const auto parts = DecodeDateTime(local);
  // A date that cannot be decoded shows as empty text.
  if (!parts) return {};
  const ITimeZone* zone = LocalTimeZone();
  static const TIsoDates iso;
  return (zone != nullptr ? *zone : static_cast<const ITimeZone&>(iso)).ShortDate(parts->Year, parts->Month, parts->Day);
}

std::optional<TDateTime> DefaultParse(std::u16string_view text) {
  const ITimeZone* zone = LocalTimeZone();
  static const TIsoDates iso;
  int y = 0, m = 0, d = 0;
  if (!(zone != nullptr ? *zone : static_cast<const ITimeZone&>(iso)).ParseShortDate(text, y, m, d)) return std::nullopt;
  // The parsed day at midnight.
  return EncodeDateTime({y, m, d, 0, 0, 0, 0});
}

}  // namespace

bool TRecordDialogModel::HasDialog(TArvObjectType kind) {
  return kind == arvAccount || kind == arvAccountSec || kind == arvCertificate || kind == arvCreditCard ||
         kind == arvFile || kind == arvExternalFile;
}

TRecordDialogModel::TRecordDialogModel(TArvRecord& record, bool editingEnabled, bool hasRight,
                                       TRecordDialogServices services)
    : FRecord(record),
      FEditingEnabled(editingEnabled),
      FEditable(editingEnabled && hasRight),
      FServices(std::move(services)) {
  // Other kinds are refused before any member is filled.
  if (!HasDialog(record.ObjType())) throw std::invalid_argument("no dialog for this kind of record");
  // Missing date services fall back to the local zone, or to TIsoDates when none is installed.
  if (!FServices.FormatDate) FServices.FormatDate = DefaultFormat;
  if (!FServices.ParseDate) FServices.ParseDate = DefaultParse;
  std::u16string caption;
  switch (record.ObjType()) {
    case arvAccount: {
      caption = u"Account";
      FForm.Class = "TAccountDialogForm";
      FFields = {Id("edtName", u"Name:", "sbNameCopy", NameOf),
                 Id("edtAddress", u"Address:", "sbAddressCopy",
                    [](const TArvRecord& r) { return As<TArvAccount>(r).ServerAddress(); }),
                 Id("edtSite", u"Login Site:", "sbSiteCopy",
                    [](const TArvRecord& r) { return As<TArvAccount>(r).LoginSite(); }),
                 Id("edtLogin", u"Login:", "sbLoginCopy",
                    [](const TArvRecord& r) { return As<TArvAccount>(r).LoginName(); }),
                 Id("edtDescription", u"Description:", "sbDescriptionCopy", DescriptionOf),
                 Id("edtTags", u"Tags:", "", TagsOf),
                 Id("memNote", u"Note:", "sbNoteRow", NoteOf)};
      TField password = Secure("edtPassword", u"Password:", "sbPasswordCopy", TCopyMode::Secret,
                               [](const TArvRecord& r) { return As<TArvAccount>(r).Password(); });
      password.Masked = true;
      FFields.push_back(password);
      // The account's secure part is its password alone.
      FShowGroup = "sbShowPswd";
      FHideGroup = "sbHidePswd";
      break;
    }
    case arvAccountSec: {
      caption = u"Secret Account";
      FForm.Class = "TSecAccountDialogForm";
      FFields = {Id("edtName", u"Name:", "sbNameCopy", NameOf),
                 Id("edtSite", u"Login Site:", "sbLoginCopy",
                    [](const TArvRecord& r) { return As<TArvSecAccount>(r).LoginSite(); }),
                 Id("edtDescription", u"Description:", "sbDescrCopy", DescriptionOf),
                 Id("edtTags", u"Tags:", "", TagsOf),
                 Id("memNote", u"Note:", "sbNoteRow", NoteOf),
                 Secure("edtAddress", u"Address:", "sbSecAdrCopy", TCopyMode::Timed,
                        [](const TArvRecord& r) { return As<TArvSecAccount>(r).SecServerAddress(); }),
                 Secure("edtLogin", u"Login:", "sbSecLoginCopy", TCopyMode::Timed,
                        [](const TArvRecord& r) { return As<TArvSecAccount>(r).SecLoginName(); }),
                 SecNoteField()};
      TField password = Secure("edtPassword", u"Password:", "sbSecPswdCopy", TCopyMode::Secret,
                               [](const TArvRecord& r) { return As<TArvSecAccount>(r).Password(); });
      password.Masked = true;
      password.Sub = "Pswd";
      FFields.push_back(password);
      FShowGroup = "sbShowSecureGroup";
      FHideGroup = "sbHideSecureGroup";
      break;
    }
    case arvCertificate: {
      caption = u"Certificate";
      FForm.Class = "TCertificateDialogForm";
      FFields = CommonIdentification("sbDescrCopy");
      FFields.push_back(Secure("edtAlias", u"Alias:", "sbAliasCopy", TCopyMode::Timed,
                               [](const TArvRecord& r) { return As<TArvCertificate>(r).Alias(); }));
      TField file = Secure("edtCertificate", u"Certificate:", "", TCopyMode::Plain,
                           [](const TArvRecord& r) { return As<TArvCertificate>(r).CertificateFile(); });
      file.NeverEditable = true;
      FFields.push_back(file);
      TField password = Secure("edtPassword", u"Certif pswd:", "sbSecPswdCopy", TCopyMode::Secret,
                               [](const TArvRecord& r) { return As<TArvCertificate>(r).FilePassword(); });
      password.Masked = true;
      password.Sub = "Pswd";
      FFields.push_back(password);
      FFields.push_back(SecNoteField());
      FShowGroup = "sbShowSecGroup";
      FHideGroup = "sbHideSecGroup";
      break;
    }
    case arvCreditCard: {
      caption = u"Credit Card";
      FForm.Class = "TCreditCardDialogForm";
      FFields = CommonIdentification("sbDescrCopy");
      FFields.push_back(Secure("edtNumber", u"Number:", "sbNumberCopy", TCopyMode::Secret,
                               [](const TArvRecord& r) { return As<TArvCreditCard>(r).Number(); }));
      FFields.push_back(Secure("edtExpirationDate", u"Expiration:", "sbExpirationCopy", TCopyMode::Secret, nullptr));
      TField cvv = Secure("edtCVV", u"CVV:", "sbCvvCopy", TCopyMode::Secret,
                          [](const TArvRecord& r) { return As<TArvCreditCard>(r).Cvv(); });
      cvv.Masked = true;
      cvv.Sub = "CVV";
      FFields.push_back(cvv);
      TField pin = Secure("edtPIN", u"PIN:", "sbPinCopy", TCopyMode::Secret,
                          [](const TArvRecord& r) { return As<TArvCreditCard>(r).Pin(); });
      pin.Masked = true;
      pin.Sub = "PIN";
      FFields.push_back(pin);
      FFields.push_back(SecNoteField());
      FShowGroup = "sbShowSecFields";
      FHideGroup = "sbHideSecFields";
      break;
    }
    case arvFile: {
      caption = u"File";
      FForm.Class = "TFileDialogForm";
      FFields = CommonIdentification("sbDescrCopy");
      TField file = Secure("edtFile", u"File:", "", TCopyMode::Plain,
                           [](const TArvRecord& r) { return As<TArvFile>(r).Filename(); });
      file.NeverEditable = true;
      FFields.push_back(file);
      FFields.push_back(SecNoteField());
      FShowGroup = "sbShowSecGroup";
      FHideGroup = "sbHideSecGroup";
      break;
    }
    default: {
      caption = u"External File";
      FForm.Class = "TExternalFileDialogForm";
      FFields = CommonIdentification("sbDescrCopy");
      TField original = Secure("edtOrigFileName", u"Original file:", "sbOrigFileCopy", TCopyMode::Timed,
                               [](const TArvRecord& r) { return As<TArvExternalFile>(r).efOrigFilename(); });
      original.NeverEditable = true;
      FFields.push_back(original);
      TField storage = Secure("edtStorageFileName", u"Storage file:", "sbStorageFileCopy", TCopyMode::Timed,
                              [](const TArvRecord& r) { return As<TArvExternalFile>(r).efFilePath(); });
      storage.NeverEditable = true;
      FFields.push_back(storage);
      FShowGroup = "sbShowSecureGroup";
      FHideGroup = "sbHideSecureGroup";
      break;
    }
  }
  FForm.Caption = FEditable ? u"Edit " + caption : caption;
  // One FSubs entry per field that has a sub-switch, all off at first.
  for (const auto& f : FFields)
    if (!f.Sub.empty()) FSubs.emplace_back(f.Sub, false);
  // Build must come first: Restyle looks each control up by id through C.
  Build();
  Restyle();
  // The first field has the keyboard, as in any form.
  Focus("edtName");
}

TRecordDialogModel::~TRecordDialogModel() {
  for (auto& c : FForm.Controls) WipeString(c.Text);
  WipeString(FSecNote);
  WipeString(FShownExpiration);
}

void TRecordDialogModel::Build() {
  const bool accounts = FRecord.ObjType() == arvAccount || FRecord.ObjType() == arvAccountSec;
  // Every kind except the plain account has the Identification and Secure headings.
  const bool grouped = FRecord.ObjType() != arvAccount;
  bool secureHeading = false;
  if (grouped) FForm.Add(Label("grpIdentification", u" Identification ")).Bold = true;
  const auto toggle = [&](const std::string& key, const std::string& row) {
    TDlgControl& show = FForm.Add(Control("sbShow" + key, TDlgKind::Button, u"Show"));
    show.Row = row;
    TDlgControl& hide = FForm.Add(Control("sbHide" + key, TDlgKind::Button, u"Hide"));
    hide.Row = row;
  };
  for (const auto& f : FFields) {
    // The Secure heading goes before the first secure field; for accounts the connection type
    // combo ends the identification part just before it.
    if (f.Secure && grouped && !secureHeading) {
      // The identification part ends; the connection type belongs to it.
      if (accounts) {
        FForm.Add(Label("labConnectionType", u"Connection Type:")).Row = "cbxConnectionType";
        TDlgControl& list = FForm.Add(Control("cbxConnectionType", TDlgKind::Combo));
        for (const char16_t* name : ArvLauncherNames) list.Items.emplace_back(name);
        list.Selected = static_cast<std::int32_t>(FRecord.Launcher());
        list.Row = "cbxConnectionType";
      }
      TDlgControl& heading = FForm.Add(Label("grpSecure", u" Secure "));
      heading.Bold = true;
      heading.Row = "grpSecure";
      // substr(6) strips "sbShow", so toggle recreates the group's own ids, e.g. "sbShowSecGroup"
      // gives key "SecGroup" and the buttons "sbShowSecGroup" and "sbHideSecGroup"; each kind's
      // FHideGroup must be "sbHide" with the same key.
      toggle(FShowGroup.substr(6), "grpSecure");
      secureHeading = true;
    }
    // A plain account has no heading, so the combo goes before its first secure field, and only
    // once.
    if (f.Secure && !grouped && accounts && FForm.Find("cbxConnectionType") == nullptr) {
      FForm.Add(Label("labConnectionType", u"Connection Type:")).Row = "cbxConnectionType";
      TDlgControl& list = FForm.Add(Control("cbxConnectionType", TDlgKind::Combo));
      for (const char16_t* name : ArvLauncherNames) list.Items.emplace_back(name);
      list.Selected = static_cast<std::int32_t>(FRecord.Launcher());
      list.Row = "cbxConnectionType";
    }
    // The label id drops the field's three-letter prefix, e.g. "edtName" gives "labName"; the
    // shared Row keeps label, field and buttons on one row.
    FForm.Add(Label("lab" + f.Id.substr(3), f.Label)).Row = f.Id;
    TDlgControl& field = FForm.Add(Control(f.Id, f.Memo ? TDlgKind::Memo : TDlgKind::Edit));
    field.Row = f.Id;
    if (!f.Secure) {
      // Only non-secure values are filled here; secure ones wait for Reveal.
      const std::u16string value = f.Get(FRecord);
      field.Text.assign(value.data(), value.size());
    }
    if (!f.Copy.empty() && !f.Memo) {
      TDlgControl& copy = FForm.Add(Control(f.Copy, TDlgKind::Button, u"Copy", u"Copy to clipboard"));
      copy.Row = f.Id;
      copy.Preview = f.Id;
    }
    if (f.Memo) {
      // E.g. prefix "sbNoteRow" gives "sbNoteRow1Copy" to "sbNoteRow4Copy", each copying the line
      // at its row.
      for (int k = 1; k <= 4; ++k) {
        TDlgControl& copy =
            FForm.Add(Control(f.Copy + std::to_string(k) + "Copy", TDlgKind::Button, u"Copy", u"Copy to clipboard"));
        copy.Row = f.Id;
        copy.Preview = f.Id;
        copy.PreviewLine = k;
      }
    }
    if (!f.Sub.empty()) toggle(f.Sub, f.Id);
    // On a plain account the group's show/hide pair sits in the password row.
    if (!grouped && f.Secure) toggle(FShowGroup.substr(6), f.Id);
  }
  // The record's id, small in the lower left corner.
  FForm.Add(Label("labRecId", u"Record Id:")).Footer = true;
  TDlgControl& id = FForm.Add(Control("stRecId", TDlgKind::Static));
  const std::u16string number = IntToStr(FRecord.Id());
  id.Text.assign(number.data(), number.size());
  id.Footer = true;
  TDlgControl& info = FForm.Add(Control("stInfo", TDlgKind::Info));
  // The info text says why the dialog cannot edit; it is empty when editing is allowed.
  const std::u16string why = FEditable        ? u""
                             : !FEditingEnabled ? u"Editing records is disabled in the configuration"
                                                : u"User does not have the right to edit the record";
  info.Text.assign(why.data(), why.size());
  // OK and Cancel appear only when editing; otherwise one Close button is both default and cancel.
  FForm.Add(Button("btnOK", u"O&K", mrOk)).Visible = FEditable;
  FForm.Add(Button("btnCancel", u"Cancel", mrCancel)).Visible = FEditable;
  TDlgControl& close = FForm.Add(Button("btnClose", u"&Close", mrCancel));
  close.Visible = !FEditable;
  close.Default = !FEditable;
}

void TRecordDialogModel::Restyle() {
  const auto sub = [&](const std::string& key) {
    // A key not in FSubs counts as off.
    for (const auto& [k, on] : FSubs)
      if (k == key) return on;
    return false;
  };
  for (const auto& f : FFields) {
    TDlgControl& field = C(f.Id);
    const bool shown = !f.Secure || FGroupVisible;
    // A hidden secure field holds nothing and cannot be typed into.
    field.ReadOnly = !FEditable || f.NeverEditable || !shown;
    // A field without a sub-switch is masked whenever the group is hidden; one with a sub-switch
    // is masked unless the group is shown and its switch is on.
    field.Masked = f.Masked && (f.Sub.empty() ? !FGroupVisible : !(FGroupVisible && sub(f.Sub)));
    // The secret note is hidden by its own switch too: then the dialog keeps
    // its text (with the user's changes) and the control holds nothing.
    const bool readable = shown && (f.Sub != "SecNote" || sub("SecNote"));
    // The secret note memo is never masked; while its text is held in FSecNote it is read-only
    // instead.
    if (f.Memo && f.Secure) {
      field.Masked = false;
      if (!readable) field.ReadOnly = true;
    }
    if (!f.Copy.empty()) {
      if (f.Memo) {
        // The four line buttons show only while the memo text can be read.
        for (int k = 1; k <= 4; ++k) C(f.Copy + std::to_string(k) + "Copy").Visible = readable;
      } else {
        C(f.Copy).Visible = shown;
      }
    }
    if (!f.Sub.empty()) {
      const bool on = sub(f.Sub);
      TDlgControl& show = C("sbShow" + f.Sub);
      TDlgControl& hide = C("sbHide" + f.Sub);
      // Each assignment sets both Visible and Enabled.
      show.Visible = show.Enabled = FGroupVisible && !on;
      hide.Visible = hide.Enabled = FGroupVisible && on;
      if (!FGroupVisible) show.Visible = true;  // in place, but off
    }
  }
  TDlgControl& show = C(FShowGroup);
  TDlgControl& hide = C(FHideGroup);
  show.Visible = show.Enabled = !FGroupVisible;
  hide.Visible = hide.Enabled = FGroupVisible;
  // The connection type exists only for accounts and can be changed only when editing.
  if (TDlgControl* list = FForm.Find("cbxConnectionType")) list->Enabled = FEditable;
}

void TRecordDialogModel::SetSub(const std::string& key, bool visible) {
  for (auto& [k, on] : FSubs)
    if (k == key) on = visible;
}

void TRecordDialogModel::Reveal() {
  std::u16string error;
  bool fetched = false;
  try {
    // A missing service, a failed fetch and a thrown exception all count as failure; the error
    // text may then be empty.
    fetched = FServices.FetchSecrets && FServices.FetchSecrets(FRecord, error);
  } catch (...) {
    fetched = false;
  }
  if (!fetched) {
    // The secrets stay hidden; showing again tries again.
    Message(TDlgMessageType::Error, u"Error", error);
    return;
  }
  FGroupVisible = true;
  // Every reveal starts with all sub-switches off, so masked fields start masked.
  for (auto& [k, on] : FSubs) on = false;
  for (const auto& f : FFields) {
    if (!f.Secure) continue;
    std::u16string value;
    if (f.Id == "edtExpirationDate") {
      const auto& card = As<TArvCreditCard>(FRecord);
      const TDateTime date = card.GetExpirationDate(true);
      // A zero date means the card holds no date, so its raw expiration text is shown; the text
      // shown is kept for WriteBack's comparison.
      value = date != 0 ? FServices.FormatDate(date) : card.Expiration();
      FShownExpiration = value;
    } else {
      value = f.Get(FRecord);
    }
    if (f.Sub == "SecNote") {
      // Kept by the dialog until its own switch shows it.
      WipeString(FSecNote);
      // The secret note is kept in FSecNote, and the control stays empty until its switch shows
      // it.
      FSecNote.assign(value.data(), value.size());
      WipeString(C(f.Id).Text);
    } else {
      SetText(f.Id, value);
    }
    // The local copy of the secret is wiped before the next field.
    WipeString(value);
  }
  Restyle();
}

void TRecordDialogModel::HideGroup() {
  FGroupVisible = false;
  for (auto& [k, on] : FSubs) on = false;
  // The secrets go from the record (it sends no secure field any more) and
  // from the dialog.
  FRecord.WipeStrings();
  for (const auto& f : FFields)
    if (f.Secure) WipeString(C(f.Id).Text);
  WipeString(FSecNote);
  WipeString(FShownExpiration);
  Restyle();
}

void TRecordDialogModel::CopyField(const TField& field, const TDlgEvent& event) {
  // Nothing is copied from a secure field while the group is hidden.
  if (field.Secure && !FGroupVisible) return;
  const TDlgControl& control = C(field.Id);
  std::u16string text;
  if (field.Memo) {
    if (field.Secure) {
      bool on = false;
      for (const auto& [k, v] : FSubs)
        if (k == "SecNote") on = v;
      if (!on) return;
    }
    // The line at the button's row counted from the memo's first visible
    // line (which the renderer reports; the first line when it does not).
    const std::string& id = event.Id;
    // Line button ids end in a digit and "Copy", so the fifth code unit from the end is the row,
    // e.g. '3' in "sbSecNoteRow3Copy".
    const int row = id[id.size() - 5] - '0';
    const int line = std::max(0, event.Line) + row - 1;
    std::u16string_view all = View(control.Text);
    int at = 0;
    std::size_t start = 0;
    for (; at < line; ++at) {
      const std::size_t end = all.find(u'\n', start);
      // A memo with fewer lines copies nothing.
      if (end == std::u16string_view::npos) return;  // past the last line: nothing
      start = end + 1;
    }
    std::size_t end = all.find(u'\n', start);
    if (end == std::u16string_view::npos) end = all.size();
    if (start >= all.size() && line > 0) return;
    text = std::u16string(all.substr(start, end - start));
    // A CRLF line end loses its CR.
    if (!text.empty() && text.back() == u'\r') text.pop_back();
  } else {
    text = std::u16string(View(control.Text));
  }
  // The balloon appears at the field only when a Copy service exists and reports success.
  if (FServices.Copy && FServices.Copy(text, field.Mode)) Balloon(field.Id, u"Text copied to clipboard");
  WipeString(text);
}

void TRecordDialogModel::WriteBack() {
  const auto text = [&](const char* id) {
    if (std::string_view(id) == "memSecNote") {
      bool on = false;
      for (const auto& [k, v] : FSubs)
        if (k == "SecNote") on = v;
      // While its switch is off the secret note's control is empty, so the kept text, the user's
      // edits included, is used.
      if (!on) return std::u16string(View(FSecNote));
    }
    return std::u16string(View(C(id).Text));
  };
  // The name counts as changed only if the trimmed texts differ under SameText.
  FNameChanged = !SameText(Trim(FRecord.Name()), Trim(text("edtName")));
  FRecord.SetName(text("edtName"));
  FRecord.SetDescription(text("edtDescription"));
  FRecord.SetTags(text("edtTags"));
  FRecord.SetNote(text("memNote"));
  const TArvObjectType kind = FRecord.ObjType();
  if (kind == arvAccount || kind == arvAccountSec) {
    auto& account = As<TArvAccountCommon>(FRecord);
    account.SetLoginSite(text("edtSite"));
    const std::int32_t selected = C("cbxConnectionType").Selected;
    // An out-of-range selection leaves the record's launcher as it was.
    if (selected >= 0 && selected < kArvLauncherCount) FRecord.SetLauncher(static_cast<TArvLauncher>(selected));
  }
  if (kind == arvAccount) {
    auto& account = As<TArvAccount>(FRecord);
    account.SetServerAddress(text("edtAddress"));
    account.SetLoginName(text("edtLogin"));
  }
  // While the group is hidden the secure controls are empty, so the record's secure values are
  // left as they are.
  if (!FGroupVisible) return;  // the secure part as it is
  switch (kind) {
    case arvAccountSec: {
      auto& account = As<TArvSecAccount>(FRecord);
      account.SetSecNote(text("memSecNote"));
      account.SetSecLoginName(text("edtLogin"));
      account.SetSecServerAddress(text("edtAddress"));
      // A secret account also writes its password in the shared account case.
      [[fallthrough]];
    }
    case arvAccount: {
      auto& account = As<TArvAccountCommon>(FRecord);
      FPasswordChanged = account.Password() != text("edtPassword");
      account.SetPassword(text("edtPassword"));
      break;
    }
    case arvCertificate: {
      auto& cert = As<TArvCertificate>(FRecord);
      cert.SetCertificateFile(Trim(text("edtCertificate")));
      cert.SetAlias(text("edtAlias"));
      cert.SetFilePassword(text("edtPassword"));
      cert.SetSecNote(text("memSecNote"));
      break;
    }
    case arvCreditCard: {
      auto& card = As<TArvCreditCard>(FRecord);
      card.SetNumber(text("edtNumber"));
      // The expiration is written back only when the user changed its text:
      // the shown local date read back as local midnight would move it.
      const std::u16string expiration = text("edtExpirationDate");
      // When the text differs from what Reveal showed, a parsable date is written as a date and
      // any other text is kept as raw expiration text.
      if (expiration != FShownExpiration) {
        if (const auto date = FServices.ParseDate(expiration))
          card.SetExpirationDate(true, *date);
        else
          card.SetExpiration(expiration);
      }
      card.SetCvv(text("edtCVV"));
      card.SetPin(text("edtPIN"));
      card.SetSecNote(text("memSecNote"));
      break;
    }
    case arvFile: {
      auto& file = As<TArvFile>(FRecord);
      file.SetFilename(Trim(text("edtFile")));
      file.SetSecNote(text("memSecNote"));
      break;
    }
    default:
      break;
  }
}

void TRecordDialogModel::OnEvent(const TDlgEvent& event) {
  // Only button presses act; changes reach the form through the base model.
  if (event.Type != TDlgEventType::Press) return;
  const std::string& id = event.Id;
  if (id == "btnOK") {
    WriteBack();
    Close(mrOk);
  } else if (id == "btnCancel" || id == "btnClose") {
    Close(mrCancel);
  } else if (id == FShowGroup) {
    Reveal();
  } else if (id == FHideGroup) {
    HideGroup();
  } else if (id.rfind("sbShow", 0) == 0 || id.rfind("sbHide", 0) == 0) {
    // A sub-switch only masks and unmasks: what the user typed stays.
    if (!FGroupVisible) return;
    const std::string key = id.substr(6);
    const bool show = id.rfind("sbShow", 0) == 0;
    if (key == "SecNote") {
      TDlgControl& memo = C("memSecNote");
      if (show) {
        // Showing puts the kept text into the memo; hiding moves the memo's current text, edits
        // included, back into FSecNote and wipes the control.
        memo.Text = FSecNote;
      } else {
        WipeString(FSecNote);
        FSecNote = memo.Text;
        WipeString(memo.Text);
      }
    }
    SetSub(key, show);
    Restyle();
  } else {
    for (const auto& f : FFields) {
      // A line button of the memo matches the prefix plus exactly five more code units, a digit
      // and "Copy".
      const bool memoRow = f.Memo && !f.Copy.empty() && id.rfind(f.Copy, 0) == 0 && id.size() == f.Copy.size() + 5;
      if (memoRow || (!f.Memo && id == f.Copy)) {
        CopyField(f, event);
        return;
      }
    }
  }
}

}  // namespace arcavel
