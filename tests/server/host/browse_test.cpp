// Browsing a vault through the plugin's entry points, against the local
// vault server: signing in (prompts, second factor, access code, failures),
// every level of the path layout, the moves between them, and trust in the
// server's certificate.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "common/text.h"
#include "engine/arv_panel.h"
#include "host/export_calls.h"
#include "contract/host_contract.h"
#include "host/totalcmd_panel.h"
#include "settings/registry_names.h"
#include "support/devserver_suite.h"
#include "support/fake_host.h"
#include "support/plugin_browser.h"
#include "support/temp_dir.h"

namespace arcavel {
namespace {

using test::Calls;
using test::Fingerprint;
using test::HKCU;
using test::HKLM;
using test::Hive;
using test::SeedSession;
using test::TBrowser;
using test::TEntry;
using test::TUserAnswers;
const std::string kHelpFolder = Utf16ToUtf8(kHelpFolderName) + "/";
const std::string kWayBack = Utf16ToUtf8(kBackToSessionsEntryName);

class BrowseTest : public test::TDevServerSuite {
 protected:
  void SetUp() override {
    TDevServerSuite::SetUp();
    Pin = Fingerprint(Server->CertificateFile());
    ASSERT_FALSE(Pin.empty());
    SeedSession(Fakes.Registry, HKCU, u"Dev", Url(""), u"Admin", Pin);
  }
  int SignIns() { return static_cast<int>(RequestsTo("/api/login").size()); }
  void SetSessionDword(const std::u16string& name, std::uint32_t value) {
    Fakes.Registry.SetDword(HKCU, SessionKeyPath(u"Dev"), name, value);
  }

