// Copies through the plugin's entry points against the local vault server:
// what the host's progress callback sees and what its abort leaves, the edit
// path taken only for the file the edit download wrote, records handed over
// by another panel, and the way back after a recursive transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>

#include "contract/host_contract.h"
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

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

class TransferTest : public test::TDevServerSuite {
 protected:
  void SetUp() override {
    TDevServerSuite::SetUp();
    SeedSession(Fakes.Registry, HKCU, u"Dev", Url(""), u"Admin", Fingerprint(Server->CertificateFile()));
    Fakes.Folders.Temp = u"/tmp/fake-temp/";
    B.Start();
    ASSERT_FALSE(B.List(kOffice).empty());
  }
  // As a file manager does, the directory is listed before it copies from it.
  std::int32_t Get(const std::u16string& remote, const std::u16string& local, std::int32_t flags = 0) {
    B.List(remote.substr(0, remote.rfind(u'/')));
    std::u16string r = remote, l = local;
    return Calls::GetFileW(B.Plugin.get(), r.data(), l.data(), flags, nullptr);
  }
  std::int32_t RenMov(const std::u16string& from, const std::u16string& to, bool move, bool overwrite = false) {
    std::u16string f = from, t = to;
    return Calls::RenMovFileW(B.Plugin.get(), f.data(), t.data(), move ? wfx::kTrue : wfx::kFalse,
                              overwrite ? wfx::kTrue : wfx::kFalse, nullptr);
  }
  // More sessions of the same server, the plugin started again to read them.
  void AddSessions(std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names)
      SeedSession(Fakes.Registry, HKCU, name, Url(""), u"Admin", Fingerprint(Server->CertificateFile()));
    B.Start();
  }
  std::vector<std::u16string> SignedIn() {
    std::vector<std::u16string> names;
    for (int i = 0; i < B.Plugin->Panels().Count(); ++i) names.push_back(B.Plugin->Panels().GetPanel(i)->Name());
    return names;
  }
  std::int32_t Put(const std::u16string& local, const std::u16string& remote, std::int32_t flags = 0) {
    std::u16string r = remote, l = local;
    return Calls::PutFileW(B.Plugin.get(), l.data(), r.data(), flags);
  }
  void Status(const std::u16string& dir, TFileSysStatus operation, bool start) {
    std::u16string d = dir;
    Calls::StatusInfoW(B.Plugin.get(), d.data(), start ? wfx::FS_STATUS_START : wfx::FS_STATUS_END, operation);
  }
  // The stored bytes of a record, read through the plugin.
  std::string Stored(const std::u16string& name) {
    const std::u16string local = u"/work/check-" + name;
    Fakes.Files.Content.erase(local);
    if (Get(kOffice + u"/" + name, local) != wfx::FS_FILE_OK) return "<not read>";
    return Fakes.Files.Content[local];
  }

  TBrowser B{Fakes, Context};
};

TEST_F(TransferTest, ProgressIsCumulativeAndTheUserCanAbort) {
  Fakes.Files.Content[u"/work/big.bin"] = RandomBytes(3000000, 1);
  Fakes.Files.Content[u"/work/empty.txt"] = "";
  struct TCase {
    const char16_t* Local;
    const char16_t* Remote;
    bool Empty;
  } cases[] = {{u"/work/big.bin", u"progress.bin", false}, {u"/work/empty.txt", u"empty.txt", true}};
  for (const auto& c : cases) {
    B.Host.Progress.clear();
    ASSERT_EQ(Put(c.Local, kOffice + u"/" + c.Remote), wfx::FS_FILE_OK);
    const auto& seen = B.Host.Progress;
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "progress never goes back";
    for (int p : seen) EXPECT_TRUE(p >= 0 && p <= 100);
    if (!c.Empty) {
      // Before the end report the transfer itself came close to the whole size.
      EXPECT_GE(seen[seen.size() - 2], 90);
    }
  }
  // Downloads report the same way; an abort at 30 % leaves nothing under
  // the target's name and the record in the box.
  B.Host.Progress.clear();
  ASSERT_EQ(Get(kOffice + u"/progress.bin", u"/work/progress.bin"), wfx::FS_FILE_OK);
  EXPECT_GE(B.Host.Progress[B.Host.Progress.size() - 2], 90);
  EXPECT_EQ(Fakes.Files.Content[u"/work/progress.bin"], Fakes.Files.Content[u"/work/big.bin"]);
  B.Host.AbortAt = 30;
  EXPECT_EQ(Get(kOffice + u"/progress.bin", u"/work/aborted.bin"), wfx::FS_FILE_USERABORT);
  EXPECT_EQ(Fakes.Files.Content.count(u"/work/aborted.bin"), 0u);
  B.Host.AbortAt = -1;
  EXPECT_EQ(Stored(u"progress.bin"), Fakes.Files.Content[u"/work/big.bin"]);
}

