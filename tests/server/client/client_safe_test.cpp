// The client's safe operations against the demo vault of the local server.
#include <gtest/gtest.h>

#include <functional>

#include "support/fake_platform.h"

#include "client/client.h"
#include "common/text.h"
#include "model/account.h"
#include "model/credit_card.h"
#include "model/file_record.h"
#include "platform/curl/curl_transport.h"
#include "support/devserver_fixture.h"

namespace arcavel {
namespace {

using test::TDevServer;
using test::TLoggedRequest;

// Runs the client's safe-box and record operations against a demo vault that SetUp starts anew for
// every test, so objects added, changed or deleted never reach the next test. Each test begins
// signed in as Admin, with no access code unless the test sets one or gets one through
// OnGetAccessCode. RequestsTo() picks logged requests by exact target, so a test can inspect the
// headers and bodies the client sent. Faults added to the server replace or cut the answer for one
// path to reach error branches.
std::vector<std::u16string> Names(const TArvList& list) {
  std::vector<std::u16string> out;
  // Keeps the list's order, so the comparisons below also check the order in which the client
  // builds its lists.
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.At(i)->Name());
  return out;
}

class ClientSafeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Server = std::make_unique<TDevServer>();  // a fresh demo vault for every test
    ASSERT_TRUE(Server->Running());
    Client = std::make_unique<TArvClient>(Context, Utf8ToUtf16(Server->BaseUrl()), u"Admin", u"demo", u"",
                                          u"SYSTEM", arvlngEnglish);
    ASSERT_TRUE(Client->Connect(nullptr, false));
  }
  // Matches the whole target exactly, so requests with a query string or a longer path are not
  // included. The result keeps log order, which makes back() the newest.
  std::vector<TLoggedRequest> RequestsTo(const std::string& target) {
    std::vector<TLoggedRequest> out;
    for (auto& r : Server->Requests())
      if (r.Target == target) out.push_back(r);
    return out;
  }

  // Fakes must be declared before Context: members are built in declaration order, and Context is
  // built from Fakes.Ports.
  test::TFakePlatform Fakes;
  TArvClientContext Context{Fakes.Ports};
  std::unique_ptr<TDevServer> Server;
  std::unique_ptr<TArvClient> Client;
};

// From the root, a plain listing gives only boxes. The fourth argument adds groups in their place,
// such as Projects. The third argument also appends each group's members after the top level, here
// Alpha and Beta. Listing id 2 gives only that group's members, and GetSafeBox reports it as a
// group.
TEST_F(ClientSafeTest, BoxesWithAndWithoutGroups) {
  TArvList list;
  ASSERT_TRUE(Client->GetSafeBoxes(0, list, false, false));
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Office", u"Personal", u"Shared"}));
  ASSERT_TRUE(Client->GetSafeBoxes(0, list, false, true));
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Office", u"Projects", u"Personal", u"Shared"}));
  ASSERT_TRUE(Client->GetSafeBoxes(0, list, true, false));
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Office", u"Projects", u"Personal", u"Shared", u"Alpha", u"Beta"}));
  ASSERT_TRUE(Client->GetSafeBoxes(2, list, false, false));
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
  auto box = Client->GetSafeBox(2);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->ObjType(), arvSafeBoxGroup);
}

// The faults make group 2 list itself and a group 7, and group 7 list 2 and itself. The expected
// list has each entry once, in order of first appearance, so the expansion skips groups it has
// already visited instead of recursing without end.
TEST_F(ClientSafeTest, AGroupThatContainsItselfIsExpandedOnce) {
  Server->AddFault(R"({"path":"safe/boxes/2/boxes","times":-1,"status":200,"body":"{\"safeboxes\":[{\"id\":2,\"type\":\"SAFEBOX_GROUP\",\"name\":\"Projects\"},{\"id\":7,\"type\":\"SAFEBOX_GROUP\",\"name\":\"Loop\"},{\"id\":3,\"type\":\"SAFEBOX\",\"name\":\"Alpha\"}]}"})");
  Server->AddFault(R"({"path":"safe/boxes/7/boxes","times":-1,"status":200,"body":"{\"safeboxes\":[{\"id\":2,\"type\":\"SAFEBOX_GROUP\",\"name\":\"Projects\"},{\"id\":7,\"type\":\"SAFEBOX_GROUP\",\"name\":\"Loop\"}]}"})");
  TArvList list;
  ASSERT_TRUE(Client->GetSafeBoxes(0, list, true, false));
  EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Office", u"Projects", u"Personal", u"Shared", u"Loop", u"Alpha"}));
}

