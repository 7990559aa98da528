// Transfer sinks and sources on real files: a download becomes the target
// only when committed, a partial secret is overwritten before it goes, and
// nothing but a regular file is read.
#include "platform/posix/posix_files.h"

#include <sys/wait.h>

#include <csignal>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/text.h"
#include "platform/posix/file_io.h"
#include "support/temp_dir.h"

namespace arcavel {
namespace {

using test::ReadFileText;
using test::TTempDir;
using test::WriteFileText;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::u16string U(const std::string& s) { return Utf8ToUtf16(s); }

// The open file of this process that lies in dir without a name there (a
// sink's partial file), linked to probe; false when there is none.
bool LinkUnnamedFileOf(const std::string& dir, const std::string& probe) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string to = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && to.rfind(dir + "/", 0) == 0 && to.find(" (deleted)") != std::string::npos)
      return ::linkat(AT_FDCWD, e.path().c_str(), AT_FDCWD, probe.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  return false;
}

TEST(PosixFileSink, TheTargetAppearsOnlyOnCommit) {
  TTempDir dir;
  TPosixFiles files;
  const std::string target = dir.File("out.pdf");
  WriteFileText(target, "the user's old file");
  for (bool commit : {false, true}) {
    auto sink = files.CreateSink(U(target), TSinkOptions{});
    ASSERT_NE(sink, nullptr);
    ASSERT_TRUE(sink->Write("new ", 4));
    ASSERT_TRUE(sink->Write("content", 7));
    EXPECT_EQ(sink->Written(), 11u);
    EXPECT_EQ(ReadFileText(target), "the user's old file") << "untouched while it is written";
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.pdf"}) << "the partial file has no name";
    if (commit) {
      std::string why;
      ASSERT_TRUE(sink->Commit(&why)) << why;
    }
    sink.reset();
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.pdf"}) << "no temporary file is left";
    EXPECT_EQ(ReadFileText(target), commit ? "new content" : "the user's old file");
  }
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PosixFileSink, KeepingAnExistingTargetAndRefusingNonFiles) {
  TTempDir dir;
  TPosixFiles files;
  const std::string target = dir.File("kept.txt");
  WriteFileText(target, "kept");
  auto sink = files.CreateSink(U(target), TSinkOptions{false, false});
  ASSERT_NE(sink, nullptr);
  sink->Write("other", 5);
  std::string why;
  EXPECT_FALSE(sink->Commit(&why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(ReadFileText(target), "kept");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"kept.txt"});

  std::filesystem::create_directory(dir.File("folder"));
  EXPECT_EQ(files.CreateSink(U(dir.File("folder")), TSinkOptions{}, &why), nullptr);
  EXPECT_EQ(files.CreateSink(U(dir.File("no/such/dir/x")), TSinkOptions{}, &why), nullptr);
}

// The partial file of a secret is overwritten before it is removed: a second
// name for the same file sees zeros.
TEST(PosixFileSink, APartialSecretIsOverwrittenBeforeItGoes) {
  TTempDir dir;
  TPosixFiles files;
  const std::string target = dir.File("secret.key");
  for (bool secret : {true, false}) {
    auto sink = files.CreateSink(U(target), TSinkOptions{secret, true});
    ASSERT_NE(sink, nullptr);
    const std::string content = "-----BEGIN PRIVATE KEY-----";
    sink->Write(content.data(), content.size());
    const std::string probe = dir.File("probe");
    ASSERT_TRUE(LinkUnnamedFileOf(dir.Path(), probe));
    sink.reset();
    const std::string left = ReadFileText(probe);
    EXPECT_EQ(left, secret ? std::string(content.size(), '\0') : content);
    ::unlink(probe.c_str());
  }
}

// A tool stopped mid-download (Ctrl+C, a kill, even one that cannot be
// caught) leaves no partial file.
TEST(PosixFileSink, APartialFileGoesWhenTheProcessIsStopped) {
  TTempDir dir;
  const std::string target = dir.File("download.bin");
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallPartialFileCleanupOnSignals();
      TPosixFiles files;
      auto sink = files.CreateSink(U(target), TSinkOptions{true, true});
      if (!sink || !sink->Write("partial secret", 14)) ::_exit(3);
      ::raise(signal);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_TRUE(Entries(dir.Path()).empty()) << "signal " << signal;
  }
}

