// The session list and manager: loading from the three places, the change
// operations with their error codes, and what a failed step leaves behind.
#include "settings/session_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "settings/configuration.h"
#include "support/fake_registry.h"

namespace arcavel {
namespace {

using test::TFakeRegistry;
constexpr auto HKLM = TRegRoot::HKLM;
constexpr auto HKCU = TRegRoot::HKCU;

// Sessions are subkeys of kSessionsKey; OldKey builds the same path under the old sessions key.
std::u16string Key(const std::u16string& name) { return std::u16string(kSessionsKey) + u"\\" + name; }
std::u16string OldKey(const std::u16string& name) { return std::u16string(kOldSessionsKey) + u"\\" + name; }

// Writes the URL and all nine numbers (timeout 300, every other one 1), which makes the session
// complete.
void SeedSession(TFakeRegistry& reg, TRegRoot root, const std::u16string& key, const std::u16string& url) {
  reg.SetString(root, key, u"URL", url);
  for (const char16_t* v : {u"AccessCodeTimeout", u"Editable Records", u"Files with Passwords", u"Versions",
                            u"Error grouping", u"Allowed Clipboard Message", u"Allowed Version Change",
                            u"Display Help Folder", u"Encrypt Files"})
    reg.SetDword(root, key, v, std::u16string(v) == u"AccessCodeTimeout" ? 300 : 1);
}

// Joins the names in list order, each followed by a comma, for example "Lab,Office,".
std::u16string Names(const TArvSessionList& list) {
  std::u16string out;
  for (int i = 0; i < list.Count(); ++i) out += list.At(i).Name() + u",";
  return out;
}

class SessionListTest : public ::testing::Test {
 protected:
  // Each test starts with two complete user sessions, Office and Lab, and a configuration that has
  // already been through Init.
  void SetUp() override {
    SeedSession(Reg, HKCU, Key(u"Office"), u"https://office");
    SeedSession(Reg, HKCU, Key(u"Lab"), u"https://lab");
    Cfg = std::make_unique<TArvPluginConfiguration>(Reg, false);
    Cfg->Init();
  }
  TArvSessionManager& Mgr() { return Cfg->SessionManager(); }
  TArvSessionList& List() { return Mgr().Sessions(); }
  // Clone builds a new session from the listed one found by name; tests change it before handing
  // it to the manager.
  std::unique_ptr<TArvSession> CloneOf(const std::u16string& name) {
    return TArvSession::Clone(List().At(Mgr().FindByName(name)));
  }

