// The built plugin library through its entry points, loaded with dlopen as a
// host loads it: result conventions, bounded buffers and listings.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "contract/wfx_abi.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace arcavel {
namespace {

using namespace wfx;

// Loads the built plugin library with dlopen and calls its exported entry points by name, as a
// host would, with a fake host supplying the callbacks. SetUpTestSuite writes a registry file
// holding two sessions, Office and Lab, and points the HKCU variable at it and the HKLM variable
// at a file it never writes, all before dlopen, so the listings see just those two sessions. The
// tests cover the bounds of the root name, the root listing and the fallback listing for an
// unknown session, the result codes of the other entry points, and a question from a worker thread
// that must not block a call from the main thread.
class ExportsTest : public ::testing::Test {
 protected:
  // The library and the temporary directory are shared by every test in the suite and released in
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    Dir = new test::TTempDir();
    const std::string user = Dir->File("registry.reg");
    test::WriteFileText(user,
                        "[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\Office]\n\"URL\"=\"https://o\"\n"
                        "[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\Lab]\n\"URL\"=\"https://l\"\n");
    ::setenv("ARCAVEL_REGISTRY_HKCU", user.c_str(), 1);
    ::setenv("ARCAVEL_REGISTRY_HKLM", Dir->File("none.reg").c_str(), 1);
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here and not in the
    // middle of a test.
    Library = ::dlopen(ARCAVEL_WFX_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Library, nullptr) << ::dlerror();
  }
  static void TearDownTestSuite() {
    if (Library != nullptr) ::dlclose(Library);
    delete Dir;
  }
  template <typename F>
  static F Get(const char* name) {
    // A missing symbol records a failure but still returns a null pointer cast to F, so the caller
    // has to stop on it.
    void* sym = ::dlsym(Library, name);
    EXPECT_NE(sym, nullptr) << name;
    return reinterpret_cast<F>(sym);
  }
  void Init() {
    auto init = Get<std::int32_t (*)(std::int32_t, TProgressProcW, TLogProcW, TRequestProcW)>("FsInitW");
    const TProceduresRecord procs = Host.Procedures();
    // Plugin number 0 with the fake host's callbacks; the result is not checked.
    init(0, procs.ProgressProc, procs.LogProc, procs.RequestProc);
  }

  static inline test::TTempDir* Dir = nullptr;
  static inline void* Library = nullptr;
  // A fresh fake host for each test.
  test::TFakeHost Host;
};

// MaxLen counts the terminator: 4 gives "Arc", 1 gives "", and 8 just fits "Arcavel". A MaxLen of
// 0 or below leaves the buffer untouched.
TEST_F(ExportsTest, DefRootNameIsBoundedAndTerminated) {
  auto root = Get<void (*)(char*, std::int32_t)>("FsGetDefRootName");
  struct Case {
    std::int32_t MaxLen;
    const char* Expected;
  } cases[] = {{4, "Arc"}, {1, ""}, {260, "Arcavel"}, {8, "Arcavel"}};
  for (const auto& c : cases) {
    char buf[300];
    // Filling the buffer with '#' makes a missing terminator show up in STREQ.
    std::memset(buf, '#', sizeof buf);
    root(buf, c.MaxLen);
    EXPECT_STREQ(buf, c.Expected);
  }
  for (std::int32_t maxlen : {0, -5}) {
    char buf[4] = {'#', '#', '#', '#'};
    root(buf, maxlen);
    EXPECT_EQ(buf[0], '#');
  }
}

TEST_F(ExportsTest, ListsTheSessionsFolderInTheLinuxRecordLayout) {
  Init();
  auto findFirst = Get<void* (*)(WCHAR16*, THostFindData*)>("FsFindFirstW");
  auto findNext = Get<BOOL32 (*)(void*, THostFindData*)>("FsFindNextW");
  auto findClose = Get<std::int32_t (*)(void*)>("FsFindClose");
  auto fd = std::make_unique<THostFindData>();
  std::u16string root = u"/";
  void* h = findFirst(root.data(), fd.get());
  ASSERT_NE(h, reinterpret_cast<void*>(kInvalidHandle));
  // The first name comes from FindFirst; FindNext adds the rest until it returns false.
  std::vector<std::u16string> names{fd->cFileName};
  while (findNext(h, fd.get()) == kTrue) names.emplace_back(fd->cFileName);
  EXPECT_EQ(findClose(h), 0);
  // The help entry comes first, then the sessions in sorted order, each with the ".<ARV>" suffix.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"__ use F3 to view HELP __", u"Lab.<ARV>", u"Office.<ARV>"}));

  std::u16string nope = u"/Nope/";
  h = findFirst(nope.data(), fd.get());
  // An unknown session is answered with a fixed handle and one entry that leads back to the
  // sessions folder.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h), 2000000000000001ULL);
  EXPECT_EQ(std::u16string(fd->cFileName), u"__Press Enter here to go to Sessions folder__");
  EXPECT_EQ(findNext(h, fd.get()), kFalse);
  findClose(h);

  // A null find-data pointer gives the invalid handle.
  EXPECT_EQ(findFirst(root.data(), nullptr), reinterpret_cast<void*>(kInvalidHandle));
}

