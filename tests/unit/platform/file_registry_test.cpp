// The file-backed registry on real files.
#include "platform/posix/file_registry.h"
#include "platform/posix/posix_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace arcavel {
namespace {

using test::ReadFileText;
using test::TTempDir;
using test::WriteFileText;

class FileRegistryTest : public ::testing::Test {
 protected:
  TTempDir Dir;
  TPosixFiles Disk;
  TRegistryFiles Files{Dir.File("user/sub/registry.reg"), Dir.File("system/registry.reg")};
};

TEST_F(FileRegistryTest, WritesAreStoredAndReadBackByAnotherInstance) {
  TFileRegistry writer(Files, Disk);
  auto key = writer.OpenKey(TRegRoot::HKCU, u"Software\\X", TRegAccess::ReadWrite, true);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->WriteString(u"Name", u"caf\u00e9"));
  EXPECT_TRUE(key->WriteDword(u"Count", 0xFFFFFFFFu));

  TFileRegistry reader(Files, Disk);
  auto read = reader.OpenKey(TRegRoot::HKCU, u"software\\x", TRegAccess::Read, false);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->ReadString(u"Name"), u"caf\u00e9");
  EXPECT_EQ(read->ReadDword(u"Count"), 0xFFFFFFFFu);
  EXPECT_EQ(read->ReadDword(u"Name"), std::nullopt);  // wrong type reads as missing
  EXPECT_FALSE(read->WriteString(u"Name", u"x"));     // opened read-only

  struct stat st {};
  ASSERT_EQ(::stat(Files.UserFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(Dir.File("user/sub")))
    EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST_F(FileRegistryTest, MachineHiveIsReadOnly) {
  std::filesystem::create_directories(Dir.File("system"));
  WriteFileText(Files.SystemFile, "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"A\"=dword:00000001\n");
  TFileRegistry reg(Files, Disk);
  EXPECT_TRUE(reg.KeyExists(TRegRoot::HKLM, u"Software\\X"));
  EXPECT_EQ(reg.OpenKey(TRegRoot::HKLM, u"Software\\Y", TRegAccess::ReadWrite, true), nullptr);
  auto key = reg.OpenKey(TRegRoot::HKLM, u"Software\\X", TRegAccess::ReadWrite, false);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->WriteDword(u"A", 2));
  EXPECT_FALSE(reg.DeleteKey(TRegRoot::HKLM, u"Software\\X"));
  EXPECT_EQ(key->ReadDword(u"A"), 1u);
}

TEST_F(FileRegistryTest, TwoWritersLoseNothing) {
  TFileRegistry first(Files, Disk);
  TFileRegistry second(Files, Disk);
  auto a = first.OpenKey(TRegRoot::HKCU, u"K", TRegAccess::ReadWrite, true);
  auto b = second.OpenKey(TRegRoot::HKCU, u"K", TRegAccess::ReadWrite, false);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(a->WriteDword(u"A" + std::u16string(1, char16_t(u'a' + i)), i));
    ASSERT_TRUE(b->WriteDword(u"B" + std::u16string(1, char16_t(u'a' + i)), i));
  }
  TFileRegistry check(Files, Disk);
  auto k = check.OpenKey(TRegRoot::HKCU, u"K", TRegAccess::Read, false);
  EXPECT_EQ(k->ReadDword(u"At"), 19u);
  EXPECT_EQ(k->ReadDword(u"Bt"), 19u);
}

TEST_F(FileRegistryTest, ADamagedFileKeepsWhatIsReadableAndIsBackedUpBeforeRewrite) {
  std::filesystem::create_directories(Dir.File("user/sub"));
  const std::string damaged =
      "[HKEY_CURRENT_USER\\S\\Kept]\n\"URL\"=\"https://a\"\n\x01\x02 garbage\n[HKEY_CURRENT_USER\\S\\Cut]\n\"URL\"=\"http";
  WriteFileText(Files.UserFile, damaged);
  TFileRegistry reg(Files, Disk);
  auto key = reg.OpenKey(TRegRoot::HKCU, u"S\\Kept", TRegAccess::ReadWrite, false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ReadString(u"URL"), u"https://a");
  EXPECT_TRUE(reg.KeyExists(TRegRoot::HKCU, u"S\\Cut"));
  EXPECT_TRUE(key->WriteString(u"Domain", u"SYSTEM"));
  EXPECT_EQ(ReadFileText(Files.UserFile + ".bak"), damaged);
  TFileRegistry again(Files, Disk);
  EXPECT_EQ(again.OpenKey(TRegRoot::HKCU, u"S\\Kept", TRegAccess::Read, false)->ReadString(u"Domain"), u"SYSTEM");
}

TEST_F(FileRegistryTest, DeletingAKeyRemovesItsSubtree) {
  TFileRegistry reg(Files, Disk);
  ASSERT_NE(reg.OpenKey(TRegRoot::HKCU, u"S\\A\\Deep", TRegAccess::ReadWrite, true), nullptr);
  ASSERT_NE(reg.OpenKey(TRegRoot::HKCU, u"S\\B", TRegAccess::ReadWrite, true), nullptr);
  EXPECT_TRUE(reg.DeleteKey(TRegRoot::HKCU, u"s\\a"));
  EXPECT_FALSE(reg.KeyExists(TRegRoot::HKCU, u"S\\A\\Deep"));
  EXPECT_FALSE(reg.DeleteKey(TRegRoot::HKCU, u"S\\A"));
  auto s = reg.OpenKey(TRegRoot::HKCU, u"S", TRegAccess::Read, false);
  EXPECT_EQ(s->SubKeyNames(), std::vector<std::u16string>{u"B"});
}

}  // namespace
}  // namespace arcavel
