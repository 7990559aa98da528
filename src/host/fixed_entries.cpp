// The fixed entries (see fixed_entries.h).
#include "host/fixed_entries.h"

namespace arcavel {

// Marks every time and the size unknown, then Complete puts in real values on hosts that cannot
// read the markers.
void TSpecialEntries::UnknownTimeAndSize(TFindData& fd) const {
  fd.SetAllTimes(kUnknownFileTime);
  fd.SetUnknownSize();
  Complete(fd);
}

void TSpecialEntries::Complete(TFindData& fd) const {
  // On a host that reads the markers, they stay in place.
  if (FHost.UnknownMarkers) return;
  // Only the last-write time is tested; when it holds the marker, all three times become
  // FRealTime.
  if (fd.LastWriteTime == kUnknownFileTime) fd.SetAllTimes(FRealTime);
  // The size becomes 0 only when both halves carry the unknown-size marker.
  if (fd.FileSizeHigh == kUnknownSizeHigh && fd.FileSizeLow == kUnknownSizeLow) fd.FileSizeHigh = fd.FileSizeLow = 0;
}

void TSpecialEntries::Help(TFindData& fd, std::uint64_t pageSize) const {
  fd = TFindData{};
  fd.FileAttributes = kAttrReadOnly | kAttrArchive;
  fd.SetAllTimes(kUnknownFileTime);
  // The 64-bit page size is split into halves: 0x100000005 gives high 1 and low 5.
  fd.FileSizeHigh = static_cast<std::uint32_t>(pageSize >> 32);
  fd.FileSizeLow = static_cast<std::uint32_t>(pageSize);
  fd.FileName = kHelpEntryName;
  Complete(fd);
}

void TSpecialEntries::BackToSessions(TFindData& fd) const {
  fd = TFindData{};
  fd.FileAttributes = kAttrUnixMode;
  // The attributes announce a Unix mode in Reserved0: give it a plain file's.
  fd.Reserved0 = kUnixModeRegularFile;
  fd.FileName = kBackToSessionsEntryName;
  UnknownTimeAndSize(fd);
}

void TSpecialEntries::Logout(TFindData& fd) const {
  fd = TFindData{};
  fd.FileAttributes = kAttrUnixMode;
  fd.Reserved0 = FHost.SpecialEntryMode;
  fd.FileName = kLogoutEntryName;
  UnknownTimeAndSize(fd);
}

void TSpecialEntries::HelpFolder(TFindData& fd, TFileTime now) const {
  fd = TFindData{};
  // No marker is written here, so no Complete call follows.
  fd.FileAttributes = kAttrDirectory;
  fd.SetAllTimes(now);
  fd.FileName = kHelpFolderName;
}

}  // namespace arcavel