TEST_F(TransferTest, OnlyTheFileTheEditDownloadWroteUpdatesTheEditedRecord) {
  Fakes.Files.Content[u"/work/plan.txt"] = "the plan";
  ASSERT_EQ(Put(u"/work/plan.txt", kOffice + u"/plan.txt"), wfx::FS_FILE_OK);
  B.List(kOffice);
  // Enter on the record: the host downloads it into its temporary folder.
  ASSERT_EQ(B.Open(kOffice + u"/plan.txt").first, wfx::FS_EXEC_YOURSELF);
  Status(kOffice + u"/", fsoGetSingle, true);
  ASSERT_EQ(Get(kOffice + u"/plan.txt", u"/tmp/fake-temp/plan.txt"), wfx::FS_FILE_OK);
  Status(kOffice + u"/", fsoGetSingle, false);
  // Before the edit comes back, an unrelated file is copied into the box.
  Fakes.Files.Content[u"/work/other.txt"] = "something else";
  Status(kOffice + u"/", fsoPutSingle, true);
  EXPECT_EQ(Put(u"/work/other.txt", kOffice + u"/other.txt"), wfx::FS_FILE_OK);
  Status(kOffice + u"/", fsoPutSingle, false);
  // The edit's copy dropped onto another record is no edit of plan.txt.
  Status(kOffice + u"/", fsoPutSingle, true);
  EXPECT_EQ(Put(u"/tmp/fake-temp/plan.txt", kOffice + u"/contract.txt"), wfx::FS_FILE_EXISTS);
  Status(kOffice + u"/", fsoPutSingle, false);
  // A file of the same name from elsewhere is no edit either: the host is
  // told the record exists (it asks the user) and nothing is replaced.
  Fakes.Files.Content[u"/work/elsewhere/plan.txt"] = "another plan";
  Status(kOffice + u"/", fsoPutSingle, true);
  EXPECT_EQ(Put(u"/work/elsewhere/plan.txt", kOffice + u"/plan.txt"), wfx::FS_FILE_EXISTS);
  Status(kOffice + u"/", fsoPutSingle, false);
  EXPECT_EQ(Stored(u"plan.txt"), "the plan") << "the edited record is untouched";
  EXPECT_EQ(Stored(u"other.txt"), "something else") << "the file became a record of its own";
  EXPECT_EQ(Fakes.Files.Content[u"/work/other.txt"], "something else") << "a user's file is never wiped";

  // The edit itself comes back: the record is updated in place and the
  // temporary copy is overwritten before the host deletes it.
  ASSERT_EQ(B.Open(kOffice + u"/plan.txt").first, wfx::FS_EXEC_YOURSELF);
  // The host re-reads the folder before it copies the file to open it.
  Status(kOffice + u"/", fsoList, true);
  B.List(kOffice);
  Status(kOffice + u"/", fsoList, false);
  ASSERT_EQ(Get(kOffice + u"/plan.txt", u"/tmp/fake-temp/plan.txt", wfx::FS_COPYFLAGS_OVERWRITE), wfx::FS_FILE_OK);
  Fakes.Files.Content[u"/tmp/fake-temp/plan.txt"] = "the new plan";
  Server->ClearRequests();
  EXPECT_EQ(Put(u"/tmp/fake-temp/plan.txt", kOffice + u"/plan.txt", wfx::FS_COPYFLAGS_OVERWRITE), wfx::FS_FILE_OK);
  int adds = 0;
  for (const auto& r : Server->Requests())
    if (r.Method == "POST" && r.Target.find("/records") != std::string::npos && r.Target.find("/upload") == std::string::npos)
      ++adds;
  EXPECT_EQ(adds, 0) << "no new record";
  EXPECT_EQ(Fakes.Files.Content[u"/tmp/fake-temp/plan.txt"], std::string(12, 'U'));
  EXPECT_EQ(Stored(u"plan.txt"), "the new plan");
}

TEST_F(TransferTest, ARecordHandedOverOntoAFileRecordGivesItsContentNotItsJson) {
  Fakes.Files.Content[u"/work/report.txt"] = "version one";
  ASSERT_EQ(Put(u"/work/report.txt", kOffice + u"/report.txt"), wfx::FS_FILE_OK);
  // Another panel of the plugin copies the record out as JSON (the host's .TMP)...
  ASSERT_EQ(Get(kOffice + u"/report.txt", u"/tmp/fake-temp/report.TMP"), wfx::FS_FILE_OK);
  const std::string json = Fakes.Files.Content[u"/tmp/fake-temp/report.TMP"];
  ASSERT_NE(json.find("\"template\""), std::string::npos);
  // ...after which the record changes, and the handed-over copy comes back.
  Fakes.Files.Content[u"/work/report.txt"] = "version two";
  ASSERT_EQ(Put(u"/work/report.txt", kOffice + u"/report.txt", wfx::FS_COPYFLAGS_OVERWRITE), wfx::FS_FILE_OK);
  EXPECT_EQ(Put(u"/tmp/fake-temp/report.TMP", kOffice + u"/report.txt"), wfx::FS_FILE_EXISTS);
  EXPECT_EQ(Put(u"/tmp/fake-temp/report.TMP", kOffice + u"/report.txt", wfx::FS_COPYFLAGS_OVERWRITE), wfx::FS_FILE_OK);
  EXPECT_EQ(Stored(u"report.txt"), "version one");
  EXPECT_EQ(Fakes.Files.Content[u"/tmp/fake-temp/report.TMP"], std::string(json.size(), 'U'));
}

