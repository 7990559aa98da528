// The user's settings file in every state it may be found in: the sessions in
// it are never lost. A file that cannot be read whole (or is no regular file)
// is never written; a damaged one is kept as ".bak" before it is rewritten;
// a saved session costs one rewrite; comments stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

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

// Without the copy of a damaged file, the file is not rewritten (its
// unreadable lines would be gone for good).
TEST(SettingsFile, NoRewriteWhenTheBackupCannotBeWritten) {
  TTempDir dir;
  const std::string path = dir.File("registry.reg");
  const std::string damaged = kOffice + "\x01 damaged line\r\n";
  WriteFileText(path, damaged);
  std::filesystem::create_directory(path + ".bak");
  TCountingFiles files;
  const TStart result = StartAndWrite({path, dir.File("machine.reg")}, files);
  EXPECT_EQ(result.Sessions, std::vector<std::u16string>{u"Office"});
  EXPECT_FALSE(result.Added);
  EXPECT_EQ(ReadFileText(path), damaged);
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