// Where a partial file has to be named (a file system without files that
// have none), it carries the writer's process id: what a killed writer left
// is removed by the next download into that folder.
TEST(PosixFileSink, WhatAKilledWriterLeftIsRemoved) {
  TTempDir dir;
  const std::string target = dir.File("download.bin");
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string left = target + ".tmp." + std::to_string(dead) + ".42";
  const std::string running = target + ".tmp." + std::to_string(::getppid()) + ".43";
  WriteFileText(left, "left by a killed download");
  WriteFileText(running, "still being written");
  RemoveStaleTemps(target);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{std::filesystem::path(running).filename().string()});
}

TEST(PosixFileSource, OnlyARegularFileIsRead) {
  TTempDir dir;
  TPosixFiles files;
  WriteFileText(dir.File("data.bin"), "0123456789");
  auto source = files.OpenSource(U(dir.File("data.bin")));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Size(), 10u);
  char buf[4];
  EXPECT_EQ(source->Read(buf, 4), 4u);
  source->Rewind();
  std::string all(10, ' ');
  EXPECT_EQ(source->Read(all.data(), 10), 10u);
  EXPECT_EQ(all, "0123456789");
  EXPECT_EQ(source->Read(buf, 4), 0u);

  std::filesystem::create_directory(dir.File("folder"));
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  for (const std::string& name : {dir.File("folder"), dir.File("fifo"), std::string("/dev/zero"), dir.File("none")}) {
    std::string why;
    EXPECT_EQ(files.OpenSource(U(name), &why), nullptr) << name;
    EXPECT_FALSE(why.empty()) << name;
  }
}

// A moved file is the user's: only its name goes. Another link keeps the
// content, and a file that cannot be removed is left as it was, with the
// system's reason.
TEST(PosixFiles, RemoveFileTakesTheNameOnly) {
  TTempDir dir;
  TPosixFiles files;
  WriteFileText(dir.File("moved.txt"), "precious content");
  ASSERT_EQ(::link(dir.File("moved.txt").c_str(), dir.File("other-link").c_str()), 0);
  EXPECT_TRUE(files.RemoveFile(U(dir.File("moved.txt"))));
  EXPECT_FALSE(std::filesystem::exists(dir.File("moved.txt")));
  EXPECT_EQ(ReadFileText(dir.File("other-link")), "precious content");
  std::string why;
  EXPECT_FALSE(files.RemoveFile(U(dir.File("moved.txt")), &why));
  EXPECT_FALSE(why.empty());

  // A folder whose entries cannot change: read-only for a user, immutable
  // for root (who passes the permission bits).
  const std::string locked = dir.File("locked");
  std::filesystem::create_directory(locked);
  WriteFileText(locked + "/stays.txt", "stays put");
  const int fd = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  bool immutable = false;
  if (::geteuid() == 0) {
    int set = 0;
    immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (set = flags | FS_IMMUTABLE_FL) != 0 &&
                ::ioctl(fd, FS_IOC_SETFLAGS, &set) == 0;
    if (!immutable) {
      ::close(fd);
      GTEST_SKIP() << "this file system cannot make a folder immutable";
    }
  } else {
    ::chmod(locked.c_str(), 0555);
  }
  why.clear();
  EXPECT_FALSE(files.RemoveFile(U(locked + "/stays.txt"), &why));
  EXPECT_FALSE(why.empty());
  if (immutable) ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  else ::chmod(locked.c_str(), 0755);
  ::close(fd);
  EXPECT_EQ(ReadFileText(locked + "/stays.txt"), "stays put");
}

}  // namespace
}  // namespace arcavel