// Copying many files out: each record is read once with its secrets and
// its file downloaded (two requests), the sign-in looked at once per
// transfer; new files reach the disk together when the transfer ends, while
// a file that replaces another, or whose record is moved, is on the disk
// before its copy counts as done.
TEST_F(TransferTest, ACopyOfManyFilesReadsEachRecordOnceAndFlushesTheDiskAtItsEnd) {
  Fakes.Files.Content[u"/work/many/old.txt"] = "old";
  B.List(kOffice);
  Server->ClearRequests();
  Status(kOffice + u"/", fsoGetMulti, true);
  std::u16string r1 = kOffice + u"/contract.txt", l1 = u"/work/many/new.txt";
  std::u16string r2 = kOffice + u"/contract.txt", l2 = u"/work/many/old.txt";
  EXPECT_EQ(Calls::GetFileW(B.Plugin.get(), r1.data(), l1.data(), 0, nullptr), wfx::FS_FILE_OK);
  EXPECT_EQ(Calls::GetFileW(B.Plugin.get(), r2.data(), l2.data(), wfx::FS_COPYFLAGS_OVERWRITE, nullptr),
            wfx::FS_FILE_OK);
  EXPECT_EQ(Fakes.Files.FolderSyncs, 1) << "only when the transfer started";
  Status(kOffice + u"/", fsoGetMulti, false);
  EXPECT_EQ(Fakes.Files.FolderSyncs, 2);
  const std::vector<std::pair<std::u16string, bool>> commits = {{u"/work/many/new.txt", true},
                                                                {u"/work/many/old.txt", false}};
  EXPECT_EQ(Fakes.Files.Commits, commits);
  std::vector<std::string> targets;
  for (const auto& r : Server->Requests()) targets.push_back(r.Method + " " + r.Target);
  const std::vector<std::string> expected = {"GET /public/api/loginStatus", "GET /safe/records/12",
                                             "POST /safe/records/12/download/file", "GET /safe/records/12",
                                             "POST /safe/records/12/download/file"};
  EXPECT_EQ(targets, expected);
}

TEST_F(TransferTest, ARecursiveTransferEndsWhereItStarted) {
  const std::u16string group = u"/Dev/Projects (Admin)";
  ASSERT_FALSE(B.List(group).empty());
  Status(group + u"/", fsoGetMulti, true);
  ASSERT_FALSE(B.List(group + u"/Alpha (Admin)").empty());
  EXPECT_EQ(B.Panel().FsCurDir(), u"\\Dev\\Projects (Admin)\\Alpha (Admin)");
  Status(group + u"/", fsoGetMulti, false);
  EXPECT_EQ(B.Panel().FsCurDir(), u"\\Dev\\Projects (Admin)");
}

TEST_F(TransferTest, AReportShowsOnlyTheLinesOfItsOwnOperation) {
  // A failed single copy adds a line...
  Status(kOffice + u"/", fsoGetSingle, true);
  Server->AddFault(R"({"method":"POST","status":500,"times":1})");
  EXPECT_EQ(Get(kOffice + u"/contract.txt", u"/work/single.txt"), wfx::FS_FILE_READERROR);
  EXPECT_EQ(Get(kOffice + u"/mail.account", u"/work/mail.account"), wfx::FS_FILE_NOTSUPPORTED);
  Status(kOffice + u"/", fsoGetSingle, false);
  // ...that a later multi-file copy with one failure does not report.
  Server->AddFault(R"({"method":"POST","status":500,"times":1})");
  B.Host.Requests.clear();
  Status(kOffice + u"/", fsoGetMulti, true);
  EXPECT_EQ(Get(kOffice + u"/contract.txt", u"/work/contract.txt"), wfx::FS_FILE_READERROR);
  EXPECT_EQ(Get(kOffice + u"/contract.txt", u"/work/contract2.txt"), wfx::FS_FILE_OK);
  Status(kOffice + u"/", fsoGetMulti, false);
  std::u16string report;
  for (const auto& r : B.Host.Requests)
    if (r.Title == u"Copy/Move Result") report = r.Text;
  EXPECT_NE(report.find(u"Copied Files/Records:  1\r\nFile/Record Errors:  1\r\n"), std::u16string::npos) << Utf16ToUtf8(report);
  EXPECT_EQ(std::count(report.begin(), report.end(), u'['), 1) << Utf16ToUtf8(report);
  EXPECT_NE(report.find(u"[READ] "), std::u16string::npos);
}

// A tree the host copies or moves out lists no help folder (the host would
// create it on the other side and try to move the help page and the logout
// entry); once the operation ends it is listed again.
TEST_F(TransferTest, ATreeInTransitListsNoHelpFolder) {
  const auto hasHelp = [&] {
    const auto names = B.List(kOffice);
    return std::find(names.begin(), names.end(), "!!__Help & Logout __!!/") != names.end();
  };
  ASSERT_TRUE(hasHelp());
  for (TFileSysStatus operation : {fsoRenMovMulti, fsoRenMovSingle, fsoGetMulti}) {
    Status(u"/Dev/", operation, true);
    EXPECT_FALSE(hasHelp()) << operation;
    Status(u"/Dev/", operation, false);
    EXPECT_TRUE(hasHelp()) << operation;
  }
}

