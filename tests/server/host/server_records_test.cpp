// What the plugin sends, judged by what the local vault server holds
// afterwards and by the requests it received: new file and certificate
// records with their secure part, an overwrite sent as the record's update
// before its content, the sign-in's own requests (no status request), a
// session's name typed in another letter case, and a listing that cannot be
// read saying why, once.
#include <gtest/gtest.h>

#include <algorithm>

#include "settings/registry_names.h"
#include "support/devserver_suite.h"
#include "support/plugin_browser.h"

namespace arcavel {
namespace {

using test::Calls;
using test::Fingerprint;
using test::HKCU;
using test::SeedSession;
using test::TBrowser;

const std::u16string kOffice = u"/Dev/Office (Admin)";

class ServerRecordsTest : public test::TDevServerSuite {
 protected:
  void SetUp() override {
    TDevServerSuite::SetUp();
    SeedSession(Fakes.Registry, HKCU, u"Dev", Url(""), u"Admin", Fingerprint(Server->CertificateFile()));
    // The password typed for a file goes into its record.
    Fakes.Registry.SetDword(HKCU, SessionKeyPath(u"Dev"), kValFilesWithPasswords, 1);
    B.Start();
  }
  std::int32_t Put(const std::u16string& local, const std::u16string& remote, std::int32_t flags = 0) {
    std::u16string r = remote, l = local;
    return Calls::PutFileW(B.Plugin.get(), l.data(), r.data(), flags);
  }
  std::int32_t Get(const std::u16string& remote, const std::u16string& local) {
    std::u16string r = remote, l = local;
    return Calls::GetFileW(B.Plugin.get(), r.data(), l.data(), 0, nullptr);
  }
  bool Delete(const std::u16string& remote) { return Calls::DeleteFileW(B.Plugin.get(), remote.c_str()) != 0; }
  // "METHOD /target" of every request the server received, in order.
  std::vector<std::string> Received() {
    std::vector<std::string> out;
    for (const auto& r : Server->Requests()) out.push_back(r.Method + " " + r.Target);
    return out;
  }
  int MessagesTitled(std::u16string_view title) const {
    return static_cast<int>(std::count_if(B.Host.Requests.begin(), B.Host.Requests.end(), [&](const auto& r) {
      return r.Title == title && r.Type == wfx::RT_MsgOK;
    }));
  }

  TBrowser B{Fakes, Context};
};

// A file copied in becomes a record whose secure part holds the stored
// file's name and the password typed for it: a file's in its secret note, a
// certificate's as its file password (with an empty alias and secret note).
TEST_F(ServerRecordsTest, NewFileAndCertificateRecordsHoldTheirSecurePart) {
  struct Case {
    const char16_t* Name;
    std::string Bytes;
    const char16_t* Typed;
    std::vector<std::pair<std::string, std::string>> Fields;
  } cases[] = {
      {u"pwcert.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", u"cert-Pa55",
       {{"template", "cert"},
        {"attributes.file", "pwcert.pem"},
        {"attributes.filePassword", "cert-Pa55"},
        {"attributes.alias", ""},
        {"attributes.sec-note", ""},
        {"sec-note", ""}}},
      {u"notes.txt", "the notes\r\n", u"note-Pa55",
       {{"template", "file"}, {"attributes.file", "notes.txt"}, {"attributes.sec-note", "note-Pa55"},
        {"sec-note", "note-Pa55"}}},
  };
  ASSERT_FALSE(B.List(kOffice).empty());
  for (const auto& c : cases) {
    const std::string name = Utf16ToUtf8(c.Name);
    SCOPED_TRACE(name);
    Fakes.Files.Content[u"/work/" + std::u16string(c.Name)] = c.Bytes;
    B.User.FilePasswords[c.Name] = c.Typed;
    ASSERT_EQ(Put(u"/work/" + std::u16string(c.Name), kOffice + u"/" + c.Name), wfx::FS_FILE_OK);
    EXPECT_EQ(B.Asked(c.Name), 1) << "the password is asked for";
    const auto held = Server->HeldNamed(name);
    ASSERT_TRUE(held.has_value());
    for (const auto& [path, value] : c.Fields) EXPECT_EQ(held->Field(path), value) << path;
    EXPECT_EQ(held->Content, c.Bytes);
  }
}

// Overwriting a file record updates the record (its fields as they are, no
// secret ones) and then sends its content; the secret note it has stays,
// whatever was typed for the new record that could not be made.
TEST_F(ServerRecordsTest, AnOverwriteIsTheRecordsUpdateThenItsContent) {
  ASSERT_FALSE(B.List(kOffice).empty());
  Fakes.Files.Content[u"/work/plan.txt"] = "first plan";
  B.User.FilePasswords[u"plan.txt"] = u"plan-Pa55";
  ASSERT_EQ(Put(u"/work/plan.txt", kOffice + u"/plan.txt"), wfx::FS_FILE_OK);
  B.List(kOffice);
  Fakes.Files.Content[u"/work/plan.txt"] = "second plan, longer";
  B.User.FilePasswords[u"plan.txt"] = u"not-used";
  Server->ClearRequests();
  ASSERT_EQ(Put(u"/work/plan.txt", kOffice + u"/plan.txt"), wfx::FS_FILE_EXISTS);
  ASSERT_EQ(Put(u"/work/plan.txt", kOffice + u"/plan.txt", wfx::FS_COPYFLAGS_OVERWRITE), wfx::FS_FILE_OK);

  const auto held = Server->HeldNamed("plan.txt");
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->Content, "second plan, longer");
  EXPECT_EQ(held->Updates, 1);
  EXPECT_EQ(held->Uploads, 2);
  EXPECT_EQ(held->Field("attributes.sec-note"), "plan-Pa55");
  const std::string record = "/safe/records/" + std::to_string(held->Id);
  const auto received = Received();
  const auto update = std::find(received.begin(), received.end(), "PUT " + record);
  const auto upload = std::find(received.begin(), received.end(), "POST " + record + "/upload/file");
  ASSERT_NE(update, received.end());
  EXPECT_LT(update, upload) << "the update comes before the content";
  for (const auto& r : Server->Requests())
    if (r.Method == "PUT") {
      EXPECT_EQ(r.Body.find("sec-note"), std::string::npos) << r.Body;
      EXPECT_EQ(r.Body.find("not-used"), std::string::npos) << r.Body;
    }
}

// A sign-in sends the requests of the sign-in and nothing before them: a
// server (or a proxy) that does not serve the status path is no obstacle.
TEST_F(ServerRecordsTest, TheSignInAsksNothingOfTheServersStatus) {
  Server->AddFault(R"({"method":"GET","path":"public/api/status","times":-1,"status":404,"body":"no"})");
  const auto root = B.List(u"/Dev");
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back(), "!!__Help & Logout __!!/");
  EXPECT_TRUE(B.Messages().empty());
  EXPECT_EQ(Received(), (std::vector<std::string>{"GET /public/api/messages/en", "POST /api/login",
                                                   "GET /public/api/user/config", "GET /safe/fileSizeLimit",
                                                   "GET /public/api/loginStatus", "GET /safe/boxes"}));
}

