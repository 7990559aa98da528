// Files written through the mount (--write): kept in a private file while
// the writer works, stored as the record of their name through the plugin's
// put when the writer flushes or closes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "mount/mount_state.h"
#include "mount/private_files.h"

namespace arvfs::mount {

int TMount::Create(const std::string& path, fuse_file_info* fi) {
  if (!FWrite) return -EROFS;
  TNode parent;
  if (const int err = Find(ParentOf(path), parent); err != 0) return -err;
  if (SessionOf(path).size() + 1 == path.size()) return -EPERM;  // nothing but sessions at the top
  TNode existing;
  const int found = Find(path, existing);
  if (found == 0 && (fi->flags & O_EXCL) != 0) return -EEXIST;
  auto h = std::make_unique<THandle>();
  h->Kind = THandle::TKind::Upload;
  h->Remote = path;
  h->Overwrite = found == 0;
  h->Dir = NewPrivateDir();
  h->Local = h->Dir + "/" + LastName(path);  // the stored file takes the entry's name
  h->Fd = h->Dir.empty() ? -1 : ::open(h->Local.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (h->Fd < 0) return -EIO;
  h->Dirty = true;
  if (found != 0) {
    TNode node;
    node.Name = LastName(path);
    ::clock_gettime(CLOCK_REALTIME, &node.Time);
    std::lock_guard<std::mutex> lock(FCacheLock);
    FWriting[path] = node;
  }
  fi->direct_io = 1;
  fi->fh = reinterpret_cast<std::uint64_t>(h.release());
  return 0;
}

int TMount::Write(THandle& h, const char* buf, std::size_t size, off_t off) {
  if (h.Kind != THandle::TKind::Upload) return -EBADF;
  const auto n = ::pwrite(h.Fd, buf, size, off);
  if (n < 0) return -errno;
  h.Dirty = true;
  return static_cast<int>(n);
}

int TMount::Truncate(const std::string& path, off_t size, fuse_file_info* fi) {
  if (!FWrite) return -EROFS;
  auto* h = fi != nullptr ? reinterpret_cast<THandle*>(fi->fh) : nullptr;
  if (h == nullptr || h->Kind != THandle::TKind::Upload) {
    TNode node;
    if (const int err = Find(path, node); err != 0) return -err;
    return -EOPNOTSUPP;
  }
  if (::ftruncate(h->Fd, size) != 0) return -errno;
  h->Dirty = true;
  return 0;
}

// The file written is stored as the record of its name, through the
// plugin's put: a new record, or (opened with O_TRUNC) the existing one
// replaced. The error reaches the writer's close().
int TMount::Upload(THandle& h) {
  std::u16string local = Utf8ToUtf16(h.Local), remote = HostPath(h.Remote, false);
  TCallContext ctx;
  ctx.Path = h.Remote;
  const std::int32_t flags = h.Overwrite ? FS_COPYFLAGS_OVERWRITE : 0;
  const std::int32_t r = Call(ctx, [&] {
    return Operation(ParentOf(h.Remote), FS_STATUS_OP_PUT_SINGLE,
                     [&] { return FApi->FsPutFileW(local.data(), remote.data(), flags); });
  });
  Forget(ParentOf(h.Remote));
  switch (r) {
    case FS_FILE_OK:
      h.Dirty = false;
      h.Overwrite = true;  // written again after this: the record now exists
      return 0;
    case FS_FILE_EXISTS: return -EEXIST;
    case FS_FILE_NOTFOUND: return -MissingOrFailed(h.Remote, ctx);
    case FS_FILE_NOTSUPPORTED: return -EPERM;
    default: return -ErrnoOf(ctx, EIO);
  }
}

int TMount::Flush(THandle& h) {
  if (h.Kind != THandle::TKind::Upload || !h.Dirty) return 0;
  return Upload(h);
}

void TMount::Release(THandle* h) {
  if (h == nullptr) return;
  if (h->Kind == THandle::TKind::Stream && h->Stream) StopStream(*h->Stream);
  if (h->Kind == THandle::TKind::Upload) {
    {
      std::lock_guard<std::mutex> lock(FCacheLock);
      FWriting.erase(h->Remote);
    }
    if (h->Fd >= 0) ::close(h->Fd);
    if (!h->Dir.empty()) WipeFolder(h->Dir);
  }
  if (h->Kind == THandle::TKind::Text && h->Fd >= 0) {
    // The text is overwritten before its memory goes back.
    ZeroFrom(h->Fd, 0);
    ::close(h->Fd);
  }
  delete h;
}

}  // namespace arvfs::mount