TEST_F(TransferTest, AMoveInWhoseLocalFileStaysFailsTheItem) {
  Fakes.Files.Content[u"/work/locked.txt"] = "cannot be deleted";
  Fakes.Files.Undeletable.insert(u"/work/locked.txt");
  Status(kOffice + u"/", fsoPutMulti, true);
  EXPECT_EQ(Put(u"/work/locked.txt", kOffice + u"/locked.txt", wfx::FS_COPYFLAGS_MOVE), wfx::FS_FILE_WRITEERROR);
  B.Host.Requests.clear();
  Status(kOffice + u"/", fsoPutMulti, false);
  EXPECT_EQ(Fakes.Files.Content[u"/work/locked.txt"], "cannot be deleted");
  EXPECT_EQ(Stored(u"locked.txt"), "cannot be deleted") << "the record was stored";
  std::u16string report;
  for (const auto& r : B.Host.Requests)
    if (r.Title == u"Copy/Move Result") report = r.Text;
  EXPECT_NE(report.find(u"File/Record Errors:  1"), std::u16string::npos) << Utf16ToUtf8(report);
  EXPECT_NE(report.find(u"[DELETE] "), std::u16string::npos) << Utf16ToUtf8(report);
}

// On a "/" host a "\\" is an ordinary name character: a file, a box and a
// record keep it through the round trip local -> vault -> local, and what
// the progress callback shows are the host's whole paths.
TEST_F(TransferTest, ABackslashInANameMakesTheRoundTrip) {
  const std::u16string odd = u"odd name \\ back.txt";
  Fakes.Files.Content[u"/work/" + odd] = "odd content";
  B.Host.ProgressNames.clear();
  ASSERT_EQ(Put(u"/work/" + odd, kOffice + u"/" + odd), wfx::FS_FILE_OK);
  EXPECT_EQ(B.Host.ProgressNames.back(), std::make_pair(u"/work/" + odd, kOffice + u"/" + odd));
  const auto names = B.List(kOffice);
  EXPECT_NE(std::find(names.begin(), names.end(), "odd name \\ back.txt"), names.end());
  B.Host.ProgressNames.clear();
  ASSERT_EQ(Get(kOffice + u"/" + odd, u"/work/out/" + odd), wfx::FS_FILE_OK);
  EXPECT_EQ(Fakes.Files.Content[u"/work/out/" + odd], "odd content");
  EXPECT_EQ(B.Host.ProgressNames.back(), std::make_pair(kOffice + u"/" + odd, u"/work/out/" + odd));

  std::u16string dir = u"/Dev/we\\ird";
  ASSERT_NE(Calls::MkDirW(B.Plugin.get(), dir.data()), wfx::kFalse);
  const auto boxes = B.List(u"/Dev");
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), "we\\ird (Admin)/"), boxes.end());
  EXPECT_TRUE(B.List(u"/Dev/we\\ird (Admin)").size() >= 1) << "the box is entered by the name it is listed with";
}

// Accounts and cards are no local files: refused as the host kind expects
// (Double Commander: "not supported", Total Commander: a read error), also
// as a view copy in a temporary folder, where the host names the copy after
// the entry: only another panel's ".TMP" file takes a record as JSON. A file
// record's view copy is its content.
TEST_F(TransferTest, SecretsNeverGoToAViewCopy) {
  struct TCase {
    TPluginType Kind;
    std::int32_t Refused;
  } cases[] = {{plugDoubleCmd, wfx::FS_FILE_NOTSUPPORTED}, {plugTotalCmd, wfx::FS_FILE_READERROR}};
  for (const auto& c : cases) {
    B.Kind = c.Kind;
    B.Start();
    for (const std::u16string local : {u"/work/mail.account", u"/tmp/fake-temp/_dc~~~/1/mail.account"}) {
      Fakes.LastError.Set(0);
      EXPECT_EQ(Get(kOffice + u"/mail.account", local), c.Refused) << Utf16ToUtf8(local);
      EXPECT_EQ(Fakes.LastError.Get(), ERROR_ACCESS_DENIED_CODE);
      EXPECT_EQ(Fakes.Files.Content.count(local), 0u) << Utf16ToUtf8(local);
    }
    const std::u16string view = u"/tmp/fake-temp/_dc~~~/2/contract.txt";
    ASSERT_EQ(Get(kOffice + u"/contract.txt", view), wfx::FS_FILE_OK);
    EXPECT_EQ(Fakes.Files.Content[view].rfind("ARCAVEL DEMO CONTRACT", 0), 0u) << Fakes.Files.Content[view];
    Fakes.Files.Content.erase(view);
  }
}

