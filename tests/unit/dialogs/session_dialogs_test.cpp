// The session configuration dialog and the versioning choice.
#include "dialogs/session_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/dialog_driver.h"

namespace arcavel {
namespace {

using test::TDialogDriver;

// Settings with a fixed identity and a timeout in seconds; the default 300 shows as 5 minutes and
// every other field keeps its default.
TSessionSettings Stored(std::int32_t timeout = 300) {
  TSessionSettings s;
  s.URL = u"https://vault:8443";
  s.Domain = u"CORP";
  s.Username = u"Admin";
  s.AccessCodeTimeout = timeout;
  return s;
}

// Shown and returned in whole minutes: a stored 90 s comes back as 60 s.
TEST(SessionConfigDialog, TheTimeoutIsShownAndReturnedInWholeMinutes) {
  // Stored seconds, the minutes shown, what is typed, the seconds returned on OK, and whether OK
  // is enabled.
  struct Case {
    std::int32_t Stored;
    const char* Shown;
    const char16_t* Typed;  // nullptr: not edited
    std::int32_t Saved;
    bool Ok;
  } cases[] = {
      {90, "1", nullptr, 60, true},    {30, "1", nullptr, 60, true},   {0, "0", nullptr, 0, true},
      {-1, "", nullptr, 0, true},      {300, "5", u"2", 120, true},    {300, "5", u"", 0, true},
      {2147483647, "35791394", nullptr, 2147483647, true},             {300, "5", u"35791", 2147460, true},
      {300, "5", u"35792", 0, false},  {300, "5", u"99999999999", 0, false},
  };
  for (const auto& c : cases) {
    TSessionConfigDialogModel model(u"Dev", Stored(c.Stored), {});
    TDialogDriver d(model);
    EXPECT_EQ(d.Text("ledACTimeout"), c.Shown) << c.Stored;
    if (c.Typed != nullptr) d.Type("ledACTimeout", c.Typed);
    EXPECT_EQ(d.C("btnOK").Enabled, c.Ok) << c.Stored;
    // An invalid value shows the range in the info line and leaves OK disabled, so OK is not
    // pressed.
    if (!c.Ok) {
      EXPECT_TRUE(d.C("stConfigInfo").Visible);
      EXPECT_EQ(d.Text("stConfigInfo"), "Access code timeout: 0 to 35791 minutes");
      continue;
    }
    d.Press("btnOK");
    EXPECT_EQ(model.Settings().AccessCodeTimeout, c.Saved) << c.Stored;
  }
  TSessionConfigDialogModel model(u"Dev", Stored(), {});
  // The hint is compared exactly as the model builds it, trailing space included.
  EXPECT_EQ(TDialogDriver(model).C("ledACTimeout").Hint, u"Enter accesss code timeout ");
}

// A new session: name and address are trimmed; a blank name or address disables OK with no
// message, and a slash or backslash in the name disables it with one.
TEST(SessionConfigDialog, OkNeedsANameTheStoreCanKeepAndAnAddress) {
  struct Case {
    const char16_t* Name;
    const char16_t* Url;
    bool Ok;
    const char* Info;
  } cases[] = {{u" Work ", u" https://x ", true, ""},
               {u"   ", u"https://x", false, ""},
               {u"Work", u"  ", false, ""},
               {u"Wo/rk", u"https://x", false, "A session name cannot contain \"\\\" or \"/\""},
               {u"Wo\\rk", u"https://x", false, "A session name cannot contain \"\\\" or \"/\""}};
  for (const auto& c : cases) {
    TSessionConfigOptions options;
    options.NewSession = true;
    options.NewName = u"New";
    // An empty current name plus NewSession: the caption says new and the stored URL is not
    // carried over into edtURL.
    TSessionConfigDialogModel model(u"", Stored(), options);
    TDialogDriver d(model);
    EXPECT_EQ(d.Shown.Caption, u"Configuration of a new Session");
    EXPECT_EQ(d.Text("edtURL"), "") << "a new session starts without an identity";
    d.Type("edtName", c.Name);
    d.Type("edtURL", c.Url);
    EXPECT_EQ(d.C("btnOK").Enabled, c.Ok) << Utf16ToUtf8(c.Name);
    EXPECT_EQ(d.Text("stConfigInfo"), c.Info);
    if (c.Ok) {
      d.Press("btnOK");
      EXPECT_EQ(model.Name(), u"Work");
      EXPECT_EQ(model.Settings().URL, u"https://x");
    }
  }
}

// Enrich appends a summary built from the current choices (timeout 300 s as AC5, passwords off,
// editable, numbered versions) and appends it again on each press, never replacing the earlier
// one.
TEST(SessionConfigDialog, EnrichAppendsTheSettingsSummaryOnEveryClick) {
  TSessionConfigDialogModel model(u"Office", Stored(300), {});
  TDialogDriver d(model);
  d.Check("chbEditable", true);
  d.Check("chbFilesWithPasswords", false);
  d.Select("cbxVersionSystem", verNumber);
  d.Press("btnEnrich");
  EXPECT_EQ(d.Text("edtName"), "Office_AC5-NOPWD-EDIT-NUMVER");
  d.Press("btnEnrich");
  EXPECT_EQ(d.Text("edtName"), "Office_AC5-NOPWD-EDIT-NUMVER_AC5-NOPWD-EDIT-NUMVER");
}

TEST(SessionConfigDialog, SwitchesAndModesComeBackAsChosen) {
  TSessionSettings s = Stored();
  // A mode value the combo has no entry for: none of the four items is selected, and OK returns
  // the value unchanged.
  s.VersionType = static_cast<TVersionType>(9);
  TSessionConfigDialogModel kept(u"Dev", s, {});
  TDialogDriver k(kept);
  EXPECT_EQ(k.C("cbxVersionSystem").Items.size(), 4u);
  EXPECT_EQ(k.C("cbxVersionSystem").Items[3], u"Filenaname_ver_(Date)_(User)");
  EXPECT_EQ(k.C("cbxVersionSystem").Selected, -1);
  k.Press("btnOK");
  EXPECT_EQ(kept.Settings().VersionType, 9) << "an unknown mode stays unless one is picked";

  TSessionConfigDialogModel model(u"Dev", Stored(), {});
  TDialogDriver d(model);
  const char* ids[] = {"chbVerSysUsage", "chbEditable",          "chbFilesWithPasswords", "chbGrouping",
                       "chbMessage",     "chbDisplayHelpFolder", "chbEncrypting"};
  // Each switch is inverted from what it shows; comparing with Stored() assumes the boxes start
  // from the stored values.
  for (const char* id : ids) d.Check(id, !d.C(id).Checked);
  d.Select("cbxVersionSystem", verUserDaily);
  d.Press("btnOK");
  const TSessionSettings out = model.Settings();
  const TSessionSettings in = Stored();
  EXPECT_EQ(out.AllowedVersionTypeChange, !in.AllowedVersionTypeChange);
  EXPECT_EQ(out.EditableRecords, !in.EditableRecords);
  EXPECT_EQ(out.FilesWithPasswords, !in.FilesWithPasswords);
  EXPECT_EQ(out.ErrorGrouping, !in.ErrorGrouping);
  EXPECT_EQ(out.ClipCopyMessage, !in.ClipCopyMessage);
  EXPECT_EQ(out.DisplayHelpFolders, !in.DisplayHelpFolders);
  EXPECT_EQ(out.EncryptingFiles, !in.EncryptingFiles);
  EXPECT_EQ(out.VersionType, verUserDaily);
  // The untouched timeout comes back as stored.
  EXPECT_EQ(out.AccessCodeTimeout, 300);
}

// A locked identity disables the name, the address fields, Enrich and Test while leaving the other
// switches usable; a name typed into the disabled field is not returned.
TEST(SessionConfigDialog, LockedIdentityAndReadOnlyStore) {
  TSessionConfigOptions locked;
  locked.LockIdentity = true;
  locked.LoggedUser = u"Admin";
  TSessionConfigDialogModel inside(u"Dev", Stored(), locked);
  TDialogDriver d(inside);
  for (const char* id : {"edtName", "btnEnrich", "edtURL", "edtDomain", "edtUsername", "btnTest"})
    EXPECT_FALSE(d.C(id).Enabled) << id;
  EXPECT_TRUE(d.C("chbEditable").Enabled);
  EXPECT_TRUE(d.C("stLoggedUser").Visible);
  EXPECT_EQ(d.Text("stLoggedUser"), "Logged user: Admin");
  d.Type("edtName", u"Renamed");
  d.Press("btnOK");
  EXPECT_EQ(inside.Name(), u"Dev");

  // A read-only store offers only Close; identity fields stay enabled but read-only so they can be
  // selected, Test stays enabled, and every other edit, check, combo and visible button is
  // disabled.
  TSessionConfigOptions ro;
  ro.ReadOnly = true;
  TSessionConfigDialogModel store(u"Dev", Stored(), ro);
  TDialogDriver r(store);
  EXPECT_FALSE(r.C("btnOK").Visible);
  EXPECT_FALSE(r.C("btnCancel").Visible);
  EXPECT_TRUE(r.C("btnClose").Visible);
  EXPECT_EQ(r.Text("stConfigInfo"), "Not allowed to edit fields in the dialog");
  // The identity can be read and selected (to copy it), not changed; the
  // address can be tested; nothing else can be changed.
  const std::vector<std::string> identity = {"edtName", "edtURL", "edtDomain", "edtUsername"};
  for (const auto& id : identity) {
    EXPECT_TRUE(r.C(id).Enabled) << id << " can be reached";
    EXPECT_TRUE(r.C(id).ReadOnly) << id;
  }
  r.Type("edtName", u"Renamed");
  EXPECT_EQ(r.Text("edtName"), "Dev") << "what is typed into a read-only field is refused";
  EXPECT_TRUE(r.C("btnTest").Enabled);
  for (const auto& c : r.Shown.Controls) {
    const bool reachable = std::find(identity.begin(), identity.end(), c.Id) != identity.end() ||
                           c.Id == "btnTest" || c.Id == "btnClose";
    // Hidden buttons (OK and Cancel here) are left out of the enabled check.
    if ((c.Kind == TDlgKind::Edit || c.Kind == TDlgKind::Check || c.Kind == TDlgKind::Combo ||
         (c.Kind == TDlgKind::Button && c.Visible)) &&
        !reachable) {
      EXPECT_FALSE(c.Enabled) << c.Id;
    }
  }
  // OK is hidden, so pressing it leaves Result at mrNone; Close gives mrCancel.
  r.Press("btnOK");
  EXPECT_EQ(store.Result(), mrNone) << "nothing can be confirmed";
  r.Press("btnClose");
  EXPECT_EQ(store.Result(), mrCancel);
}

// A stored pin is shown and kept on OK unless Forget is pressed; Forget clears it, disables
// itself, and OK then writes an empty pin.
TEST(SessionConfigDialog, TheTrustedCertificateIsShownAndForgottenOnlyWhenTheUserSaysSo) {
  TSessionSettings pinned = Stored();
  pinned.CertificatePin = u"AA:BB:CC";
  {
    TSessionConfigDialogModel model(u"Dev", pinned, {});
    TDialogDriver d(model);
    EXPECT_TRUE(d.C("stCertificate").Visible);
    EXPECT_EQ(d.Text("stCertificate"), "Trusted certificate: SHA-1 AA:BB:CC");
    EXPECT_TRUE(d.C("btnForgetCertificate").Visible);
    EXPECT_TRUE(d.C("btnForgetCertificate").Enabled);
    d.Press("btnOK");
    EXPECT_EQ(model.Settings().CertificatePin, u"AA:BB:CC") << "kept unless forgotten";
  }
  {
    TSessionConfigDialogModel model(u"Dev", pinned, {});
    TDialogDriver d(model);
    d.Press("btnForgetCertificate");
    EXPECT_EQ(d.Text("stCertificate"), "Trusted certificate: none (the next sign-in asks)");
    EXPECT_FALSE(d.C("btnForgetCertificate").Enabled);
    d.Press("btnOK");
    EXPECT_EQ(model.Result(), mrOk);
    EXPECT_EQ(model.Settings().CertificatePin, u"");
  }
  // Nothing to forget: no pin, a new session; a read-only store shows it only.
  TSessionConfigDialogModel none(u"Dev", Stored(), {});
  EXPECT_FALSE(TDialogDriver(none).C("btnForgetCertificate").Visible);
  TSessionConfigOptions fresh;
  fresh.NewSession = true;
  TSessionConfigDialogModel made(u"", pinned, fresh);
  EXPECT_FALSE(TDialogDriver(made).C("stCertificate").Visible);
  TSessionConfigOptions ro;
  ro.ReadOnly = true;
  TSessionConfigDialogModel shown(u"Dev", pinned, ro);
  TDialogDriver r(shown);
  EXPECT_TRUE(r.C("stCertificate").Visible);
  EXPECT_FALSE(r.C("btnForgetCertificate").Enabled);
}

// Without file encryption the switch is disabled, unchecked, labelled and hinted why, and checking
// it changes nothing: whatever was stored, true or false, comes back.
TEST(SessionConfigDialog, WithoutFileEncryptionTheSwitchIsOffSaysWhyAndKeepsTheStoredValue) {
  for (const bool stored : {true, false}) {
    TSessionSettings s = Stored();
    s.EncryptingFiles = stored;
    TSessionConfigOptions options;
    options.FileEncryption = false;
    TSessionConfigDialogModel model(u"Dev", s, options);
    TDialogDriver d(model);
    const TDlgControl& encrypting = d.C("chbEncrypting");
    EXPECT_FALSE(encrypting.Enabled);
    EXPECT_FALSE(encrypting.Checked) << "nothing is encrypted here, whatever is stored";
    EXPECT_NE(encrypting.Label.find(u"(not available on this system)"), std::u16string::npos);
    EXPECT_EQ(encrypting.Hint, kNoFileEncryption);
    d.Check("chbEncrypting", true);
    d.Press("btnOK");
    EXPECT_EQ(model.Settings().EncryptingFiles, stored) << "kept for the systems that encrypt";
  }
  TSessionConfigDialogModel usual(u"Dev", Stored(), {});
  TDialogDriver u(usual);
  EXPECT_TRUE(u.C("chbEncrypting").Enabled);
  EXPECT_EQ(u.C("chbEncrypting").Label, u"Encrypt files in the Temp folder of user's profile");
}

TEST(SessionConfigDialog, TestAndTokenState) {
  std::vector<std::u16string> tested;
  TSessionConfigOptions options;
  options.TestUrl = [&](const std::u16string& url) {
    tested.push_back(url);
    return url == u"https://up" ? TUrlTest::Success : TUrlTest::NotFound;
  };
  options.TokenState = [] { return TTokenState::Connecting; };
  TSessionConfigDialogModel model(u"Dev", Stored(), options);
  TDialogDriver d(model);
  // Shown.Continue says the model wants a follow-up call after showing; d.Continue delivers it,
  // and a connecting token turns the yellow image on and the white one off.
  EXPECT_TRUE(d.Shown.Continue) << "the token state is asked once the dialog shows";
  d.Continue();
  EXPECT_TRUE(d.C("Img_yellow").Visible);
  EXPECT_FALSE(d.C("Img_white").Visible);
  struct Case {
    const char16_t* Url;
    TDlgMessageType Type;
    const char16_t* Text;
  } cases[] = {{u"  ", TDlgMessageType::Warning, u"Empty URL. Enter address of Arcavel."},
               {u" https://up ", TDlgMessageType::Information, u"Success!"},
               {u"https://down", TDlgMessageType::Error, u"Arcavel not found."}};
  for (const auto& c : cases) {
    d.Type("edtURL", c.Url);
    const auto reply = d.Press("btnTest");
    ASSERT_TRUE(reply.Message);
    EXPECT_EQ(reply.Message->Type, c.Type);
    EXPECT_EQ(reply.Message->Text, c.Text);
  }
  EXPECT_EQ(tested, (std::vector<std::u16string>{u"https://up", u"https://down"})) << "an empty URL asks nobody";
}

TEST(VerSysDialog, PreselectsTheModeAndReturnsThePick) {
  // The preselected index is the mode value, and the pick made in the combo is what VerType
  // returns after OK.
  TVerSysDialogModel model(verDaily);
  TDialogDriver d(model);
  EXPECT_EQ(d.Shown.Caption, u"Change Versioning Mode");
  EXPECT_EQ(d.C("cbxVersionSystem").Selected, verDaily);
  d.Select("cbxVersionSystem", verNumber);
  d.Press("btnOk");
  EXPECT_EQ(model.VerType(), verNumber);
}

}  // namespace
}  // namespace arcavel
