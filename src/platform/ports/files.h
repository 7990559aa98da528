// Local-file port: whole-file reads and atomic whole-file writes (session
// files, record content), streamed writes and reads for transfers, and the
// removal of moved files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/local_path.h"
#include "common/secure.h"
#include "platform/ports/streams.h"

namespace arcavel {

// A local file written as a transfer arrives: the bytes go to a new temporary
// file next to the target (unique name, created exclusively, readable only by
// the user), which becomes the target only through Commit. Without a commit
// (a failure, an abort, or the sink released early) the temporary file is
// removed, overwritten first when it held a secret; the target is untouched.
class IFileSink : public IBodySink {
 public:
  // Flushes the file to disk and puts it in the target's place; false (and
  // the temporary file gone) when that failed, with the reason in *error.
  virtual bool Commit(std::string* error = nullptr) = 0;
  virtual std::uint64_t Written() const = 0;
};

struct TSinkOptions {
  // The content is a secret: a partial file is overwritten before it is removed.
  bool Secret = false;
  // An existing target is replaced on commit; otherwise the commit fails.
  bool ReplaceExisting = true;
  // Readable by the user only (a copy in a temporary folder); otherwise the
  // system's default for the user's new files.
  bool PrivateFile = true;
  // A new file, one of many a transfer copies: its content and its folder's
  // entry reach the disk when SyncFolders runs at the transfer's end, not at
  // each commit (one flush of the disk instead of two per file). A file that
  // replaces another, or whose source goes away after it, is not one.
  bool SyncLater = false;
};

// A local file read as a transfer sends it.
class IFileSource : public IBodySource {};

// What encrypting a file in place came to.
enum class TEncryptResult {
  Encrypted,
  // The system has no file encryption of its own (temporary copies are
  // private to the user there); nothing to report.
  NotOnThisSystem,
  // The system's encryption refused; its error number says why.
  Failed
};

// Why a whole-file read found nothing.
enum class TReadFailure { None, Missing, NotRegular, TooLarge, Unreadable };

class IFiles {
 public:
  virtual ~IFiles() = default;
  // How local paths are written on this platform.
  virtual const TLocalPathStyle& PathStyle() const = 0;
  // The bytes of a regular file (following a link to one); nullopt when
  // there is none, it cannot be read whole or is larger than maxBytes, with
  // the reason in *error and its kind in *failure when given. Never blocks
  // on a FIFO or reads a device.
  virtual std::optional<TSecureBytes> ReadFile(const std::u16string& path, std::size_t maxBytes,
                                               std::string* error = nullptr, TReadFailure* failure = nullptr) = 0;
  // Replaces the file with bytes through a temporary file, so it is the old
  // or the new file at every moment; a link at path keeps pointing to the
  // replaced file. privateFile: readable by the user only. False on
  // failure, with the reason in *error when given.
  virtual bool WriteFile(const std::u16string& path, std::string_view bytes, std::string* error = nullptr,
                         bool privateFile = false) = 0;
  // Whether a regular file exists at path.
  virtual bool Exists(const std::u16string& path) = 0;
  // A sink that becomes path on commit; null (with the reason) when the
  // temporary file cannot be created.
  // Puts what commits with SyncLater left on the disks of their folders;
  // false with the reason when the system could not. Nothing to do where
  // the system has no such step.
  virtual bool SyncFolders(std::string* error = nullptr) {
    (void)error;
    return true;
  }
  virtual std::unique_ptr<IFileSink> CreateSink(const std::u16string& path, const TSinkOptions& options,
                                                std::string* error = nullptr) = 0;
  // A regular file opened for reading; null (with the reason) otherwise.
  virtual std::unique_ptr<IFileSource> OpenSource(const std::u16string& path, std::string* error = nullptr) = 0;
  // Removes the file, and only that name: the user's own file (a moved
  // source) is never overwritten, so another link to it keeps its content.
  // False when it could not be removed, with the system's reason in *error.
  virtual bool RemoveFile(const std::u16string& path, std::string* error = nullptr) = 0;
  // Overwrites the whole content of a regular file in place with the byte
  // fill, in blocks of kOverwriteBlock, keeping its size (a temporary copy
  // the host deletes next); never through a new file. False when the file
  // cannot be opened or written.
  static constexpr std::size_t kOverwriteBlock = 262144;
  virtual bool OverwriteInPlace(const std::u16string& path, unsigned char fill) = 0;
  // When the file was last changed (milliseconds since 1970 UTC); nullopt
  // when there is no such file.
  virtual std::optional<std::int64_t> ModifiedUnixMs(const std::u16string& path) = 0;
  // Encrypts the file in place with the file system's own encryption (a
  // temporary copy of a record, readable by this user only afterwards); on
  // Failed the system's error number goes to *osError.
  virtual TEncryptResult EncryptInPlace(const std::u16string& path, std::uint32_t* osError = nullptr) = 0;
  // Whether EncryptInPlace can encrypt at all here (false: NotOnThisSystem).
  virtual bool HasFileEncryption() const { return true; }
};

}  // namespace arcavel
