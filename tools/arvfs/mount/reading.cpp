// Records read through the mount: a file or certificate streamed from the
// plugin's download into a private file, read behind the reader and
// released as it goes; an account or card as its text.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "mount/mount_state.h"
#include "mount/private_files.h"
#include "os.h"

namespace arvfs::mount {

int TMount::ReadText(const std::string& path, THandle& h) {
  // What the calls below left on this thread's stack (short secrets live
  // inside their strings) is zeroed when the text is made.
  const arcavel::TStackScrub scrub;
  const std::string dir = NewPrivateDir();
  if (dir.empty()) return -EIO;
  // A copy into the temporary folder under ".TMP" hands the record over
  // whole, as the plugin hands records to another panel of itself.
  const std::string local = dir + "/" + HandOverName();
  std::u16string remote = HostPath(path, false), target = Utf8ToUtf16(local);
  TCallContext ctx;
  ctx.Path = path;
  const std::int32_t r = Call(ctx, [&] {
    return Operation(ParentOf(path), FS_STATUS_OP_GET_SINGLE,
                     [&] { return FApi->FsGetFileW(remote.data(), target.data(), 0, nullptr); });
  });
  int err = 0;
  TSecureString bytes;
  if (r != FS_FILE_OK) {
    err = r == FS_FILE_NOTFOUND ? MissingOrFailed(path, ctx) : ErrnoOf(ctx, EIO);
  } else {
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kMaxRecordText) {
      err = EIO;
    } else {
      bytes.resize(static_cast<std::size_t>(st.st_size));
      if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) err = EIO;
    }
    if (fd >= 0) ::close(fd);
  }
  WipeFolder(dir);
  if (err == 0) {
    TSecureString text;
    if (!arcavel::RecordText(View(bytes), FSecrets, text)) {
      err = EIO;
    } else {
      h.Fd = ::memfd_create("arvfs-record", MFD_CLOEXEC);
      if (h.Fd < 0 || ::write(h.Fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) err = EIO;
      arcavel::WipeString(text);
    }
  }
  arcavel::WipeString(bytes);
  return -err;
}