// Sessions the user left are signed out when a file goes to or comes from
// a real local folder (not the host's view or inter-panel copies), and at
// the end of a copy between sessions all but the two taking part.
TEST_F(TransferTest, OnlyTheSessionsInUseStaySignedIn) {
  AddSessions({u"Dev2", u"Dev3"});
  const auto signInAll = [&] {
    for (const char16_t* s : {u"/Dev", u"/Dev2", u"/Dev3"}) B.List(s);
    ASSERT_EQ(SignedIn().size(), 3u);
  };
  signInAll();
  for (const std::u16string temp : {u"/tmp/fake-temp/contract.TMP", u"/tmp/fake-temp/_dc~~~/1/contract.txt"}) {
    ASSERT_EQ(Get(kOffice + u"/contract.txt", temp), wfx::FS_FILE_OK);
    EXPECT_EQ(SignedIn().size(), 3u) << Utf16ToUtf8(temp);
  }
  ASSERT_EQ(Get(kOffice + u"/contract.txt", u"/work/pruned.txt"), wfx::FS_FILE_OK);
  EXPECT_EQ(SignedIn(), std::vector<std::u16string>{u"Dev"});
  const int asked = B.Asked(u"Enter password");
  B.List(u"/Dev2");
  EXPECT_EQ(B.Asked(u"Enter password"), asked + 1) << "a pruned session signs in anew";

  B.List(u"/Dev3");
  ASSERT_EQ(Put(u"/work/pruned.txt", u"/Dev3/Personal (Admin)/pruned.txt"), wfx::FS_FILE_OK);
  EXPECT_EQ(SignedIn(), std::vector<std::u16string>{u"Dev3"});

  signInAll();
  B.List(u"/Dev/Office (Admin)");
  B.List(u"/Dev2/Personal (Admin)");
  ASSERT_EQ(RenMov(kOffice + u"/contract.txt", u"/Dev2/Personal (Admin)/contract.txt", false), wfx::FS_FILE_OK);
  EXPECT_EQ(SignedIn(), (std::vector<std::u16string>{u"Dev", u"Dev2"}));
}

// A copy or move to another session takes the name the user gave; the
// record of that name is the one the host asks about and the one replaced.
TEST_F(TransferTest, ACopyBetweenSessionsTakesTheNameTheUserGave) {
  AddSessions({u"Dev2"});
  const std::u16string personal = u"/Dev2/Personal (Admin)";
  B.List(kOffice);
  B.List(personal);
  const auto names = [&] { return B.List(personal); };
  const auto has = [&](const std::string& name) {
    const auto n = names();
    return std::find(n.begin(), n.end(), name) != n.end();
  };
  ASSERT_EQ(RenMov(kOffice + u"/mail.account", personal + u"/mail-copy.account", false), wfx::FS_FILE_OK);
  EXPECT_TRUE(has("mail-copy.account"));
  EXPECT_FALSE(has("mail.account"));
  ASSERT_EQ(RenMov(kOffice + u"/contract.txt", personal + u"/other-name.txt", false), wfx::FS_FILE_OK);
  EXPECT_TRUE(has("other-name.txt"));
  EXPECT_FALSE(has("contract.txt"));

  // A name the target does not hold is no clash, whatever the source's name
  // is there; the name it does hold is the clash, and only that record is
  // replaced.
  Fakes.Files.Content[u"/work/renamed.txt"] = "another record";
  ASSERT_EQ(Put(u"/work/renamed.txt", personal + u"/contract.txt"), wfx::FS_FILE_OK);
  B.List(kOffice);  // signed in again after the copy in signed it out
  EXPECT_EQ(RenMov(kOffice + u"/contract.txt", personal + u"/moved-after-expiry.txt", false), wfx::FS_FILE_OK);
  EXPECT_EQ(RenMov(kOffice + u"/contract.txt", personal + u"/other-name.txt", false), wfx::FS_FILE_EXISTS);
  EXPECT_EQ(RenMov(kOffice + u"/contract.txt", personal + u"/other-name.txt", false, true), wfx::FS_FILE_OK);
  const std::u16string check = u"/work/check-personal.txt";
  B.List(personal);
  ASSERT_EQ(Get(personal + u"/contract.txt", check), wfx::FS_FILE_OK);
  EXPECT_EQ(Fakes.Files.Content[check], "another record");
  ASSERT_EQ(Get(personal + u"/other-name.txt", check, wfx::FS_COPYFLAGS_OVERWRITE), wfx::FS_FILE_OK);
  EXPECT_EQ(Fakes.Files.Content[check].rfind("ARCAVEL DEMO CONTRACT", 0), 0u);
}

// A file that shrinks while it is sent fails its item at once with the
// reason, leaving neither a half record nor a changed one.
TEST_F(TransferTest, AFileThatShrinksWhileSentFailsAtOnce) {
  Fakes.Files.Content[u"/work/shrinks.bin"] = RandomBytes(2000000, 3);
  Fakes.Files.ShrinksTo[u"/work/shrinks.bin"] = 1000;
  std::vector<std::u16string> logged;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Put(u"/work/shrinks.bin", kOffice + u"/shrinks.bin"), wfx::FS_FILE_WRITEERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const auto names = B.List(kOffice);
  EXPECT_EQ(std::find(names.begin(), names.end(), "shrinks.bin"), names.end()) << "no half record stays";
  bool told = false;
  for (const auto& line : B.Host.Logged) told = told || line.find(u"ended after") != std::u16string::npos;
  EXPECT_TRUE(told) << "the reason reaches the host's log";

  // Over an existing record: it keeps its old content.
  Fakes.Files.ShrinksTo.clear();
  ASSERT_EQ(Put(u"/work/shrinks.bin", kOffice + u"/shrinks.bin"), wfx::FS_FILE_OK);
  const std::string stored = Fakes.Files.Content[u"/work/shrinks.bin"];
  Fakes.Files.Content[u"/work/shrinks.bin"] = RandomBytes(2000000, 4);
  Fakes.Files.ShrinksTo[u"/work/shrinks.bin"] = 1000;
  EXPECT_EQ(Put(u"/work/shrinks.bin", kOffice + u"/shrinks.bin", wfx::FS_COPYFLAGS_OVERWRITE), wfx::FS_FILE_WRITEERROR);
  Fakes.Files.ShrinksTo.clear();
  EXPECT_EQ(Stored(u"shrinks.bin"), stored);
}

