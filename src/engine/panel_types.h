// Enumerations shared by the panel engine and the host adapter: host kind,
// execute verbs, the host operation in progress, the panel's levels and the
// operation-mode bits.
#pragma once

namespace arcavel {

enum TPluginType { plugFAR, plugTotalCmd, plugSalamander, plugDoubleCmd };

// Where a panel stands: the sessions folder, a session's root, a safe box
// or group, a safe box inside a group.
enum TPluginArvLevel { fslSessions, fslRoot, fslBox, fslInGrp };

// The operation-mode word the host side passes to the engine.
inline constexpr int kModeSilent = 0x1;       // no engine messages or questions
inline constexpr int kModeSearch = 0x2;       // the engine works with file-system names
inline constexpr int kModeViewEdit = 0x4;     // with silent: a view or edit copy
inline constexpr int kModeEdit = 0x8;         // an edit request (with silent: a view or edit copy)
inline constexpr int kModeMulti = 0x200;      // part of a multi-file transfer
inline constexpr int kModeNoSignIn = 0x1000;  // enter a session without signing in, deliver nothing
inline constexpr int kModeHostListing = 0x2000;  // a listing read for the host: file-system names

enum TVerbType { vtOpen, vtProperties, vtChangeMod, vtCmdLine };

// What failed, in a line of the operation report.
enum TDetailOperations { dopReadRec, dopSaveRec, dopUpdateRec, dopMoveDelRec, dopDeleteRec, dopCreateBox, dopRemoveBox };

// The answers about existing targets of one copy, and whether it goes to
// another panel of the plugin (records then travel as their JSON text, and
// every kind may).
struct TCopyInfo {
  bool Remember = false;            // the answers hold for the following items too
  bool Overwrite = false;
  bool OverwriteOlderFile = false;  // overwrite only a target older than the record
  bool Skip = false;
  bool InterCopy = false;
};

// Numbered like the host's status-notification operation codes.
enum TFileSysStatus {
  fsoNone = 0,
  fsoList,
  fsoGetSingle,
  fsoGetMulti,
  fsoPutSingle,
  fsoPutMulti,
  fsoRenMovSingle,
  fsoRenMovMulti,
  fsoDelete,
  fsoAttrib,
  fsoMkDir,
  fsoExec,
  fsoCalcSize,
  fsoSearch,
  fsoSearchText,
  fsoSyncSearch,
  fsoSyncGet,
  fsoSyncPut,
  fsoSyncDelete,
  fsoGetMultiThread,
  fsoPutMultiThread
};

}  // namespace arcavel
