// One entry of a panel listing as the engine describes it; the host adapter
// turns it into the host's find data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/dates.h"
#include "model/object.h"

namespace arcavel {

struct TPluginPanelItem {
  TDateTime ArvObjDatetime = 0;  // the object's last change (UTC); now (local) for synthetic entries
  std::int64_t FileSize = 0;
  std::u16string FileName;
  std::u16string AlternateFileName;  // the first 14 characters of the name
  bool SafeBoxOrSess = false;        // a folder: safe box, group, session or synthetic folder
  std::int32_t ArvObjId = -1;        // -1 for synthetic entries
  TArvObjectType ArvObjType = arvConfiguration;
  TArvObject* StoreObj = nullptr;  // the object itself, when asked for (not owned)
  bool Session = false;            // the entry stands for a session
};

using TPluginPanelItemList = std::vector<TPluginPanelItem>;

}  // namespace arcavel