// Why a silent call failed reaches the host's log: a listing the server
// refuses, a copy out whose answer is cut, an account that is no file.
TEST_F(TransferTest, TheReasonOfASilentFailureReachesTheHostsLog) {
  const auto logged = [&](std::u16string_view part) {
    for (const auto& line : B.Host.Logged)
      if (line.find(part) != std::u16string::npos) return true;
    return false;
  };
  Server->AddFault(R"({"method":"GET","path":"safe/boxes/1/records","status":503,"times":1})");
  B.List(kOffice);
  EXPECT_TRUE(logged(u"503")) << "a refused listing";
  B.List(kOffice);
  Server->AddFault(R"({"method":"POST","path":"safe/records/12/download/file","statedLength":5,"times":1})");
  EXPECT_EQ(Get(kOffice + u"/contract.txt", u"/work/cut.txt"), wfx::FS_FILE_READERROR);
  EXPECT_TRUE(logged(u"/Dev/Office (Admin)/contract.txt: The server announced 5 bytes")) << "a lying length";
  EXPECT_EQ(Fakes.Files.Content.count(u"/work/cut.txt"), 0u);
  EXPECT_EQ(Get(kOffice + u"/mail.account", u"/work/mail.account"), wfx::FS_FILE_NOTSUPPORTED);
  EXPECT_TRUE(logged(u"accounts and cards are no files")) << "an account copied out";
}

// Two records whose names differ only in letter case (the server allows it
// through a rename): both are listed, and each name opens its own record.
TEST_F(TransferTest, RecordsWhoseNamesDifferInCaseAreBothListed) {
  AddSessions({u"Dev2"});
  Fakes.Files.Content[u"/work/lower.txt"] = "the lower one";
  Fakes.Files.Content[u"/work/upper.txt"] = "the upper one";
  B.List(kOffice);
  ASSERT_EQ(Put(u"/work/lower.txt", kOffice + u"/report.txt"), wfx::FS_FILE_OK);
  ASSERT_EQ(Put(u"/work/upper.txt", kOffice + u"/other.txt"), wfx::FS_FILE_OK);
  B.List(kOffice);
  B.List(u"/Dev2/Office (Admin)");
  ASSERT_EQ(RenMov(kOffice + u"/other.txt", u"/Dev2/Office (Admin)/REPORT.TXT", true), wfx::FS_FILE_OK);
  const auto names = B.List(kOffice);
  ASSERT_NE(std::find(names.begin(), names.end(), "report.txt"), names.end());
  ASSERT_NE(std::find(names.begin(), names.end(), "REPORT (2).TXT"), names.end());
  EXPECT_EQ(Stored(u"report.txt"), "the lower one");
  EXPECT_EQ(Stored(u"REPORT (2).TXT"), "the upper one");
}

// Ids the server gives out of range (read as 0) or below 1 name nothing:
// such objects are not listed, the log says so, and no request is ever sent
// for them.
TEST_F(TransferTest, ObjectsWithoutAValidIdAreNeitherListedNorAskedFor) {
  const std::string records =
      R"({\"records\":[{\"template\":\"file\",\"id\":1000000000000,\"name\":\"huge.txt\"},)"
      R"({\"template\":\"file\",\"id\":2147483648,\"name\":\"wrapped.txt\"},)"
      R"({\"template\":\"file\",\"id\":-5,\"name\":\"negative.txt\"},)"
      R"({\"template\":\"file\",\"id\":12,\"name\":\"contract.txt\",\"fileSizeApprox\":91}]})";
  Server->AddFault(R"({"method":"GET","path":"safe/boxes/1/records","status":200,"times":1,"body":")" + records +
                   R"("})");
  const auto names = B.List(kOffice);
  EXPECT_EQ(names, (std::vector<std::string>{"contract.txt", "!!__Help & Logout __!!/"}));
  bool told = false;
  for (const auto& line : B.Host.Logged) told = told || line.find(u"3 object(s)") != std::u16string::npos;
  EXPECT_TRUE(told);
  for (const char16_t* name : {u"huge.txt", u"negative.txt"})
    EXPECT_EQ(Calls::GetFileW(B.Plugin.get(), (kOffice + u"/" + name).data(), std::u16string(u"/work/x").data(), 0,
                              nullptr),
              wfx::FS_FILE_NOTFOUND);
  for (const auto& r : Server->Requests())
    EXPECT_TRUE(r.Target.find("/records/0") == std::string::npos && r.Target.find("/records/-") == std::string::npos)
        << r.Target;
}