// A plain read of record 10 sends an empty access-code header and leaves the password empty.
// Reading the secret fields needs a code.
TEST_F(ClientSafeTest, RecordsAndSecretFields) {
  TArvList records;
  ASSERT_TRUE(Client->GetRecords(1, records, false, false, true));
  EXPECT_EQ(Names(records), (std::vector<std::u16string>{u"mail", u"vpn", u"contract"}));
  const std::string contract =
      "ARCAVEL DEMO CONTRACT\r\n\r\nThis file record holds real bytes, so downloads can be compared.\r\n";
  // The listing already carries an approximate size equal to the length of the contract text.
  EXPECT_EQ(dynamic_cast<TArvFile*>(records.At(2))->FileSizeApprox(), static_cast<std::int64_t>(contract.size()));

  auto mail = Client->GetRecord(10, false, false);
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(RequestsTo("/safe/records/10").back().Header("ARV-Access-Code"), "");
  auto& account = dynamic_cast<TArvAccount&>(*mail);
  EXPECT_EQ(account.Password(), u"");

  // No code and nobody to ask: refused before any request.
  EXPECT_FALSE(Client->ReadSecretFields(mail.get(), false));
  // With no code and no callback the client makes the error itself: code 500, the server-style
  // message, and the validator's key, so callers can handle it like a server refusal.
  EXPECT_EQ(Client->ErrorCode(), 500);
  EXPECT_EQ(Client->GetErrorMsg(), u"The access code is not valid.");
  EXPECT_EQ(Client->ErrorKey(), u"AccessCodeValidator.invalid.password") << "the callers test the key";

  std::vector<bool> invalidFlags;
  // The first answer, 0000, is refused and the second, 1234, is accepted. The callback therefore
  // runs twice and sees invalid set only the second time.
  Client->OnGetAccessCode = [&](TSecureText& code, bool invalid) {
    invalidFlags.push_back(invalid);
    code = invalidFlags.size() == 1 ? u"0000" : u"1234";
    return true;
  };
  ASSERT_TRUE(Client->ReadSecretFields(mail.get(), false)) << Utf16ToUtf8(Client->GetErrorMsg());
  EXPECT_EQ(account.Password(), u"Mail-Pa55");
  EXPECT_EQ(invalidFlags, (std::vector<bool>{false, true}));  // a wrong code is asked for again

  // A true second argument reads the record together with its secret fields, so no separate
  // ReadSecretFields call is needed.
  auto vpn = Client->GetRecord(11, true, false);
  ASSERT_NE(vpn, nullptr);
  auto& sec = dynamic_cast<TArvSecAccount&>(*vpn);
  EXPECT_EQ(sec.SecLoginName(), u"vpnuser");
  EXPECT_EQ(sec.Password(), u"Vpn-Secret");
  auto card = Client->GetRecord(14, true, false);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(dynamic_cast<TArvCreditCard&>(*card).Number(), u"4111111111111111");
}

// The read fails with the server's AccessCode.banned key, and afterwards AccessCode() is empty, so
// the client does not keep the code it held. The callback answers true four times and false on its
// fifth call.
TEST_F(ClientSafeTest, ABannedCodeFails) {
  Client->SetAccessCode(u"9999");
  int asked = 0;
  Client->OnGetAccessCode = [&](TSecureText& code, bool) {
    code = u"8888";
    return ++asked < 5;
  };
  auto mail = Client->GetRecord(10, true, false);
  EXPECT_EQ(mail, nullptr);
  EXPECT_EQ(Client->ErrorKey(), u"AccessCode.banned");
  EXPECT_EQ(Client->AccessCode(), u"");
}

// A download refused for its access code is repeated with the new code in
// the header and, in the form field, the code held when it started.
TEST_F(ClientSafeTest, ARepeatedDownloadKeepsTheFormFieldOfItsFirstRequest) {
  auto contract = Client->GetRecord(12, false, false);
  ASSERT_NE(contract, nullptr);
  Client->SetAccessCode(u"0000");
  int asked = 0;
  Client->OnGetAccessCode = [&asked](TSecureText& code, bool invalid) {
    EXPECT_TRUE(invalid);
    ++asked;
    code = u"1234";
    return true;
  };
  TSecureBytes content;
  // One question to the callback and two logged requests show the download was retried exactly
  // once.
  ASSERT_TRUE(Client->DownloadFile(contract.get(), &content, nullptr)) << Utf16ToUtf8(Client->GetErrorMsg());
  EXPECT_EQ(asked, 1);
  const auto downloads = RequestsTo("/safe/records/12/download/file");
  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_EQ(downloads[0].Body, "ARV-Access-Code=0000");
  EXPECT_EQ(downloads[0].Header("ARV-Access-Code"), "0000");
  EXPECT_EQ(downloads[1].Body, "ARV-Access-Code=0000");
  EXPECT_EQ(downloads[1].Header("ARV-Access-Code"), "1234");
  // Only the first 21 bytes are compared, the length of the contract's first line.
  EXPECT_EQ(std::string(content.data(), 21), "ARCAVEL DEMO CONTRACT");
}

