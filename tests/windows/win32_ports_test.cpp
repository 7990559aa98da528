// The Windows ports against the system itself (run under Wine by the test
// command): files with wide names, sinks that appear only on commit,
// overwrite before delete, file encryption; the registry's keys and values;
// the token program's pipes with their deadline and size cap; folders, the
// time zone and the module path. The program also serves as the child the
// process port starts (chosen by ARCAVEL_CHILD).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/text.h"
#include "platform/system_platform.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_registry.h"

namespace arcavel {
namespace {

// Copies each wchar_t into a char16_t one unit at a time; on Windows both are 16-bit UTF-16 units,
// so the text passes through unchanged.
std::u16string U(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }
// Reinterprets the char16_t buffer for the wide API. The pointer lives only as long as s, so the
// file passes it straight into a call; a temporary such as FPath + u"\\*" lasts until the end of
// that full expression.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// A fresh folder under the system's temporary folder, removed with its files.
class TWinTempDir {
 public:
  // Names the folder from the tick count plus the attempt number. CreateDirectoryW fails when the
  // name already exists, so the loop moves on to the next number. After attempt 101 also fails, it
  // throws.
  TWinTempDir() {
    // GetTempPathW returns the path with a trailing backslash, so the folder name is appended
    // without a separator.
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    for (int attempt = 0;; ++attempt) {
      FPath = U(base) + u"arcavel-win-" + Utf8ToUtf16(std::to_string(::GetTickCount() + attempt));
      if (::CreateDirectoryW(W(FPath), nullptr)) break;
      if (attempt > 100) throw std::runtime_error("no temporary folder");
    }
  }
  // Deletes only the files directly inside, clearing attributes first so a read-only file does not
  // refuse deletion. Subfolders are not entered, and RemoveDirectoryW fails on a folder that still
  // holds one, so a test that makes a subfolder removes it itself.
  ~TWinTempDir() {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(W(FPath + u"\\*"), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::u16string name = U(data.cFileName);
        if (name == u"." || name == u"..") continue;
        ::SetFileAttributesW(W(File(name)), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(W(File(name)));
      } while (::FindNextFileW(find, &data));
      ::FindClose(find);
    }
    ::RemoveDirectoryW(W(FPath));
  }
  // Joins with a backslash; the name is not checked.
  std::u16string File(const std::u16string& name) const { return FPath + u"\\" + name; }
  // Sorted so a comparison with an expected vector does not depend on the order the system lists
  // names in; empty when the folder cannot be listed.
  std::vector<std::u16string> Entries() const {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(W(FPath + u"\\*"), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      const std::u16string name = U(data.cFileName);
      if (name != u"." && name != u"..") names.push_back(name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::u16string FPath;
};

// Copies the bytes into a plain string so gtest can compare and print them.
std::string Text(const TSecureBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads a file through the system, bypassing the port.
std::string RawRead(const std::u16string& path) {
  // Opens with every share mode so the file can be read while the port still holds it open, such
  // as a sink's target during writing. Reads stop at a failed ReadFile or at zero bytes (end of
  // file).
  HANDLE h = ::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string all;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
  ::CloseHandle(h);
  return all;
}

// A name with letters of three scripts: wide paths all the way down.
const std::u16string kWideName = u"Z\u00fcrich \u043a\u043b\u044e\u0447 \u5bc6.txt";

// The first write passes an explicit length of 12, so the string keeps the NUL and the bytes after
// it. The second write replaces the whole file, and the folder listing shows that the replacement
// left no temporary file behind.
TEST(Win32Files, WholeFilesRoundTripUnderWideNames) {
  TWinTempDir dir;
  TWin32Files files;
  const std::u16string path = dir.File(kWideName);
  std::string why;
  ASSERT_TRUE(files.WriteFile(path, std::string("first\0second", 12), &why)) << why;
  ASSERT_TRUE(files.WriteFile(path, "replaced", &why)) << why;
  EXPECT_EQ(dir.Entries(), std::vector<std::u16string>{kWideName}) << "no temporary file is left";
  auto read = files.ReadFile(path, 1 << 20, &why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(Text(*read), "replaced");
  EXPECT_TRUE(files.Exists(path));
  EXPECT_TRUE(files.ModifiedUnixMs(path).has_value());

  // A missing file reports Missing. For the second case, the 8 bytes of "replaced" exceed a limit
  // of 3, so it reports TooLarge.
  struct TCase {
    std::u16string Path;
    std::size_t Max;
    TReadFailure Expected;
  } cases[] = {
      {dir.File(u"missing.txt"), 100, TReadFailure::Missing},
      {path, 3, TReadFailure::TooLarge},
  };
  for (const auto& c : cases) {
    TReadFailure failure = TReadFailure::None;
    EXPECT_FALSE(files.ReadFile(c.Path, c.Max, nullptr, &failure));
    EXPECT_EQ(failure, c.Expected);
  }
  // A folder is no file.
  ::CreateDirectoryW(W(dir.File(u"sub")), nullptr);
  // A folder only has to fail with some reason; which reason is not fixed.
  TReadFailure failure = TReadFailure::None;
  EXPECT_FALSE(files.ReadFile(dir.File(u"sub"), 100, nullptr, &failure));
  EXPECT_NE(failure, TReadFailure::None);
  EXPECT_FALSE(files.Exists(dir.File(u"sub")));
  ::RemoveDirectoryW(W(dir.File(u"sub")));
}

TEST(Win32FileSink, TheTargetAppearsOnlyOnCommit) {
  TWinTempDir dir;
  TWin32Files files;
  const std::u16string target = dir.File(kWideName);
  ASSERT_TRUE(files.WriteFile(target, "the user's old file"));
  // Covers all four combinations of commit and secret. After a commit, the target is written back
  // to the old text so every round starts from the same file.
  for (bool commit : {false, true}) {
    for (bool secret : {false, true}) {
      auto sink = files.CreateSink(target, TSinkOptions{secret, true});
      ASSERT_NE(sink, nullptr);
      ASSERT_TRUE(sink->Write("new ", 4));
      ASSERT_TRUE(sink->Write("content", 7));
      EXPECT_EQ(sink->Written(), 11u);
      EXPECT_EQ(RawRead(target), "the user's old file") << "untouched while it is written";
      // Two entries: the untouched target and the sink's temporary file.
      EXPECT_EQ(dir.Entries().size(), 2u) << "the temporary file lies beside the target";
      if (commit) {
        std::string why;
        ASSERT_TRUE(sink->Commit(&why)) << why;
      }
      // Destroying the sink removes its temporary file. Without a commit, the target keeps its old
      // content.
      sink.reset();
      EXPECT_EQ(dir.Entries(), std::vector<std::u16string>{kWideName}) << "no temporary file is left";
      EXPECT_EQ(RawRead(target), commit ? "new content" : "the user's old file");
      if (commit) {
        ASSERT_TRUE(files.WriteFile(target, "the user's old file"));
      }
    }
  }
  // Without permission to replace, an existing target stays and the commit fails.
  auto sink = files.CreateSink(target, TSinkOptions{false, false});
  ASSERT_NE(sink, nullptr);
  ASSERT_TRUE(sink->Write("x", 1));
  std::string why;
  EXPECT_FALSE(sink->Commit(&why));
  EXPECT_FALSE(why.empty());
  sink.reset();
  EXPECT_EQ(RawRead(target), "the user's old file");
  EXPECT_EQ(dir.Entries(), std::vector<std::u16string>{kWideName});
}

// 300000 bytes read in 7000-byte chunks: when each read fills the buffer, that is 42 full reads
// (294000 bytes) and a 6000-byte tail. The loop ends when Read returns 0.
TEST(Win32FileSource, StreamsTheFileAndRefusesWhatIsNoFile) {
  TWinTempDir dir;
  TWin32Files files;
  const std::string content(300000, 'q');
  ASSERT_TRUE(files.WriteFile(dir.File(u"big.bin"), content));
  auto source = files.OpenSource(dir.File(u"big.bin"));
  ASSERT_NE(source, nullptr);
  std::string all;
  char buffer[7000];
  for (;;) {
    const std::size_t n = source->Read(buffer, sizeof buffer);
    if (n == 0) break;
    all.append(buffer, n);
  }
  EXPECT_EQ(all, content);
  EXPECT_EQ(source->Size(), content.size());
  std::string why;
  EXPECT_EQ(files.OpenSource(dir.File(u"missing"), &why), nullptr);
  EXPECT_FALSE(why.empty());
}

// A moved file is the user's: only its name goes, another link keeps the
// content, and a read-only file stays with the system's reason.
TEST(Win32Files, RemoveFileTakesTheNameOnly) {
  // A hard link shares the content, so removing one name must leave the content readable through
  // the other. A second removal has nothing left to delete, so it fails with a reason.
  TWinTempDir dir;
  TWin32Files files;
  const std::u16string moved = dir.File(u"moved.txt");
  ASSERT_TRUE(files.WriteFile(moved, "precious content"));
  ASSERT_TRUE(::CreateHardLinkW(W(dir.File(u"other-link")), W(moved), nullptr));
  EXPECT_TRUE(files.RemoveFile(moved));
  EXPECT_FALSE(files.Exists(moved));
  EXPECT_EQ(RawRead(dir.File(u"other-link")), "precious content");
  std::string why;
  EXPECT_FALSE(files.RemoveFile(moved, &why)) << "nothing left to delete";
  EXPECT_FALSE(why.empty());

  const std::u16string kept = dir.File(u"read-only.txt");
  ASSERT_TRUE(files.WriteFile(kept, "stays put"));
  ::SetFileAttributesW(W(kept), FILE_ATTRIBUTE_READONLY);
  why.clear();
  EXPECT_FALSE(files.RemoveFile(kept, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(RawRead(kept), "stays put");
  ::SetFileAttributesW(W(kept), FILE_ATTRIBUTE_NORMAL);
}

// Either success or Failed passes, but not NotOnThisSystem. Whatever the outcome, the bytes must
// still read back unchanged through the system.
TEST(Win32Files, EncryptionKeepsTheFileReadableOrSaysWhy) {
  TWinTempDir dir;
  TWin32Files files;
  const std::u16string copy = dir.File(u"opened.pdf");
  ASSERT_TRUE(files.WriteFile(copy, "%PDF-1.7 stored bytes"));
  std::uint32_t error = 0;
  const TEncryptResult result = files.EncryptInPlace(copy, &error);
  EXPECT_NE(result, TEncryptResult::NotOnThisSystem) << "Windows has a file-system encryption";
  if (result == TEncryptResult::Failed) {
    EXPECT_NE(error, 0u) << "a refusal carries the system's error number";
  }
  EXPECT_EQ(RawRead(copy), "%PDF-1.7 stored bytes");
}

// The registry under a key of its own in HKCU, removed afterwards.
class Win32Registry : public ::testing::Test {
 protected:
  // Deleting before each test keeps a key left by an aborted run from changing results; deleting
  // after keeps the user's registry as it was.
  void SetUp() override { FRegistry.DeleteKey(TRegRoot::HKCU, kRoot); }
  void TearDown() override { FRegistry.DeleteKey(TRegRoot::HKCU, kRoot); }
  const std::u16string kRoot = u"Software\\Arcavel Port Tests";
  TWin32Registry FRegistry;
};

TEST_F(Win32Registry, ValuesSubkeysAndTreeDeletion) {
  EXPECT_FALSE(FRegistry.KeyExists(TRegRoot::HKCU, kRoot));
  EXPECT_EQ(FRegistry.OpenKey(TRegRoot::HKCU, kRoot, TRegAccess::Read, false), nullptr);
  {
    // The inner block closes this writable handle before the key is opened again below under
    // different case.
    auto key = FRegistry.OpenKey(TRegRoot::HKCU, kRoot + u"\\Sessions\\Office", TRegAccess::ReadWrite, true);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->WriteString(u"URL", u"https://vault.example:8443/" + kWideName));
    EXPECT_TRUE(key->WriteDword(u"Editable Records", 1));
    // An empty string value exists and reads as an empty string, unlike a missing value, which
    // reads as nullopt.
    EXPECT_TRUE(key->WriteString(u"Empty", u""));
  }
  ASSERT_NE(FRegistry.OpenKey(TRegRoot::HKCU, kRoot + u"\\Sessions\\" + kWideName, TRegAccess::ReadWrite, true),
            nullptr);
  auto key = FRegistry.OpenKey(TRegRoot::HKCU, kRoot + u"\\SESSIONS\\office", TRegAccess::Read, false);
  ASSERT_NE(key, nullptr) << "key names compare ignoring case";
  EXPECT_EQ(key->ReadString(u"URL"), u"https://vault.example:8443/" + kWideName);
  EXPECT_EQ(key->ReadDword(u"Editable Records"), 1u);
  EXPECT_EQ(key->ReadString(u"Empty"), u"");
  EXPECT_TRUE(key->ValueExists(u"Empty"));
  EXPECT_FALSE(key->ValueExists(u"Missing"));
  EXPECT_EQ(key->ReadString(u"Missing"), std::nullopt);
  // A value of the other type reads as nullopt in both directions.
  EXPECT_EQ(key->ReadDword(u"URL"), std::nullopt) << "a string is no number";
  EXPECT_EQ(key->ReadString(u"Editable Records"), std::nullopt) << "a number is no string";
  key.reset();

  auto sessions = FRegistry.OpenKey(TRegRoot::HKCU, kRoot + u"\\Sessions", TRegAccess::Read, false);
  ASSERT_NE(sessions, nullptr);
  auto names = sessions->SubKeyNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Office", kWideName}));
  sessions.reset();

  // The first deletion removes the whole tree; the second finds nothing and reports false.
  EXPECT_TRUE(FRegistry.DeleteKey(TRegRoot::HKCU, kRoot)) << "a key with subkeys goes as a whole";
  EXPECT_FALSE(FRegistry.KeyExists(TRegRoot::HKCU, kRoot));
  EXPECT_FALSE(FRegistry.DeleteKey(TRegRoot::HKCU, kRoot));
}

TEST_F(Win32Registry, TheSixtyFourBitViewIsUsed) {
  ASSERT_NE(FRegistry.OpenKey(TRegRoot::HKCU, kRoot, TRegAccess::ReadWrite, true), nullptr);
  HKEY raw = nullptr;
  const std::wstring path(kRoot.begin(), kRoot.end());
  // Opening the key directly with KEY_WOW64_64KEY must find the key the port created.
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &raw), ERROR_SUCCESS);
  ::RegCloseKey(raw);
}

// The process port starts this program again as its child.
std::u16string ThisProgram() {
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return U(path);
}

// Sets ARCAVEL_CHILD for the scope. The started copy of this program reads it in wmain and picks
// its role. The destructor unsets it so later tests and the test program itself are unaffected.
class TChildMode {
 public:
  explicit TChildMode(const wchar_t* mode) { ::SetEnvironmentVariableW(L"ARCAVEL_CHILD", mode); }
  ~TChildMode() { ::SetEnvironmentVariableW(L"ARCAVEL_CHILD", nullptr); }
};

// Exchange receives the program, its input, an output cap in bytes, a deadline in milliseconds,
// and a test on the output so far that returns true once the answer is complete.
TEST(Win32Process, ExchangesThroughPipesWithinTheLimits) {
  TWin32Process process;
  {
    TChildMode mode(L"echo");
    const TProcessRun run = process.Exchange(ThisProgram(), "{\"request\":1}", 1 << 20, 20000,
                                             [](const std::string&) { return false; });
    EXPECT_TRUE(run.Started);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_FALSE(run.TooLarge);
    EXPECT_EQ(run.Output, "answer to {\"request\":1}");
  }
  {
    // The answer is complete before the program ends: the program is ended.
    TChildMode mode(L"answer-then-hang");
    const auto start = std::chrono::steady_clock::now();
    const TProcessRun run = process.Exchange(ThisProgram(), "", 1 << 20, 20000,
                                             [](const std::string& out) { return out.find('}') != std::string::npos; });
    EXPECT_EQ(run.Output, "{\"done\":true}");
    EXPECT_FALSE(run.TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  {
    // The child sleeps for 60 s against a 1500 ms deadline, so the exchange must report a timeout
    // and return within 10 s.
    TChildMode mode(L"hang");
    const auto start = std::chrono::steady_clock::now();
    const TProcessRun run = process.Exchange(ThisProgram(), "", 1 << 20, 1500,
                                             [](const std::string&) { return false; });
    EXPECT_TRUE(run.Started);
    EXPECT_TRUE(run.TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  {
    // The child writes up to 100000 blocks of 4096 bytes against a 4096-byte cap. The check lets
    // the output exceed the cap by at most 65536 bytes.
    TChildMode mode(L"flood");
    const TProcessRun run = process.Exchange(ThisProgram(), "", 4096, 20000,
                                             [](const std::string&) { return false; });
    EXPECT_TRUE(run.TooLarge);
    EXPECT_LE(run.Output.size(), 4096u + 65536u);
  }
  // A program that cannot be started must report Started as false rather than a timeout.
  const TProcessRun missing = process.Exchange(u"C:\\no\\such\\program.exe", "", 100, 1000,
                                               [](const std::string&) { return false; });
  EXPECT_FALSE(missing.Started);
}

TEST(Win32System, FoldersTimeZoneAndModule) {
  TSystemPlatform system;
  TPlatform& platform = system.Platform();
  const std::u16string temp = platform.Folders.TempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), u'\\');
  EXPECT_NE(::GetFileAttributesW(W(temp)), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(platform.Folders.LocalAppDataFolder().back(), u'\\');
  ::SetEnvironmentVariableW(L"ARCAVEL_PORT_TEST", L"\u043a\u043b\u044e\u0447");
  EXPECT_EQ(platform.Folders.Environment(u"ARCAVEL_PORT_TEST"), u"\u043a\u043b\u044e\u0447");
  EXPECT_EQ(platform.Folders.Environment(u"ARCAVEL_PORT_TEST_UNSET"), std::nullopt);

  const std::u16string module = platform.Module.ModulePath();
  EXPECT_EQ(module, ThisProgram());

  platform.LastError.Set(1234);
  EXPECT_EQ(platform.LastError.Get(), 1234u);

  // The test command runs this with TZ=Europe/Berlin: winter and summer time.
  const char* zone = std::getenv("ARCAVEL_TEST_TZ");
  // Runs only when ARCAVEL_TEST_TZ names that zone. Offsets are in seconds: 3600 is one hour and
  // 7200 is two. The last pair checks the second before the change and the second of it.
  if (zone != nullptr && std::string(zone) == "Europe/Berlin") {
    EXPECT_EQ(platform.TimeZone.OffsetAtUtc(1767225600), 3600) << "2026-01-01";
    EXPECT_EQ(platform.TimeZone.OffsetAtUtc(1782864000), 7200) << "2026-07-01";
    EXPECT_EQ(platform.TimeZone.OffsetAtUtc(1774746000 - 1), 3600) << "just before the switch on 2026-03-29";
    EXPECT_EQ(platform.TimeZone.OffsetAtUtc(1774746000), 7200) << "at the switch";
  }
}

// The card's expiration is shown in the user's short date and read back
// from it (a text that is none stays text).
TEST(Win32System, TheUsersShortDateRoundTrips) {
  TSystemPlatform system;
  const ITimeZone& zone = system.Platform().TimeZone;
  wchar_t expected[80] = {};
  SYSTEMTIME t{};
  t.wYear = 2027;
  t.wMonth = 5;
  t.wDay = 30;
  // The count that GetDateFormatEx returns includes the terminating NUL, so a result above 1 means
  // a non-empty date.
  ASSERT_GT(::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, expected, 80, nullptr), 1);
  const std::u16string shown = zone.ShortDate(2027, 5, 30);
  EXPECT_EQ(shown, reinterpret_cast<const char16_t*>(expected));
  int y = 0, m = 0, d = 0;
  ASSERT_TRUE(zone.ParseShortDate(shown, y, m, d)) << Utf16ToUtf8(shown);
  // Packing the date as year times 10000 plus month times 100 plus day checks all three parts in
  // one comparison: 2027, 5 and 30 give 20270530.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20270530);
  EXPECT_FALSE(zone.ParseShortDate(u"end of 2028", y, m, d));
}

// What the program does when it runs as the process port's child.
int RunChild(const std::string& mode) {
  // Each mode writes raw bytes to the standard output handle, which the parent reads through its
  // pipe.
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  auto write = [&](const std::string& text) {
    DWORD done = 0;
    return ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) != 0;
  };
  if (mode == "echo") {
    std::string input;
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) input.append(buffer, got);
    write("answer to " + input);
    return 0;
  }
  if (mode == "answer-then-hang") {
    write("{\"done\":true}");
    ::Sleep(60000);
    return 0;
  }
  if (mode == "hang") {
    ::Sleep(60000);
    return 0;
  }
  if (mode == "flood") {
    const std::string block(4096, 'x');
    // Stops at the first failed write, which happens once the parent stops reading and closes the
    // pipe, or after 100000 blocks.
    for (int i = 0; i < 100000 && write(block); ++i) {
    }
    return 0;
  }
  // An unknown mode exits with 2, which none of the tests expect.
  return 2;
}

}  // namespace
}  // namespace arcavel

int wmain(int argc, wchar_t** argv) {
  // A non-empty ARCAVEL_CHILD makes this run a child: it serves one exchange and exits without
  // starting gtest.
  if (const char* child = std::getenv("ARCAVEL_CHILD"); child != nullptr && *child != '\0')
    return arcavel::RunChild(child);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
