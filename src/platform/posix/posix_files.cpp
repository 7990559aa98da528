// The files port on Linux (see posix_files.h).
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "platform/posix/file_io.h"

namespace arcavel {
namespace {

std::string Reason(int error) { return std::strerror(error); }

void SetError(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
}

// The folder's entries are on the disk: a file renamed into it stays.
void SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

class TPosixFileSink final : public IFileSink {
 public:
  // temp: the partial file's name, or empty for a file without a name
  // (nothing of it outlives the process, however it ends).
  TPosixFileSink(std::string target, int fd, std::string temp, const TSinkOptions& options,
                 std::set<std::string>& foldersToSync)
      : FTarget(std::move(target)), FTemp(std::move(temp)), FFd(fd), FOptions(options), FFoldersToSync(foldersToSync) {
    if (!FTemp.empty()) FSlot = RegisterPartialFile(FTemp, FOptions.Secret);
  }
  ~TPosixFileSink() override {
    if (!FCommitted) Discard();
  }
  TPosixFileSink(const TPosixFileSink&) = delete;
  TPosixFileSink& operator=(const TPosixFileSink&) = delete;

  bool Write(const char* data, std::size_t n) override {
    if (FFd < 0 || !WriteAll(FFd, std::string_view(data, n))) return false;
    FWritten += n;
    return true;
  }

  std::uint64_t Written() const override { return FWritten; }

  bool Commit(std::string* error) override {
    if (FFd < 0 || FCommitted) {
      SetError(error, "the file was already closed");
      return false;
    }
    if (!FOptions.SyncLater && ::fsync(FFd) != 0) return Fail(error, errno);
    bool placed;
    if (FTemp.empty()) {
      placed = LinkUnnamed(FFd, FTarget, FOptions.ReplaceExisting);
    } else if (FOptions.ReplaceExisting) {
      placed = ::rename(FTemp.c_str(), FTarget.c_str()) == 0;
    } else {
      // A hard link fails when the target exists: nothing is replaced.
      placed = ::link(FTemp.c_str(), FTarget.c_str()) == 0;
      if (placed) ::unlink(FTemp.c_str());
    }
    if (!placed) return Fail(error, errno);
    ::close(FFd);
    FFd = -1;
    FCommitted = true;
    UnregisterPartialFile(FSlot);
    if (FOptions.SyncLater) FFoldersToSync.insert(DirOf(FTarget));
    else SyncFolder(DirOf(FTarget));
    return true;
  }

 private:
  bool Fail(std::string* error, int number) {
    SetError(error, Reason(number));
    Discard();
    return false;
  }

  // The partial file goes; one that held a secret is overwritten first.
  void Discard() {
    if (FFd >= 0) {
      if (FOptions.Secret) ZeroFill(FFd, FWritten);
      ::close(FFd);
      FFd = -1;
      if (!FTemp.empty()) ::unlink(FTemp.c_str());
    }
    UnregisterPartialFile(FSlot);
    FSlot = -1;
  }

  std::string FTarget;
  std::string FTemp;
  int FFd;
  TSinkOptions FOptions;
  std::uint64_t FWritten = 0;
  bool FCommitted = false;
  int FSlot = -1;
  std::set<std::string>& FFoldersToSync;
};

class TPosixFileSource final : public IFileSource {
 public:
  TPosixFileSource(int fd, std::uint64_t size) : FFd(fd), FSize(size) {}
  ~TPosixFileSource() override { ::close(FFd); }
  TPosixFileSource(const TPosixFileSource&) = delete;
  TPosixFileSource& operator=(const TPosixFileSource&) = delete;

  std::uint64_t Size() const override { return FSize; }
  // Never more than the size it had when opened: a file that grows while it
  // is sent does not overrun the length announced for it.
  std::size_t Read(char* buffer, std::size_t n) override {
    if (FSize - FRead < n) n = static_cast<std::size_t>(FSize - FRead);
    if (n == 0) return 0;
    for (;;) {
      const ssize_t r = ::read(FFd, buffer, n);
      if (r < 0 && errno == EINTR) continue;
      const std::size_t got = r > 0 ? static_cast<std::size_t>(r) : 0;
      FRead += got;
      return got;
    }
  }
  void Rewind() override {
    ::lseek(FFd, 0, SEEK_SET);
    FRead = 0;
  }

