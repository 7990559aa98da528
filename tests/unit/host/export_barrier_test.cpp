// Nothing crosses an entry point: whatever a plugin method throws, each entry
// point answers its own failure value, and a failed listing leaves the last
// error ERROR_NO_MORE_FILES so the host shows an empty folder.
#include "host/export_calls.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>

#include "support/fake_platform.h"

namespace arcavel {
namespace {

using namespace wfx;

// Tests TExportCalls, which stands between the host's entry points and a plugin object, using a
// fake plugin whose called methods all throw. TThrown chooses what is thrown: a
// std::runtime_error, a std::bad_alloc, or an int that is no exception class. The tests check that
// each entry point turns every kind into its own failure value, that FindFirstW also sets the last
// error to ERROR_NO_MORE_FILES_CODE, that a null plugin pointer fails the same way, and that a due
// timer fires on entry even when the call then fails.
enum class TThrown { Runtime, BadAlloc, NotAnException };

// Every method the entry points call throws the chosen kind of exception.
class TThrowingPlugin {
 public:
  explicit TThrowingPlugin(test::TFakePlatform& p) : FPlatform(p) {}
  // Read by Throw on every call; the test changes it between rounds.
  TThrown Kind = TThrown::Runtime;

  // The final throw is reached only for a Kind outside the enum. Because the function is noreturn,
  // the non-void methods below compile without a return statement.
  [[noreturn]] void Throw() const {
    switch (Kind) {
      case TThrown::Runtime: throw std::runtime_error("boom");
      case TThrown::BadAlloc: throw std::bad_alloc();
      case TThrown::NotAnException: throw 42;
    }
    throw 0;
  }
  // These members and the four after them do not throw; the failures come only from the plugin
  // methods below.
  TPlatform& Platform() { return FPlatform.Ports; }
  TPluginCallLock& Lock() { return FLock; }
  void KeepLoaded() {}
  void BeginHostCall() {}
  const THostConventions& Host() const { return kLinuxHostConventions; }
  // Each method from here on ignores its arguments and throws.
  std::int32_t Init(std::int32_t, const TProceduresRecord&) { Throw(); }
  void SetDefaultParams(std::uint32_t, std::uint32_t) { Throw(); }
  std::string RootName() const { Throw(); }
  std::uintptr_t FindFirst(std::int32_t, const std::u16string&, TFindData&) { Throw(); }
  bool FindNext(std::uintptr_t, TFindData&) { Throw(); }
  std::int32_t FindClose(std::uintptr_t) { Throw(); }
  std::int32_t GetFile(std::int32_t, const std::u16string&, const std::u16string&, std::int32_t, const TRemoteInfo*) {
    Throw();
  }
  std::int32_t PutFile(std::int32_t, const std::u16string&, const std::u16string&, std::int32_t) { Throw(); }
  bool MakeDirectory(std::int32_t, std::u16string&) { Throw(); }
  bool RemoveDir(std::int32_t, const std::u16string&) { Throw(); }
  bool DeleteFile(std::int32_t, const std::u16string&) { Throw(); }
  std::int32_t RenMovFile(const std::u16string&, const std::u16string&, bool, bool, const TRemoteInfo*) { Throw(); }
  std::int32_t ExecuteFile(std::uintptr_t, std::u16string&, std::u16string_view) { Throw(); }
  std::int32_t GetIcon(const std::u16string&, std::int32_t, void*&) { Throw(); }
  void StatusInfo(const std::u16string&, TFileSysStatus, bool) { Throw(); }