  std::u16string Pin;
  TBrowser B{Fakes, Context};
};

TEST_F(BrowseTest, EveryLevelListsWhatTheVaultHolds) {
  B.Start();
  const std::vector<std::string> root = {"Office (Admin)/", "Personal (Admin)/", "Projects (Admin)/",
                                         "Shared (alice)/", kHelpFolder};
  struct Case {
    const char16_t* Path;
    std::vector<std::string> Names;
  } cases[] = {
      {u"/Dev", root},
      {u"/Dev/Office (Admin)", {"contract.txt", "mail.account", "vpn.secretaccount", kHelpFolder}},
      {u"/Dev/Projects (Admin)", {"Alpha (Admin)/", "Beta (alice)/", kHelpFolder}},
      {u"/Dev/Projects (Admin)/Alpha (Admin)", {"server key.pem", "Visa.creditcard", kHelpFolder}},
      {u"/Dev/Shared (alice)", {kHelpFolder}},
      {u"/Dev/Office (Admin)/!!__Help & Logout __!!", {"__ use F3 to view HELP __", "__Logout Session__"}},
      // Across, up and down again: every move lands where the path says.
      {u"/Dev/Projects (Admin)/Beta (alice)", {"beta-admin.account", kHelpFolder}},
      {u"/Dev/Office (Admin)", {"contract.txt", "mail.account", "vpn.secretaccount", kHelpFolder}},
      {u"/Dev/", root},
  };
  for (const auto& c : cases) EXPECT_EQ(B.List(c.Path), c.Names) << Utf16ToUtf8(c.Path);

  // One sign-in for the whole walk, one prompt each.
  EXPECT_EQ(SignIns(), 1);
  EXPECT_EQ(B.Asked(u"Domain"), 1);
  EXPECT_EQ(B.Asked(u"username"), 1);
  EXPECT_EQ(B.Asked(u"Enter password"), 1);
  EXPECT_TRUE(B.Messages().empty());

  // Sizes: a file record its file's length; other records the length of
  // their text; boxes none. Times are the server's modification times.
  const auto office = B.Entries(u"/Dev/Office (Admin)");
  ASSERT_EQ(office.size(), 4u);
  EXPECT_EQ(office[0].Size, 91u);
  EXPECT_GT(office[1].Size, 100u);
  EXPECT_EQ(B.Entries(u"/Dev")[0].Size, 0u);
  const std::uint64_t unixEpochInFileTime = 116444736000000000ULL;
  for (const auto& e : office) {
    EXPECT_GT(e.Time, unixEpochInFileTime + 17000000000000000ULL) << e.Name;  // after 2023
  }
}

TEST_F(BrowseTest, DisplayHelpFolderOffKeepsItOnlyAtTheSessionRoot) {
  SetSessionDword(kValHelpFolder, 0);
  B.Start();
  EXPECT_EQ(B.List(u"/Dev").back(), kHelpFolder);
  EXPECT_EQ(B.List(u"/Dev/Office (Admin)"),
            (std::vector<std::string>{"contract.txt", "mail.account", "vpn.secretaccount"}));
  EXPECT_EQ(B.List(u"/Dev/Projects (Admin)"), (std::vector<std::string>{"Alpha (Admin)/", "Beta (alice)/"}));
}

// A host copying or moving a tree lists a subfolder before it has read the
// rest of its parent: the parent's listing goes on where it was.
TEST_F(BrowseTest, AListingOpenedInsideAnotherLeavesTheOuterOneWhole) {
  B.Start();
  const auto whole = B.List(u"/Dev/Projects (Admin)");
  ASSERT_GE(whole.size(), 2u);
  auto fd = std::make_unique<wfx::THostFindData>();
  const std::uintptr_t outer = Calls::FindFirstW(B.Plugin.get(), u"/Dev/Projects (Admin)", fd.get());
  ASSERT_NE(outer, wfx::kInvalidHandle);
  std::vector<std::string> names{Utf16ToUtf8(fd->cFileName) + "/"};
  // Into the first entry, read to its end, then on with the outer listing.
  EXPECT_FALSE(B.List(u"/Dev/Projects (Admin)/Alpha (Admin)").empty());
  while (Calls::FindNextW(B.Plugin.get(), outer, fd.get()) != 0) names.push_back(Utf16ToUtf8(fd->cFileName) + "/");
  Calls::FindClose(B.Plugin.get(), outer);
  EXPECT_EQ(names, whole);
}

TEST_F(BrowseTest, AFailedSignInShowsWhyListsOnlyTheWayBackAndChangesNoSetting) {
  struct Case {
    const char* Label;
    std::function<void(TUserAnswers&, std::u16string& url)> Arrange;
    const char16_t* Message;  // part of the message shown; nullptr: none
  } cases[] = {
      {"wrong password", [](TUserAnswers& user, std::u16string&) { user.Password = u"wrong"; },
       u"Login failed: unknown user name or bad password"},
      {"password prompt cancelled", [](TUserAnswers& user, std::u16string&) { user.CancelAt = u"Enter password"; },
       nullptr},
      {"domain prompt cancelled", [](TUserAnswers& user, std::u16string&) { user.CancelAt = u"Domain"; }, nullptr},
      {"unreachable server", [](TUserAnswers&, std::u16string& url) { url = u"https://127.0.0.1:1/"; }, u"onnect"},
      {"user without an access code",
       [](TUserAnswers& user, std::u16string&) {
         user.User = u"nocode";
         user.Password = u"plain";
       },
       u"User has not an access code. Set it up in the web client"},
      {"second factor cancelled",
       [](TUserAnswers& user, std::u16string&) {
         user.User = u"alice";
         user.Password = u"wonder";
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    B.Host.Requests.clear();
    B.User = TUserAnswers{};
    std::u16string url = Url("");
    c.Arrange(B.User, url);
    SeedSession(Fakes.Registry, HKCU, u"Dev", url, u"Admin", Pin);
    B.Start();
    const std::string before = Hive(Fakes.Registry, HKCU);
    EXPECT_EQ(B.List(u"/Dev/Office (Admin)"), std::vector<std::string>{kWayBack});
    EXPECT_EQ(Hive(Fakes.Registry, HKCU), before);
    const auto messages = B.Messages();
    if (c.Message == nullptr) {
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find(c.Message), std::u16string::npos) << Utf16ToUtf8(messages[0]);
    }
    // The fresh panel is given up: the next listing starts anew.
    EXPECT_EQ(B.Plugin->Panels().Count(), 0);
    B.Plugin.reset();
  }
}

TEST_F(BrowseTest, AnUnknownSessionListsTheWayBackWithoutSigningIn) {
  B.Start();
  EXPECT_EQ(B.List(u"/Nope"), std::vector<std::string>{kWayBack});
  EXPECT_EQ(B.List(u"/Nope/Box"), std::vector<std::string>{kWayBack});
  EXPECT_TRUE(B.Host.Requests.empty());
  const auto [rc, target] = B.Open(u"/" + std::u16string(kBackToSessionsEntryName));
  EXPECT_EQ(rc, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(target, u"/");
}

TEST_F(BrowseTest, SecondFactorIsAskedUntilAnsweredAndChecked) {
  B.User.User = u"alice";
  B.User.Password = u"wonder";
  B.User.Code = u"4321";
  // An empty answer is not a code; a wrong code is asked again.
  B.User.SecondFactor = {u"", u"000000", u"123456"};
  B.Start();
  const auto root = B.List(u"/Dev");
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back(), kHelpFolder);
  EXPECT_EQ(B.Asked(u"TWO-FACTOR AUTHENTICATION"), 3);
  const auto checks = RequestsTo("/api/user/secondfactor");
  ASSERT_EQ(checks.size(), 2u);  // the empty answer never reached the server
  EXPECT_EQ(SignIns(), 1);
  EXPECT_EQ(B.Asked(u"Relogin to Arcavel"), 0);
  EXPECT_TRUE(B.Messages().empty());
  // The identity typed is now the session's.
  EXPECT_EQ(Fakes.Registry.GetString(HKCU, SessionKeyPath(u"Dev"), kValUsername), u"alice");
}

TEST_F(BrowseTest, TheIdentityTypedIsKeptOnlyAfterASuccessfulSignIn) {
  Fakes.Registry.DeleteKey(HKCU, SessionKeyPath(u"Dev"));
  SeedSession(Fakes.Registry, HKCU, u"Dev", Url(""), u"", Pin);
  B.User.User = u"  Admin ";  // answers are trimmed
  B.User.Domain = u"";        // an empty domain is SYSTEM
  B.User.Password = u"wrong";
  B.Start();
  EXPECT_EQ(B.List(u"/Dev"), std::vector<std::string>{kWayBack});
  EXPECT_EQ(Fakes.Registry.GetString(HKCU, SessionKeyPath(u"Dev"), kValUsername).value_or(u""), u"");

  Fakes.Clock.Advance(5000);  // the user tries again
  B.User.Password = u"demo";
  EXPECT_EQ(B.List(u"/Dev").back(), kHelpFolder);
  EXPECT_EQ(Fakes.Registry.GetString(HKCU, SessionKeyPath(u"Dev"), kValUsername), u"Admin");
  EXPECT_EQ(Fakes.Registry.GetString(HKCU, SessionKeyPath(u"Dev"), kValDomain), u"SYSTEM");

  // A re-login later presets what is stored now.
  B.Plugin.reset();
  B.User.User.reset();
  B.User.Domain.reset();
  B.Start();
  EXPECT_EQ(B.List(u"/Dev").back(), kHelpFolder);
}

TEST_F(BrowseTest, AMachineWideSessionIsNeverWrittenTo) {
  Fakes.Registry.DeleteKey(HKCU, SessionKeyPath(u"Dev"));
  SeedSession(Fakes.Registry, HKLM, u"Central", Url(""), u"", Pin);
  B.User.User = u"Admin";
  B.Start();
  const std::string before = Hive(Fakes.Registry, HKLM);
  EXPECT_EQ(B.List(u"/Central").back(), kHelpFolder);
  EXPECT_EQ(Hive(Fakes.Registry, HKLM), before);
}

TEST_F(BrowseTest, PathsDifferingInCaseOrATrailingDelimiterNeverSignOut) {
  B.Start();
  ASSERT_EQ(B.List(u"/Dev/Office (Admin)/").size(), 4u);
  // The same directory in other spellings, the session root in others, and
  // the other box between them: all from the one sign-in.
  for (const char16_t* path : {u"/dev/office (admin)", u"/DEV/OFFICE (ADMIN)/", u"/Dev/", u"/dev",
                               u"/Dev/Projects (Admin)/Alpha (Admin)/", u"/Dev/Office (Admin)"}) {
    EXPECT_FALSE(B.List(path).empty()) << Utf16ToUtf8(path);
    EXPECT_NE(B.List(path).front(), kWayBack) << Utf16ToUtf8(path);
  }
  EXPECT_EQ(B.List(u"/dev/office (admin)/").front(), "contract.txt");
  EXPECT_EQ(SignIns(), 1);
  EXPECT_EQ(B.Asked(u"Enter password"), 1);
}

TEST_F(BrowseTest, APathThatCannotBeEnteredListsNothingOfAnotherDirectory) {
  B.Start();
  ASSERT_EQ(B.List(u"/Dev/Office (Admin)").front(), "contract.txt");
  const std::uintptr_t office = B.LastHandle;
  // A missing box, a record used as a directory, a box below a box in a
  // group, and a path deeper than any level: nothing, and no request about
  // the record.
  for (const char16_t* path : {u"/Dev/Nope", u"/Dev/Office (Admin)/mail.account", u"/Dev/Office (Admin)/contract.txt",
                               u"/Dev/Projects (Admin)/Alpha (Admin)/Visa.creditcard",
                               u"/Dev/Projects (Admin)/Alpha (Admin)/x/y"}) {
    EXPECT_TRUE(B.List(path).empty()) << Utf16ToUtf8(path);
    EXPECT_EQ(B.LastHandle, wfx::kInvalidHandle);
    EXPECT_EQ(Fakes.LastError.Get(), ERROR_NO_MORE_FILES_CODE);
  }
  for (const auto& r : Server->Requests()) EXPECT_EQ(r.Target.find("/safe/boxes/10"), std::string::npos) << r.Target;
  // The enumeration of the earlier listing does not go on either.
  auto fd = std::make_unique<wfx::THostFindData>();
  EXPECT_EQ(Calls::FindNextW(B.Plugin.get(), office, fd.get()), wfx::kFalse);
  // The panel is still signed in where it was.
  EXPECT_EQ(B.List(u"/Dev/Office (Admin)").front(), "contract.txt");
  EXPECT_EQ(SignIns(), 1);
}

// The first listing of a session at a path it does not hold: the fresh
// sign-in is given up again (its panel goes, and nothing touches it after)
// and the way back is listed; the session can be entered afterwards.
TEST_F(BrowseTest, AFreshSessionAtAMissingPathLeadsBackAndCanBeEnteredAfterwards) {
  B.Start();
  EXPECT_EQ(B.List(u"/Dev/Nope"), std::vector<std::string>{kWayBack});
  EXPECT_EQ(SignIns(), 1);
  EXPECT_EQ(B.List(u"/Dev/Office (Admin)").front(), "contract.txt");
}

TEST_F(BrowseTest, ListingNeverTouchesTheUsersClipboard) {
  Fakes.Clipboard.TakenByOther(u"copied by the user");
  B.Start();
  B.List(u"/Dev");
  B.List(u"/Dev/Office (Admin)");
  EXPECT_EQ(Fakes.Clipboard.Text, u"copied by the user");
}

TEST_F(BrowseTest, TheAccessCodeIsAskedAgainWhenRefusedAndForgottenAfterItsTime) {
  SetSessionDword(kValAccessCodeTimeout, 60);
  B.User.Codes = {u"9999"};  // wrong first
  B.Start();
  ASSERT_EQ(B.List(u"/Dev/Office (Admin)").front(), "contract.txt");
  EXPECT_EQ(B.Asked(u"Dev - Access Code"), 0);  // listing needs no code
  TTotalCmdARVPanel& panel = B.Panel();
  const auto secret = [&panel] { return panel.Arv()->GetRecord(10, true, false) != nullptr; };
  EXPECT_TRUE(secret());
  ASSERT_EQ(B.Asked(u"Dev - Access Code"), 2);
  EXPECT_EQ(B.Host.Requests.back().Text, u"Invalid access code\nEnter Access Code:");

  // Within its time the code is kept...
  Fakes.Clock.Advance(59000);
  B.List(u"/Dev/Office (Admin)");
  EXPECT_TRUE(secret());
  EXPECT_EQ(B.Asked(u"Dev - Access Code"), 2);
  // ...then forgotten: at the next entry point, or before the next request.
  Fakes.Clock.Advance(2000);
  B.List(u"/Dev/Office (Admin)");
  EXPECT_TRUE(panel.Arv()->AccessCode().empty());
  EXPECT_TRUE(secret());
  EXPECT_EQ(B.Asked(u"Dev - Access Code"), 3);
  Fakes.Clock.Advance(61000);
  EXPECT_TRUE(secret());
  EXPECT_EQ(B.Asked(u"Dev - Access Code"), 4);
  EXPECT_EQ(RequestsTo("/safe/records/10/passwords").back().Header("ARV-Access-Code"), "1234");
}

TEST_F(BrowseTest, AZeroTimeOutKeepsTheCodeUntilSignOut) {
  SetSessionDword(kValAccessCodeTimeout, 0);
  B.Start();
  B.List(u"/Dev/Office (Admin)");
  TTotalCmdARVPanel& panel = B.Panel();
  EXPECT_NE(panel.Arv()->GetRecord(10, true, false), nullptr);
  Fakes.Clock.Advance(24 * 3600 * 1000LL);
  B.List(u"/Dev/Office (Admin)");  // a later operation, a day later
  EXPECT_FALSE(panel.Arv()->AccessCode().empty());
  EXPECT_NE(panel.Arv()->GetRecord(11, true, false), nullptr);
  EXPECT_EQ(B.Asked(u"Dev - Access Code"), 1);
  // Signing out wipes it.
  B.Open(u"/Dev/Office (Admin)/!!__Help & Logout __!!/__Logout Session__");
  B.List(u"/");  // the host goes back to the sessions folder, then in again
  ASSERT_EQ(B.List(u"/Dev/Office (Admin)").front(), "contract.txt");
  ASSERT_NE(B.Panel().Arv(), nullptr);
  EXPECT_TRUE(B.Panel().Arv()->AccessCode().empty());
  EXPECT_NE(B.Panel().Arv()->GetRecord(10, true, false), nullptr);
  EXPECT_EQ(B.Asked(u"Dev - Access Code"), 2);
}

TEST_F(BrowseTest, ALostSignInAsksOnlyForThePassword) {
  B.Start();
  ASSERT_EQ(B.List(u"/Dev/Office (Admin)").front(), "contract.txt");
  Server->ExpireSessions();
  EXPECT_EQ(B.List(u"/Dev/Projects (Admin)").front(), "Alpha (Admin)/");
  EXPECT_EQ(B.Asked(u"Relogin to Arcavel"), 1);
  EXPECT_EQ(B.Asked(u"Domain"), 1);
  EXPECT_EQ(B.Asked(u"username"), 1);
}

TEST_F(BrowseTest, EnterOnSessionHelpAndLogoutEntries) {
  SeedSession(Fakes.Registry, HKCU, u"Lab", Url(""), u"Admin", Pin);
  B.Start();
  auto [rc, target] = B.Open(u"/Dev.<ARV>");
  EXPECT_EQ(rc, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(target, u"/Dev");
  EXPECT_EQ(B.List(u"/Dev").back(), kHelpFolder);  // no second sign-in
  EXPECT_EQ(SignIns(), 1);

  // Already connected: No leaves everything as it was, the host stays in
  // the sessions folder and the session stays signed in.
  B.User.CancelAt = u"Session \"Dev\" is already connected to Arcavel. Disconnect, initialize and reuse it?\r\n\r\n"
                    u"WARNING: If the session is visible in the opposite panel, its reinitialization may cause "
                    u"slower work with Arcavel or unexpected behavior.";
  std::tie(rc, target) = B.Open(u"/Dev.<ARV>");
  EXPECT_EQ(rc, wfx::FS_EXEC_OK);
  EXPECT_EQ(target, u"/Dev.<ARV>");
  EXPECT_EQ(B.List(u"/Dev").back(), kHelpFolder);
  EXPECT_EQ(SignIns(), 1);
  B.User.CancelAt.clear();

  // The help entry of the help folder changes nothing; logout signs out.
  std::tie(rc, target) = B.Open(u"/Dev/!!__Help & Logout __!!/__ use F3 to view HELP __");
  EXPECT_EQ(rc, wfx::FS_EXEC_OK);
  std::tie(rc, target) = B.Open(u"/Dev/!!__Help & Logout __!!/__Logout Session__");
  EXPECT_EQ(rc, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(target, u"/");
  // The host may re-read the folder it leaves: that does not sign in again.
  EXPECT_EQ(B.List(u"/Dev/!!__Help & Logout __!!"), std::vector<std::string>{kWayBack});
  EXPECT_EQ(B.Asked(u"Enter password"), 1);
  B.List(u"/");
  B.List(u"/Dev");
  EXPECT_EQ(B.Asked(u"Enter password"), 2);
  EXPECT_EQ(SignIns(), 2);

  // An unknown entry name and a failed sign-in stay where they are.
  std::tie(rc, target) = B.Open(u"/Nope.<ARV>");
  EXPECT_EQ(rc, wfx::FS_EXEC_OK);
  B.User.Password = u"wrong";
  std::tie(rc, target) = B.Open(u"/Lab.<ARV>");
  EXPECT_EQ(rc, wfx::FS_EXEC_OK);
  EXPECT_EQ(target, u"/Lab.<ARV>");
}

// A host that lists a folder twice for one refresh asks once: the listing
// right after a cancelled or refused sign-in leads back without asking; a
// later refresh asks again.
TEST_F(BrowseTest, TheRereadRightAfterACancelledSignInAsksNothing) {
  B.Start();
  for (const char16_t* cancelled : {u"Enter password", u"Domain"}) {
    B.User.CancelAt = cancelled;
    const int asked = B.Asked(cancelled);
    EXPECT_EQ(B.List(u"/Dev"), std::vector<std::string>{kWayBack});
    EXPECT_EQ(B.List(u"/Dev"), std::vector<std::string>{kWayBack});
    EXPECT_EQ(B.Asked(cancelled), asked + 1) << Utf16ToUtf8(cancelled);
    Fakes.Clock.Advance(5000);
  }
  B.User.CancelAt.clear();
  B.User.Password = u"wrong";
  B.List(u"/Dev");
  B.List(u"/Dev");
  EXPECT_EQ(SignIns(), 1) << "one refused sign-in, no second one for the re-read";
  // The next refresh asks again and signs in.
  Fakes.Clock.Advance(5000);
  B.User.Password = u"demo";
  EXPECT_EQ(B.List(u"/Dev").back(), kHelpFolder);
  EXPECT_EQ(SignIns(), 2);
}

// A path whose sign-in was refused lists the way back; Enter on it reaches
// the sessions folder, and the host's re-read of the folder it leaves lists
// the way back again without asking anything.
TEST_F(BrowseTest, TheWayBackLeadsOutWithoutAnotherSignIn) {
  B.Start();
  B.User.Password = u"wrong";
  EXPECT_EQ(B.List(u"/Dev"), std::vector<std::string>{kWayBack});
  const int asked = B.Asked(u"Enter password");
  // The user reads the entry a while before pressing Enter: the re-read
  // after it is no longer the one right after the refused sign-in.
  Fakes.Clock.Advance(5000);
  auto [rc, target] = B.Open(u"/Dev/" + Utf8ToUtf16(kWayBack));
  EXPECT_EQ(rc, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(target, u"/");
  EXPECT_EQ(B.List(u"/Dev"), std::vector<std::string>{kWayBack});
  EXPECT_EQ(B.Asked(u"Enter password"), asked) << "the re-read asked for the sign-in";
  // Back in the sessions folder, the session is entered again as usual.
  B.List(u"/");
  B.User.Password = u"demo";
  EXPECT_EQ(B.List(u"/Dev").back(), kHelpFolder);
  EXPECT_EQ(B.Asked(u"Enter password"), asked + 1);
}

TEST_F(BrowseTest, AnEmptyLastLevelKeepsTheFreshSignIn) {
  SetSessionDword(kValHelpFolder, 0);
  B.Start();
  // The first listing signs in and lands in a box with nothing to show.
  EXPECT_TRUE(B.List(u"/Dev/Shared (alice)").empty());
  EXPECT_EQ(Fakes.LastError.Get(), ERROR_NO_MORE_FILES_CODE);
  EXPECT_EQ(B.List(u"/Dev").size(), 5u);
  EXPECT_EQ(SignIns(), 1);
  EXPECT_EQ(B.Asked(u"Enter password"), 1);
}

TEST_F(BrowseTest, EntriesGetTheLibrarysIconsByKind) {
  B.Start();
  struct Case {
    const char16_t* Listed;  // the directory the host lists first
    const char16_t* Entry;
    std::int32_t Flags;
    const char* Icon;  // "": the host's own icon
  } cases[] = {
      {u"/", u"/", 1, "LOG_Icon"},
      {u"/", u"/Dev.<ARV>", 1, "1ARV_Icon"},
      {u"/", u"/__ use F3 to view HELP __", 1, "Help_Icon"},
      {u"/Nope", u"/Nope", 1, "LOG_Icon"},
      {u"/Nope", u"/Nope/__Press Enter here to go to Sessions folder__", 1, "LOG_Icon"},
      {u"/Dev", u"/Dev/Office (Admin)", 1, "SBOX_Icon"},
      {u"/Dev", u"/Dev/Personal (Admin)", 1, "SPRV_Icon"},
      {u"/Dev", u"/Dev/Projects (Admin)", 1, "GBOX_Icon"},
      {u"/Dev", u"/Dev/!!__Help & Logout __!!", 1, "1ARV_Icon"},
      {u"/Dev", u"/Dev/Office (Admin)", 0, ""},  // not the small icon
      {u"/Dev", u"/Dev/..", 1, ""},
      {u"/Dev", u"/Dev/Nothing here", 1, ""},
      {u"/Dev/Office (Admin)", u"/Dev/Office (Admin)/mail.account", 1, "ACC_Icon"},
      {u"/Dev/Office (Admin)", u"/Dev/Office (Admin)/vpn.secretaccount", 1, "SEC_Icon"},
      {u"/Dev/Office (Admin)", u"/Dev/Office (Admin)/contract.txt", 1, ""},
      // Standing in one box, an entry of another directory is not guessed at.
      {u"/Dev/Office (Admin)", u"/Dev/Projects (Admin)/Alpha (Admin)/Visa.creditcard", 1, ""},
      {u"/Dev/Projects (Admin)", u"/Dev/Office (Admin)/mail.account", 1, ""},
      {u"/Dev/Office (Admin)/!!__Help & Logout __!!", u"/Dev/Office (Admin)/!!__Help & Logout __!!/__Logout Session__",
       1, "LOG_Icon"},
      {u"/Dev/Projects (Admin)", u"/Dev/Projects (Admin)/Alpha (Admin)", 1, "SBOX_Icon"},
      {u"/Dev/Projects (Admin)/Alpha (Admin)", u"/Dev/Projects (Admin)/Alpha (Admin)/server key.pem", 1, "CERT_Icon"},
      {u"/Dev/Projects (Admin)/Alpha (Admin)", u"/Dev/Projects (Admin)/Alpha (Admin)/Visa.creditcard", 1, "CRED_Icon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Entry));
    B.List(c.Listed);
    Fakes.Resources.Requested.clear();
    void* icon = nullptr;
    const std::int32_t result = Calls::ExtractCustomIconW(B.Plugin.get(), c.Entry, c.Flags, &icon);
    if (*c.Icon == 0) {
      EXPECT_EQ(result, wfx::FS_ICON_USEDEFAULT);
      EXPECT_TRUE(Fakes.Resources.Requested.empty());
    } else {
      EXPECT_EQ(result, wfx::FS_ICON_EXTRACTED);
      EXPECT_NE(icon, nullptr);
      ASSERT_EQ(Fakes.Resources.Requested.size(), 1u);
      EXPECT_EQ(Fakes.Resources.Requested[0], c.Icon);
    }
  }
  // A library without icons leaves every entry to the host.
  Fakes.Resources.IconsAvailable = false;
  void* icon = nullptr;
  EXPECT_EQ(Calls::ExtractCustomIconW(B.Plugin.get(), u"/", 1, &icon), wfx::FS_ICON_USEDEFAULT);
  EXPECT_EQ(icon, nullptr);
}

// ---- Trust in the server's certificate.

class TrustTest : public ::testing::Test {
 protected:
  void Serve(std::vector<std::string> args) {
    Server.reset();
    if (Port != 0) {
      args.push_back("--listen");
      args.push_back("127.0.0.1:" + std::to_string(Port));
    }
    Server = std::make_unique<test::TDevServer>(args);
    ASSERT_TRUE(Server->Running());
    Port = Server->Port();
  }
  int SignIns() {
    int n = 0;
    for (const auto& r : Server->Requests()) n += r.Target == "/api/login" ? 1 : 0;
    return n;
  }
  std::optional<std::u16string> StoredPin() {
    return Fakes.Registry.GetString(HKCU, SessionKeyPath(u"Dev"), kValCertificatePin);
  }
  void Restart() {
    B.Plugin.reset();
    B.Host.Requests.clear();
    B.Start();
  }

  test::TTempDir Dir;
  std::unique_ptr<test::TDevServer> Server;
  int Port = 0;
  test::TFakePlatform Fakes;
  TArvClientContext Context{Fakes.Ports};
  TBrowser B{Fakes, Context};
};

TEST_F(TrustTest, AnUntrustedCertificateIsAskedForOncePinnedAndThenHeldTo) {
  const std::string key = Dir.File("server-key.pem");
  Serve({"--key-file", key});
  const std::u16string first = Fingerprint(Server->CertificateFile());
  SeedSession(Fakes.Registry, HKCU, u"Dev", Utf8ToUtf16(Server->BaseUrl()), u"Admin", u"");
  B.Start();

  // Not trusted by the system: the user is asked, with the fingerprint.
  // No: nothing is sent, nothing is stored.
  const std::string before = Hive(Fakes.Registry, HKCU);
  EXPECT_EQ(B.List(u"/Dev"), std::vector<std::string>{kWayBack});
  ASSERT_EQ(B.Asked(u"Certificate"), 1);
  EXPECT_NE(B.Messages()[0].find(first), std::u16string::npos);
  EXPECT_EQ(B.Asked(u"Enter password"), 0);
  EXPECT_EQ(SignIns(), 0);
  EXPECT_EQ(Hive(Fakes.Registry, HKCU), before);

  // Yes: the pin is the session's, and the sign-in goes on.
  Fakes.Clock.Advance(5000);  // the user tries again
  B.User.TrustCertificate = true;
  EXPECT_EQ(B.List(u"/Dev").back(), kHelpFolder);
  EXPECT_EQ(StoredPin(), first);

  // Later loads connect without asking.
  Restart();
  EXPECT_EQ(B.List(u"/Dev").back(), kHelpFolder);
  EXPECT_EQ(B.Asked(u"Certificate"), 0);

  // The server comes back with another certificate: refused, both named,
  // nothing asked or sent, the pin kept.
  Serve({});
  const std::u16string second = Fingerprint(Server->CertificateFile());
  ASSERT_NE(second, first);
  Restart();
  EXPECT_EQ(B.List(u"/Dev"), std::vector<std::string>{kWayBack});
  ASSERT_EQ(B.Messages().size(), 1u);
  EXPECT_NE(B.Messages()[0].find(first), std::u16string::npos) << Utf16ToUtf8(B.Messages()[0]);
  EXPECT_NE(B.Messages()[0].find(second), std::u16string::npos);
  EXPECT_EQ(B.Asked(u"Enter password"), 0);
  EXPECT_EQ(SignIns(), 0);
  EXPECT_EQ(StoredPin(), first);

  // With its own key and certificate again it is trusted as before.
  Serve({"--key-file", key});
  Restart();
  EXPECT_EQ(B.List(u"/Dev").back(), kHelpFolder);
  EXPECT_TRUE(B.Messages().empty());
}

TEST_F(TrustTest, ASilentSignInNeverAsks) {
  Serve({});
  SeedSession(Fakes.Registry, HKCU, u"Dev", Utf8ToUtf16(Server->BaseUrl()), u"Admin", u"");
  B.User.TrustCertificate = true;
  B.Start();
  TTotalCmdARVPanel panel(B.Plugin.get(), 1, u"Dev", 7);
  EXPECT_FALSE(panel.LoginSession(0, u"Dev", true, true));
  EXPECT_TRUE(B.Host.Requests.empty());
  EXPECT_EQ(SignIns(), 0);
  EXPECT_FALSE(StoredPin());
}

TEST_F(TrustTest, APinnedCertificateMustStillNameTheHost) {
  Serve({"--listen", "127.0.0.2:0"});
  const std::u16string pin = Fingerprint(Server->CertificateFile());
  SeedSession(Fakes.Registry, HKCU, u"Dev", u"https://127.0.0.2:" + IntToStr(Server->Port()) + u"/", u"Admin", pin);
  B.Start();
  EXPECT_EQ(B.List(u"/Dev"), std::vector<std::string>{kWayBack});
  ASSERT_EQ(B.Messages().size(), 1u);
  EXPECT_EQ(B.Messages()[0].find(u"changed"), std::u16string::npos) << Utf16ToUtf8(B.Messages()[0]);
  EXPECT_EQ(B.Asked(u"Enter password"), 0);
}

// ---- Names that escaping reorders, colliding stored-file names, an empty box.

class OddVaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new test::TTempDir();
    test::WriteFileText(Dir->File("vault.json"), R"({"boxes":[
      {"id":1,"name":"a/b","group":false,"parentId":0,"owner":"SYSTEM\\Admin","acl":"RMCD"},
      {"id":2,"name":"aZ","group":false,"parentId":0,"owner":"SYSTEM\\Admin","acl":"RMCD"},
      {"id":3,"name":"Reports","group":false,"parentId":0,"owner":"SYSTEM\\Admin","acl":"RMCD"}],
     "records":[
      {"id":10,"box":1,"password":"x","passwordRe":"x","json":{"template":"account","name":"in slash box"}},
      {"id":11,"box":2,"password":"x","passwordRe":"x","json":{"template":"account","name":"in aZ box"}},
      {"id":12,"box":3,"content":"aGk=","json":{"template":"file","name":"report","attributes":{"file":"report.txt"}}},
      {"id":13,"box":3,"content":"aGk=","json":{"template":"file","name":"REPORT.TXT","attributes":{"file":"old.txt"}}},
      {"id":14,"box":3,"content":"aGk=","json":{"template":"file","name":"summary","attributes":{"file":"s.pdf"}}},
      {"id":15,"box":3,"password":"x","passwordRe":"x","json":{"template":"account","name":"summary.b"}}]})");
    Server = new test::TDevServer({"--data", Dir->File("vault.json")});
  }
  static void TearDownTestSuite() {
    delete Server;
    delete Dir;
  }
  void SetUp() override {
    ASSERT_TRUE(Server->Running());
    SeedSession(Fakes.Registry, HKCU, u"Dev", Utf8ToUtf16(Server->BaseUrl()), u"Admin",
                Fingerprint(Server->CertificateFile()));
    B.Start();
  }
  static inline test::TTempDir* Dir = nullptr;
  static inline test::TDevServer* Server = nullptr;
  test::TFakePlatform Fakes;
  TArvClientContext Context{Fakes.Ports};
  TBrowser B{Fakes, Context};
};

TEST_F(OddVaultTest, EachBoxOpensItselfWhereEscapingChangesTheOrder) {
  // Shown as "a∕b (Admin)" (after "aZ") but named "a/b" (before "aZ").
  EXPECT_EQ(B.List(u"/Dev"), (std::vector<std::string>{"aZ (Admin)/", "a\u2215b (Admin)/", "Reports (Admin)/", kHelpFolder}));
  EXPECT_EQ(B.List(u"/Dev/aZ (Admin)").front(), "in aZ box.account");
  EXPECT_EQ(B.List(u"/Dev/a\u2215b (Admin)").front(), "in slash box.account");
  EXPECT_EQ(B.List(u"/Dev/AZ (ADMIN)").front(), "in aZ box.account");
}

TEST_F(OddVaultTest, StoredFileExtensionsNeverMakeTwoEntriesOfOneName) {
  // "report" holding report.txt keeps its name: "REPORT.TXT" is taken (and
  // holds old.txt, so it keeps its own name too). "summary" moves past
  // "summary.b.account" as "summary.pdf": the list stays in order.
  const auto names = B.List(u"/Dev/Reports (Admin)");
  EXPECT_EQ(names, (std::vector<std::string>{"report", "REPORT.TXT", "summary.b.account", "summary.pdf", kHelpFolder}));
}

}  // namespace
}  // namespace arcavel