 private:
  int FFd;
  std::uint64_t FSize;
  std::uint64_t FRead = 0;
};

}  // namespace

std::optional<TSecureBytes> TPosixFiles::ReadFile(const std::u16string& path, std::size_t maxBytes, std::string* error,
                                                  TReadFailure* failure) {
  std::string bytes;
  int number = 0;
  const TReadStatus status = ReadRegularFile(Utf16ToUtf8(path), maxBytes, bytes, &number);
  std::optional<TSecureBytes> out;
  TReadFailure kind = TReadFailure::None;
  switch (status) {
    case TReadStatus::Ok: out = TSecureBytes(bytes.data(), bytes.size()); break;
    case TReadStatus::Missing:
      kind = TReadFailure::Missing;
      SetError(error, Reason(number));
      break;
    case TReadStatus::Error:
      kind = TReadFailure::Unreadable;
      SetError(error, Reason(number));
      break;
    case TReadStatus::NotRegular:
      kind = TReadFailure::NotRegular;
      SetError(error, "not a regular file");
      break;
    case TReadStatus::TooLarge:
      kind = TReadFailure::TooLarge;
      SetError(error, "file too large");
      break;
  }
  if (failure != nullptr) *failure = kind;
  WipeString(bytes);
  return out;
}

bool TPosixFiles::Exists(const std::u16string& path) {
  struct stat st {};
  return ::stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool TPosixFiles::WriteFile(const std::u16string& path, std::string_view bytes, std::string* error,
                            bool privateFile) {
  if (ReplaceFileAtomically(Utf16ToUtf8(path), bytes, privateFile ? 0600 : 0644)) return true;
  SetError(error, Reason(errno));
  return false;
}

std::unique_ptr<IFileSink> TPosixFiles::CreateSink(const std::u16string& path, const TSinkOptions& options,
                                                   std::string* error) {
  const std::string target = Utf16ToUtf8(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    SetError(error, "not a regular file");
    return nullptr;
  }
  // The partial file has no name where the file system allows it: a
  // download stopped by any signal (a kill too) leaves nothing behind. Else
  // it is named with the process's id, so that a later run removes what a
  // killed one left.
  std::string temp;
  const unsigned mode = options.PrivateFile ? 0600 : 0666;
  int fd = CreateUnnamedNextTo(target, mode);
  if (fd < 0) {
    RemoveStaleTemps(target);
    fd = CreateTempNextTo(target, mode, temp);
  }
  if (fd < 0) {
    SetError(error, Reason(errno));
    return nullptr;
  }
  return std::make_unique<TPosixFileSink>(target, fd, temp, options, FFoldersToSync);
}

bool TPosixFiles::SyncFolders(std::string* error) {
  // One flush of each file system the folders are on: the files' contents
  // and the folders' entries together.
  bool ok = true;
  std::set<dev_t> synced;
  for (const std::string& folder : FFoldersToSync) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (dir < 0 || ::fstat(dir, &st) != 0) {
      if (dir >= 0) ::close(dir);
      continue;  // the folder is gone, and with it what was in it
    }
    if (synced.insert(st.st_dev).second && ::syncfs(dir) != 0 && ok) {
      ok = false;
      SetError(error, folder + ": " + Reason(errno));
    }
    ::close(dir);
  }
  FFoldersToSync.clear();
  return ok;
}

std::unique_ptr<IFileSource> TPosixFiles::OpenSource(const std::u16string& path, std::string* error) {
  const int fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    SetError(error, Reason(errno));
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<TPosixFileSource>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::optional<std::int64_t> TPosixFiles::ModifiedUnixMs(const std::u16string& path) {
  struct stat st {};
  if (::stat(Utf16ToUtf8(path).c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Linux has no per-file encryption of the kind; temporary copies are created
// readable by the user only.
TEncryptResult TPosixFiles::EncryptInPlace(const std::u16string&, std::uint32_t*) {
  return TEncryptResult::NotOnThisSystem;
}

bool TPosixFiles::OverwriteInPlace(const std::u16string& path, unsigned char fill) {
  const int fd = ::open(Utf16ToUtf8(path).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  FillFile(fd, static_cast<unsigned long long>(st.st_size), fill, kOverwriteBlock);
  ::close(fd);
  return ok;
}

bool TPosixFiles::RemoveFile(const std::u16string& path, std::string* error) {
  if (::unlink(Utf16ToUtf8(path).c_str()) == 0) return true;
  if (error != nullptr) *error = Reason(errno);
  return false;
}

}  // namespace arcavel
