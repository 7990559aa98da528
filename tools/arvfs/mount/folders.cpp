// The mount's folders: the plugin's listings kept for a second, the
// attributes of an entry, reading a folder, making and removing folders and
// deleting records.
#include <cerrno>
#include <cstring>

#include "mount/mount_state.h"

namespace arvfs::mount {

int TMount::MissingOrFailed(const std::string& path, const TCallContext& ctx) {
  if (ctx.RefusedAccessCode || ctx.RefusedSignIn) return EACCES;
  // "Not found" may mean the record is gone, or that its folder could not
  // be read (a server that does not answer): a fresh listing tells which.
  Forget(ParentOf(path));
  TNode node;
  return Find(path, node) == ENOENT ? ENOENT : EIO;
}

int TMount::ErrnoOf(const TCallContext& ctx, int fallback) const {
  if (ctx.RefusedAccessCode || ctx.RefusedSignIn) return EACCES;
  return fallback;
}

// ---- Listings

// Lists a folder of the plugin: its entries without the plugin's own (help,
// logout, the way back). 0, or the error of a folder the plugin could not
// show.
int TMount::ListPlugin(const std::string& dir, TCallContext& ctx, std::vector<TNode>& nodes) {
  static const std::string helpFolder = Utf16ToUtf8(arcavel::kHelpFolderName);
  static const std::string helpEntry = Utf16ToUtf8(arcavel::kHelpEntryName);
  static const std::string wayBack = Utf16ToUtf8(arcavel::kBackToSessionsEntryName);
  std::u16string host = HostPath(dir, true);
  bool sawWayBack = false;
  std::size_t listed = 0;
  Call(ctx, [&] {
    auto fd = std::make_unique<THostFindData>();
    void* handle = FApi->FsFindFirstW(host.data(), fd.get());
    if (handle == reinterpret_cast<void*>(kInvalidHandle)) return 0;
    do {
      TNode node;
      node.Name = Utf16ToUtf8(NameView(*fd));
      node.IsDir = IsDirectory(*fd);
      node.Size = SizeOf(*fd).value_or(0);
      node.Time = UnixTimeOf(fd->ftLastWriteTime).value_or(timespec{});
      ++listed;
      if (node.Name == wayBack) sawWayBack = true;
      else if (node.Name != helpFolder && node.Name != helpEntry && node.Name != "." && node.Name != ".." &&
               !node.Name.empty())
        nodes.push_back(std::move(node));
      std::memset(fd.get(), 0, sizeof *fd);
    } while (FApi->FsFindNextW(handle, fd.get()) != 0);
    FApi->FsFindClose(handle);
    return 0;
  });
  // Only the way back: the plugin could not show the folder (no sign-in).
  if (sawWayBack && listed == 1) return ErrnoOf(ctx, EIO);
  if (listed == 0 && (ctx.Errors > 0 || ctx.RefusedAccessCode || ctx.RefusedSignIn)) return ErrnoOf(ctx, EIO);
  return 0;
}

int TMount::Listing(const std::string& dir, const TListing*& out) {
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    auto it = FListings.find(dir);
    if (it != FListings.end() && Clock::now() - it->second.At < kListingLife) {
      out = &it->second;
      return 0;
    }
  }
  TListing listing;
  if (dir == "/") {
    for (const auto& [name, node] : FSessions) listing.Nodes.push_back(node);
  } else {
    TCallContext ctx;
    ctx.Path = dir;
    if (const int err = ListPlugin(dir, ctx, listing.Nodes); err != 0) return err;
  }
  for (std::size_t i = 0; i < listing.Nodes.size(); ++i) listing.Index.emplace(listing.Nodes[i].Name, i);
  listing.At = Clock::now();
  std::lock_guard<std::mutex> lock(FCacheLock);
  TListing& kept = FListings[dir] = std::move(listing);
  out = &kept;
  return 0;
}

void TMount::Forget(const std::string& dir) {
  std::lock_guard<std::mutex> lock(FCacheLock);
  FListings.erase(dir);
}

int TMount::Find(const std::string& path, TNode& node) {
  if (path == "/") {
    node = TNode{"", true, 0, {}};
    return 0;
  }
  std::string real = path;
  if (auto alias = FMadeAs.find(path); alias != FMadeAs.end()) real = alias->second;
  {
    std::lock_guard<std::mutex> lock(FCacheLock);
    if (auto writing = FWriting.find(path); writing != FWriting.end()) {
      node = writing->second;
      return 0;
    }
  }
  const TListing* listing = nullptr;
  if (const int err = Listing(ParentOf(real), listing); err != 0) return err;
  const auto it = listing->Index.find(LastName(real));
  if (it == listing->Index.end()) return ENOENT;
  node = listing->Nodes[it->second];
  return 0;
}

// ---- Attributes and folders

int TMount::GetAttr(const std::string& path, struct stat* st) {
  TNode node;
  if (const int err = Find(path, node); err != 0) return -err;
  FillStat(node, *st);
  return 0;
}

