// The files port on Windows (see win32_files.h).
#include "platform/win32/win32_files.h"

#include <windows.h>

#include <atomic>
#include <vector>

#include "platform/win32/win32_text.h"

namespace arcavel {
namespace {

using win32::ErrorText;
using win32::THandle;
using win32::W;

// Every error out-parameter in this file is optional: a null pointer means the caller does not
// want the reason, so nothing is written.
void SetError(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
}

// Loops because WriteFile may write fewer bytes than asked. Each call is capped at 1 GiB (1u <<
// 30) because the count is a 32-bit DWORD, so n = 3 GiB goes as three calls. A zero-byte write
// counts as failure so the loop cannot spin, and n = 0 returns true without any call.
bool WriteAll(HANDLE file, const char* data, std::size_t n) {
  while (n > 0) {
    const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    n -= written;
  }
  return true;
}

// Zeros over the first size bytes of an open file.
void ZeroFill(HANDLE file, std::uint64_t size) {
  // Seeks back to offset 0 first, since the handle's position is wherever the last write left it;
  // a failed seek gives up without writing.
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return;
  // Writes in 64 KiB blocks, so 150000 bytes go as 65536 + 65536 + 18928. A failed write just
  // stops, and Discard deletes the file afterwards either way.
  std::vector<char> zeros(65536, 0);
  while (size > 0) {
    const std::size_t n = size < zeros.size() ? static_cast<std::size_t>(size) : zeros.size();
    if (!WriteAll(file, zeros.data(), n)) return;
    size -= n;
  }
  ::FlushFileBuffers(file);
}

std::u16string FolderOf(const std::u16string& path) {
  // Both kinds of slash count. The separator is kept so a name can be appended directly:
  // u"C:\\x\\a.txt" gives u"C:\\x\\", and a bare u"a.txt" gives u".\\", the current folder.
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string(u".\\") : path.substr(0, slash + 1);
}

// A new file next to target, created exclusively (never an existing one),
// not shared with other openers while it is written.
THandle CreateTempNextTo(const std::u16string& target, std::u16string& temp, DWORD& lastError) {
  // Shared by every thread of the process, so two temp names made in the same tick still differ in
  // the counter part. It is masked to 31 bits so the cast to int32 stays non-negative.
  static std::atomic<unsigned> counter{0};
  const std::u16string folder = FolderOf(target);
  // Up to 100 tries, but only a name that already exists leads to another try. Any other error,
  // such as access denied, stops at once with lastError set.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The temp name lives in the target's own folder, so it is on the same volume and the later
    // MoveFileExW is a rename rather than a copy.
    temp = folder + u"." + LocalFileName(kWindowsPaths, target) + u".part-" +
           IntToStr(static_cast<std::int32_t>(::GetCurrentProcessId())) + u"-" +
           IntToStr(static_cast<std::int32_t>(counter++ & 0x7fffffff)) + u"-" +
           IntToStr(static_cast<std::int32_t>(::GetTickCount() & 0x7fffffff));
    // CREATE_NEW fails rather than opening an existing file, and share mode 0 keeps other openers
    // out while the handle is held. The hidden and temporary attributes are replaced with
    // FILE_ATTRIBUTE_NORMAL only after the rename.
    THandle h(::CreateFileW(W(temp), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (h.Valid()) return h;
    lastError = ::GetLastError();
    if (lastError != ERROR_FILE_EXISTS && lastError != ERROR_ALREADY_EXISTS) break;
  }
  // Reached after 100 collisions or any other error; temp then holds the last name tried, which
  // was not created.
  return THandle();
}

bool IsRegularFile(const std::u16string& path) {
  // Anything GetFileAttributesW cannot see, whether missing or access denied, counts as not
  // regular, as do folders and devices.
  const DWORD attrs = ::GetFileAttributesW(W(path));
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attrs & FILE_ATTRIBUTE_DEVICE) == 0;
}

// Writes go only to the hidden temp file, and just Commit's rename puts it under the target name,
// so the target never holds half-written data.
class TWin32FileSink final : public IFileSink {
 public:
  TWin32FileSink(std::u16string target, THandle file, std::u16string temp, const TSinkOptions& options)
      : FTarget(std::move(target)), FTemp(std::move(temp)), FFile(std::move(file)), FOptions(options) {}
  ~TWin32FileSink() override {
    // A sink dropped without a successful Commit removes its partial file.
    if (!FCommitted) Discard();
  }
  TWin32FileSink(const TWin32FileSink&) = delete;
  TWin32FileSink& operator=(const TWin32FileSink&) = delete;

