// Session files: the ini form of a session, its defaults and validity.
#include <gtest/gtest.h>

#include "common/text.h"
#include "settings/session.h"
#include "support/fake_platform.h"

namespace arcavel {
namespace {

class SessionFileTest : public ::testing::Test {
 protected:
  test::TFakePlatform P;
  // Puts the text into the fake file system under path, then loads that path as a session file.
  std::unique_ptr<TArvSession> Import(const std::u16string& path, const std::string& text) {
    P.Files.Content[path] = text;
    return TArvSession::Load(P.Registry, P.Files, nullptr, path);
  }
};

TEST_F(SessionFileTest, OnlyAnAddressGivesTheFileDefaults) {
  // Only the URL is given. The defaults a session file brings differ from the plugin's own:
  // clipboard message, help folders and encryption are off here.
  auto s = Import(u"/home/ann/Office.cfg", "[Arcavel Session]\nURL=https://vault:8443\n");
  ASSERT_NE(s, nullptr);
  // The name is the file name without its .cfg extension.
  EXPECT_EQ(s->Name(), u"Office");
  EXPECT_EQ(s->URL(), u"https://vault:8443");
  EXPECT_EQ(s->Domain(), u"SYSTEM");
  EXPECT_EQ(s->Username(), u"Admin");
  EXPECT_EQ(s->AccessCodeTimeout(), 300);
  EXPECT_EQ(s->VersionType(), verNone);
  EXPECT_TRUE(s->EditableRecords());
  EXPECT_FALSE(s->FilesWithPasswords());
  EXPECT_FALSE(s->ErrorGrouping());
  EXPECT_FALSE(s->ClipCopyMessage());
  EXPECT_FALSE(s->AllowedVersionTypeChange());
  EXPECT_FALSE(s->DisplayHelpFolders());
  EXPECT_FALSE(s->EncryptingFiles());
  EXPECT_FALSE(s->Modified());
  EXPECT_TRUE(TArvSession::Valid(P.Files, u"/home/ann/Office.cfg"));
}

TEST_F(SessionFileTest, LinesEndAtCarriageReturnsAsWell) {
  // An older editor's lone CR line breaks: every line is read, and no value
  // takes the next line into it.
  auto s = Import(u"/d/Mac.ARV", "[Arcavel Session]\rURL=https://vault:8443\rUsername=bob\r\nDomain=LAB");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->URL(), u"https://vault:8443");
  EXPECT_EQ(s->Username(), u"bob");
  EXPECT_EQ(s->Domain(), u"LAB");
}

TEST_F(SessionFileTest, NameComesFromTheFileNameWithoutAcceptedExtension) {
  const std::string text = "[Arcavel Session]\nURL=x\n";
  EXPECT_EQ(Import(u"/d/Office.ARV", text)->Name(), u"Office");
  EXPECT_EQ(Import(u"/d/Office.ini", text)->Name(), u"Office");
  // .ARV, .ini and .cfg are dropped in any case; an unaccepted .txt stays part of the name.
  EXPECT_EQ(Import(u"/d/Office.txt", text)->Name(), u"Office.txt");
  P.Files.Content[u"/d/a.cfg"] = text;
  // A name passed as the last argument overrides the file's own name, and its .arv is dropped as
  // well.
  EXPECT_EQ(TArvSession::Load(P.Registry, P.Files, nullptr, u"/d/a.cfg", u"Chosen.arv")->Name(), u"Chosen");
}

TEST_F(SessionFileTest, VersioningModeAndSwitchesAreReadIgnoringCase) {
  struct Case {
    const char* Mode;
    TVersionType Expected;
  } cases[] = {
      {"filename_ver_(number)", verNumber},
      {"FILENANAME_VER_(DATE)_(USER)_(DOMAIN)", verDaily},
      {"Filenaname_ver_(Date)_(User)", verNone},
      {"never", verNone},
      {"", verNone},
      {"Weekly", verNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    auto s = Import(u"/d/s.arv", std::string("[Arcavel Session]\nURL=u\nFile Versioning Mode=") + c.Mode +
                                     "\nDisplay Help Folder=on\nEncrypting Files=yes\nAllow Records Modification=\n");
    EXPECT_EQ(s->VersionType(), c.Expected);
    EXPECT_TRUE(s->DisplayHelpFolders());
    EXPECT_FALSE(s->EncryptingFiles());
    EXPECT_FALSE(s->EditableRecords());
  }
}

TEST_F(SessionFileTest, ValidityNeedsAParsableFileWithAnAddress) {
  struct Case {
    const char* Label;
    std::string Text;
    bool Valid;
  } cases[] = {
      {"address", "[Arcavel Session]\r\nURL = https://a \r\n", true},
      {"BOM accepted", "\xEF\xBB\xBF[arcavel session]\nurl=https://a\n", true},
      {"empty address", "[Arcavel Session]\nURL=\n", false},
      {"other section", "[Other]\nURL=https://a\n", false},
      {"no section", "URL=https://a\n", false},
      {"binary", std::string("[Arcavel Session]\nURL=https://a\n") + std::string(2, '\0'), false},
      {"not UTF-8", "[Arcavel Session]\nURL=https://\xFF\n", false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    P.Files.Content[u"/d/x.arv"] = c.Text;
    EXPECT_EQ(TArvSession::Valid(P.Files, u"/d/x.arv"), c.Valid);
  }
  EXPECT_FALSE(TArvSession::Valid(P.Files, u"/d/missing.arv"));
  P.Files.Content[u"/d/bin.arv"] = std::string("\0\x01", 2);
  EXPECT_EQ(TArvSession::Load(P.Registry, P.Files, nullptr, u"/d/bin.arv"), nullptr);
  // 2 << 20 adds 2 MiB of filler: Load refuses this file even though it begins with a valid
  // session.
  P.Files.Content[u"/d/huge.arv"] = "[Arcavel Session]\nURL=a\n" + std::string(2 << 20, ';');
  EXPECT_EQ(TArvSession::Load(P.Registry, P.Files, nullptr, u"/d/huge.arv"), nullptr);
}

TEST_F(SessionFileTest, WrittenFileHasTheFixedKeyOrderNoBomAndReadsBackEqual) {
  // URL and Domain carry surrounding spaces, which the written file drops.
  TSessionSettings settings{u"  https://vault  ", u" CORP ", u"ann", 180, false, true, verNumber,
                            true, true, true, false, true};
  TArvSession s(P.Registry, nullptr, u"Office", u"", settings);
  ASSERT_TRUE(s.SaveTo(P.Files, u"/out/Office.arv"));
  const std::string text = P.Files.Content[u"/out/Office.arv"];
  // Fixed key order, CRLF line ends, ON/OFF for switches, a closing blank line and no BOM.
  EXPECT_EQ(text,
            "[Arcavel Session]\r\n"
            "URL=https://vault\r\n"
            "Domain=CORP\r\n"
            "Username=ann\r\n"
            "Access Code Timeout [sec]=180\r\n"
            "File Versioning Mode=Filename_ver_(Number)\r\n"
            "Allow Change File Versioning=ON\r\n"
            "Allow Records Modification=OFF\r\n"
            "Save File Password=ON\r\n"
            "Error Print Grouping=ON\r\n"
            "Allow Copy Password Msg=ON\r\n"
            "Display Help Folder=OFF\r\n"
            "Encrypting Files=ON\r\n"
            "\r\n");
  // CreateStream yields exactly the bytes that SaveTo wrote.
  EXPECT_EQ(s.CreateStream(), text);
  auto back = TArvSession::Load(P.Registry, P.Files, nullptr, u"/out/Office.arv");
  EXPECT_EQ(back->URL(), u"https://vault");
  EXPECT_EQ(back->Domain(), u"CORP");
  EXPECT_EQ(back->AccessCodeTimeout(), 180);
  EXPECT_EQ(back->VersionType(), verNumber);
  EXPECT_TRUE(back->AllowedVersionTypeChange());
  EXPECT_FALSE(back->EditableRecords());
  EXPECT_TRUE(back->EncryptingFiles());
  EXPECT_FALSE(back->DisplayHelpFolders());
}

TEST_F(SessionFileTest, ExportOfAnOutOfRangeModeWritesNever) {
  TArvSession s(P.Registry, nullptr, u"S", u"", TSessionSettings{.URL = u"u"});
  s.MutableSettings().VersionType = static_cast<TVersionType>(5);
  // A mode outside the accepted values is exported as Never.
  EXPECT_NE(s.CreateStream().find("File Versioning Mode=Never\r\n"), std::string::npos);
  s.MutableSettings().URL = u"https://a\r\nDomain=evil";
  // A line break in a value cannot smuggle in another key.
  auto back = TArvSession::Load(P.Registry, nullptr, u"S", *TArvIniFile::Parse(s.CreateStream()));
  // The CR and the LF each become a space, so everything stays in the one URL value and Domain
  // remains empty.
  EXPECT_EQ(back->URL(), u"https://a  Domain=evil");
  EXPECT_EQ(back->Domain(), u"");
}

TEST_F(SessionFileTest, AFailedWriteIsReported) {
  P.Files.FailWrites = true;
  TArvSession s(P.Registry, nullptr, u"S", u"", {});
  EXPECT_FALSE(s.SaveTo(P.Files, u"/out/S.arv"));
  // A null ini target is reported as a failure too.
  EXPECT_FALSE(s.SaveTo(static_cast<TArvIniFile*>(nullptr)));
}

}  // namespace
}  // namespace arcavel
