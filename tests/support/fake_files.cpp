// Sinks and sources of the in-memory files (see fake_platform.h).
#include <algorithm>
#include <cstring>

#include "support/fake_platform.h"

namespace arcavel::test {
namespace {

// Buffers everything written and leaves TFakeFiles untouched until Commit, so a sink that is never
// committed writes no file; Write itself always succeeds.
class TFakeSink final : public IFileSink {
 public:
  TFakeSink(TFakeFiles& files, std::u16string path, TSinkOptions options)
      : FFiles(files), FPath(std::move(path)), FOptions(options) {}
  bool Write(const char* data, std::size_t n) override {
    FBytes.append(data, n);
    return true;
  }
  std::uint64_t Written() const override { return FBytes.size(); }
  // FailWrites is checked first, so it wins over the exists case; without ReplaceExisting an
  // existing path is refused. Only a successful commit raises WriteCount and appends the path with
  // its SyncLater flag to Commits.
  bool Commit(std::string* error) override {
    if (FFiles.FailWrites || (!FOptions.ReplaceExisting && FFiles.Content.count(FPath) > 0)) {
      if (error != nullptr) *error = FFiles.FailWrites ? "Permission denied" : "File exists";
      return false;
    }
    ++FFiles.WriteCount;
    FFiles.Content[FPath] = std::string(FBytes.data(), FBytes.size());
    FFiles.Commits.emplace_back(FPath, FOptions.SyncLater);
    return true;
  }

 private:
  TFakeFiles& FFiles;
  std::u16string FPath;
  TSinkOptions FOptions;
  TSecureBytes FBytes;
};

// Serves its own copy of the bytes as they were when opened; later changes to Content do not reach
// it.
class TFakeSource final : public IFileSource {
 public:
  // readable: how much of the file is still there once it is read (a file
  // that shrinks while it is sent); its size is the one it had when opened.
  TFakeSource(std::string bytes, std::size_t readable) : FBytes(std::move(bytes)), FReadable(readable) {}
  std::uint64_t Size() const override { return FBytes.size(); }
  std::size_t Read(char* buffer, std::size_t n) override {
    // Reading stops at the smaller of readable and the full size: with 100 bytes and readable 40,
    // Size stays 100 while reads yield 40 bytes in all, then 0; Rewind starts again under the same
    // limit.
    const std::size_t got = std::min(n, std::min(FReadable, FBytes.size()) - FOffset);
    std::memcpy(buffer, FBytes.data() + FOffset, got);
    FOffset += got;
    return got;
  }
  void Rewind() override { FOffset = 0; }

 private:
  std::string FBytes;
  std::size_t FReadable;
  std::size_t FOffset = 0;
};

}  // namespace

// Never fails, whatever the path; a refusal comes only at Commit.
std::unique_ptr<IFileSink> TFakeFiles::CreateSink(const std::u16string& path, const TSinkOptions& options,
                                                  std::string*) {
  return std::make_unique<TFakeSink>(*this, path, options);
}

std::unique_ptr<IFileSource> TFakeFiles::OpenSource(const std::u16string& path, std::string* error) {
  auto it = Content.find(path);
  if (it == Content.end()) {
    if (error != nullptr) *error = "No such file or directory";
    return nullptr;
  }
  // Without a ShrinksTo entry the whole file stays readable.
  const auto shrunk = ShrinksTo.find(path);
  return std::make_unique<TFakeSource>(it->second, shrunk != ShrinksTo.end() ? shrunk->second : it->second.size());
}

}  // namespace arcavel::test