// Disconnect answers true even for null. Execute with a chmod verb returns OK and leaves the path
// as it was. Get, Put, MkDir, RemoveDir and Delete fail on a session that has no panel. The icon
// is left to the default and untouched. StatusInfo and SetDefaultParams just return, with null
// arguments too.
TEST_F(ExportsTest, ResultConventionsOfTheOtherEntryPoints) {
  Init();
  std::u16string remote = u"/Office/Box/rec";
  std::u16string local = u"/tmp/rec";
  std::u16string verb = u"chmod 0644";
  EXPECT_EQ(Get<BOOL32 (*)(WCHAR16*)>("FsDisconnectW")(remote.data()), kTrue);
  EXPECT_EQ(Get<BOOL32 (*)(WCHAR16*)>("FsDisconnectW")(nullptr), kTrue);
  EXPECT_EQ(Get<std::int32_t (*)(void*, WCHAR16*, WCHAR16*)>("FsExecuteFileW")(nullptr, remote.data(), verb.data()),
            FS_EXEC_OK);
  EXPECT_EQ(remote, u"/Office/Box/rec");
  EXPECT_EQ(Get<std::int32_t (*)(WCHAR16*, WCHAR16*, std::int32_t, TWfxRemoteInfo*)>("FsGetFileW")(
                remote.data(), local.data(), 0, nullptr),
            FS_FILE_NOTFOUND)
      << "a session that was never entered has no panel to copy from";
  EXPECT_EQ(Get<std::int32_t (*)(WCHAR16*, WCHAR16*, std::int32_t)>("FsPutFileW")(local.data(), remote.data(), 0),
            FS_FILE_WRITEERROR);
  EXPECT_EQ(Get<BOOL32 (*)(WCHAR16*)>("FsMkDirW")(remote.data()), kFalse);
  EXPECT_EQ(Get<BOOL32 (*)(WCHAR16*)>("FsRemoveDirW")(remote.data()), kFalse);
  EXPECT_EQ(Get<BOOL32 (*)(WCHAR16*)>("FsDeleteFileW")(remote.data()), kFalse);
  void* icon = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(Get<std::int32_t (*)(WCHAR16*, std::int32_t, void**)>("FsExtractCustomIconW")(remote.data(), 0, &icon),
            FS_ICON_USEDEFAULT);
  EXPECT_EQ(icon, reinterpret_cast<void*>(0x1));
  Get<void (*)(WCHAR16*, std::int32_t, std::int32_t)>("FsStatusInfoW")(remote.data(), FS_STATUS_START, 1);
  Get<void (*)(WCHAR16*, std::int32_t, std::int32_t)>("FsStatusInfoW")(nullptr, FS_STATUS_END, 1);
  TWfxDefaultParams params{};
  // The size field and interface version are set, as a host fills them in.
  params.size = sizeof params;
  params.PluginInterfaceVersionHi = 2;
  Get<void (*)(TWfxDefaultParams*)>("FsSetDefaultParams")(&params);
  Get<void (*)(TWfxDefaultParams*)>("FsSetDefaultParams")(nullptr);
}

// A host that runs an entry point on a worker thread and shows the plugin's
// question on its main thread, while the main thread itself calls in (a
// listing of the other panel): the main thread's call must give up instead
// of waiting for the lock the worker holds, or neither thread ever moves.
TEST_F(ExportsTest, AQuestionFromAWorkerThreadIsShownWhileTheMainThreadCallsIn) {
  auto findFirst = Get<void* (*)(WCHAR16*, THostFindData*)>("FsFindFirstW");
  auto findClose = Get<std::int32_t (*)(void*)>("FsFindClose");
  // asked is fulfilled by the responder at the first question; answered is set by the main thread
  // to cancel it.
  std::promise<void> asked;
  std::promise<bool> answered;
  std::future<bool> answer = answered.get_future();
  std::atomic<int> questions{0};
  // Counts questions, signals the first one, and blocks each question until the main thread
  // answers.
  Host.Responder = [&](const test::TRecordedRequest&, TSecureText&) {
    // The worker's question, shown on the main thread: wait for it there.
    if (questions++ == 0) asked.set_value();
    return answer.get();
  };

  std::promise<void> done;
  std::future<void> mainDone = done.get_future();
  std::atomic<bool> gaveUp{false}, listedAfter{false};
  // Stands in for the host's main thread, which starts the plugin and starts the worker.
  std::thread mainThread([&] {
    Init();  // the host starts the plugin on its main thread
    // Entering /Office on the worker raises the question that keeps the worker inside the plugin.
    std::thread worker([&] {
      std::u16string session = u"/Office";
      auto fd = std::make_unique<THostFindData>();
      void* h = findFirst(session.data(), fd.get());
      if (h != reinterpret_cast<void*>(kInvalidHandle)) findClose(h);
    });
    // The main thread waits until the worker's question is blocked in the responder.
    asked.get_future().wait();
    std::u16string root = u"/";
    auto fd = std::make_unique<THostFindData>();
    void* h = findFirst(root.data(), fd.get());
    // The main thread's listing is expected to fail at once while the worker is inside the plugin.
    gaveUp = h == reinterpret_cast<void*>(kInvalidHandle);
    if (!gaveUp) findClose(h);
    // Cancelling lets the worker's call finish, so the join below can return.
    answered.set_value(false);  // the user cancels the question
    worker.join();
    // With the worker gone, the same listing has to succeed.
    h = findFirst(root.data(), fd.get());
    listedAfter = h != reinterpret_cast<void*>(kInvalidHandle);
    if (listedAfter) findClose(h);
    done.set_value();
  });
  // A 20-second watchdog: if the threads wait for each other they can never be joined, so the
  // output is flushed and the process exits immediately.
  if (mainDone.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the host's main thread and the worker wait for each other";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  mainThread.join();
  EXPECT_GE(questions.load(), 1);
  EXPECT_TRUE(gaveUp) << "the main thread's call went on while the worker held the panels";
  EXPECT_TRUE(listedAfter);
  // The responder refers to locals of this test, so it is cleared before they go out of scope.
  Host.Responder = nullptr;
}

}  // namespace
}  // namespace arcavel