  bool Write(const char* data, std::size_t n) override {
    // Fails once the handle is closed after Commit or Discard. FWritten grows only by completed
    // writes and is the length Discard zeroes.
    if (!FFile.Valid() || !WriteAll(FFile.Get(), data, n)) return false;
    FWritten += n;
    return true;
  }
  std::uint64_t Written() const override { return FWritten; }

  bool Commit(std::string* error) override {
    // A second Commit, or one after a failure has already discarded the file, is refused with a
    // message.
    if (!FFile.Valid() || FCommitted) {
      SetError(error, "the file was already closed");
      return false;
    }
    // Flushed before the handle is closed, so the data is on disk before the rename shows it under
    // the target name.
    if (!::FlushFileBuffers(FFile.Get())) return Fail(error, ::GetLastError());
    FFile.Close();
    // Without ReplaceExisting, an existing target makes MoveFileExW fail; the temp file is then
    // discarded and the target stays as it was. MOVEFILE_WRITE_THROUGH returns only once the move
    // is on disk.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (FOptions.ReplaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(W(FTemp), W(FTarget), flags)) return Fail(error, ::GetLastError());
    // Shown like any other file once it is the target.
    ::SetFileAttributesW(W(FTarget), FILE_ATTRIBUTE_NORMAL);
    FCommitted = true;
    return true;
  }

