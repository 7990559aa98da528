// The record dialogs: view or edit, secrets only after a reveal and gone
// after a hide, sub-switches that keep edits, copies, and what OK writes.
#include "dialogs/record_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/account.h"
#include "model/credit_card.h"
#include "support/dialog_driver.h"
#include "support/model_helpers.h"
#include "support/time_zones.h"

namespace arcavel {
namespace {

using test::Read;
using test::Str;
using test::TDialogDriver;

// The listed record (no secrets) and what the server answers on a reveal.
struct TServer {
  // Parsed anew on every successful fetch; its secure fields are copied into the record under
  // edit, so a test that leaves it unset must never reach a reveal that succeeds.
  std::string Secrets;  // the record's JSON with its secure fields
  // While set, FetchSecrets reports "Access denied" and returns false without touching the record;
  // tests flip it between presses to make a later reveal succeed.
  bool Fails = false;
  // Counts every fetch, failed ones included, so one failure followed by one success leaves it at
  // 2.
  int Fetches = 0;
  // Every text and mode handed to Copy, in call order; tests compare the whole vector, so a copy
  // that should do nothing is proven by the entry it does not add.
  std::vector<std::pair<std::u16string, TCopyMode>> Copies;

  // The callbacks capture this, so the TServer has to outlive the model built from them; each test
  // declares it before the model for that reason.
  TRecordDialogServices Services() {
    TRecordDialogServices s;
    // Counts the call first, then either fails with an error text for the dialog to show, or
    // builds an object from the Secrets JSON and moves only its secure fields into the record.
    s.FetchSecrets = [this](TArvRecord& record, std::u16string& error) {
      ++Fetches;
      if (Fails) {
        error = u"Access denied";
        return false;
      }
      auto fetched = CreateArvObject(TJsonValue::Parse(Secrets));
      record.GetSecureFieldsFrom(fetched.get());
      return true;
    };
    // Always reports success, so these tests never exercise a clipboard failure.
    s.Copy = [this](std::u16string_view text, TCopyMode mode) {
      Copies.emplace_back(text, mode);
      return true;
    };
    return s;
  }
};

// The record as listed, with no secure fields; its public note has two lines, so a note row
// scrolled by one copies "two".
constexpr char kSecAccount[] = R"({"template":"account-sec","id":12,"name":"vpn","site":"corp","note":"one\ntwo"})";
// The same record (id 12) as the server returns it on a reveal: a password plus three secure
// attributes, one of them a two-line secret note.
constexpr char kSecAccountSecrets[] =
    R"({"template":"account-sec","id":12,"name":"vpn","site":"corp","password":"Pa55",)"
    R"("attributes":{"sec-note":"alpha\nbeta","sec-loginName":"ann","sec-serverAddress":"vpn.corp"}})";

// Only editing enabled together with the right to edit gives the edit caption, OK and writable
// fields; with editing switched off in the configuration, the configuration message is shown
// whatever the right says.
TEST(RecordDialog, ViewOrEditAsTheSessionAndTheRightsAllow) {
  struct Case {
    bool Editing, Right;
    const char16_t* Caption;
    const char* Info;
  } cases[] = {{true, true, u"Edit Secret Account", ""},
               {true, false, u"Secret Account", "User does not have the right to edit the record"},
               {false, true, u"Secret Account", "Editing records is disabled in the configuration"},
               {false, false, u"Secret Account", "Editing records is disabled in the configuration"}};
  for (const auto& c : cases) {
    auto record = Read<TArvSecAccount>(kSecAccount);
    TServer server;
    TRecordDialogModel model(*record, c.Editing, c.Right, server.Services());
    TDialogDriver d(model);
    EXPECT_EQ(d.Shown.Caption, c.Caption);
    EXPECT_EQ(d.Text("stInfo"), c.Info);
    // OK and Close are mutually exclusive: exactly one of them is visible in each of the four
    // cases.
    const bool editable = c.Editing && c.Right;
    EXPECT_EQ(d.C("btnOK").Visible, editable);
    EXPECT_EQ(d.C("btnClose").Visible, !editable);
    EXPECT_EQ(d.C("edtName").ReadOnly, !editable);
    EXPECT_EQ(d.C("cbxConnectionType").Enabled, editable);
    EXPECT_EQ(d.Text("stRecId"), "12");
    // The connection-type list keeps its 9 entries even when it is disabled, so a read-only view
    // still shows the stored choice.
    EXPECT_EQ(d.C("cbxConnectionType").Items.size(), 9u);
  }
}

TEST(RecordDialog, HiddenSecretsAreNotInTheDialogAndCannotBeCopiedOrTyped) {
  // The record was read with its secrets; the dialog still shows none.
  auto record = Read<TArvSecAccount>(kSecAccountSecrets);
  TServer server;
  server.Secrets = kSecAccountSecrets;
  TRecordDialogModel model(*record, true, true, server.Services());
  TDialogDriver d(model);
  // FormToJson is the whole form as it would reach the renderer, so searching its text for each
  // secret value shows none of them was serialized.
  const std::string form = Str(FormToJson(model.Form()));
  for (const char* secret : {"Pa55", "alpha", "ann", "vpn.corp"})
    EXPECT_EQ(form.find(secret), std::string::npos) << secret << " reached the renderer while hidden";
  for (const char* id : {"edtPassword", "edtLogin", "edtAddress", "memSecNote"}) {
    EXPECT_EQ(d.Text(id), "") << id;
    EXPECT_TRUE(d.C(id).ReadOnly) << id;
  }
  // The driver applies typing the way a renderer would, so an empty control afterwards means the
  // model rejected the edit rather than the test skipping it.
  d.Type("edtLogin", u"typed");
  EXPECT_EQ(d.Text("edtLogin"), "") << "typing into a hidden field is refused, visibly";
  // Both the password copy and a secret-note row copy must add nothing to Copies while the group
  // is hidden.
  d.Press("sbSecPswdCopy");
  d.Press("sbSecNoteRow1Copy");
  EXPECT_TRUE(server.Copies.empty());
  EXPECT_FALSE(d.C("sbShowPswd").Enabled) << "sub-switches are off while the group is hidden";
}

TEST(RecordDialog, RevealFetchesAHideWipesAndAFailedFetchLeavesItHidden) {
  auto record = Read<TArvSecAccount>(kSecAccount);
  TServer server;
  server.Secrets = kSecAccountSecrets;
  // Set before the first press so that the first reveal fails.
  server.Fails = true;
  TRecordDialogModel model(*record, true, true, server.Services());
  TDialogDriver d(model);
  // A failed reveal comes back as a message carrying the service's error text, not as an
  // exception.
  auto reply = d.Press("sbShowSecureGroup");
  ASSERT_TRUE(reply.Message);
  EXPECT_EQ(reply.Message->Text, u"Access denied");
  // The show switch staying visible means the group is still hidden after the failure.
  EXPECT_TRUE(d.C("sbShowSecureGroup").Visible);
  server.Fails = false;
  d.Press("sbShowSecureGroup");
  EXPECT_EQ(server.Fetches, 2) << "showing again tries again";
  // Login and address appear as soon as the group is revealed, while the password and the secret
  // note each wait for their own switch.
  EXPECT_EQ(d.Text("edtLogin"), "ann");
  EXPECT_EQ(d.Text("edtAddress"), "vpn.corp");
  EXPECT_TRUE(d.C("edtPassword").Masked) << "the password keeps its mask until its own switch";
  EXPECT_EQ(d.Text("memSecNote"), "") << "the secret note waits for its own switch";
  d.Press("sbShowSecNote");
  // The stored "\n" line break reaches the memo as "\r\n".
  EXPECT_EQ(d.Text("memSecNote"), "alpha\r\nbeta");
  d.Press("sbHideSecureGroup");
  for (const char* id : {"edtPassword", "edtLogin", "edtAddress", "memSecNote"}) EXPECT_EQ(d.Text(id), "") << id;
  // A hide clears the secrets from the record itself, not only from the controls.
  EXPECT_TRUE(record->Password().empty());
  EXPECT_TRUE(record->SecNote().empty());
  // OK now sends no secure field.
  d.Press("btnOK");
  // JSONStr after OK is checked for the keys themselves, so even an empty secure field must not be
  // written.
  const std::string json = Str(record->JSONStr());
  for (const char* key : {"password", "sec-note", "sec-loginName", "sec-serverAddress"})
    EXPECT_EQ(json.find(key), std::string::npos) << key << " in " << json;
}

// An edit to the secret note survives hiding and showing it with its own switch, and is written on
// OK even though the note is hidden again when OK is pressed.
TEST(RecordDialog, TheSecretNoteSwitchKeepsWhatWasTyped) {
  auto record = Read<TArvSecAccount>(kSecAccount);
  TServer server;
  server.Secrets = kSecAccountSecrets;
  TRecordDialogModel model(*record, true, true, server.Services());
  TDialogDriver d(model);
  d.Press("sbShowSecureGroup");
  d.Press("sbShowSecNote");
  d.Type("memSecNote", u"edited");
  d.Press("sbHideSecNote");
  EXPECT_EQ(d.Text("memSecNote"), "") << "hidden by its switch: not in the control";
  d.Press("sbShowSecNote");
  EXPECT_EQ(d.Text("memSecNote"), "edited");
  d.Press("sbHideSecNote");
  d.Press("btnOK");
  EXPECT_EQ(record->SecNote(), u"edited");
}

// NameChanged ignores case and surrounding spaces ("VPN", "  vpn " against "vpn"), retyping the
// stored password "Pa55" is not a change, yet the name is stored exactly as typed.
TEST(RecordDialog, NameAndPasswordChanges) {
  struct Case {
    const char16_t* Name;
    const char16_t* Password;  // nullptr: the password stays hidden
    bool NameChanged, PasswordChanged;
  } cases[] = {{u"VPN", nullptr, false, false},
               {u"  vpn ", u"Pa55", false, false},
               {u"vpn2", u"new", true, true}};
  for (const auto& c : cases) {
    auto record = Read<TArvSecAccount>(kSecAccount);
    TServer server;
    server.Secrets = kSecAccountSecrets;
    TRecordDialogModel model(*record, true, true, server.Services());
    TDialogDriver d(model);
    d.Type("edtName", c.Name);
    // The password can only be typed after a reveal, because a hidden field refuses typing.
    if (c.Password != nullptr) {
      d.Press("sbShowSecureGroup");
      d.Type("edtPassword", c.Password);
    }
    d.Press("btnOK");
    EXPECT_EQ(model.NameChanged(), c.NameChanged) << Utf16ToUtf8(c.Name);
    EXPECT_EQ(model.PasswordChanged(), c.PasswordChanged) << Utf16ToUtf8(c.Name);
    EXPECT_EQ(record->Name(), c.Name) << "stored as typed";
  }
}

// The view-only model (no editing, no right) still copies and reveals; each copy carries a mode:
// public fields Plain, the password Secret, the login and the secret-note lines Timed.
TEST(RecordDialog, CopiesTakeTheirModeAndANoteLine) {
  auto record = Read<TArvSecAccount>(kSecAccount);
  TServer server;
  server.Secrets = kSecAccountSecrets;
  TRecordDialogModel model(*record, false, false, server.Services());
  TDialogDriver d(model);
  EXPECT_EQ(d.Press("sbNameCopy").Balloon, u"Text copied to clipboard");
  // Press cannot carry a scroll offset, so the event is built by hand to set Line.
  TDlgEvent row;
  row.Type = TDlgEventType::Press;
  row.Id = "sbNoteRow1Copy";
  row.Line = 1;  // the note scrolled by one line: row 1 shows line 2
  d.Send(row);
  d.Press("sbNoteRow3Copy");  // past the last line: nothing
  d.Press("sbShowSecureGroup");
  d.Press("sbSecPswdCopy");
  d.Press("sbSecLoginCopy");
  d.Press("sbSecNoteRow2Copy");  // the note's switch is off: nothing
  d.Press("sbShowSecNote");
  d.Press("sbSecNoteRow2Copy");
  // Five entries in order: the press past the note's last line and the secret-note press made
  // before its switch add nothing.
  const std::vector<std::pair<std::u16string, TCopyMode>> expected = {
      {u"vpn", TCopyMode::Plain},    {u"two", TCopyMode::Plain},    {u"Pa55", TCopyMode::Secret},
      {u"ann", TCopyMode::Timed},    {u"beta", TCopyMode::Timed}};
  EXPECT_EQ(server.Copies, expected);
}

// Pointing at a copy button selects what it copies: the renderer is told
// which field (and which of a memo's shown lines) each button copies.
TEST(RecordDialog, EveryCopyButtonNamesTheFieldItCopies) {
  // One record of each kind that has a dialog; each kind's own JSON also serves as its server
  // answer.
  const char* kinds[] = {kSecAccountSecrets,
                         R"({"template":"account","id":4,"name":"mail","note":"n"})",
                         R"({"template":"ccard","id":14,"name":"Visa"})",
                         R"({"template":"cert","id":13,"name":"k"})",
                         R"({"template":"file","id":12,"name":"f"})",
                         R"({"template":"external-file","id":16,"name":"scan"})"};
  for (const char* json : kinds) {
    auto record = Read<TArvRecord>(json);
    TServer server;
    server.Secrets = json;
    TRecordDialogModel model(*record, true, true, server.Services());
    TDialogDriver d(model);
    // Picks the reveal switch each kind offers: the account's password switch, the card's secure
    // fields, the certificate's and file's group, otherwise the secure group.
    d.Press(d.Shown.Find("sbShowPswd") != nullptr && record->ObjType() == arvAccount ? "sbShowPswd"
            : d.Shown.Find("sbShowSecFields") != nullptr                             ? "sbShowSecFields"
            : d.Shown.Find("sbShowSecGroup") != nullptr                              ? "sbShowSecGroup"
                                                                                     : "sbShowSecureGroup");
    // The secret note is also shown when it exists, so its copy rows are checked against visible
    // text.
    if (d.Shown.Find("sbShowSecNote") != nullptr) d.Press("sbShowSecNote");
    int buttons = 0;
    for (const auto& c : d.Shown.Controls) {
      // Copy buttons are recognised by their hint, whatever their id.
      if (c.Hint != u"Copy to clipboard") continue;
      ++buttons;
      // Each copy button stands in its field's row and copies that field.
      EXPECT_EQ(c.Preview, c.Row) << d.Shown.Class << " " << c.Id;
      const TDlgControl& field = d.C(c.Preview);
      if (field.Kind == TDlgKind::Memo) {
        // Memo row buttons end in the row digit followed by "Copy", so Id[size-5] is that digit;
        // for "sbNoteRow1Copy" it is '1', and PreviewLine must be 1.
        EXPECT_EQ(c.PreviewLine, c.Id[c.Id.size() - 5] - '0') << c.Id << ": the row it stands at";
      } else {
        EXPECT_EQ(field.Kind, TDlgKind::Edit) << c.Id;
        EXPECT_EQ(c.PreviewLine, 0) << c.Id << ": the whole field";
      }
      // What it copies is that field's text (a note: the line at its row).
      server.Copies.clear();
      d.Press(c.Id);
      // Only non-empty edit fields are checked for what they copy; memo rows and empty fields may
      // copy nothing.
      if (field.Kind == TDlgKind::Edit && !field.Text.empty()) {
        ASSERT_EQ(server.Copies.size(), 1u) << c.Id;
        EXPECT_EQ(server.Copies[0].first, std::u16string(View(field.Text))) << c.Id;
      }
    }
    // Every kind has to offer more than four copy buttons.
    EXPECT_GT(buttons, 4) << d.Shown.Class;
  }
  // A note scrolled by two lines: row 2 shows (and copies) line 4.
  auto record =
      Read<TArvAccount>(R"({"template":"account","id":4,"name":"mail","note":"l1\nl2\nl3\nl4\nl5"})");
  TServer server;
  // View-only and with no Secrets: copying a public note line needs neither editing nor a fetch.
  TRecordDialogModel model(*record, false, false, server.Services());
  TDialogDriver d(model);
  TDlgEvent row;
  row.Type = TDlgEventType::Press;
  row.Id = "sbNoteRow2Copy";
  row.Line = 2;
  d.Send(row);
  ASSERT_EQ(server.Copies.size(), 1u);
  EXPECT_EQ(server.Copies[0].first, u"l4");
}

// The id's label and value are both marked as footer controls, and the label comes directly before
// the value in the control list.
TEST(RecordDialog, TheRecordIdIsLabelledInTheLowerLeftCorner) {
  auto record = Read<TArvSecAccount>(kSecAccount);
  TServer server;
  TRecordDialogModel model(*record, true, true, server.Services());
  TDialogDriver d(model);
  EXPECT_EQ(d.C("labRecId").Label, u"Record Id:");
  EXPECT_EQ(d.Text("stRecId"), "12");
  EXPECT_TRUE(d.C("labRecId").Footer);
  EXPECT_TRUE(d.C("stRecId").Footer);
  // The label comes right before the value.
  const auto& cs = d.Shown.Controls;
  // Index of a control in the form's order; an id that is not there yields the list size.
  const auto at = [&](const char* id) {
    return std::find_if(cs.begin(), cs.end(), [&](const TDlgControl& c) { return c.Id == id; }) - cs.begin();
  };
  EXPECT_EQ(at("labRecId") + 1, at("stRecId"));
}

TEST(CardDialog, TheExpirationIsWrittenBackOnlyWhenTheUserChangedIt) {
  // A fixed UTC-5 zone: a stored midnight UTC shows as the previous local day (2027-05-31T00:00Z
  // shows 2027-05-30).
  test::TFixedZone newYork(-5 * 3600);
  test::TZoneScope zone(&newYork);
  struct Case {
    const char* Stored;
    const char16_t* Typed;  // nullptr: only the note is edited
    const char* Shown;
    const char16_t* Saved;
  } cases[] = {
      {"2027-05-31T00:00:00.000Z", nullptr, "2027-05-30", u"2027-05-31T00:00:00.000Z"},
      {"05/27", nullptr, "05/27", u"05/27"},
      {"2027-05-31T00:00:00.000Z", u"2028-01-15", "2027-05-30", u"2028-01-15T00:00:00.000-05:00"},
      {"2027-05-31T00:00:00.000Z", u"end of 2028", "2027-05-30", u"end of 2028"},
  };
  for (const auto& c : cases) {
    const std::string secrets = std::string(R"({"template":"ccard","id":8,"name":"Visa","attributes":{"number":"4111",)") +
                                R"("expiration":")" + c.Stored + R"(","cvv":"123","pin":"0000"}})";
    auto record = Read<TArvCreditCard>(R"({"template":"ccard","id":8,"name":"Visa"})");
    TServer server;
    server.Secrets = secrets;
    TRecordDialogModel model(*record, true, true, server.Services());
    TDialogDriver d(model);
    d.Press("sbShowSecFields");
    EXPECT_EQ(d.Text("edtExpirationDate"), c.Shown) << c.Stored;
    EXPECT_TRUE(d.C("edtCVV").Masked);
    d.Press("sbShowCVV");
    EXPECT_FALSE(d.C("edtCVV").Masked);
    EXPECT_EQ(d.Text("edtCVV"), "123");
    // The note is edited in every case, so OK always has a change to write while the expiration
    // case is tested on its own.
    d.Type("memNote", u"only the note");
    if (c.Typed != nullptr) d.Type("edtExpirationDate", c.Typed);
    d.Press("btnOK");
    EXPECT_EQ(record->Expiration(), c.Saved) << c.Stored;
    EXPECT_EQ(record->Note(), u"only the note");
  }
}

// Every kind with a dialog: its form, its secure part empty until revealed,
// a never-editable field that stays read-only, and what OK writes back.
TEST(RecordDialog, EveryKindRevealsItsSecurePart) {
  // Each kind's listed and revealed JSON, the switch that reveals it, one secure field with its
  // revealed text, and a field that must stay read-only (empty for the card, which skips that
  // check).
  struct Case {
    const char* Listed;
    const char* Secrets;
    const char* Class;
    const char16_t* Caption;
    const char* Show;
    const char* Field;  // a secure field and its revealed text
    const char* Revealed;
    const char* Fixed;  // never editable
  } cases[] = {
      {R"({"template":"cert","id":13,"name":"server key"})",
       R"({"template":"cert","id":13,"name":"server key","attributes":{"alias":"web","file":"server.pem",)"
       R"("filePassword":"Cert-Pa55","sec-note":""}})",
       "TCertificateDialogForm", u"Edit Certificate", "sbShowSecGroup", "edtAlias", "web", "edtCertificate"},
      {R"({"template":"file","id":12,"name":"contract"})",
       R"({"template":"file","id":12,"name":"contract","attributes":{"file":"contract.txt","sec-note":"in the safe"}})",
       "TFileDialogForm", u"Edit File", "sbShowSecGroup", "edtFile", "contract.txt", "edtFile"},
      {R"({"template":"external-file","id":16,"name":"scan"})",
       R"({"template":"external-file","id":16,"name":"scan","attributes":{"efFileName":"scan.pdf",)"
       R"("efFilePath":"/store/1","efKey":"k","efIV":"i","efAAD":"a"}})",
       "TExternalFileDialogForm", u"Edit External File", "sbShowSecureGroup", "edtOrigFileName", "scan.pdf",
       "edtStorageFileName"},
      {R"({"template":"ccard","id":14,"name":"Visa"})",
       R"({"template":"ccard","id":14,"name":"Visa","attributes":{"number":"4111","expiration":"05/27",)"
       R"("cvv":"123","pin":"0000","sec-note":""}})",
       "TCreditCardDialogForm", u"Edit Credit Card", "sbShowSecFields", "edtNumber", "4111", ""},
  };
  for (const auto& c : cases) {
    auto record = Read<TArvRecord>(c.Listed);
    TServer server;
    server.Secrets = c.Secrets;
    TRecordDialogModel model(*record, true, true, server.Services());
    TDialogDriver d(model);
    EXPECT_EQ(d.Shown.Class, c.Class);
    EXPECT_EQ(d.Shown.Caption, c.Caption);
    // The secure field is empty before its switch is pressed.
    EXPECT_EQ(d.Text(c.Field), "") << c.Class;
    d.Press(c.Show);
    EXPECT_EQ(d.Text(c.Field), c.Revealed) << c.Class;
    // For the file kind the revealed field and the fixed field are both edtFile: it shows its text
    // yet stays read-only.
    if (*c.Fixed != 0) {
      EXPECT_TRUE(d.C(c.Fixed).ReadOnly) << c.Class;
    }
    d.Type("edtDescription", u"described");
    d.Press("btnOK");
    EXPECT_EQ(model.Result(), mrOk);
    EXPECT_EQ(record->Description(), u"described") << c.Class;
  }
}

// On an account the login is public and shown at once; only the password is secure, and its copy
// button appears only once it is shown.
TEST(AccountDialog, ThePasswordIsTheSecurePartAndUnmaskedWhenShown) {
  auto record = Read<TArvAccount>(R"({"template":"account","id":4,"name":"mail","loginName":"ann"})");
  TServer server;
  server.Secrets = R"({"template":"account","id":4,"name":"mail","password":"pw1","loginName":"ann"})";
  TRecordDialogModel model(*record, true, true, server.Services());
  TDialogDriver d(model);
  EXPECT_EQ(d.Shown.Caption, u"Edit Account");
  EXPECT_EQ(d.Text("edtLogin"), "ann") << "the account's login is identification";
  EXPECT_FALSE(d.C("sbPasswordCopy").Visible);
  d.Press("sbShowPswd");
  EXPECT_FALSE(d.C("edtPassword").Masked);
  EXPECT_EQ(d.Text("edtPassword"), "pw1");
  EXPECT_TRUE(d.C("sbPasswordCopy").Visible);
  d.Press("btnOK");
  // Revealing the password without editing it is not a change.
  EXPECT_FALSE(model.PasswordChanged());
}

}  // namespace
}  // namespace arcavel
