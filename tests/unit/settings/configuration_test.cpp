// Plugin configuration: defaults, loading from the three places, read-only
// mode, migration and saving.
#include "settings/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/posix/file_registry.h"
#include "platform/posix/posix_files.h"
#include "support/fake_registry.h"
#include "support/temp_dir.h"

namespace arcavel {
namespace {

using test::TFakeRegistry;
constexpr auto HKLM = TRegRoot::HKLM;
constexpr auto HKCU = TRegRoot::HKCU;

// Writes all ten values the configuration reads. Each gets its non-default setting (prefix PFX,
// Versions 2 for verNumber, every switch flipped), so a test can tell a loaded value from a
// built-in one; only the timeout varies by caller.
void SeedAllTen(TFakeRegistry& reg, TRegRoot root, const std::u16string& key, std::uint32_t timeout) {
  reg.SetDword(root, key, u"AccessCodeTimeout", timeout);
  reg.SetString(root, key, u"Panel Prefix", u"PFX");
  reg.SetDword(root, key, u"Editable Records", 0);
  reg.SetDword(root, key, u"Files with Passwords", 1);
  reg.SetDword(root, key, u"Versions", 2);
  reg.SetDword(root, key, u"Error grouping", 1);
  reg.SetDword(root, key, u"Allowed Clipboard Message", 0);
  reg.SetDword(root, key, u"Allowed Version Change", 1);
  reg.SetDword(root, key, u"Display Help Folder", 0);
  reg.SetDword(root, key, u"Encrypt Files", 0);
}

TEST(Configuration, CreatedWithoutLoadingCarriesTheBuiltInDefaults) {
  TFakeRegistry reg;
  TArvPluginConfiguration cfg(reg, false);
  // Construction alone sets these; nothing reads the registry until Init.
  EXPECT_EQ(cfg.AccessCodeTimeout(), 300);
  EXPECT_EQ(cfg.PanelPrefix(), u"ARV");
  EXPECT_TRUE(cfg.EditableRecords());
  EXPECT_FALSE(cfg.FilesWithPasswords());
  EXPECT_EQ(cfg.VersionType(), verNone);
  EXPECT_FALSE(cfg.Versioning());
  EXPECT_FALSE(cfg.ErrorGrouping());
  EXPECT_TRUE(cfg.ClipCopyMessage());
  EXPECT_FALSE(cfg.AllowedVersionTypeChange());
  EXPECT_TRUE(cfg.DisplayHelpFolders());
  EXPECT_TRUE(cfg.EncryptingFiles());
  EXPECT_EQ(cfg.ClipboardTimeoutSec(), 60);
  // Defaults do not count as a change, so this state alone gives Save nothing new to record.
  EXPECT_FALSE(cfg.Modified());
}

TEST(Configuration, MachineKeyWithoutTimeoutStillMakesItReadOnly) {
  TFakeRegistry reg;
  // The machine key counts even without its timeout: it makes the configuration read-only and
  // leaves the timeout at -1 instead of 300, yet its stored values still apply.
  reg.SetDword(HKLM, kConfigKey, u"Editable Records", 0);
  TArvPluginConfiguration cfg(reg, false);
  cfg.Init();
  EXPECT_TRUE(cfg.ReadOnly());
  EXPECT_EQ(cfg.AccessCodeTimeout(), -1);
  EXPECT_FALSE(cfg.EditableRecords());
  // RootKey reports the hive the values were taken from.
  EXPECT_EQ(cfg.RootKey(), HKLM);
}

TEST(Configuration, UserKeyWithoutTimeoutFallsThroughToTheOldKey) {
  TFakeRegistry reg;
  // The current user key lacks the timeout, so it does not count as complete; the old key holds
  // all ten values and is loaded in its place.
  reg.SetDword(HKCU, kConfigKey, u"Error grouping", 1);
  SeedAllTen(reg, HKCU, kOldConfigKey, 120);
  TArvPluginConfiguration cfg(reg, false);
  cfg.Init();
  EXPECT_FALSE(cfg.ReadOnly());
  EXPECT_EQ(cfg.AccessCodeTimeout(), 120);
  // Migrated: the current key now holds all ten values of the old one.
  EXPECT_EQ(reg.GetDword(HKCU, kConfigKey, u"AccessCodeTimeout"), 120u);
  EXPECT_EQ(reg.GetString(HKCU, kConfigKey, u"Panel Prefix"), u"PFX");
  EXPECT_EQ(reg.GetDword(HKCU, kConfigKey, u"Versions"), 2u);
  EXPECT_EQ(reg.GetDword(HKCU, kConfigKey, u"Encrypt Files"), 0u);
  EXPECT_EQ(reg.GetDword(HKCU, kConfigKey, u"Files with Passwords"), 1u);
}

// An old key without a time-out moves over the built-in defaults, and once:
// the next start finds a complete current key.
TEST(Configuration, AnIncompleteOldKeyMigratesOverTheDefaultsOnce) {
  TFakeRegistry reg;
  // The old key has only Error grouping; every other value comes from the built-in defaults.
  reg.SetDword(HKCU, kOldConfigKey, u"Error grouping", 1);
  {
    TArvPluginConfiguration cfg(reg, false);
    cfg.Init();
    EXPECT_EQ(cfg.AccessCodeTimeout(), 300);
    EXPECT_TRUE(cfg.EditableRecords());
    EXPECT_TRUE(cfg.ClipCopyMessage());
    EXPECT_TRUE(cfg.ErrorGrouping());
  }
  // Checked after the object is gone: the current key now holds the defaults, timeout 300 and
  // Editable Records 1.
  EXPECT_EQ(reg.GetDword(HKCU, kConfigKey, u"AccessCodeTimeout"), 300u);
  EXPECT_EQ(reg.GetDword(HKCU, kConfigKey, u"Editable Records"), 1u);
  // A change to the old key made now must not reach the next load, because the current key already
  // has its timeout.
  reg.SetDword(HKCU, kOldConfigKey, u"Error grouping", 0);
  TArvPluginConfiguration again(reg, false);
  again.Init();
  EXPECT_TRUE(again.ErrorGrouping()) << "the current key is complete: the old one is not read again";
}

TEST(Configuration, CompleteUserKeyLoadsEveryValue) {
  TFakeRegistry reg;
  SeedAllTen(reg, HKCU, kConfigKey, 90);
  TArvPluginConfiguration cfg(reg, false);
  cfg.Init();
  EXPECT_FALSE(cfg.ReadOnly());
  EXPECT_EQ(cfg.AccessCodeTimeout(), 90);
  EXPECT_EQ(cfg.PanelPrefix(), u"PFX");
  EXPECT_FALSE(cfg.EditableRecords());
  EXPECT_TRUE(cfg.FilesWithPasswords());
  EXPECT_EQ(cfg.VersionType(), verNumber);
  EXPECT_TRUE(cfg.ErrorGrouping());
  EXPECT_FALSE(cfg.ClipCopyMessage());
  EXPECT_TRUE(cfg.AllowedVersionTypeChange());
  EXPECT_FALSE(cfg.DisplayHelpFolders());
  EXPECT_FALSE(cfg.EncryptingFiles());
  // A complete user key passes CriticalCharFullfilled.
  EXPECT_TRUE(cfg.CriticalCharFullfilled());
}

TEST(Configuration, VersionsOutsideTheAcceptedModesLoadAsNone) {
  // Values past the accepted modes, up to the largest dword, load as verNone instead of being kept
  // as given.
  for (std::uint32_t stored : {3u, 7u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(stored);
    TFakeRegistry reg;
    // The timeout makes the user key complete, so Versions is read from it.
    reg.SetDword(HKCU, kConfigKey, u"AccessCodeTimeout", 300);
    reg.SetDword(HKCU, kConfigKey, u"Versions", stored);
    TArvPluginConfiguration cfg(reg, false);
    cfg.Init();
    EXPECT_EQ(cfg.VersionType(), verNone);
  }
}

TEST(Configuration, ValuesOfTheWrongTypeLeaveTheirFieldUnchanged) {
  TFakeRegistry reg;
  reg.SetDword(HKCU, kConfigKey, u"AccessCodeTimeout", 300);
  // Each of these is stored with the other registry type from the one the field expects: strings
  // where dwords are read, and the reverse.
  reg.SetString(HKCU, kConfigKey, u"Display Help Folder", u"0");
  reg.SetString(HKCU, kConfigKey, u"Versions", u"2");
  reg.SetDword(HKCU, kConfigKey, u"Panel Prefix", 5);
  TArvPluginConfiguration cfg(reg, false);
  cfg.Init();
  // Display Help Folder keeps true even though a string "0" is stored.
  EXPECT_TRUE(cfg.DisplayHelpFolders());
  EXPECT_EQ(cfg.VersionType(), verNone);
  // The prefix comes out empty rather than ARV: at that point in the load, the field the dword
  // left untouched held an empty string.
  EXPECT_EQ(cfg.PanelPrefix(), u"");
}

TEST(Configuration, FreshInstallRunsOnBuiltInDefaultsAndStoresThem) {
  TFakeRegistry reg;
  {
    TArvPluginConfiguration cfg(reg, false);
    cfg.Init();
    EXPECT_EQ(cfg.AccessCodeTimeout(), 300);
    EXPECT_TRUE(cfg.EditableRecords());
    EXPECT_TRUE(cfg.ClipCopyMessage());
    EXPECT_FALSE(cfg.ReadOnly());
    // The failed strict load created the user's key as a side effect.
    EXPECT_TRUE(reg.HasKey(HKCU, kConfigKey));
  }
  // Once the object is gone, the defaults are in the user's key, so the next start finds a
  // complete key and loads it.
  EXPECT_EQ(reg.GetDword(HKCU, kConfigKey, u"AccessCodeTimeout"), 300u);
  EXPECT_EQ(reg.GetDword(HKCU, kConfigKey, u"Editable Records"), 1u);
  TArvPluginConfiguration next(reg, false);
  next.Init();
  EXPECT_TRUE(next.CriticalCharFullfilled());
  EXPECT_EQ(next.AccessCodeTimeout(), 300);
}

TEST(Configuration, PartialUserKeyKeepsItsValuesOnTopOfTheDefaults) {
  TFakeRegistry reg;
  // Only Editable Records is stored: the missing timeout falls back to 300, while the stored 0
  // overrides its default.
  reg.SetDword(HKCU, kConfigKey, u"Editable Records", 0);
  TArvPluginConfiguration cfg(reg, false);
  cfg.Init();
  EXPECT_EQ(cfg.AccessCodeTimeout(), 300);
  EXPECT_FALSE(cfg.EditableRecords());
}

TEST(Configuration, SaveAlwaysWritesTheUserKeyAndClearsModified) {
  TFakeRegistry reg;
  // The values come from the machine key, yet Save writes under HKCU, so the user's key receives
  // the 45.
  SeedAllTen(reg, HKLM, kConfigKey, 45);
  TArvPluginConfiguration cfg(reg, false);
  cfg.Init();
  EXPECT_TRUE(cfg.Modified());  // loading applies "Versions" through its setter
  EXPECT_TRUE(cfg.Save());
  EXPECT_FALSE(cfg.Modified());
  EXPECT_EQ(reg.GetDword(HKCU, kConfigKey, u"AccessCodeTimeout"), 45u);
  // With HKCU writes failing, Save returns false and Modified stays set, so the change is not
  // lost.
  reg.FailWrites(HKCU, true);
  cfg.SetErrorGrouping(false);
  EXPECT_FALSE(cfg.Save());
  EXPECT_TRUE(cfg.Modified());
}

TEST(Configuration, SetVersionTypeAcceptsOnlyThreeModes) {
  TFakeRegistry reg;
  TArvPluginConfiguration cfg(reg, false);
  struct Case {
    TVersionType In, Out;
  } cases[] = {{verNone, verNone}, {verDaily, verDaily}, {verNumber, verNumber},
               {verUserDaily, verNone}, {static_cast<TVersionType>(9), verNone}};
  for (const auto& c : cases) {
    cfg.SetVersionType(c.In);
    EXPECT_EQ(cfg.VersionType(), c.Out);
  }
  // Modified is set even though some of the calls stored verNone.
  EXPECT_TRUE(cfg.Modified());
}

TEST(Configuration, CriticalCharFullfilledDependsOnTheAreaOfTheLastLoad) {
  TFakeRegistry reg;
  // Empty keys are enough for each strict load to succeed.
  reg.CreateKey(HKLM, kConfigKey);
  reg.CreateKey(HKCU, kOldConfigKey);
  TArvPluginConfiguration cfg(reg, false);
  cfg.Clear();
  // Only the area of the most recent load decides the result: raHKLM gives true, raHKCU and
  // raSelect give false.
  ASSERT_TRUE(cfg.Load(TRegistryArea::raHKLM, true));
  EXPECT_TRUE(cfg.CriticalCharFullfilled());
  ASSERT_TRUE(cfg.Load(TRegistryArea::raHKCU, true));
  EXPECT_FALSE(cfg.CriticalCharFullfilled());
  ASSERT_TRUE(cfg.Load(TRegistryArea::raSelect, true));
  EXPECT_FALSE(cfg.CriticalCharFullfilled());
}

TEST(Configuration, WorksOnTheFileBackedRegistry) {
  test::TTempDir dir;
  // The user file and the system file back the two hives; the system file holds the HKLM section.
  TRegistryFiles files{dir.File("user.reg"), dir.File("system/registry.reg")};
  std::filesystem::create_directories(dir.File("system"));
  // 0000003c is hex for 60, and Versions 1 loads as verDaily, as the checks below expect.
  test::WriteFileText(files.SystemFile,
                      "[HKEY_LOCAL_MACHINE\\Software\\QNL\\Arcavel TC Plugin]\n\"AccessCodeTimeout\"=dword:0000003c\n"
                      "\"Versions\"=dword:00000001\n");
  {
    TPosixFiles disk;
    // TFileRegistry reads and writes the hives as .reg text through TPosixFiles.
    TFileRegistry reg(files, disk);
    TArvPluginConfiguration cfg(reg, false);
    cfg.Init();
    EXPECT_TRUE(cfg.ReadOnly());
    EXPECT_EQ(cfg.AccessCodeTimeout(), 60);
    EXPECT_EQ(cfg.VersionType(), verDaily);
  }
  // Unloading wrote the loaded values to the user's file, never the system one.
  const std::string user = test::ReadFileText(files.UserFile);
  EXPECT_NE(user.find("\"AccessCodeTimeout\"=dword:0000003c"), std::string::npos);
  // The system file keeps its original text: Panel Prefix, which it never held, is not added.
  EXPECT_EQ(test::ReadFileText(files.SystemFile).find("Panel Prefix"), std::string::npos);
}

}  // namespace
}  // namespace arcavel