// A true third argument to GetRecord downloads the file content with the record. Unlike the
// retried download above, the last download sends the new code 1234 in both the body and the
// header.
TEST_F(ClientSafeTest, FileContentRoundTripsAndTheRecordIsReadWithTheNewCode) {
  Client->SetAccessCode(u"0000");
  Client->OnGetAccessCode = [](TSecureText& code, bool invalid) {
    EXPECT_TRUE(invalid);
    code = u"1234";
    return true;
  };
  auto contract = Client->GetRecord(12, true, true);
  ASSERT_NE(contract, nullptr) << Utf16ToUtf8(Client->GetErrorMsg());
  auto& file = dynamic_cast<TArvFile&>(*contract);
  EXPECT_EQ(std::string(file.Stream()->data(), file.Stream()->size()),
            "ARCAVEL DEMO CONTRACT\r\n\r\nThis file record holds real bytes, so downloads can be compared.\r\n");
  const auto downloads = RequestsTo("/safe/records/12/download/file");
  ASSERT_FALSE(downloads.empty());
  EXPECT_EQ(downloads.back().Body, "ARV-Access-Code=1234");
  EXPECT_EQ(downloads.back().Header("ARV-Access-Code"), "1234");

  // A new file record with content: created, then its content uploaded.
  const TSecureBytes bytes(std::string("\x00\x01\xfe\xff binary", 11));
  // The source string has an explicit length of 11, so the leading zero byte and the bytes 0xfe
  // and 0xff are part of the content.
  TArvFile upload(u"blob", u"", u"", u"", u"", u"blob.bin", &bytes, true);
  std::int32_t id = 0;
  // With force set, a new record is created in box 1 and its content uploaded; the server's id
  // comes back through id.
  ASSERT_TRUE(Client->Add(1, &upload, id, true)) << Utf16ToUtf8(Client->GetErrorMsg());
  EXPECT_GT(id, 0);
  auto back = Client->GetRecord(id, true, true);
  ASSERT_NE(back, nullptr);
  // Compares the whole byte buffer, so every binary byte must survive the round trip.
  EXPECT_EQ(*dynamic_cast<TArvFile&>(*back).Stream(), bytes);
  // The same name again is refused with the server's key.
  TArvFile again(u"blob", u"", u"", u"", u"", u"blob.bin", &bytes, true);
  // A second file record with the same name in the same box is refused with HTTP 409 and the
  // server's duplicate key.
  EXPECT_FALSE(Client->Add(1, &again, id, true));
  EXPECT_EQ(Client->ErrorKey(), u"file.duplicate");
  EXPECT_EQ(Client->ErrorCode(), 409);
}

TEST_F(ClientSafeTest, BoxesAndRecordsAreCreatedChangedAndDeleted) {
  Client->SetAccessCode(u"1234");
  TArvSafeBox box(u"Temp", u"", false, 0);
  std::int32_t boxId = 0;
  ASSERT_TRUE(Client->Add(0, &box, boxId, true));
  TArvSafeBox same(u"temp", u"", false, 0);
  std::int32_t ignored = 0;
  // Box names are compared without regard to case: "temp" is refused after "Temp".
  EXPECT_FALSE(Client->Add(0, &same, ignored, true));
  EXPECT_EQ(Client->ErrorKey(), u"safebox.duplicate");

  TArvAccount account(u"db", u"", u"", u"", u"", u"first", u"sa", u"db.example", u"db.example");
  std::int32_t id = 0;
  ASSERT_TRUE(Client->Add(boxId, &account, id, true));
  account.SetPassword(u"second");
  // Reading the record back with its secret fields proves the new password reached the server.
  ASSERT_TRUE(Client->Update(&account, true));
  auto read = Client->GetRecord(id, true, false);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(dynamic_cast<TArvAccount&>(*read).Password(), u"second");
  // Add without force of an object that has an id updates it.
  account.SetDescription(u"changed");
  ASSERT_TRUE(Client->Add(boxId, &account, id, false));
  auto changed = Client->GetRecord(id, false, false);
  EXPECT_EQ(dynamic_cast<TArvRecord&>(*changed).Description(), u"changed");

  // After deletion, a read fails with record.not.found, and RecordId() still names the record that
  // was asked for.
  ASSERT_TRUE(Client->Delete(&account));
  EXPECT_EQ(Client->GetRecord(id, false, false), nullptr);
  EXPECT_EQ(Client->ErrorKey(), u"record.not.found");
  EXPECT_EQ(Client->RecordId(), id);
  ASSERT_TRUE(Client->Delete(&box));
  TArvList boxes;
  Client->GetSafeBoxes(0, boxes, false, false);
  EXPECT_EQ(boxes.FindBy(boxId), nullptr);

  // Deleting nothing, deleting an object that was never saved, or updating a box's password throws
  // EArvObjectError instead of returning false.
  EXPECT_THROW(Client->Delete(nullptr), EArvObjectError);
  TArvSafeBox unsaved(u"x", u"", false, 0);
  EXPECT_THROW(Client->Delete(&unsaved), EArvObjectError);
  EXPECT_THROW(Client->UpdatePassword(&box), EArvObjectError);
}

