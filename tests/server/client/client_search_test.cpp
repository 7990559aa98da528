// Search, watch flags, agent configurations, stations and their passwords,
// help-desk tickets and the about page against the local vault server.
#include <gtest/gtest.h>

#include "client/client.h"
#include "model/admin_objects.h"
#include "support/devserver_suite.h"

namespace arcavel {
namespace {

// Checks search, watch flags, agent configurations, station and ticket passwords and the about
// page through an Admin client that signs in with access code 1234 before each test. SetUp clears
// the request log after Connect, so Requests().back() and empty-log checks see only the test's own
// requests. Fault() makes the server answer one path with a given plain-text body; the ticket test
// uses it to feed malformed answers.
class ClientSearchTest : public test::TDevServerSuite {
 protected:
  void SetUp() override {
    // The base SetUp runs first because Server and Context are used right after it.
    TDevServerSuite::SetUp();
    Admin = std::make_unique<TArvClient>(Context, Utf8ToUtf16(Server->BaseUrl()), u"Admin", u"demo", u"1234",
                                         u"SYSTEM", arvlngEnglish);
    ASSERT_TRUE(Admin->Connect(nullptr, false));
    Server->ClearRequests();
  }
  // The body goes between JSON quotes without escaping, so it must not contain a quote or a
  // backslash.
  std::string Fault(const std::string& path, const std::string& body) {
    Server->AddFault("{\"path\":\"" + path + "\",\"status\":200,\"contentType\":\"text/plain\",\"body\":\"" + body +
                     "\"}");
    return body;
  }
  std::unique_ptr<TArvClient> Admin;
};

// The pattern MAI finds the record named mail in Office. The pattern is escaped as one path
// segment, so a/b?c is sent as a%2Fb%3Fc.
TEST_F(ClientSearchTest, SearchFindsRecordsAndKeepsThePatternOneSegment) {
  TSearchResultList found;
  ASSERT_TRUE(Admin->Search(u"MAI", found)) << Utf16ToUtf8(Admin->GetErrorMsg());
  ASSERT_EQ(found.Count(), 1);
  EXPECT_EQ(found.GetResultItem(0)->Id(), 10);
  EXPECT_EQ(found.GetResultItem(0)->Name(), u"mail");
  EXPECT_EQ(found.GetResultItem(0)->SafeBox(), u"Office");

  // A slash or question mark in the text stays part of the text.
  ASSERT_TRUE(Admin->Search(u"a/b?c", found));
  EXPECT_EQ(found.Count(), 0);
  EXPECT_EQ(Server->Requests().back().Target, "/safe/search/a%2Fb%3Fc");

  Server->ClearRequests();
  // A leftover entry shows that an empty pattern clears the results without sending a request.
  found.Add(TSearchResult::CreateObject(TJsonValue::Parse(R"({"id":1})")));
  ASSERT_TRUE(Admin->Search(u"", found));
  EXPECT_EQ(found.Count(), 0);
  EXPECT_TRUE(Server->Requests().empty()) << "an empty pattern asks nothing";
}

// Only JSON integers that are not negative are kept: from [5,-3,"7",2.5,null,12] the ids 5 and 12
// remain, in answer order.
TEST_F(ClientSearchTest, SearchByNoteTakesOnlyNonNegativeIntegers) {
  TIntegerList ids;
  ASSERT_TRUE(Admin->SearchByNote(u"smtp", ids));
  ASSERT_EQ(ids.Count(), 1);
  EXPECT_EQ(ids.Get(0), 10);
  Server->AddFault(R"({"path":"safe/searchIdsByNote/x","status":200,"body":"{\"recordIds\":[5,-3,\"7\",2.5,null,12]}"})");
  ASSERT_TRUE(Admin->SearchByNote(u"x", ids));
  ASSERT_EQ(ids.Count(), 2);
  EXPECT_EQ(ids.Get(0), 5);
  EXPECT_EQ(ids.Get(1), 12);
}

// SetWatched sends only flags marked as modified. With none changed, or a null box, it returns
// true without a request.
TEST_F(ClientSearchTest, WatchFlagsAreSentOnlyWhenChanged) {
  TArvList boxes;
  ASSERT_TRUE(Admin->GetSafeBoxes(0, boxes, false, false));
  auto* office = dynamic_cast<TArvSafeBox*>(boxes.FindBy(1));
  ASSERT_NE(office, nullptr);
  Server->ClearRequests();
  EXPECT_TRUE(Admin->SetWatched(office, false));
  EXPECT_TRUE(Admin->SetWatched(nullptr, false));
  EXPECT_TRUE(Server->Requests().empty()) << "nothing changed: nothing sent";

  office->SetWatchedChanges(true);
  // The changed flag goes out as one POST, and its modified mark is cleared.
  ASSERT_TRUE(Admin->SetWatched(office, true));
  ASSERT_EQ(Server->Requests().size(), 1u);
  EXPECT_EQ(Server->Requests()[0].Method, "POST");
  EXPECT_EQ(Server->Requests()[0].Target, "/safe/watch/1/enableChangesAll");
  EXPECT_FALSE(office->WatchedModified());

  office->SetWatchedAccesses(true);
  office->SetWatchedChanges(false);
  Server->AddFault(R"({"path":"safe/watch/1/disableChanges","status":500,"body":"{}"})");
  // Two flags are sent. The refused one keeps its mark so it can be sent again, and the accepted
  // one is cleared.
  EXPECT_FALSE(Admin->SetWatched(office, false));
  EXPECT_TRUE(office->WatchedChangesModified()) << "refused: still to send";
  EXPECT_FALSE(office->WatchedAccessesModified()) << "sent: cleared";

  // Reading the boxes again shows both flags still true on the server: the refused disable left
  // changes watched.
  ASSERT_TRUE(Admin->GetSafeBoxes(0, boxes, false, false));
  office = dynamic_cast<TArvSafeBox*>(boxes.FindBy(1));
  EXPECT_TRUE(office->WatchedChanges()) << "the server kept what was sent";
  EXPECT_TRUE(office->WatchedAccesses());
}

// Configurations are read with an OPTIONS request and an empty body. The configuration name goes
// into the stations path with its space encoded, and an unknown name gives 404.
TEST_F(ClientSearchTest, ConfigurationsStationsAndTheirPasswords) {
  TArvList configs;
  ASSERT_TRUE(Admin->GetConfigurations(configs)) << Utf16ToUtf8(Admin->GetErrorMsg());
  ASSERT_EQ(configs.Count(), 2);
  EXPECT_EQ(Server->Requests().back().Method, "OPTIONS");
  EXPECT_EQ(Server->Requests().back().Body, "");
  EXPECT_EQ(configs.At(0)->Name(), u"Office PCs");

  TArvList stations;
  ASSERT_TRUE(Admin->GetStations(stations, u"Office PCs"));
  ASSERT_EQ(stations.Count(), 2);
  EXPECT_EQ(Server->Requests().back().Target, "/private/api/agentConfigs/Office%20PCs/stations");
  auto* station = dynamic_cast<TArvStation*>(stations.At(0));
  ASSERT_NE(station, nullptr);
  EXPECT_EQ(station->StationName(), u"PC-ANN");
  EXPECT_FALSE(Admin->GetStations(stations, u"Nope"));
  EXPECT_EQ(Admin->ErrorCode(), 404);

  const TDateTime may31 = *EncodeDateTime({2026, 5, 31, 10, 0, 0, 0});
  TSecureText agent, again, other;
  // The agent and station password requests send the date as dd/mm/yy. The same account and day
  // give the same 14-character password, and the next date gives another.
  ASSERT_TRUE(Admin->GetAgentPassword(u"PC-ANN", u"Office PCs", u"WINDOWS", u"administrator", may31, agent));
  EXPECT_NE(Server->Requests().back().Target.find("passwordDate=31/05/26"), std::string::npos)
      << Server->Requests().back().Target;
  ASSERT_TRUE(Admin->GetStationPassword(u"PC-ANN", u"Office PCs", u"WINDOWS", u"administrator", may31, again));
  EXPECT_EQ(Server->Requests().back().Target.rfind("/private/api/stationPassword?", 0), 0u);
  EXPECT_EQ(agent.size(), 14u);
  EXPECT_EQ(agent, again) << "the same account and day give the same password";
  ASSERT_TRUE(Admin->GetStationPassword(u"PC-ANN", u"Office PCs", u"WINDOWS", u"administrator", may31 + 1, other));
  EXPECT_NE(agent, other);
}

// Ticket passwords come back as plain text, so the Accept header of this request does not ask for
// json.
TEST_F(ClientSearchTest, TicketPasswordFromThePlainTextAnswer) {
  TSecureText password = u"stale";
  ASSERT_TRUE(Admin->GetTicketPassword(u"T-1001", u"PC-ANN", u"WINDOWS", u"ann", password));
  EXPECT_EQ(password.size(), 14u);
  EXPECT_EQ(Server->Requests().back().Header("Accept").find("json"), std::string::npos) << "a text answer";
  // A user name holding "&" or "=" reaches the server whole.
  TSecureText other;
  // The user name is escaped as a query value, so "ann&user=bob" stays one parameter and gives a
  // different password than bob.
  ASSERT_TRUE(Admin->GetTicketPassword(u"T-1001", u"PC-ANN", u"WINDOWS", u"ann&user=bob", other));
  EXPECT_NE(Server->Requests().back().Target.find("user=ann%26user%3Dbob"), std::string::npos);
  TSecureText bob;
  ASSERT_TRUE(Admin->GetTicketPassword(u"T-1001", u"PC-ANN", u"WINDOWS", u"bob", bob));
  EXPECT_NE(other, bob);

  struct TCase {
    const char* Answer;
    std::int32_t Code;
  };
  // A numeric first field becomes the error code, as 404 here, and anything else gives 500. OK
  // with two or with four fields is refused. Every failure empties the password and reports
  // "Invalid parameters".
  for (const TCase c : {TCase{"404,unknown ticket", 404}, TCase{"nope,bad", 500}, TCase{"OK,PC-ANN", 500},
                        TCase{"OK,PC-ANN,x,y", 500}}) {
    Fault("public/api/getPassword", c.Answer);
    EXPECT_FALSE(Admin->GetTicketPassword(u"T-1001", u"PC-ANN", u"WINDOWS", u"ann", password)) << c.Answer;
    EXPECT_EQ(password, u"");
    EXPECT_EQ(Admin->ErrorCode(), c.Code) << c.Answer;
    EXPECT_EQ(Admin->GetErrorMsg(), u"Invalid parameters") << c.Answer;
    // Clearing the faults each round means the next case gets only its own answer.
    Server->ClearFaults();
  }
  // The next request asks for JSON again.
  TArvList configs;
  // This JSON request, made after the text answers, proves the text Accept header was not carried
  // over.
  EXPECT_TRUE(Admin->GetConfigurations(configs));
  EXPECT_NE(Server->Requests().back().Header("Accept").find("json"), std::string::npos);
}

// Without a buffer GetAbout fails. With one, it appends the page after what the buffer already
// held and sends no access code.
TEST_F(ClientSearchTest, AboutPageIsCopiedWhateverItsStatus) {
  TSecureBytes page(std::string_view("<!-- kept -->"));
  EXPECT_FALSE(Admin->GetAbout(nullptr));
  ASSERT_TRUE(Admin->GetAbout(&page));
  const std::string text(page.data(), page.size());
  EXPECT_EQ(text.rfind("<!-- kept --><!DOCTYPE html>", 0), 0u) << text;
  EXPECT_NE(text.find("Arcavel"), std::string::npos);
  EXPECT_EQ(Server->Requests().back().Header("ARV-Access-Code"), "") << "no access code with it";

  // Even with status 503 the body is copied and the call succeeds, with ErrorCode() left at 0.
  Server->AddFault(R"({"path":"static/about.page","status":503,"body":"down for maintenance"})");
  TSecureBytes error;
  ASSERT_TRUE(Admin->GetAbout(&error));
  EXPECT_EQ(std::string(error.data(), error.size()), "down for maintenance");
  EXPECT_EQ(Admin->ErrorCode(), 0) << "the error fields are not used";
}

}  // namespace
}  // namespace arcavel