// What a stat of an entry gives: the mounting user's only (0600, 0700).
void TMount::FillStat(const TNode& node, struct stat& st) const {
  std::memset(&st, 0, sizeof st);
  st.st_uid = FUid;
  st.st_gid = FGid;
  st.st_mode = node.IsDir ? (S_IFDIR | 0700) : (S_IFREG | 0600);
  st.st_nlink = node.IsDir ? 2 : 1;
  st.st_size = node.IsDir ? 0 : static_cast<off_t>(node.Size);
  st.st_blksize = 65536;
  st.st_blocks = (st.st_size + 511) / 512;
  st.st_mtim = st.st_ctim = st.st_atim = node.Time;
}

int TMount::ReadDir(const std::string& path, void* buf, fuse_fill_dir_t filler, off_t offset) {
  std::string real = path;
  if (auto alias = FMadeAs.find(path); alias != FMadeAs.end()) real = alias->second;
  // A listing for the reader of the folder is always fresh: read again when
  // a reading of the folder starts (offset 0), kept while it goes on.
  if (real != "/" && offset == 0) Forget(real);
  const TListing* listing = nullptr;
  if (const int err = Listing(real, listing); err != 0) return -err;
  // Every entry carries the offset of the next one, so the kernel reads the
  // folder in parts and takes each entry's attributes with it (no request
  // per entry when ls -l looks at them).
  const std::size_t count = listing->Nodes.size() + 2;
  for (auto i = static_cast<std::size_t>(offset); i < count; ++i) {
    const auto next = static_cast<off_t>(i + 1);
    if (i < 2) {
      if (filler(buf, i == 0 ? "." : "..", nullptr, next, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
      continue;
    }
    const TNode& node = listing->Nodes[i - 2];
    struct stat st;
    FillStat(node, st);
    if (filler(buf, node.Name.c_str(), &st, next, FUSE_FILL_DIR_PLUS) != 0) break;
  }
  return 0;
}

int TMount::Unlink(const std::string& path) {
  if (!FWrite) return -EROFS;
  TNode node;
  if (const int err = Find(path, node); err != 0) return -err;
  if (node.IsDir) return -EISDIR;
  std::u16string host = HostPath(path, false);
  TCallContext ctx;
  ctx.Path = path;
  const bool gone = Call(ctx, [&] {
    return Operation(ParentOf(path), FS_STATUS_OP_DELETE, [&] { return FApi->FsDeleteFileW(host.data()) != 0; });
  });
  Forget(ParentOf(path));
  return gone ? 0 : -ErrnoOf(ctx, EIO);
}

int TMount::MakeDir(const std::string& path) {
  if (!FWrite) return -EROFS;
  TNode node;
  if (Find(path, node) == 0) return -EEXIST;
  const std::string parent = ParentOf(path);
  if (parent == "/") return -EPERM;  // sessions are made in the file manager, not here
  std::u16string host = HostPath(path, false);
  TCallContext ctx;
  ctx.Path = path;
  // At a session's root the plugin asks whether to make a group and whether
  // it is private: a background call answers no, so a shared safe box is made.
  const bool made = Call(ctx, [&] {
    return Operation(parent, FS_STATUS_OP_MKDIR, [&] { return FApi->FsMkDirW(host.data()) != 0; });
  });
  Forget(parent);
  if (!made) return -ErrnoOf(ctx, EPERM);
  // The new folder is listed with its owner: find it by the name given.
  const TListing* listing = nullptr;
  if (Listing(parent, listing) == 0 && listing->Index.count(LastName(path)) == 0) {
    const std::string prefix = LastName(path) + " (";
    for (const auto& n : listing->Nodes)
      if (n.IsDir && n.Name.rfind(prefix, 0) == 0) {
        FMadeAs[path] = parent + (parent == "/" ? "" : "/") + n.Name;
        break;
      }
  }
  return 0;
}

int TMount::RemoveDir(const std::string& path) {
  if (!FWrite) return -EROFS;
  std::string real = path;
  if (auto alias = FMadeAs.find(path); alias != FMadeAs.end()) real = alias->second;
  TNode node;
  if (const int err = Find(real, node); err != 0) return -err;
  if (!node.IsDir) return -ENOTDIR;
  if (ParentOf(real) == "/") return -EPERM;
  std::u16string host = HostPath(real, false);
  TCallContext ctx;
  ctx.Path = real;
  const bool gone = Call(ctx, [&] {
    return Operation(ParentOf(real), FS_STATUS_OP_DELETE, [&] { return FApi->FsRemoveDirW(host.data()) != 0; });
  });
  Forget(ParentOf(real));
  Forget(real);
  if (gone) FMadeAs.erase(path);
  return gone ? 0 : -ErrnoOf(ctx, ENOTEMPTY);
}

}  // namespace arvfs::mount