// A listing whose answer is cut off (no stated length, the connection closed
// halfway through its JSON) fails with the reason; nothing of it is listed.
TEST_F(ClientSafeTest, ACutOffListingIsAFailureNotAPart) {
  struct Case {
    const char* Path;
    std::function<bool(TArvList&)> Read;
  } cases[] = {
      {"safe/boxes/1/records", [this](TArvList& l) { return Client->GetRecords(1, l, false, false, true); }},
      {"safe/boxes", [this](TArvList& l) { return Client->GetSafeBoxes(0, l, false, true); }},
      {"safe/boxes/2/boxes", [this](TArvList& l) { return Client->GetSafeBoxes(2, l, false, true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TArvList whole;
    ASSERT_TRUE(c.Read(whole));
    // The whole listing must hold more than one entry, so that a cut answer would still contain a
    // part that could have been listed.
    ASSERT_GT(whole.Count(), 1);
    Server->AddFault(std::string(R"({"path":")") + c.Path + R"(","framing":"none","dropAfter":120})");
    TArvList cut;
    // A stale entry goes in first: the failed read must leave the list empty, keeping neither old
    // entries nor part of the new ones.
    cut.Add(std::make_unique<TArvSafeBox>(u"before", u"", false, 0));
    EXPECT_FALSE(c.Read(cut));
    EXPECT_EQ(cut.Count(), 0);
    // The client reports the incomplete answer as its own code 999, with a message naming the
    // incomplete JSON.
    EXPECT_EQ(Client->ErrorCode(), 999);
    EXPECT_NE(Client->GetErrorMsg().find(u"not complete JSON"), std::u16string::npos) << Utf16ToUtf8(Client->GetErrorMsg());
  }
}

TEST_F(ClientSafeTest, LimitsAndExternalFileParameters) {
  // The demo vault limits files to 4 << 30 bytes; a client with no server reports -1.
  EXPECT_EQ(Client->GetFileSizeLimit(), std::int64_t{4} << 30);
  TArvClient nowhere(Context);
  EXPECT_EQ(nowhere.GetFileSizeLimit(), -1);
  std::u16string key, iv, aad, path;
  // The server's parameters have a 64-character key and a path under external\box1\.
  ASSERT_TRUE(Client->GetExternalFileParams(1, key, iv, aad, path));
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(path.rfind(u"external\\box1\\", 0), 0u);
  Server->AddFault(R"({"path":"safe/boxes/1/generateExternalFileParams","status":200,"body":"{\"filePath\":\"a/b\",\"key\":\"k\",\"iv\":\"i\"}"})");
  // The faulted answer has no aad field, so the call fails. It still fills path, with its slashes
  // turned into backslashes, and iv, while aad stays empty.
  EXPECT_FALSE(Client->GetExternalFileParams(1, key, iv, aad, path));
  EXPECT_EQ(path, u"a\\b");
  EXPECT_EQ(iv, u"i");
  EXPECT_EQ(aad, u"");
}

// After the server expires all sessions, the client signs in again through OnUserLogin, which
// supplies the password, and the listing still returns all three records of box 1.
TEST_F(ClientSafeTest, AnExpiredSignInMidOperationRecovers) {
  Client->OnUserLogin = [](const auto&, const auto&, const auto&, TSecureText& password) {
    password = u"demo";
    return true;
  };
  Server->ExpireSessions();
  TArvList records;
  ASSERT_TRUE(Client->GetRecords(1, records, false, false, false)) << Utf16ToUtf8(Client->GetErrorMsg());
  EXPECT_EQ(records.Count(), 3);
}

// The server, fakes and context are declared before the client, so they are destroyed after it.
TEST(ClientWithoutAccessCode, AUserWithoutCodeIsTold) {
  TDevServer server;
  test::TFakePlatform fakes;
  TArvClientContext context(fakes.Ports);
  TArvClient client(context, Utf8ToUtf16(server.BaseUrl()), u"nocode", u"plain", u"", u"SYSTEM", arvlngEnglish);
  ASSERT_TRUE(client.Connect(nullptr, false));
  EXPECT_FALSE(client.HasAccessCode());
}

}  // namespace
}  // namespace arcavel