TEST_F(TransferTest, TheHostsViewAndEditCopiesAreSilent) {
  // The copy behind Enter (edit) meets a server failure: the file manager
  // reports it, the plugin shows no message of its own.
  ASSERT_EQ(B.Open(kOffice + u"/contract.txt").first, wfx::FS_EXEC_YOURSELF);
  B.List(kOffice);
  Server->AddFault(R"({"method":"POST","status":500,"times":1})");
  B.Host.Requests.clear();
  EXPECT_EQ(Get(kOffice + u"/contract.txt", u"/tmp/fake-temp/contract.txt"), wfx::FS_FILE_READERROR);
  EXPECT_TRUE(B.Messages().empty()) << Utf16ToUtf8(B.Messages().front());
}

TEST_F(TransferTest, APasswordCopiedByEnterIsClearedOnceAfterTheLastCopyAndOnlyIfStillOurs) {
  const auto notices = [&] {
    int n = 0;
    for (const auto& m : B.Messages()) n += m == u"The Clipboard was cleared" ? 1 : 0;
    return n;
  };
  B.List(kOffice);
  // Carried out by the plugin: answered as done (Double Commander shows an
  // error box for an error answer); the host opens nothing.
  EXPECT_EQ(B.Open(kOffice + u"/mail.account").first, wfx::FS_EXEC_OK);
  EXPECT_EQ(Fakes.Clipboard.Text, u"Mail-Pa55");
  EXPECT_TRUE(Fakes.Clipboard.Secret);
  EXPECT_EQ(B.Asked(u"The password was copied to clipboard"), 1);
  // A second copy 40 s later: the time-out runs from it.
  Fakes.Clock.Advance(40000);
  B.Open(kOffice + u"/mail.account");
  Fakes.Clock.Advance(40000);
  Fakes.Timers.RunDue();  // what the host's next call runs first
  EXPECT_EQ(Fakes.Clipboard.Text, u"Mail-Pa55") << "80 s after the first copy, 40 s after the last";
  Fakes.Clock.Advance(21000);
  Fakes.Timers.RunDue();
  EXPECT_EQ(Fakes.Clipboard.Text, u"");
  EXPECT_EQ(notices(), 1);
  Fakes.Clock.Advance(120000);
  Fakes.Timers.RunDue();
  EXPECT_EQ(notices(), 1) << "cleared once";

  // Someone else's text copied in between is left alone, and nothing is told.
  B.Open(kOffice + u"/mail.account");
  Fakes.Clipboard.TakenByOther(u"the user's own text");
  Fakes.Clock.Advance(61000);
  B.List(kOffice);
  Fakes.Timers.RunDue();
  EXPECT_EQ(Fakes.Clipboard.Text, u"the user's own text");
  EXPECT_EQ(notices(), 1);

  // Logout clears what is still ours, without a notice.
  B.Open(kOffice + u"/mail.account");
  B.Open(u"/Dev/" + std::u16string(kHelpFolderName) + u"/" + kLogoutEntryName);
  EXPECT_EQ(Fakes.Clipboard.Text, u"");
  EXPECT_EQ(notices(), 1);
}

// A copied secret goes at the next step: the next listing, directory
// change, directory creation, execute or delete clears it while it is still
// the plugin's; the host's re-read right after the copy (Double Commander
// re-reads the folder after every execute) leaves it to be pasted.
TEST_F(TransferTest, ACopiedPasswordGoesAtTheNextStep) {
  const std::u16string account = kOffice + u"/mail.account";
  const auto copyThenReRead = [&] {
    B.List(kOffice);
    ASSERT_EQ(B.Open(account).first, wfx::FS_EXEC_OK);
    ASSERT_EQ(Fakes.Clipboard.Text, u"Mail-Pa55");
    B.List(kOffice);
    ASSERT_EQ(Fakes.Clipboard.Text, u"Mail-Pa55") << "the host's re-read cleared what Enter copied";
  };
  std::u16string dir = kOffice + u"/Next";
  std::u16string file = kOffice + u"/next.txt";
  Fakes.Files.Content[u"/work/next.txt"] = "next";
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"a listing", [&] { B.List(kOffice); }},
      {"a listing elsewhere", [&] { B.List(u"/Dev"); }},
      {"Enter on another entry", [&] { B.Open(kOffice + u"/contract.txt"); }},
      {"Alt+Enter", [&] {
         std::u16string props = kOffice + u"/contract.txt";
         props.resize(wfx::kHostMaxPath, u'\0');
         Calls::ExecuteFileW(B.Plugin.get(), nullptr, props.data(), u"properties");
       }},
      {"F7", [&] { Calls::MkDirW(B.Plugin.get(), dir.data()); }},
      {"F8", [&] {
         ASSERT_EQ(Put(u"/work/next.txt", file), wfx::FS_FILE_OK);
         copyThenReRead();
         Calls::DeleteFileW(B.Plugin.get(), file.data());
       }},
  };
  for (const auto& [what, step] : steps) {
    copyThenReRead();
    step();
    EXPECT_EQ(Fakes.Clipboard.Text, u"") << what;
  }
  // Only the plugin's own text is cleared.
  copyThenReRead();
  Fakes.Clipboard.TakenByOther(u"the user's own text");
  B.List(u"/Dev");
  EXPECT_EQ(Fakes.Clipboard.Text, u"the user's own text");
  // The re-read keeps the copy only right after it.
  B.List(kOffice);
  ASSERT_EQ(B.Open(account).first, wfx::FS_EXEC_OK);
  Fakes.Clock.Advance(5000);
  B.List(kOffice);
  EXPECT_EQ(Fakes.Clipboard.Text, u"");
  // The message after the copy may stay open a while: the host's re-read
  // once it is closed still leaves the copy.
  const auto respond = B.Host.Responder;
  B.Host.Responder = [&](const test::TRecordedRequest& r, TSecureText& typed) {
    if (r.Text == u"The password was copied to clipboard") Fakes.Clock.Advance(5000);
    return respond(r, typed);
  };
  B.List(kOffice);
  const int told = B.Asked(u"The password was copied to clipboard");
  ASSERT_EQ(B.Open(account).first, wfx::FS_EXEC_OK);
  ASSERT_EQ(B.Asked(u"The password was copied to clipboard"), told + 1);
  B.List(kOffice);
  EXPECT_EQ(Fakes.Clipboard.Text, u"Mail-Pa55") << "the re-read after a slow OK cleared the copy";
  B.Host.Responder = respond;
}