  TFakeRegistry Reg;
  std::unique_ptr<TArvPluginConfiguration> Cfg;
};

TEST_F(SessionListTest, InitLoadsTheUserSessionsInRegistryOrder) {
  EXPECT_FALSE(Mgr().ReadOnly());
  // Lab lists before Office even though Office was written first.
  EXPECT_EQ(Names(List()), u"Lab,Office,");
  EXPECT_EQ(Mgr().FindByName(u"OFFICE"), 1);
  // FindByDisplayName takes a file-style name, matching in any case and ignoring the .arv
  // extension.
  EXPECT_EQ(Mgr().FindByDisplayName(u"lab.arv"), 0);
  EXPECT_EQ(Mgr().FindByName(u"Nope"), -1);
  TFindData fd;
  // GetFindData walks the list: true restarts at the first entry, false moves to the next, and it
  // returns false past the last. Each name carries the .<ARV> suffix.
  ASSERT_TRUE(List().GetFindData(fd, true));
  EXPECT_EQ(fd.FileName, u"Lab.<ARV>");
  ASSERT_TRUE(List().GetFindData(fd, false));
  EXPECT_EQ(fd.FileName, u"Office.<ARV>");
  EXPECT_FALSE(List().GetFindData(fd, false));
  ASSERT_TRUE(List().GetFindData(fd, true));
  EXPECT_EQ(fd.FileName, u"Lab.<ARV>");
}

TEST(SessionManager, MachineSessionsWinAndAreReadOnly) {
  TFakeRegistry reg;
  // Once HKLM has sessions, the user's sessions are not listed at all and the manager is
  // read-only.
  SeedSession(reg, HKLM, Key(u"Central"), u"https://central");
  SeedSession(reg, HKCU, Key(u"Mine"), u"https://mine");
  TArvPluginConfiguration cfg(reg, false);
  EXPECT_TRUE(cfg.Init());
  EXPECT_TRUE(cfg.SessionManager().ReadOnly());
  EXPECT_EQ(Names(cfg.SessionManager().Sessions()), u"Central,");
}

TEST(SessionManager, AnEmptyUserSessionsKeyStillCounts) {
  TFakeRegistry reg;
  // An existing but empty current key is used as it is: the old key's session is not migrated, and
  // Init still succeeds.
  reg.CreateKey(HKCU, kSessionsKey);
  SeedSession(reg, HKCU, OldKey(u"Legacy"), u"https://old");
  TArvPluginConfiguration cfg(reg, false);
  EXPECT_TRUE(cfg.Init());
  EXPECT_EQ(cfg.SessionManager().Sessions().Count(), 0);
}

TEST(SessionManager, OldSessionsMigrateToTheCurrentStore) {
  TFakeRegistry reg;
  SeedSession(reg, HKCU, OldKey(u"Legacy"), u"https://old");
  // Partial has only its URL; after migration its missing numbers are filled in, for example
  // Display Help Folder as 1.
  reg.SetString(HKCU, OldKey(u"Partial"), u"URL", u"https://partial");
  TArvPluginConfiguration cfg(reg, false);
  EXPECT_TRUE(cfg.Init());
  EXPECT_FALSE(cfg.SessionManager().ReadOnly());
  EXPECT_EQ(reg.GetString(HKCU, Key(u"Legacy"), u"URL"), u"https://old");
  EXPECT_EQ(reg.GetString(HKCU, Key(u"Partial"), u"URL"), u"https://partial");
  EXPECT_EQ(reg.GetDword(HKCU, Key(u"Partial"), u"Display Help Folder"), 1u);
}

// Sessions stored under names no new session may take (written by hand or
// by another program) are listed in a visible form, are found again by that
// form so the user can delete them, and do not keep the other sessions from
// being saved when the plugin ends.
TEST(SessionManager, OddStoredNamesAreListedEscapedFoundAndDeletable) {
  struct TCase {
    const char16_t* Stored;
    const char16_t* Listed;
  };
  // "/" is listed as U+2215; tab, bell and DEL as their Control Pictures signs; an all-space name
  // as visible space signs. A name that is only padded is listed unchanged.
  const TCase cases[] = {
      {u"a/b", u"a\u2215b.<ARV>"},
      {u"tab\there", u"tab\u2409here.<ARV>"},
      {u"bell\x07", u"bell\u2407.<ARV>"},
      {u"del\x7F", u"del\u2421.<ARV>"},
      {u"   ", u"\u2420\u2420\u2420.<ARV>"},
      {u" padded ", u" padded .<ARV>"},  // spaces around a name are no fault
  };
  for (const TCase& c : cases) {
    const std::string what = Utf16ToUtf8(c.Listed);
    TFakeRegistry reg;
    // Both lack their numbers: each is due to be written back at the end.
    reg.SetString(HKCU, Key(c.Stored), u"URL", u"https://odd");
    reg.SetString(HKCU, Key(u"Lab"), u"URL", u"https://lab");
    {
      TArvPluginConfiguration cfg(reg, false);
      cfg.Init();
      TArvSessionManager& mgr = cfg.SessionManager();
      std::vector<std::u16string> listed;
      TFindData fd;
      // Collects every listed file name by walking GetFindData from the start.
      for (bool start = true; mgr.Sessions().GetFindData(fd, start); start = false) listed.push_back(fd.FileName);
      EXPECT_NE(std::find(listed.begin(), listed.end(), std::u16string(c.Listed)), listed.end()) << what;
      // Going from the listed name back through PanelNameToFileName must reach the session stored
      // under the odd name.
      const int index = mgr.FindByDisplayName(TArvSession::PanelNameToFileName(c.Listed));
      ASSERT_GE(index, 0) << what;
      EXPECT_EQ(mgr.Sessions().At(index).Name(), c.Stored) << what;
      // FindByName also accepts the listed form once the extension is removed.
      EXPECT_EQ(mgr.FindByName(RemoveFileExt(c.Listed)), index) << what;
    }
    // Lab was stored without its numbers, so a Versions of 0 shows it was written back when the
    // configuration ended, despite its odd sibling.
    EXPECT_EQ(reg.GetDword(HKCU, Key(u"Lab"), u"Versions"), 0u) << what << ": the other session was saved";
    TArvPluginConfiguration cfg(reg, false);
    cfg.Init();
    TArvSessionManager& mgr = cfg.SessionManager();
    const int index = mgr.FindByDisplayName(TArvSession::PanelNameToFileName(c.Listed));
    ASSERT_GE(index, 0) << what;
    // The odd session is deleted through its listed form, and Lab stays in place.
    EXPECT_TRUE(mgr.Delete(mgr.Sessions().At(index))) << what;
    EXPECT_FALSE(reg.HasKey(HKCU, Key(c.Stored))) << what;
    EXPECT_TRUE(reg.HasKey(HKCU, Key(u"Lab"))) << what;
  }
}

// A session whose own name is what an odd name shows as is found first.
TEST(SessionManager, AnOwnNameWinsOverAnEscapedOne) {
  TFakeRegistry reg;
  SeedSession(reg, HKCU, Key(u"a/b"), u"https://odd");
  // One session is literally named with U+2215 and another's "/" is shown as U+2215; both lookups
  // return the literal one.
  SeedSession(reg, HKCU, Key(u"a\u2215b"), u"https://plain");
  TArvPluginConfiguration cfg(reg, false);
  cfg.Init();
  TArvSessionManager& mgr = cfg.SessionManager();
  EXPECT_EQ(mgr.Sessions().At(mgr.FindByDisplayName(u"a\u2215b.ARV")).URL(), u"https://plain");
  EXPECT_EQ(mgr.Sessions().At(mgr.FindByName(u"a\u2215b")).URL(), u"https://plain");
}

TEST(SessionManager, NoSessionsAnywhereFailsInit) {
  TFakeRegistry reg;
  TArvPluginConfiguration cfg(reg, false);
  EXPECT_FALSE(cfg.Init());
  // With no sessions key anywhere, Init fails and the list reports seNoKey.
  EXPECT_EQ(cfg.SessionManager().Sessions().ErrorCode(), seNoKey);
}

TEST(SessionManager, AKeyThatCannotBeOpenedIsSkippedWithCode3) {
  TFakeRegistry reg;
  SeedSession(reg, HKCU, Key(u"A"), u"https://a");
  SeedSession(reg, HKCU, Key(u"B"), u"https://b");
  // Opening A fails; B still loads, Init succeeds, and the list keeps the code seReadOnly.
  reg.FailOpen(Key(u"A"));
  TArvPluginConfiguration cfg(reg, false);
  EXPECT_TRUE(cfg.Init());
  EXPECT_EQ(Names(cfg.SessionManager().Sessions()), u"B,");
  EXPECT_EQ(cfg.SessionManager().Sessions().ErrorCode(), seReadOnly);
}

TEST(SessionManager, SelectLoadOfAReadOnlyStoreWithoutMachineSessionsFails) {
  TFakeRegistry reg;
  SeedSession(reg, HKCU, Key(u"A"), u"https://a");
  TArvPluginConfiguration cfg(reg, false);
  cfg.Init();
  // Forcing read-only on a manager whose sessions are the user's makes a raSelect reload fail with
  // seReadOnly.
  cfg.SessionManager().SetReadOnly(true);
  EXPECT_FALSE(cfg.SessionManager().Reload(TRegistryArea::raSelect));
  EXPECT_EQ(cfg.SessionManager().Sessions().ErrorCode(), seReadOnly);
}

TEST_F(SessionListTest, AddSavesUnderTheNewNameAndReloads) {
  auto s = CloneOf(u"Office");
  // The .arv is dropped from the new name; after Add, the reloaded list shows Second in its sorted
  // place.
  EXPECT_TRUE(Mgr().Add(*s, u"Second.arv"));
  EXPECT_EQ(Names(List()), u"Lab,Office,Second,");
  EXPECT_EQ(Reg.GetString(HKCU, Key(u"Second"), u"URL"), u"https://office");
  // With writes failing, Add reports seSaveFailed.
  Reg.FailWrites(HKCU, true);
  auto t = CloneOf(u"Office");
  EXPECT_FALSE(Mgr().Add(*t, u"Third"));
  EXPECT_EQ(List().ErrorCode(), seSaveFailed);
}

TEST_F(SessionListTest, CopyRefusesAnExistingName) {
  auto s = CloneOf(u"Office");
  // The clone still carries the name Office, so Copy refuses it with seExists.
  EXPECT_FALSE(Mgr().Copy(*s));
  EXPECT_EQ(List().ErrorCode(), seExists);
  s->SetName(u"Copy");
  EXPECT_TRUE(Mgr().Copy(*s));
  EXPECT_EQ(Names(List()), u"Copy,Lab,Office,");
}

TEST_F(SessionListTest, DeleteRemovesTheKeyOrReportsCode2) {
  EXPECT_TRUE(Mgr().Delete(List().At(Mgr().FindByName(u"Lab"))));
  EXPECT_EQ(Names(List()), u"Office,");
  EXPECT_FALSE(Reg.HasKey(HKCU, Key(u"Lab")));
  // When the key cannot be deleted, Delete returns false with seNoKey and the session stays
  // listed.
  Reg.FailDelete(Key(u"Office"));
  EXPECT_FALSE(Mgr().Delete(List().At(0)));
  EXPECT_EQ(List().ErrorCode(), seNoKey);
  EXPECT_EQ(Names(List()), u"Office,");
}

TEST_F(SessionListTest, RenameMovesTheKey) {
  auto s = CloneOf(u"Lab");
  s->SetName(u"Lab2");
  // Rename writes the session under its new name and removes the old key.
  EXPECT_TRUE(Mgr().Rename(*s));
  EXPECT_EQ(Names(List()), u"Lab2,Office,");
  EXPECT_EQ(Reg.GetString(HKCU, Key(u"Lab2"), u"URL"), u"https://lab");
  EXPECT_FALSE(Reg.HasKey(HKCU, Key(u"Lab")));
}

TEST_F(SessionListTest, RenameFailuresKeepTheSession) {
  struct Case {
    const char* Label;
    const char16_t* NewName;
    bool FailWrites;
    bool FailDelete;
    int Error;
  } cases[] = {
      {"target exists", u"Office", false, false, seExists},
      {"save fails", u"Lab2", true, false, seSaveFailed},
      {"old key cannot be deleted", u"Lab2", false, true, seNoKey},
  };
  // The fixture is shared across the cases, so each one checks that Lab and Office are intact and
  // that no Lab2 key exists: a failed step leaves the registry as it was.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    Reg.FailWrites(HKCU, c.FailWrites);
    if (c.FailDelete) Reg.FailDelete(Key(u"Lab"));
    auto s = CloneOf(u"Lab");
    s->SetName(c.NewName);
    EXPECT_FALSE(Mgr().Rename(*s));
    EXPECT_EQ(List().ErrorCode(), c.Error);
    EXPECT_EQ(Reg.GetString(HKCU, Key(u"Lab"), u"URL"), u"https://lab");
    EXPECT_EQ(Reg.GetString(HKCU, Key(u"Office"), u"URL"), u"https://office");
    EXPECT_FALSE(Reg.HasKey(HKCU, Key(u"Lab2")));
    // Writes are re-enabled before the next case; the failing delete set on Lab stays in force.
    Reg.FailWrites(HKCU, false);
  }
  auto unnamed = CloneOf(u"Lab");
  // Renaming a clone whose name is unchanged fails with seNoKey.
  EXPECT_FALSE(Mgr().Rename(*unnamed));
  EXPECT_EQ(List().ErrorCode(), seNoKey);
}

TEST_F(SessionListTest, RenMovCopySessionCopiesOrMoves) {
  // The last argument picks a copy (true) or a move (false); a move removes the source from the
  // list.
  EXPECT_TRUE(List().RenMovCopySession(List().At(0), u"LabCopy", true));
  EXPECT_EQ(Names(List()), u"Lab,LabCopy,Office,");
  EXPECT_TRUE(List().RenMovCopySession(List().At(Mgr().FindByName(u"Office")), u"Moved", false));
  EXPECT_EQ(Names(List()), u"Lab,LabCopy,Moved,");
  EXPECT_EQ(Reg.GetString(HKCU, Key(u"Moved"), u"URL"), u"https://office");
}

// Onto itself (the same name in another case, or with ".ARV"): the session
// is saved and stays, never written and then deleted.
TEST_F(SessionListTest, MovingASessionOntoItselfKeepsIt) {
  // Each target differs from Office only in case or by a .arv extension.
  for (const char16_t* target : {u"Office", u"office", u"OFFICE.arv", u"Office.ARV"}) {
    EXPECT_TRUE(List().RenMovCopySession(List().At(Mgr().FindByName(u"Office")), target, false))
        << Utf16ToUtf8(target);
    EXPECT_EQ(Names(List()), u"Lab,Office,") << Utf16ToUtf8(target);
    EXPECT_EQ(Reg.GetString(HKCU, Key(u"Office"), u"URL"), u"https://office");
  }
}

TEST_F(SessionListTest, UpdateNeedsAnExistingKey) {
  auto s = CloneOf(u"Office");
  s->MutableSettings().URL = u"https://changed";
  EXPECT_TRUE(Mgr().Update(*s));
  EXPECT_EQ(List().At(Mgr().FindByName(u"Office")).URL(), u"https://changed");
  // A clone under a name that has no key cannot be updated: seNoKey.
  auto ghost = TArvSession::Clone(*s, u"Ghost");
  EXPECT_FALSE(Mgr().Update(*ghost));
  EXPECT_EQ(List().ErrorCode(), seNoKey);
  Reg.FailWrites(HKCU, true);
  // With writes failing, Update reports seSaveFailed.
  EXPECT_FALSE(Mgr().Update(*s));
  EXPECT_EQ(List().ErrorCode(), seSaveFailed);
}

TEST_F(SessionListTest, ModifiedSessionsAreSavedWhenTheListGoesAway) {
  TArvSession& lab = List().At(Mgr().FindByName(u"Lab"));
  lab.MutableSettings().Username = u"changed";
  lab.SetModified(true);
  // Destroying the configuration saves the sessions marked modified, so the new username reaches
  // the registry.
  Cfg.reset();
  EXPECT_EQ(Reg.GetString(HKCU, Key(u"Lab"), u"Username"), u"changed");
}

TEST_F(SessionListTest, SaveReportsTheFirstFailure) {
  List().At(0).SetModified(true);
  Reg.FailWrites(HKCU, true);
  // Save reports seSaveFailed; writes are re-enabled afterwards so the save when the fixture's
  // configuration ends can succeed.
  EXPECT_FALSE(List().Save());
  EXPECT_EQ(List().ErrorCode(), seSaveFailed);
  Reg.FailWrites(HKCU, false);
}

TEST_F(SessionListTest, ShortNamesAndExistence) {
  // No short name matches "x".
  EXPECT_EQ(Mgr().FindByShortName(u"x"), -1);
  EXPECT_TRUE(Mgr().SessionExists(u"office"));
  EXPECT_FALSE(Mgr().SessionExists(u"Nope"));
  auto s = CloneOf(u"Office");
  s->SetName(u"Other");
  // For a clone renamed Other, Exists returns true with the flag set and false without it.
  EXPECT_TRUE(List().Exists(*s, true));
  EXPECT_FALSE(List().Exists(*s, false));
}

}  // namespace
}  // namespace arcavel