 private:
  // The caller reads the code before calling Fail, because Discard's own calls would overwrite the
  // thread's last error.
  bool Fail(std::string* error, DWORD code) {
    SetError(error, ErrorText(code));
    Discard();
    return false;
  }
  // The partial file goes; one that held a secret is overwritten first.
  void Discard() {
    // For a secret, the temp file is reopened if Commit had already closed it before a failed
    // rename. Its first FWritten bytes are then zeroed before the delete.
    if (FOptions.Secret) {
      if (!FFile.Valid())
        FFile = THandle(::CreateFileW(W(FTemp), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      if (FFile.Valid()) ZeroFill(FFile.Get(), FWritten);
    }
    FFile.Close();
    ::DeleteFileW(W(FTemp));
  }

  // The final path, reached only through Commit's rename.
  std::u16string FTarget;
  // The hidden partial file beside the target, which Discard deletes.
  std::u16string FTemp;
  // Open until Commit closes it or Discard runs; once it is invalid, Write refuses.
  THandle FFile;
  TSinkOptions FOptions;
  std::uint64_t FWritten = 0;
  // Set only after a successful rename, which keeps the destructor from deleting.
  bool FCommitted = false;
};

// Reads from a handle opened by OpenForReading, never past the size measured at open.
class TWin32FileSource final : public IFileSource {
 public:
  TWin32FileSource(THandle file, std::uint64_t size) : FFile(std::move(file)), FSize(size) {}
  std::uint64_t Size() const override { return FSize; }
  // Never more than the size it had when opened: a file that grows while it
  // is sent does not overrun the length announced for it.
  std::size_t Read(char* buffer, std::size_t n) override {
    // Clamps n to what is left of FSize: with FSize 100 and FRead 90, a request for 64 reads at
    // most 10. Once FRead reaches FSize, want is 0 and Read returns 0.
    if (FSize - FRead < n) n = static_cast<std::size_t>(FSize - FRead);
    const DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    DWORD got = 0;
    // Returns 0 both at the end and on a read error, so callers cannot tell the two apart from the
    // result.
    if (want == 0 || !::ReadFile(FFile.Get(), buffer, want, &got, nullptr)) return 0;
    FRead += got;
    return got;
  }
  void Rewind() override {
    LARGE_INTEGER start{};
    ::SetFilePointerEx(FFile.Get(), start, nullptr, FILE_BEGIN);
    // FRead is reset even if the seek failed, so later reads are clamped from zero again.
    FRead = 0;
  }

 private:
  THandle FFile;
  std::uint64_t FSize;
  std::uint64_t FRead = 0;
};

// Opens a regular disk file for reading (never a device or a pipe).
THandle OpenForReading(const std::u16string& path, std::uint64_t& size, std::string* error, TReadFailure* failure) {
  // FILE_SHARE_WRITE lets a file that another program has open for writing still be opened. Its
  // size can then change, which ReadFile checks and TWin32FileSource clamps.
  THandle h(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.Valid()) {
    const DWORD code = ::GetLastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    const DWORD attrs = ::GetFileAttributesW(W(path));
    // Opening a folder this way fails; its attributes set it apart from a missing or unreadable
    // file.
    const bool folder = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
    SetError(error, folder ? "it is a folder" : ErrorText(code));
    if (failure != nullptr)
      *failure = folder ? TReadFailure::NotRegular : (missing ? TReadFailure::Missing : TReadFailure::Unreadable);
    return THandle();
  }
  LARGE_INTEGER length{};
  // GetFileType rejects handles that are not disk files, such as pipes and devices, even though
  // CreateFileW opened them.
  if (::GetFileType(h.Get()) != FILE_TYPE_DISK || !::GetFileSizeEx(h.Get(), &length)) {
    SetError(error, "not a regular file");
    if (failure != nullptr) *failure = TReadFailure::NotRegular;
    return THandle();
  }
  size = static_cast<std::uint64_t>(length.QuadPart);
  return h;
}

}  // namespace

std::optional<TSecureBytes> TWin32Files::ReadFile(const std::u16string& path, std::size_t maxBytes, std::string* error,
                                                  TReadFailure* failure) {
  // Starts as None so a success leaves it that way; each failing return sets it.
  if (failure != nullptr) *failure = TReadFailure::None;
  std::uint64_t size = 0;
  THandle h = OpenForReading(path, size, error, failure);
  if (!h.Valid()) return std::nullopt;
  // Checked before any allocation, so an oversized file allocates nothing. After the check, size
  // fits in size_t because maxBytes is one.
  if (size > maxBytes) {
    SetError(error, "file too large");
    if (failure != nullptr) *failure = TReadFailure::TooLarge;
    return std::nullopt;
  }
  TSecureBytes bytes;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  // Reads pieces of at most 1 GiB. A result of got == 0 means the file ended early, which the
  // check below reports.
  while (done < bytes.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!::ReadFile(h.Get(), bytes.data() + done, want, &got, nullptr)) {
      SetError(error, ErrorText(::GetLastError()));
      if (failure != nullptr) *failure = TReadFailure::Unreadable;
      return std::nullopt;
    }
    if (got == 0) break;
    done += got;
  }
  // The file may have grown meanwhile: one byte more means it was not read whole.
  char extra = 0;
  DWORD more = 0;
  // Catches both a file that shrank (done short of the size) and one that grew (one more byte
  // readable). A failing extra ReadFile counts as no extra byte.
  if (done < bytes.size() || (::ReadFile(h.Get(), &extra, 1, &more, nullptr) && more > 0)) {
    SetError(error, "the file changed while it was read");
    if (failure != nullptr) *failure = TReadFailure::Unreadable;
    return std::nullopt;
  }
  return bytes;
}

bool TWin32Files::WriteFile(const std::u16string& path, std::string_view bytes, std::string* error,
                            bool /*privateFile*/) {
  // The user's own folders are private to the user on Windows already.
  std::u16string temp;
  DWORD code = 0;
  // Takes the same temp-then-rename path as the sink, but always replaces an existing target.
  THandle h = CreateTempNextTo(path, temp, code);
  if (!h.Valid()) {
    SetError(error, ErrorText(code));
    return false;
  }
  if (!WriteAll(h.Get(), bytes.data(), bytes.size()) || !::FlushFileBuffers(h.Get())) {
    SetError(error, ErrorText(::GetLastError()));
    h.Close();
    ::DeleteFileW(W(temp));
    return false;
  }
  h.Close();
  // The rename replaces path in one step; if it fails, the temp file is deleted and the old target
  // stays.
  if (!::MoveFileExW(W(temp), W(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    SetError(error, ErrorText(::GetLastError()));
    ::DeleteFileW(W(temp));
    return false;
  }
  ::SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
  return true;
}

// True only for an existing regular file; a folder or device at path gives false.
bool TWin32Files::Exists(const std::u16string& path) { return IsRegularFile(path); }

std::unique_ptr<IFileSink> TWin32Files::CreateSink(const std::u16string& path, const TSinkOptions& options,
                                                   std::string* error) {
  const DWORD attrs = ::GetFileAttributesW(W(path));
  // Only a folder is refused here. A missing target is fine because Commit creates it, and an
  // existing file is settled by ReplaceExisting at Commit.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetError(error, "not a regular file");
    return nullptr;
  }
  std::u16string temp;
  DWORD code = 0;
  THandle h = CreateTempNextTo(path, temp, code);
  if (!h.Valid()) {
    SetError(error, ErrorText(code));
    return nullptr;
  }
  return std::make_unique<TWin32FileSink>(path, std::move(h), temp, options);
}

std::unique_ptr<IFileSource> TWin32Files::OpenSource(const std::u16string& path, std::string* error) {
  std::uint64_t size = 0;
  // Passes no failure pointer, so callers get only null and the error text.
  THandle h = OpenForReading(path, size, error, nullptr);
  if (!h.Valid()) return nullptr;
  return std::make_unique<TWin32FileSource>(std::move(h), size);
}

bool TWin32Files::OverwriteInPlace(const std::u16string& path, unsigned char fill) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a reparse point itself rather than following it to its
  // target.
  THandle h(::CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
  LARGE_INTEGER length{};
  // Returns false with nothing written if the open, the disk-type check or the size query fails.
  if (!h.Valid() || ::GetFileType(h.Get()) != FILE_TYPE_DISK || !::GetFileSizeEx(h.Get(), &length)) return false;
  // Overwrites the current length with the fill byte, in blocks of kOverwriteBlock, through the
  // existing file rather than a new one.
  const std::vector<char> block(kOverwriteBlock, static_cast<char>(fill));
  std::uint64_t left = static_cast<std::uint64_t>(length.QuadPart);
  while (left > 0) {
    const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
    if (!WriteAll(h.Get(), block.data(), n)) return false;
    left -= n;
  }
  // True only when every block was written and the flush succeeded.
  return ::FlushFileBuffers(h.Get()) != 0;
}

// A read-only file stays: its attribute is the user's and says keep it.
bool TWin32Files::RemoveFile(const std::u16string& path, std::string* error) {
  // DeleteFileW refuses a read-only file and no attribute is cleared here, so such a file stays
  // and the system's reason goes to error.
  if (::DeleteFileW(W(path))) return true;
  SetError(error, ErrorText(::GetLastError()));
  return false;
}

// The file system's encryption (EFS): the file stays readable by this user
// and is stored encrypted; volumes without it refuse with their reason.
TEncryptResult TWin32Files::EncryptInPlace(const std::u16string& path, std::uint32_t* osError) {
  if (::EncryptFileW(W(path))) return TEncryptResult::Encrypted;
  // The last error is read right after the call, before anything can replace it; osError may be
  // null.
  if (osError) *osError = ::GetLastError();
  return TEncryptResult::Failed;
}

std::optional<std::int64_t> TWin32Files::ModifiedUnixMs(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) return std::nullopt;
  // Joins the two 32-bit halves into one count of 100-ns ticks.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  constexpr std::uint64_t kEpochDiff = 116444736000000000ULL;  // 1601-01-01 to 1970-01-01 in 100 ns
  // Times before 1970 clamp to 0 instead of going negative.
  if (ticks < kEpochDiff) return 0;
  // Dividing by 10000 turns 100-ns ticks into milliseconds: ticks = kEpochDiff + 15000000 gives
  // 1500.
  return static_cast<std::int64_t>((ticks - kEpochDiff) / 10000);
}

}  // namespace arcavel