// A password copied in the record dialog (Alt+Enter) is there to be pasted
// once the dialog is closed: the host's re-read of the folder right after
// the request leaves it, as after Enter's copy; the next step clears it.
TEST_F(TransferTest, APasswordCopiedInTheRecordDialogOutlivesIt) {
  const std::u16string account = kOffice + u"/mail.account";
  // Enter copies the password once (the access code is given then).
  ASSERT_EQ(B.Open(account).first, wfx::FS_EXEC_OK);
  B.List(u"/Dev");
  ASSERT_EQ(Fakes.Clipboard.Text, u"");
  B.List(kOffice);
  Fakes.Dialogs.IsAvailable = true;
  Fakes.Dialogs.Scripts.push_back({R"({"event":"press","id":"sbShowPswd"})",
                                   R"({"event":"press","id":"sbPasswordCopy"})", R"({"event":"close"})"});
  std::u16string props = account;
  props.resize(wfx::kHostMaxPath, u'\0');
  int mainWindow = 0;
  ASSERT_EQ(Calls::ExecuteFileW(B.Plugin.get(), &mainWindow, props.data(), u"properties"), wfx::FS_EXEC_OK);
  ASSERT_EQ(Fakes.Dialogs.Forms.size(), 1u);
  ASSERT_EQ(Fakes.Clipboard.Text, u"Mail-Pa55") << "the dialog's copy button";
  B.List(kOffice);
  EXPECT_EQ(Fakes.Clipboard.Text, u"Mail-Pa55") << "the host's re-read after the dialog cleared the copy";
  B.List(kOffice);
  EXPECT_EQ(Fakes.Clipboard.Text, u"") << "the next listing left it";
}

TEST_F(TransferTest, ABoxIsDeletedAfterAFolderCopyLeftThePanelInside) {
  const std::u16string personal = u"/Dev/Personal (Admin)";
  Fakes.Files.Content[u"/work/n.txt"] = "n";
  ASSERT_EQ(Put(u"/work/n.txt", personal + u"/n.txt"), wfx::FS_FILE_OK);
  B.List(u"/Dev");
  // A folder copied out: the host walks into it inside a single-copy operation.
  Status(u"/Dev/", fsoGetSingle, true);
  B.List(personal);
  ASSERT_EQ(Get(personal + u"/n.txt", u"/work/out-n.txt"), wfx::FS_FILE_OK);
  Status(u"/Dev/", fsoGetSingle, false);
  // Then F8 of the box.
  Status(u"/Dev/", fsoDelete, true);
  const auto inside = B.List(personal);
  // The host deletes what the box lists, the help folder's entries included.
  for (const std::string& name : inside) {
    if (name.back() == '/') {
      const std::u16string folder = personal + u"/" + Utf8ToUtf16(name.substr(0, name.size() - 1));
      for (const std::string& entry : B.List(folder)) {
        std::u16string path = folder + u"/" + Utf8ToUtf16(entry);
        Calls::DeleteFileW(B.Plugin.get(), path.data());
      }
      std::u16string dir = folder;
      Calls::RemoveDirW(B.Plugin.get(), dir.data());
      continue;
    }
    std::u16string path = personal + u"/" + Utf8ToUtf16(name);
    Calls::DeleteFileW(B.Plugin.get(), path.data());
  }
  std::u16string box = personal;
  const bool removed = Calls::RemoveDirW(B.Plugin.get(), box.data()) != 0;
  Status(u"/Dev/", fsoDelete, false);
  EXPECT_TRUE(removed);
  const auto root = B.List(u"/Dev");
  EXPECT_EQ(std::count(root.begin(), root.end(), std::string("Personal (Admin)/")), 0);
}

}  // namespace
}  // namespace arcavel