 private:
  // The fake platform whose Ports serve as the TPlatform, and whose last error and timers the
  // tests read.
  test::TFakePlatform& FPlatform;
  TPluginCallLock FLock;
};

using Calls = TExportCalls<TThrowingPlugin>;

// Failure holds each entry point's failure value widened to int64, so handles and integer codes
// fit in one table.
TEST(ExportBarrier, EveryEntryPointAnswersItsFailureValue) {
  test::TFakePlatform p;
  TThrowingPlugin plugin(p);
  std::u16string path = u"/Office/Box/";
  std::u16string local = u"/tmp/x";
  std::u16string verb = u"open";
  auto fd = std::make_unique<THostFindData>();
  // Preset to a marker value so that any write to the icon pointer shows; it is never dereferenced
  // here.
  void* icon = reinterpret_cast<void*>(0x1);
  struct TCase {
    const char* Name;
    std::function<std::int64_t()> Call;
    std::int64_t Failure;
  };
  const TCase cases[] = {
      {"FsInitW", [&] { return Calls::InitW(&plugin, 0, nullptr, nullptr, nullptr); }, -1},
      {"FsFindFirstW",
       [&] { return static_cast<std::int64_t>(Calls::FindFirstW(&plugin, path.data(), fd.get())); },
       static_cast<std::int64_t>(kInvalidHandle)},
      {"FsFindNextW", [&] { return Calls::FindNextW(&plugin, 7, fd.get()); }, kFalse},
      {"FsFindClose", [&] { return Calls::FindClose(&plugin, 7); }, 0},
      {"FsGetFileW", [&] { return Calls::GetFileW(&plugin, path.data(), local.data(), 0, nullptr); },
       FS_FILE_READERROR},
      {"FsPutFileW", [&] { return Calls::PutFileW(&plugin, local.data(), path.data(), 0); }, FS_FILE_WRITEERROR},
      {"FsMkDirW", [&] { return Calls::MkDirW(&plugin, path.data()); }, kFalse},
      {"FsRemoveDirW", [&] { return Calls::RemoveDirW(&plugin, path.data()); }, kFalse},
      {"FsDeleteFileW", [&] { return Calls::DeleteFileW(&plugin, path.data()); }, kFalse},
      {"FsRenMovFileW", [&] { return Calls::RenMovFileW(&plugin, path.data(), path.data(), kTrue, kFalse, nullptr); },
       FS_FILE_WRITEERROR},
      {"FsExecuteFileW", [&] { return Calls::ExecuteFileW(&plugin, nullptr, path.data(), verb.data()); },
       FS_EXEC_ERROR},
      {"FsExtractCustomIconW", [&] { return Calls::ExtractCustomIconW(&plugin, path.data(), 0, &icon); },
       FS_ICON_USEDEFAULT},
  };
  // Every exception kind runs through all the cases.
  for (TThrown kind : {TThrown::Runtime, TThrown::BadAlloc, TThrown::NotAnException}) {
    plugin.Kind = kind;
    for (const TCase& c : cases) {
      // The last error is reset before each call, so the FindFirstW check sees only what that call
      // set.
      p.LastError.Set(0);
      EXPECT_EQ(c.Call(), c.Failure) << c.Name << " with exception kind " << static_cast<int>(kind);
      if (std::string(c.Name) == "FsFindFirstW") {
        EXPECT_EQ(p.LastError.Get(), ERROR_NO_MORE_FILES_CODE);
      }
    }
    EXPECT_EQ(icon, reinterpret_cast<void*>(0x1)) << "the icon is left alone";
    // The entry points without a result return normally; the root name buffer
    // is left terminated.
    char root[16] = "##############";
    Calls::GetDefRootName(&plugin, root, sizeof root);
    EXPECT_STREQ(root, "");
    TWfxDefaultParams params{};
    Calls::SetDefaultParams(&plugin, &params);
    Calls::StatusInfoW(&plugin, path.data(), FS_STATUS_START, 1);
  }
}

// Where the host runs no message loop for the plugin, a deadline that has
// passed fires at the next entry, before the call itself.
TEST(ExportEntry, PassedDeadlinesFireAtTheNextEntry) {
  test::TFakePlatform p;
  TThrowingPlugin plugin(p);
  int fired = 0;
  // A timer of 60000 ms on the fake clock, counted by fired.
  p.Timers.Start(60000, false, [&] { ++fired; });
  Calls::FindClose(&plugin, 1);
  EXPECT_EQ(fired, 0);
  // Advancing the fake clock by the full 60000 ms makes the timer due; the next FindClose fires it
  // first, although FindClose itself throws.
  p.Clock.Advance(60000);
  Calls::FindClose(&plugin, 1);
  EXPECT_EQ(fired, 1) << "even when the call itself fails";
  p.Clock.Advance(60000);
  // A further 60000 ms brings no second firing.
  Calls::FindClose(&plugin, 1);
  EXPECT_EQ(fired, 1) << "once";
}

// A null plugin pointer fails each entry point with the same values used when a method throws.
TEST(ExportBarrier, WithoutAPluginObjectEveryEntryPointFails) {
  std::u16string path = u"/";
  auto fd = std::make_unique<THostFindData>();
  EXPECT_EQ(Calls::InitW(nullptr, 0, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(Calls::FindFirstW(nullptr, path.data(), fd.get()), kInvalidHandle);
  EXPECT_EQ(Calls::FindNextW(nullptr, 1, fd.get()), kFalse);
  EXPECT_EQ(Calls::GetFileW(nullptr, path.data(), path.data(), 0, nullptr), FS_FILE_READERROR);
  EXPECT_EQ(Calls::ExecuteFileW(nullptr, nullptr, path.data(), path.data()), FS_EXEC_ERROR);
}

}  // namespace
}  // namespace arcavel