void TMount::UpdateAvailable(TStream& s) {
  if (s.Fd < 0) {
    // The plugin writes a partial file without a name (or, where the file
    // system cannot, a named one in the folder) and gives it the target's
    // name when complete: whichever it is, it is the one file there.
    s.Fd = ::open(s.Target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (s.Fd < 0) s.Fd = OpenUnnamedFileIn(s.Dir);
    if (s.Fd < 0) {
      if (DIR* d = ::opendir(s.Dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
          if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
          s.Fd = ::open((s.Dir + "/" + e->d_name).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
          if (s.Fd >= 0) break;
        }
        ::closedir(d);
      }
    }
  }
  struct stat st {};
  if (s.Fd >= 0 && ::fstat(s.Fd, &st) == 0) s.Avail = static_cast<std::uint64_t>(st.st_size);
}

void TMount::RunStream(TStream* s) {
  TCallContext ctx;
  ctx.Path = s->Remote;
  ctx.Stream = s;
  std::u16string remote = HostPath(s->Remote, false), target = Utf8ToUtf16(s->Target);
  const std::int32_t r = Call(ctx, [&] {
    // Closed before its turn came: nothing to fetch.
    if (std::lock_guard<std::mutex> lock(s->M); s->Cancel) return FS_FILE_USERABORT;
    return Operation(ParentOf(s->Remote), FS_STATUS_OP_GET_SINGLE,
                     [&] { return FApi->FsGetFileW(remote.data(), target.data(), 0, nullptr); });
  });
  const int err = r == FS_FILE_OK ? 0 : r == FS_FILE_NOTFOUND ? MissingOrFailed(s->Remote, ctx) : ErrnoOf(ctx, EIO);
  std::lock_guard<std::mutex> lock(s->M);
  UpdateAvailable(*s);
  // The finished file is read through the descriptor alone: its name goes at
  // once, so nothing of the record stays in a named file.
  ::unlink(s->Target.c_str());
  s->Errno = err;
  s->Done = true;
  s->Cv.notify_all();
}

void TMount::StartStream(TStream& s) {
  s.Fd = -1;
  s.Avail = s.WantEnd = s.Punched = 0;
  s.Done = s.Cancel = s.NoWait = false;
  s.Errno = 0;
  s.Worker = std::thread(&TMount::RunStream, this, &s);
}

// Stops the download (if it still runs) and wipes what it wrote.
void TMount::StopStream(TStream& s) {
  {
    std::lock_guard<std::mutex> lock(s.M);
    s.Cancel = true;
    s.Cv.notify_all();
  }
  if (s.Worker.joinable()) s.Worker.join();
  if (s.Fd >= 0) {
    // What is left of the file (the part not yet released) is overwritten.
    ZeroFrom(s.Fd, s.Punched);
    ::close(s.Fd);
    s.Fd = -1;
  }
  WipeFolder(s.Dir);
}

// The bytes of a read as a piece of one of our files: the kernel moves them
// from there (splice) and they never pass through a buffer of this process
// that it would free unwiped.
int TMount::ReadBuf(THandle& h, fuse_bufvec** bufp, std::size_t size, off_t off) {
  int fd = h.Fd;
  std::size_t n = 0;
  const auto begin = static_cast<std::uint64_t>(off), end = begin + size;
  if (h.Kind != THandle::TKind::Stream) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -EIO;
    const auto length = static_cast<std::uint64_t>(st.st_size);
    n = begin >= length ? 0 : static_cast<std::size_t>(std::min(end, length) - begin);
  } else {
    TStream& s = *h.Stream;
    std::unique_lock<std::mutex> lock(s.M);
    if (begin < s.Punched) {
      // Back before what was kept: the file is read again from its start.
      lock.unlock();
      StopStream(s);
      if (::mkdir(s.Dir.c_str(), 0700) != 0) return -EIO;
      StartStream(s);
      lock.lock();
    }
    s.WantEnd = std::max(s.WantEnd, end);
    s.Cv.notify_all();
    for (;;) {
      UpdateAvailable(s);
      if (s.Done) {
        if (s.Errno != 0) return -s.Errno;
        break;
      }
      if (s.Fd >= 0 && s.Avail >= end) break;
      s.Cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    fd = s.Fd;
    n = s.Fd < 0 || begin >= s.Avail ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(end, s.Avail) - begin);
    // What lies well behind the reader is released (and so gone from memory).
    if (begin > kKeepBehindBytes) {
      const std::uint64_t upTo = (begin - kKeepBehindBytes) & ~((1ull << 20) - 1);
      if (upTo > s.Punched &&
          ::fallocate(s.Fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(s.Punched),
                      static_cast<off_t>(upTo - s.Punched)) == 0)
        s.Punched = upTo;
    }
  }
  auto* bv = static_cast<fuse_bufvec*>(std::malloc(sizeof(fuse_bufvec)));
  if (bv == nullptr) return -ENOMEM;
  *bv = FUSE_BUFVEC_INIT(n);
  if (n > 0) {
    bv->buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    bv->buf[0].fd = fd;
    bv->buf[0].pos = off;
  }
  *bufp = bv;
  return 0;
}

int TMount::Open(const std::string& path, fuse_file_info* fi) {
  TNode node;
  if (const int err = Find(path, node); err != 0) return -err;
  if (node.IsDir) return -EISDIR;
  auto h = std::make_unique<THandle>();
  h->Remote = path;
  const int access = fi->flags & O_ACCMODE;
  if (access != O_RDONLY) {
    if (!FWrite) return -EROFS;
    // A record is replaced whole: written from its start (cp, >), never changed in place.
    if ((fi->flags & O_TRUNC) == 0 || arcavel::IsTextRecordName(path)) return -EOPNOTSUPP;
    h->Kind = THandle::TKind::Upload;
    h->Dir = NewPrivateDir();
    h->Local = h->Dir + "/" + LastName(path);  // the stored file takes the entry's name
    h->Fd = h->Dir.empty() ? -1 : ::open(h->Local.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (h->Fd < 0) return -EIO;
    h->Dirty = true;
    h->Overwrite = true;
  } else if (arcavel::IsTextRecordName(path)) {
    h->Kind = THandle::TKind::Text;
    if (const int err = ReadText(path, *h); err != 0) return err;
  } else {
    h->Kind = THandle::TKind::Stream;
    h->Stream = std::make_unique<TStream>();
    h->Stream->Remote = path;
    h->Stream->Dir = NewPrivateDir();
    if (h->Stream->Dir.empty()) return -EIO;
    h->Stream->Target = h->Stream->Dir + "/content";
    StartStream(*h->Stream);
  }
  fi->direct_io = 1;
  fi->keep_cache = 0;
  fi->fh = reinterpret_cast<std::uint64_t>(h.release());
  return 0;
}

}  // namespace arvfs::mount
