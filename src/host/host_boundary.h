// Conversions at the host boundary: host paths to the one form used inside
// ("\" delimiters), bounded copies into host buffers, and find data into the
// host's fixed-size record.
#pragma once

#include <cstddef>
#include <string>

#include "common/find_data.h"
#include "contract/wfx_abi.h"
#include "model/object_list.h"

namespace arcavel {

// How a host writes its paths and which characters its entry names cannot
// hold. The composition root picks the host's conventions; everything
// inside sees paths with "\" delimiters.
struct THostConventions {
  char16_t PathDelimiter;
  TFsNameStyle NameStyle;
  // The longest entry name the host's find-data record takes.
  std::size_t MaxEntryName;
  // The host reads the "unknown time/size" markers as such. Where it does
  // not (Double Commander stalls before copying an entry with the unknown
  // time, and shows the unknown size as -2), real values are given.
  bool UnknownMarkers;
  // The Unix mode given with entries that carry one (the logout entry).
  std::uint32_t SpecialEntryMode;
  // An execute request the plugin carried out itself (Enter on an account
  // copies its password) is answered as done: this host shows a "cannot
  // open" error box for an error answer. Elsewhere the error answer keeps
  // the host from opening the entry.
  bool ExecHandledIsOk;
};
// Total Commander: "\Office\Box"; names must not hold "\" or ":".
inline constexpr THostConventions kWindowsHostConventions{u'\\', TFsNameStyle::Windows, 259, true, 0x120000, false};
// Double Commander on Linux: "/Office/Box/"; "/" would split a name as well.
inline constexpr THostConventions kLinuxHostConventions{u'/', TFsNameStyle::Posix, 4095, false, kUnixModeRegularFile,
                                                         true};

// Paths as the host sends them, in "\" form with one trailing delimiter
// dropped (the root stays "\"): "/Dev/Box/" and "/Dev/Box" are one path.
std::u16string NormalizeHostPath(std::u16string_view path, char16_t hostDelimiter);

// A null pointer reads as an empty text.
std::u16string FromHostString(const char16_t* text);

// Paths from a host whose delimiter is "/" are turned into "\" form, a "\"
// of a name into its stand-in (kPosixBackslashStandIn) first, so that it
// stays part of the name; from a "\" host they stay as they are.
std::u16string HostPathToInner(std::u16string_view path, char16_t hostDelimiter);
std::u16string InnerPathToHost(std::u16string_view path, char16_t hostDelimiter);
// An entry name as the host shows it: on a "/" host the stand-in of "\" is a
// "\" again, so a name makes the round trip local -> vault -> local.
std::u16string InnerNameToHost(std::u16string_view name, char16_t hostDelimiter);

// Copies text into a buffer of capacity units (terminator included): at most
// capacity - 1 units, never half of a surrogate pair, always terminated.
// Nothing is written when capacity is 0 or less.
void CopyToHostBuffer(std::u16string_view text, char16_t* buffer, std::ptrdiff_t capacity);
void CopyToHostBuffer(std::string_view text, char* buffer, std::ptrdiff_t capacity);

template <std::size_t N>
void ToHostFindData(const TFindData& in, wfx::TWfxFindDataW<N>& out) {
  out.dwFileAttributes = in.FileAttributes;
  out.ftCreationTime = {in.CreationTime.Low, in.CreationTime.High};
  out.ftLastAccessTime = {in.LastAccessTime.Low, in.LastAccessTime.High};
  out.ftLastWriteTime = {in.LastWriteTime.Low, in.LastWriteTime.High};
  out.nFileSizeHigh = in.FileSizeHigh;
  out.nFileSizeLow = in.FileSizeLow;
  out.dwReserved0 = in.Reserved0;
  out.dwReserved1 = in.Reserved1;
  CopyToHostBuffer(in.FileName, out.cFileName, static_cast<std::ptrdiff_t>(N));
  CopyToHostBuffer(in.AlternateFileName, out.cAlternateFileName, 14);
}

}  // namespace arcavel
