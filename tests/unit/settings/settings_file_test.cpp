// The user's settings file in every state it may be found in: the sessions in
// it are never lost. A file that cannot be read whole (or is no regular file)
// is never written; a damaged one is kept as ".bak" before it is rewritten;
// a saved session costs one rewrite; comments stay.
#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "common/text.h"
#include "platform/posix/file_registry.h"
#include "platform/posix/posix_files.h"
#include "settings/configuration.h"
#include "support/temp_dir.h"

namespace arcavel {
namespace {

using test::ReadFileText;
using test::TTempDir;
using test::WriteFileText;

// The files port as the registry uses it, counting whole-file writes per path.
class TCountingFiles final : public IFiles {
 public:
  TPosixFiles Disk;
  std::map<std::u16string, int> Writes;
  const TLocalPathStyle& PathStyle() const override { return Disk.PathStyle(); }
  std::optional<TSecureBytes> ReadFile(const std::u16string& path, std::size_t maxBytes, std::string* error,
                                       TReadFailure* failure) override {
    return Disk.ReadFile(path, maxBytes, error, failure);
  }
  bool WriteFile(const std::u16string& path, std::string_view bytes, std::string* error, bool privateFile) override {
    ++Writes[path];
    return Disk.WriteFile(path, bytes, error, privateFile);
  }
  bool Exists(const std::u16string& path) override { return Disk.Exists(path); }
  std::unique_ptr<IFileSink> CreateSink(const std::u16string& path, const TSinkOptions& options,
                                        std::string* error) override {
    return Disk.CreateSink(path, options, error);
  }
  std::unique_ptr<IFileSource> OpenSource(const std::u16string& path, std::string* error) override {
    return Disk.OpenSource(path, error);
  }
  bool RemoveFile(const std::u16string& path, std::string* error = nullptr) override {
    return Disk.RemoveFile(path, error);
  }
  bool OverwriteInPlace(const std::u16string& path, unsigned char fill) override {
    return Disk.OverwriteInPlace(path, fill);
  }
  std::optional<std::int64_t> ModifiedUnixMs(const std::u16string& path) override { return Disk.ModifiedUnixMs(path); }
  TEncryptResult EncryptInPlace(const std::u16string& path, std::uint32_t* osError) override {
    return Disk.EncryptInPlace(path, osError);
  }
};

const std::string kOffice =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\Office]\r\n"
    "\"URL\"=\"https://office.example\"\r\n";

std::string Describe(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISDIR(st.st_mode)) return "directory";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISCHR(st.st_mode)) return "device";
  return "file:" + ReadFileText(path);
}

// Starts the settings on the file as a plugin does, lists the sessions, then
// adds one and unloads (which writes back).
struct TStart {
  std::vector<std::u16string> Sessions;
  std::u16string ReadOnlyReason;
  bool Added = false;
};

TStart StartAndWrite(const TRegistryFiles& locations, IFiles& files) {
  TStart out;
  TFileRegistry registry(locations, files);
  {
    TArvPluginConfiguration cfg(registry, false);
    cfg.Init();
    auto& list = cfg.SessionManager().Sessions();
    for (int i = 0; i < list.Count(); ++i) out.Sessions.push_back(list.At(i).Name());
    out.ReadOnlyReason = registry.ReadOnlyReason();
    TArvSession added(registry, nullptr, u"Added", u"", TSessionSettings{u"https://added.example"});
    out.Added = added.Save();
  }
  return out;
}

