// A session's registry form, its names and its listing entry.
#include "settings/session.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "settings/configuration.h"
#include "support/fake_registry.h"

namespace arcavel {
namespace {

using test::TFakeRegistry;
constexpr auto HKCU = TRegRoot::HKCU;
const std::u16string kOffice = std::u16string(kSessionsKey) + u"\\Office";

// The session key holds only URL and Error grouping, so every other value falls back to the
// plugin-wide configuration keys (240, 0, 2) or to a built-in default, and the gaps mark the
// session Modified so that it is written back whole.
TEST(Session, RegistryLoadFallsBackToTheConfigurationAndMarksMissingValues) {
  TFakeRegistry reg;
  reg.SetDword(HKCU, kConfigKey, u"AccessCodeTimeout", 240);
  reg.SetDword(HKCU, kConfigKey, u"Editable Records", 0);
  reg.SetDword(HKCU, kConfigKey, u"Versions", 2);
  reg.SetString(HKCU, kOffice, u"URL", u"https://vault");
  reg.SetDword(HKCU, kOffice, u"Error grouping", 1);
  TArvPluginConfiguration cfg(reg, false);
  cfg.Init();
  auto& list = cfg.SessionManager().Sessions();
  ASSERT_EQ(list.Count(), 1);
  const TArvSession& s = list.At(0);
  EXPECT_EQ(s.Name(), u"Office");
  EXPECT_EQ(s.URL(), u"https://vault");
  EXPECT_EQ(s.Domain(), u"");
  EXPECT_EQ(s.AccessCodeTimeout(), 240);
  EXPECT_FALSE(s.EditableRecords());
  // A stored Versions value of 2 reads as verNumber.
  EXPECT_EQ(s.VersionType(), verNumber);
  EXPECT_TRUE(s.ErrorGrouping());
  EXPECT_FALSE(s.AllowedVersionTypeChange());
  EXPECT_TRUE(s.DisplayHelpFolders());
  EXPECT_TRUE(s.EncryptingFiles());
  EXPECT_TRUE(s.Modified());
}

TEST(Session, CompleteKeyIsUnmodifiedAndVersionsAreStoredUnchecked) {
  TFakeRegistry reg;
  TArvSession source(reg, nullptr, u"Office", u"", TSessionSettings{u"https://v", u"SYSTEM", u"Admin"});
  source.MutableSettings().VersionType = verUserDaily;
  // Save writes every value, so the reload below finds a complete key and reports no change.
  ASSERT_TRUE(source.Save());
  auto key = reg.OpenKey(HKCU, kOffice, TRegAccess::Read, false);
  auto loaded = TArvSession::Load(reg, nullptr, u"Office", TRegistryArea::raHKCU, *key);
  EXPECT_FALSE(loaded->Modified());
  EXPECT_EQ(loaded->VersionType(), verUserDaily);
  EXPECT_TRUE(loaded->Versioning());

  // A stored mode is taken as it is, without a range check; only Versioning and the name tables
  // treat it as no versioning.
  reg.SetDword(HKCU, kOffice, u"Versions", 7);
  auto odd = TArvSession::Load(reg, nullptr, u"Office", TRegistryArea::raHKCU, *key);
  EXPECT_EQ(odd->VersionType(), 7);
  EXPECT_FALSE(odd->Versioning());
  // Out-of-range modes never index past the name tables.
  EXPECT_EQ(VersionTypeName(odd->VersionType()), u"Never");
  EXPECT_EQ(VersionTypeCode(odd->VersionType()), u"NOVER");
  // A negative mode falls back to the same name as a too-large one.
  EXPECT_EQ(VersionTypeName(static_cast<TVersionType>(-1)), u"Never");

  // The same complete key, loaded from the raHkcuOld area, still counts as modified.
  auto old = TArvSession::Load(reg, nullptr, u"Office", TRegistryArea::raHkcuOld, *key);
  EXPECT_TRUE(old->Modified());
}

TEST(Session, SaveWritesTwelveValuesInOrderAndReloadRestoresThem) {
  TFakeRegistry reg;
  // In field order, -60 is AccessCodeTimeout, the first true is FilesWithPasswords (checked below)
  // and the next-to-last false is DisplayHelpFolders.
  TSessionSettings settings{u"https://v", u"D", u"U", -60, false, true, verDaily, true, false, true, false, false};
  // The constructor strips the ".arv" extension, so the name becomes "Lab".
  TArvSession s(reg, nullptr, u"Lab.arv", u"short", settings);
  EXPECT_EQ(s.Name(), u"Lab");
  // SetName remembers the old name until Save succeeds and clears it.
  s.SetName(u"Lab2");
  EXPECT_EQ(s.PreviousName(), u"Lab");
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(s.PreviousName(), u"");
  const TRegKeyNode* node = reg.Hive(HKCU).Find(std::u16string(kSessionsKey) + u"\\Lab2");
  ASSERT_NE(node, nullptr);
  std::u16string order;
  for (const auto& v : node->Values) order += v.Name + u"|";
  EXPECT_EQ(order,
            u"URL|Domain|Username|AccessCodeTimeout|Editable Records|Files with Passwords|Versions|"
            u"Error grouping|Allowed Clipboard Message|Allowed Version Change|Display Help Folder|Encrypt Files|");
  // A negative timeout is stored as an unsigned dword: 2^32 − 60 = 0xFFFFFFC4.
  EXPECT_EQ(reg.GetDword(HKCU, std::u16string(kSessionsKey) + u"\\Lab2", u"AccessCodeTimeout"), 0xFFFFFFC4u);

  // The copy's settings are wiped, so the values checked after Reload can only come from the key
  // that Save wrote.
  auto copy = TArvSession::Clone(s);
  copy->MutableSettings() = TSessionSettings{};
  copy->SetModified(true);
  copy->Reload();
  EXPECT_FALSE(copy->Modified());
  EXPECT_EQ(copy->Settings().AccessCodeTimeout, -60);
  EXPECT_EQ(copy->Settings().VersionType, verDaily);
  EXPECT_TRUE(copy->Settings().FilesWithPasswords);
  EXPECT_FALSE(copy->Settings().DisplayHelpFolders);
}

// A session's name becomes a registry key and an entry of the file manager,
// whose paths a delimiter, "." or ".." or a control character would bend; a
// name of spaces alone shows as nothing.
TEST(Session, SaveRefusesNamesThatWouldAddressSomethingElse) {
  TFakeRegistry reg;
  // These cover path delimiters, dot names (including one that is only dots once ".ARV" is
  // stripped), control characters and names made only of spaces.
  for (const char16_t* name : {u"a\\b", u"a/b", u".", u"..", u"..ARV", u"tab\there", u"bell\x07", u"del\x7F", u" ",
                               u"   ", u"   .ARV"}) {
    TArvSession s(reg, nullptr, name, u"", {});
    EXPECT_FALSE(s.Save()) << Utf16ToUtf8(name);
  }
  TArvSession s(reg, nullptr, u"Office", u"", {});
  // ".arv" strips to an empty name, and "x/y" holds a delimiter; either is refused before anything
  // is written.
  EXPECT_FALSE(s.Save(nullptr, u".arv"));
  EXPECT_FALSE(s.Save(nullptr, u"x/y"));
  EXPECT_EQ(s.Name(), u"Office") << "a refused new name is not taken";
  EXPECT_FALSE(reg.HasKey(HKCU, kSessionsKey)) << "nothing was written";
  EXPECT_TRUE(s.Save(nullptr, u"Lab.ARV"));
  EXPECT_EQ(s.Name(), u"Lab");
}

TEST(Session, CloneCopiesSettingsButNotShortOrPreviousName) {
  TFakeRegistry reg;
  TArvSession s(reg, nullptr, u"Office", u"OF", TSessionSettings{.URL = u"https://v"});
  s.SetName(u"Renamed");
  s.SetModified(true);
  // Clone strips the new name's ".cfg" and keeps the source's settings, but not its change flag.
  auto c = TArvSession::Clone(s, u"Copy.cfg");
  EXPECT_EQ(c->Name(), u"Copy");
  EXPECT_EQ(c->ShortName(), u"");
  EXPECT_EQ(c->PreviousName(), u"");
  EXPECT_EQ(c->URL(), u"https://v");
  EXPECT_FALSE(c->Modified());
  EXPECT_EQ(c->Owner(), nullptr);
  // The clipboard timeout comes from the default settings, since the source set only the URL.
  EXPECT_EQ(c->ClipboardTimeoutSec(), 60);
}

TEST(Session, NameMappings) {
  struct Case {
    const char16_t* In;
    const char16_t* Pure;
    const char16_t* ToPanel;
    const char16_t* ToFile;
  } cases[] = {
      {u"Office.cfg", u"Office", u"Office.cfg", u"Office.cfg"},
      {u"Office.txt", u"Office.txt", u"Office.txt", u"Office.txt"},
      {u"Test.ARV", u"Test", u"Test.<ARV>", u"Test.ARV"},
      {u"Test.<ARV>", u"Test.<ARV>", u"Test.<ARV>", u"Test.ARV"},
      {u"Test._ARV_", u"Test._ARV_", u"Test._ARV_", u"Test.ARV"},
      {u"x.Ini", u"x", u"x.Ini", u"x.Ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.In));
    EXPECT_EQ(TArvSession::ExtractPureFileName(c.In), c.Pure);
    EXPECT_EQ(TArvSession::FileNameToPanelName(c.In), c.ToPanel);
    EXPECT_EQ(TArvSession::PanelNameToFileName(c.In), c.ToFile);
  }
  EXPECT_FALSE(TArvSession::ValidInputExt(u".txt"));
  TFakeRegistry reg;
  EXPECT_EQ(TArvSession(reg, nullptr, u"Office", u"", {}).DisplayName(), u"Office.ARV");
}

TEST(Session, EnrichedAppendix) {
  struct Case {
    std::int32_t Timeout;
    bool Editable, FilePasswords;
    TVersionType Mode;
    const char16_t* Expected;
  } cases[] = {
      {300, true, false, verNone, u"_AC5-NOPWD-EDIT-NOVER"},
      {59, false, true, verDaily, u"_AC0-PWD-RECRO-DAYVER"},
      {-60, true, true, verNumber, u"_AC-1-PWD-EDIT-NUMVER"},
      {-59, true, false, verUserDaily, u"_AC0-NOPWD-EDIT-DAYUSR"},
      {600, true, false, static_cast<TVersionType>(4), u"_AC10-NOPWD-EDIT-NOVER"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TArvSession::EnrichedAppendix(u"ignored", c.Timeout, c.Editable, c.FilePasswords, c.Mode), c.Expected);
}

TEST(Session, ListingEntryHasDefinedReservedWordsAndUnknownTimesAndSize) {
  TFakeRegistry reg;
  TArvSession s(reg, nullptr, u"Office", u"", {});
  TFindData fd;
  // A nonzero preset shows that GetFindData overwrites the field rather than leaving it as it was.
  fd.Reserved1 = 0xDEADBEEF;
  s.GetFindData(fd);
  EXPECT_EQ(fd.FileAttributes, 0x80000000u);
  EXPECT_EQ(fd.Reserved0, 0100644u);
  EXPECT_EQ(fd.Reserved1, 0u);
  EXPECT_EQ(fd.LastWriteTime, kUnknownFileTime);
  EXPECT_EQ(fd.CreationTime, kUnknownFileTime);
  EXPECT_EQ(fd.FileSizeHigh, 0xFFFFFFFFu);
  EXPECT_EQ(fd.FileSizeLow, 0xFFFFFFFEu);
  // The listed name uses the panel form of the extension.
  EXPECT_EQ(fd.FileName, u"Office.<ARV>");
}

}  // namespace
}  // namespace arcavel
