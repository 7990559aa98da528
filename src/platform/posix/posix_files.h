// The files port on Linux.
#pragma once

#include <set>
#include <string>

#include "platform/ports/files.h"

namespace arcavel {

// Paths arrive as UTF-16 and are converted to UTF-8 for each system call. Every sink from
// CreateSink keeps a reference to this object's folder set, so no sink may outlive the object that
// made it.
class TPosixFiles final : public IFiles {
 public:
  const TLocalPathStyle& PathStyle() const override { return kPosixPaths; }
  std::optional<TSecureBytes> ReadFile(const std::u16string& path, std::size_t maxBytes, std::string* error = nullptr,
                                       TReadFailure* failure = nullptr) override;
  bool WriteFile(const std::u16string& path, std::string_view bytes, std::string* error = nullptr,
                 bool privateFile = false) override;
  bool Exists(const std::u16string& path) override;
  std::unique_ptr<IFileSink> CreateSink(const std::u16string& path, const TSinkOptions& options,
                                        std::string* error = nullptr) override;
  // Calls syncfs once per device among the queued folders and skips folders that can no longer be
  // opened. Only the first failure is reported, and the queue is emptied even when a flush fails.
  bool SyncFolders(std::string* error = nullptr) override;
  // Folders still waiting (a transfer the host never ended) are made durable.
  ~TPosixFiles() override { SyncFolders(); }
  std::unique_ptr<IFileSource> OpenSource(const std::u16string& path, std::string* error = nullptr) override;
  bool RemoveFile(const std::u16string& path, std::string* error = nullptr) override;
  bool OverwriteInPlace(const std::u16string& path, unsigned char fill) override;
  std::optional<std::int64_t> ModifiedUnixMs(const std::u16string& path) override;
  TEncryptResult EncryptInPlace(const std::u16string& path, std::uint32_t* osError = nullptr) override;
  // False, matching EncryptInPlace, which always answers NotOnThisSystem.
  bool HasFileEncryption() const override { return false; }
 private:
  std::set<std::string> FFoldersToSync;  // of commits with SyncLater
};

}  // namespace arcavel