TEST(SettingsFile, NothingIsWrittenOverAFileThatCannotBeReadWhole) {
  struct TCase {
    const char* Name;
    std::function<std::string(TTempDir&)> Place;  // puts it in place, answers the settings path
    bool RootOnly;
  };
  const TCase cases[] = {
      {"directory",
       [](TTempDir& d) {
         std::filesystem::create_directory(d.File("registry.reg"));
         return d.File("registry.reg");
       },
       false},
      {"fifo",
       [](TTempDir& d) {
         ::mkfifo(d.File("registry.reg").c_str(), 0600);
         return d.File("registry.reg");
       },
       false},
      // A device node of its own (the zero device), so a regression cannot
      // replace the system's.
      {"device",
       [](TTempDir& d) {
         ::mknod(d.File("registry.reg").c_str(), S_IFCHR | 0666, makedev(1, 5));
         return d.File("registry.reg");
       },
       true},
      {"too large",
       [](TTempDir& d) {
         WriteFileText(d.File("registry.reg"), kOffice + std::string(17u << 20, ';'));
         return d.File("registry.reg");
       },
       false},
      // A regular file whose reading fails at its first byte.
      {"read error", [](TTempDir&) { return std::string("/proc/self/mem"); }, false},
  };
  for (const TCase& c : cases) {
    if (c.RootOnly && ::geteuid() != 0) continue;
    TTempDir dir;
    const std::string path = c.Place(dir);
    const std::string before = Describe(path);
    TCountingFiles files;
    const auto start = std::chrono::steady_clock::now();
    const TStart result = StartAndWrite({path, dir.File("machine.reg")}, files);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.Name << " blocked";
    EXPECT_FALSE(result.ReadOnlyReason.empty()) << c.Name;
    EXPECT_FALSE(result.Added) << c.Name;
    EXPECT_EQ(files.Writes.size(), 0u) << c.Name;
    EXPECT_EQ(Describe(path), before) << c.Name;
    EXPECT_FALSE(std::filesystem::exists(path + ".bak")) << c.Name;
  }
}

TEST(SettingsFile, DamagedOrOddTextKeepsItsSessionsAndItsOriginal) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<std::u16string> Sessions;
    bool BackedUp;
  };
  std::string deep = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER";
  for (int i = 0; i < 100000; ++i) deep += "\\k";
  deep += "]\n\"x\"=\"y\"\n" + kOffice.substr(kOffice.find("[HKEY"));
  std::string crOnly = kOffice;
  for (std::size_t p; (p = crOnly.find("\r\n")) != std::string::npos;) crOnly.replace(p, 2, "\r");
  const TCase cases[] = {
      {"CR-only line ends", crOnly, {u"Office"}, false},
      {"a key path 100,000 levels deep", deep, {u"Office"}, true},
      {"a dword cut by a crash", kOffice + "\"AccessCodeTimeout\"=dword:0000", {u"Office"}, true},
      {"Latin-1 text", kOffice + "\"Domain\"=\"Caf\xE9\"\r\n", {u"Office"}, true},
      {"binary garbage", kOffice + std::string("\x01\x02\xFF\xFE garbage\r\n"), {u"Office"}, true},
  };
  for (const TCase& c : cases) {
    TTempDir dir;
    const std::string path = dir.File("registry.reg");
    WriteFileText(path, c.Text);
    TCountingFiles files;
    const TStart result = StartAndWrite({path, dir.File("machine.reg")}, files);
    EXPECT_EQ(result.Sessions, c.Sessions) << c.Name;
    EXPECT_TRUE(result.ReadOnlyReason.empty()) << c.Name;
    EXPECT_TRUE(result.Added) << c.Name;
    EXPECT_EQ(std::filesystem::exists(path + ".bak"), c.BackedUp) << c.Name;
    if (c.BackedUp) {
      EXPECT_EQ(ReadFileText(path + ".bak"), c.Text) << c.Name;
    }
    // The session is still there after the rewrite, next to the new one.
    TPosixFiles disk;
    TFileRegistry again({path, dir.File("machine.reg")}, disk);
    EXPECT_TRUE(again.KeyExists(TRegRoot::HKCU, std::u16string(kSessionsKey) + u"\\Office")) << c.Name;
    EXPECT_TRUE(again.KeyExists(TRegRoot::HKCU, std::u16string(kSessionsKey) + u"\\Added")) << c.Name;
  }
}

std::string BackupName(const std::string& path, int n) {
  return path + ".bak" + (n == 0 ? std::string() : "." + std::to_string(n));
}

