// Enumerations shared by the panel engine and the host adapter: host kind,
// execute verbs and the host operation in progress.
#pragma once

namespace arcavel {

enum TPluginType { plugFAR, plugTotalCmd, plugSalamander, plugDoubleCmd };

enum TVerbType { vtOpen, vtProperties, vtChangeMod, vtCmdLine };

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
