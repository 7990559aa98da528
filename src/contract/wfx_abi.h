// The file-system plugin interface as the host sees it: entry-point argument
// types, callbacks, the find-data record and the result constants. Written
// for this plugin; the layouts match what the hosts pass.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arcavel::wfx {

using WCHAR16 = char16_t;
using BOOL32 = std::int32_t;  // hosts pass -1 for true: test != 0
inline constexpr BOOL32 kTrue = -1;
inline constexpr BOOL32 kFalse = 0;

struct TWfxFileTime {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};

// The host's find-data record: the name field is 260 units on Windows and
// 4096 units in the Linux host's variant of the same record.
template <std::size_t NameUnits>
struct TWfxFindDataW {
  std::uint32_t dwFileAttributes;
  TWfxFileTime ftCreationTime;
  TWfxFileTime ftLastAccessTime;
  TWfxFileTime ftLastWriteTime;
  std::uint32_t nFileSizeHigh;
  std::uint32_t nFileSizeLow;
  std::uint32_t dwReserved0;
  std::uint32_t dwReserved1;
  WCHAR16 cFileName[NameUnits];
  WCHAR16 cAlternateFileName[14];
};

using TFindDataWin = TWfxFindDataW<260>;
using TFindDataLinux = TWfxFindDataW<4096>;
static_assert(sizeof(TFindDataWin) == 592);
static_assert(sizeof(TFindDataLinux) == 8264);
static_assert(offsetof(TFindDataLinux, cFileName) == 44);
static_assert(offsetof(TFindDataLinux, cAlternateFileName) == 8236);

// The record shape and path buffers are fixed by the host's binary interface
// on each platform.
#ifdef _WIN32
using THostFindData = TFindDataWin;
inline constexpr std::size_t kHostMaxPath = 260;
#else
using THostFindData = TFindDataLinux;
inline constexpr std::size_t kHostMaxPath = 4096;
#endif

struct TWfxRemoteInfo {
  std::uint32_t SizeLow;
  std::uint32_t SizeHigh;
  TWfxFileTime LastWriteTime;
  std::int32_t Attr;
};

struct TWfxDefaultParams {
  std::int32_t size;
  std::uint32_t PluginInterfaceVersionLow;
  std::uint32_t PluginInterfaceVersionHi;
  char DefaultIniName[kHostMaxPath];
};

using TProgressProcW = std::int32_t (*)(std::int32_t pluginNr, WCHAR16* sourceName,
                                        WCHAR16* targetName, std::int32_t percentDone);
using TLogProcW = void (*)(std::int32_t pluginNr, std::int32_t msgType, WCHAR16* logString);
using TRequestProcW = BOOL32 (*)(std::int32_t pluginNr, std::int32_t requestType,
                                 WCHAR16* customTitle, WCHAR16* customText,
                                 WCHAR16* returnedText, std::int32_t maxlen);

inline constexpr std::int32_t FS_FILE_OK = 0;
inline constexpr std::int32_t FS_FILE_EXISTS = 1;
inline constexpr std::int32_t FS_FILE_NOTFOUND = 2;
inline constexpr std::int32_t FS_FILE_READERROR = 3;
inline constexpr std::int32_t FS_FILE_WRITEERROR = 4;
inline constexpr std::int32_t FS_FILE_USERABORT = 5;
inline constexpr std::int32_t FS_FILE_NOTSUPPORTED = 6;

inline constexpr std::int32_t FS_EXEC_OK = 0;
inline constexpr std::int32_t FS_EXEC_ERROR = 1;
inline constexpr std::int32_t FS_EXEC_YOURSELF = -1;
inline constexpr std::int32_t FS_EXEC_SYMLINK = -2;

inline constexpr std::int32_t FS_ICON_USEDEFAULT = 0;
inline constexpr std::int32_t FS_ICON_EXTRACTED = 1;
inline constexpr std::int32_t FS_ICONFLAG_SMALL = 1;

inline constexpr std::int32_t FS_STATUS_START = 0;
inline constexpr std::int32_t FS_STATUS_END = 1;

// The operations a status notification names (the ones our hosts send).
inline constexpr std::int32_t FS_STATUS_OP_GET_SINGLE = 2;
inline constexpr std::int32_t FS_STATUS_OP_GET_MULTI = 3;
inline constexpr std::int32_t FS_STATUS_OP_PUT_SINGLE = 4;
inline constexpr std::int32_t FS_STATUS_OP_PUT_MULTI = 5;
inline constexpr std::int32_t FS_STATUS_OP_RENMOV_SINGLE = 6;
inline constexpr std::int32_t FS_STATUS_OP_DELETE = 8;
inline constexpr std::int32_t FS_STATUS_OP_MKDIR = 10;

inline constexpr std::int32_t FS_COPYFLAGS_OVERWRITE = 1;
inline constexpr std::int32_t FS_COPYFLAGS_RESUME = 2;
inline constexpr std::int32_t FS_COPYFLAGS_MOVE = 4;

// Message types of the log callback.
inline constexpr std::int32_t MSGTYPE_DETAILS = 3;
inline constexpr std::int32_t MSGTYPE_IMPORTANTERROR = 6;

// Request types of the request callback.
inline constexpr std::int32_t RT_Other = 0;
inline constexpr std::int32_t RT_UserName = 1;
inline constexpr std::int32_t RT_Password = 2;
inline constexpr std::int32_t RT_Account = 3;
inline constexpr std::int32_t RT_UserNameFirewall = 4;
inline constexpr std::int32_t RT_PasswordFirewall = 5;
inline constexpr std::int32_t RT_TargetDir = 6;
inline constexpr std::int32_t RT_URL = 7;
inline constexpr std::int32_t RT_MsgOK = 8;
inline constexpr std::int32_t RT_MsgYesNo = 9;
inline constexpr std::int32_t RT_MsgOKCancel = 10;

// A find-data record's attributes: a folder, unless the high bit says the
// low bits are a Unix mode instead.
inline constexpr std::uint32_t kFindAttrDirectory = 0x10;
inline constexpr std::uint32_t kFindAttrUnixMode = 0x80000000u;
// The size a find-data record gives when it is unknown (a session entry).
inline constexpr std::uint32_t kFindUnknownSizeHigh = 0xFFFFFFFFu;
inline constexpr std::uint32_t kFindUnknownSizeLow = 0xFFFFFFFEu;

// The handle a failed FindFirst returns.
inline constexpr std::uintptr_t kInvalidHandle = static_cast<std::uintptr_t>(-1);

}  // namespace arcavel::wfx