// Without the copy of a damaged file, the file is not rewritten (its
// unreadable lines would be gone for good): here every name a copy may take
// is in use.
TEST(SettingsFile, NoRewriteWhenTheBackupCannotBeWritten) {
  TTempDir dir;
  const std::string path = dir.File("registry.reg");
  const std::string damaged = kOffice + "\x01 damaged line\r\n";
  WriteFileText(path, damaged);
  for (int n = 0; n < 10; ++n) std::filesystem::create_directory(BackupName(path, n));
  TCountingFiles files;
  const TStart result = StartAndWrite({path, dir.File("machine.reg")}, files);
  EXPECT_EQ(result.Sessions, std::vector<std::u16string>{u"Office"});
  EXPECT_FALSE(result.Added);
  EXPECT_EQ(ReadFileText(path), damaged);
  // And the user is told why nothing is stored.
  TFileRegistry registry({path, dir.File("machine.reg")}, files);
  TArvSession added(registry, nullptr, u"Added", u"", TSessionSettings{u"https://added.example"});
  EXPECT_FALSE(added.Save());
  EXPECT_NE(registry.ReadOnlyReason().find(u"no copy of it could be kept"), std::u16string::npos)
      << Utf16ToUtf8(registry.ReadOnlyReason());
}

// The copy of a damaged file is a new file under a free name: whatever is
// found at ".bak" (a link planted to another file, a dangling link, a folder,
// older copies) is left as it is, and a planted link's target keeps its bytes.
TEST(SettingsFile, TheBackupNeverWritesThroughWhatIsThere) {
  struct TCase {
    const char* Name;
    std::function<void(TTempDir&, const std::string& path)> Plant;
    int Expected;  // the name the copy takes: ".bak" or ".bak.N"
  };
  const TCase cases[] = {
      {"a link to another file",
       [](TTempDir& d, const std::string& path) {
         WriteFileText(d.File("victim"), "precious\n");
         ASSERT_EQ(::symlink(d.File("victim").c_str(), (path + ".bak").c_str()), 0);
       },
       1},
      {"a dangling link",
       [](TTempDir& d, const std::string& path) {
         ASSERT_EQ(::symlink(d.File("created-through-link").c_str(), (path + ".bak").c_str()), 0);
       },
       1},
      {"a folder", [](TTempDir&, const std::string& path) { std::filesystem::create_directory(path + ".bak"); }, 1},
      {"three older copies",
       [](TTempDir&, const std::string& path) {
         for (int n = 0; n < 3; ++n) WriteFileText(BackupName(path, n), "older " + std::to_string(n));
       },
       3},
      {"nothing", [](TTempDir&, const std::string&) {}, 0},
  };
  for (const TCase& c : cases) {
    TTempDir dir;
    const std::string path = dir.File("registry.reg");
    const std::string damaged = kOffice + "\x01 damaged line\r\n";
    WriteFileText(path, damaged);
    c.Plant(dir, path);
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (entry.path().string() != path) before[entry.path().string()] = Describe(entry.path().string());
    TCountingFiles files;
    const TStart result = StartAndWrite({path, dir.File("machine.reg")}, files);
    EXPECT_TRUE(result.Added) << c.Name;
    EXPECT_EQ(Describe(BackupName(path, c.Expected)), "file:" + damaged) << c.Name;
    for (const auto& [name, was] : before) EXPECT_EQ(Describe(name), was) << c.Name << ": " << name;
    EXPECT_FALSE(std::filesystem::exists(dir.File("created-through-link"))) << c.Name;
    struct stat st {};
    ASSERT_EQ(::lstat(BackupName(path, c.Expected).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.Name << ": the copy holds sessions";
  }
}

// Starting and ending the plugin stores nothing when no value changed: the
// file keeps its bytes and its inode, however it was written (line ends, key
// order, a damaged line that a rewrite would lose). A value changed and
// changed back may be written.
TEST(SettingsFile, AFileWhoseValuesDidNotChangeIsNotWritten) {
  std::string complete =
      "Windows Registry Editor Version 5.00\n\n; by hand\n\n"
      "[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin]\n"
      "\"AccessCodeTimeout\"=dword:0000012c\n\"Panel Prefix\"=\"ARV\"\n\"Editable Records\"=dword:00000001\n"
      "\"Files with Passwords\"=dword:00000000\n\"Versions\"=dword:00000000\n\"Error grouping\"=dword:00000000\n"
      "\"Allowed Clipboard Message\"=dword:00000001\n\"Allowed Version Change\"=dword:00000000\n"
      "\"Display Help Folder\"=dword:00000001\n\"Encrypt Files\"=dword:00000001\n";
  const auto session = [](const std::string& name) {
    return "[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\" + name +
           "]\n\"URL\"=\"https://" + name + "\"\n\"Domain\"=\"SYSTEM\"\n\"Username\"=\"Admin\"\n"
           "\"AccessCodeTimeout\"=dword:0000012c\n\"Editable Records\"=dword:00000001\n"
           "\"Files with Passwords\"=dword:00000000\n\"Versions\"=dword:00000000\n"
           "\"Error grouping\"=dword:00000000\n\"Allowed Clipboard Message\"=dword:00000001\n"
           "\"Allowed Version Change\"=dword:00000000\n\"Display Help Folder\"=dword:00000001\n"
           "\"Encrypt Files\"=dword:00000001\n";
  };
  complete += session("Zeta") + session("Alpha");  // not in name order
  struct TCase {
    const char* Name;
    std::string Text;
  };
  const TCase cases[] = {
      {"complete, LF line ends, keys out of order", complete},
      {"with a damaged line", complete + "\x01\x02 damaged\n"},
  };
  for (const TCase& c : cases) {
    TTempDir dir;
    const std::string path = dir.File("registry.reg");
    WriteFileText(path, c.Text);
    struct stat was {};
    ASSERT_EQ(::stat(path.c_str(), &was), 0);
    TCountingFiles files;
    {
      TFileRegistry registry({path, dir.File("machine.reg")}, files);
      TArvPluginConfiguration cfg(registry, false);
      cfg.Init();
      ASSERT_EQ(cfg.SessionManager().Sessions().Count(), 2) << c.Name;
      // Edited in a dialog and put back as it was.
      cfg.SetAccessCodeTimeout(60);
      cfg.SetAccessCodeTimeout(300);
      TArvSession& s = cfg.SessionManager().Sessions().At(0);
      s.SetModified(true);
      EXPECT_TRUE(cfg.SessionManager().Update(s)) << c.Name;
    }
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(files.Writes.size(), 0u) << c.Name;
    EXPECT_EQ(now.st_ino, was.st_ino) << c.Name;
    EXPECT_EQ(ReadFileText(path), c.Text) << c.Name;
    EXPECT_FALSE(std::filesystem::exists(path + ".bak")) << c.Name;
  }
}

// A comment belongs to what follows it: when the keys are put in name order
// a comment above a key's header moves with that key; the file's heading
// stays at the top and a comment at the end stays at the end.
TEST(SettingsFile, CommentsMoveWithTheKeyThatFollowsThem) {
  TTempDir dir;
  const std::string path = dir.File("registry.reg");
  const std::string prefix = "[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\";
  WriteFileText(path, "Windows Registry Editor Version 5.00\r\n; heading of the file\r\n\r\n" + prefix +
                          "S5]\r\n\"URL\"=\"https://5\"\r\n" + prefix + "S7]\r\n\"URL\"=\"https://7\"\r\n" +
                          "; comment before S6\r\n" + prefix + "S6]\r\n; about S6's URL\r\n\"URL\"=\"https://6\"\r\n" +
                          "; the end\r\n");
  TCountingFiles files;
  ASSERT_TRUE(StartAndWrite({path, dir.File("machine.reg")}, files).Added);
  const std::string after = ReadFileText(path);
  const auto at = [&](const std::string& text) { return after.find(text); };
  EXPECT_NE(at("; comment before S6\r\n" + prefix + "S6]"), std::string::npos) << after;
  EXPECT_LT(at("Sessions\\S5]"), at("; comment before S6"));
  EXPECT_LT(at("Sessions\\S6]"), at("; about S6's URL"));
  EXPECT_LT(at("; about S6's URL"), at("\"URL\"=\"https://6\""));
  EXPECT_LT(at("; heading of the file"), at("[HKEY"));
  EXPECT_GT(at("; the end"), at("Sessions\\S7]"));
  EXPECT_GT(at("; the end"), at("Sessions\\Added]"));
}

// Another program holds the settings lock and does not let go: the plugin
// waits a bounded time, says who holds it, and then only reads the file for
// the rest of its run (nothing is written when it ends either).
TEST(SettingsFile, ALockHeldElsewhereIsWaitedForABoundedTimeThenTheFileIsOnlyRead) {
  TTempDir dir;
  const std::string path = dir.File("registry.reg");
  WriteFileText(path, kOffice);
  // The holder records its process id in the lock file, as the plugin does.
  const int holder = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const std::string pid = std::to_string(::getpid()) + "\n";
  ASSERT_EQ(::write(holder, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
  // Let go when the plugin is done, or after a while, so that waiting
  // without bound ends too (and fails).
  std::promise<void> done;
  std::thread release([holder, finished = done.get_future()] {
    finished.wait_for(std::chrono::seconds(12));
    ::flock(holder, LOCK_UN);
  });
  TCountingFiles files;
  const auto start = std::chrono::steady_clock::now();
  TStart result;
  std::chrono::steady_clock::duration second{};
  {
    TFileRegistry registry({path, dir.File("machine.reg")}, files);
    {
      TArvPluginConfiguration cfg(registry, false);
      cfg.Init();
      result.ReadOnlyReason = registry.ReadOnlyReason();
      TArvSession added(registry, nullptr, u"Added", u"", TSessionSettings{u"https://added.example"});
      result.Added = added.Save();
      result.ReadOnlyReason = registry.ReadOnlyReason();
      const auto before = std::chrono::steady_clock::now();
      TArvSession other(registry, nullptr, u"Other", u"", TSessionSettings{u"https://other.example"});
      EXPECT_FALSE(other.Save());
      second = std::chrono::steady_clock::now() - before;
    }
  }
  const auto took = std::chrono::steady_clock::now() - start;
  done.set_value();
  release.join();
  ::close(holder);
  EXPECT_FALSE(result.Added);
  EXPECT_GT(took, std::chrono::seconds(1)) << "a writer that is about to finish is waited for";
  EXPECT_LT(took, std::chrono::milliseconds(6500)) << "at most about five seconds, one wait, not one per write";
  EXPECT_LT(second, std::chrono::milliseconds(500)) << "read-only after the first wait";
  const std::u16string reason = result.ReadOnlyReason;
  EXPECT_NE(reason.find(u"locked by process " + Utf8ToUtf16(std::to_string(::getpid()))), std::u16string::npos)
      << Utf16ToUtf8(reason);
  EXPECT_NE(reason.find(Utf8ToUtf16(path)), std::u16string::npos) << Utf16ToUtf8(reason);
  EXPECT_EQ(files.Writes.size(), 0u);
  EXPECT_EQ(ReadFileText(path), kOffice);
}

// The plugin records itself in the lock file only while it holds the lock.
TEST(SettingsFile, TheLockFileNamesItsHolderOnlyWhileHeld) {
  TTempDir dir;
  const std::string path = dir.File("registry.reg");
  TCountingFiles files;
  ASSERT_TRUE(StartAndWrite({path, dir.File("machine.reg")}, files).Added);
  EXPECT_EQ(ReadFileText(path + ".lock"), "");
}

// A lock file that is another file's name too (a hard link) is not used:
// that other file keeps its content, the settings are only read, and the
// reason is told.
TEST(SettingsFile, ALockFileThatIsAnotherFilesNameIsNotUsed) {
  TTempDir dir;
  const std::string path = dir.File("registry.reg");
  WriteFileText(path, kOffice);
  WriteFileText(dir.File("notes.txt"), "the user's notes");
  ASSERT_EQ(::link(dir.File("notes.txt").c_str(), (path + ".lock").c_str()), 0);
  TCountingFiles files;
  const TStart result = StartAndWrite({path, dir.File("machine.reg")}, files);
  EXPECT_FALSE(result.Added);
  EXPECT_EQ(ReadFileText(dir.File("notes.txt")), "the user's notes");
  EXPECT_EQ(ReadFileText(path), kOffice);
  TFileRegistry registry({path, dir.File("machine.reg")}, files);
  TArvSession added(registry, nullptr, u"Added", u"", TSessionSettings{u"https://added.example"});
  EXPECT_FALSE(added.Save());
  EXPECT_NE(registry.ReadOnlyReason().find(u"not a file of its own"), std::u16string::npos);
}

TEST(SettingsFile, LatinOneTextIsReadAsLatinOne) {
  TTempDir dir;
  const std::string path = dir.File("registry.reg");
  WriteFileText(path, kOffice + "\"Domain\"=\"Caf\xE9\"\r\n");
  TPosixFiles disk;
  TFileRegistry registry({path, dir.File("machine.reg")}, disk);
  auto key = registry.OpenKey(TRegRoot::HKCU, std::u16string(kSessionsKey) + u"\\Office", TRegAccess::Read, false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ReadString(u"Domain"), u"Caf\u00e9");
}

// A settings file kept with the user's dotfiles is a link: the file it points
// to is updated and the link stays.
TEST(SettingsFile, ALinkedFileIsWrittenInPlace) {
  TTempDir dir;
  std::filesystem::create_directory(dir.File("dotfiles"));
  WriteFileText(dir.File("dotfiles/registry.reg"), kOffice);
  ASSERT_EQ(::symlink("dotfiles/registry.reg", dir.File("registry.reg").c_str()), 0);
  TCountingFiles files;
  const TStart result = StartAndWrite({dir.File("registry.reg"), dir.File("machine.reg")}, files);
  EXPECT_EQ(result.Sessions, std::vector<std::u16string>{u"Office"});
  ASSERT_TRUE(result.Added);
  EXPECT_EQ(Describe(dir.File("registry.reg")), "link");
  EXPECT_NE(ReadFileText(dir.File("dotfiles/registry.reg")).find("Sessions\\Added]"), std::string::npos);
  EXPECT_EQ(std::filesystem::directory_iterator(dir.File("dotfiles"))->path().filename(), "registry.reg");
}

TEST(SettingsFile, OneRewritePerSaveAndCommentsStay) {
  TTempDir dir;
  const std::string path = dir.File("registry.reg");
  std::string text = "Windows Registry Editor Version 5.00\r\n; kept by hand: the office vault\r\n" +
                     kOffice.substr(kOffice.find("[HKEY")) + "; the URL above is the test server\r\n";
  // Many sessions that lack their numbers: each is written back at unload.
  for (int i = 0; i < 200; ++i)
    text += "[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\S" + std::to_string(i) +
            "]\r\n\"URL\"=\"https://s\"\r\n";
  WriteFileText(path, text);
  TCountingFiles files;
  const std::u16string file = Utf8ToUtf16(path);
  {
    TFileRegistry registry({path, dir.File("machine.reg")}, files);
    TArvPluginConfiguration cfg(registry, false);
    cfg.Init();
    EXPECT_EQ(cfg.SessionManager().Sessions().Count(), 201);
    EXPECT_EQ(files.Writes[file], 0) << "starting writes nothing";
    TArvSession one(registry, nullptr, u"One", u"", TSessionSettings{u"https://one.example"});
    ASSERT_TRUE(one.Save());
    EXPECT_EQ(files.Writes[file], 1) << "one session, one rewrite";
  }
  EXPECT_EQ(files.Writes[file], 2) << "unloading writes the settings and all 201 sessions at once";
  const std::string after = ReadFileText(path);
  EXPECT_NE(after.find("; kept by hand: the office vault"), std::string::npos);
  EXPECT_NE(after.find("; the URL above is the test server"), std::string::npos);
  EXPECT_LT(after.find("; the URL above"), after.find("Sessions\\S0]")) << "a comment stays with its key";
  EXPECT_FALSE(std::filesystem::exists(path + ".bak")) << "comments are no damage";
}

TEST(SettingsFile, StaleTemporaryFilesOfKilledWritersAreRemoved) {
  TTempDir dir;
  const std::string path = dir.File("registry.reg");
  WriteFileText(path, kOffice);
  // No process has this pid: the writer was killed mid-write.
  WriteFileText(path + ".tmp.999999999", "half");
  WriteFileText(path + ".tmp.999999998.12345", "half");
  const std::string live = path + ".tmp." + std::to_string(::getpid()) + ".1";
  WriteFileText(live, "mine");
  TCountingFiles files;
  ASSERT_TRUE(StartAndWrite({path, dir.File("machine.reg")}, files).Added);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp.999999999"));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp.999999998.12345"));
  EXPECT_TRUE(std::filesystem::exists(live)) << "a running writer's file stays";
}

}  // namespace
}  // namespace arcavel