// Every operation reaches the session's panel by a name typed in another
// letter case, as the listing does.
TEST_F(ServerRecordsTest, ASessionNameInAnotherLetterCaseWorksInEveryOperation) {
  const std::u16string office = u"/dev/Office (Admin)";
  ASSERT_FALSE(B.List(office).empty());
  EXPECT_EQ(Get(office + u"/contract.txt", u"/work/contract.txt"), wfx::FS_FILE_OK);
  EXPECT_EQ(Fakes.Files.Content[u"/work/contract.txt"].substr(0, 21), "ARCAVEL DEMO CONTRACT");
  Fakes.Files.Content[u"/work/case.txt"] = "case";
  B.User.FilePasswords[u"case.txt"] = u"";
  EXPECT_EQ(Put(u"/work/case.txt", office + u"/case.txt"), wfx::FS_FILE_OK);
  EXPECT_TRUE(Server->HeldNamed("case.txt").has_value());
  B.List(office);
  EXPECT_TRUE(Delete(office + u"/case.txt"));
  EXPECT_FALSE(Server->HeldNamed("case.txt").has_value());
  B.Open(office + u"/mail.account");
  EXPECT_EQ(Fakes.Clipboard.Text, u"Mail-Pa55");
  EXPECT_EQ(B.Plugin->Panels().Count(), 1) << "one panel serves both spellings";
}

// A listing that cannot be read says why (the host would show an empty
// folder and nothing else), once: the host's re-read right after it fails
// alike without a second message; a later one shows it again.
TEST_F(ServerRecordsTest, AListingThatCannotBeReadSaysWhyOnce) {
  ASSERT_FALSE(B.List(kOffice).empty());
  Server->AddFault(R"({"method":"GET","path":"safe/boxes/1/records","times":-1,"status":403,)"
                   R"("body":"{\"msg\":[{\"severity\":\"ERROR\",\"message\":\"m:safebox.access.denied\",)"
                   R"(\"translationKey\":\"safebox.access.denied\",\"recordId\":null}]}"})");
  EXPECT_TRUE(B.List(kOffice).empty());
  EXPECT_EQ(MessagesTitled(u"Records"), 1);
  const auto messages = B.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find(u"safebox.access.denied"), std::u16string::npos) << Utf16ToUtf8(messages.back());
  EXPECT_TRUE(B.List(kOffice).empty());
  EXPECT_EQ(MessagesTitled(u"Records"), 1) << "the host's re-read shows nothing more";
  Fakes.Clock.Advance(5000);
  EXPECT_TRUE(B.List(kOffice).empty());
  EXPECT_EQ(MessagesTitled(u"Records"), 2);
  // The boxes of the session root alike.
  Server->AddFault(R"({"method":"GET","path":"safe/boxes","times":-1,"status":500,"body":"down"})");
  EXPECT_TRUE(B.List(u"/Dev").empty());
  EXPECT_EQ(MessagesTitled(u"Boxes"), 1);
}

}  // namespace
}  // namespace arcavel
