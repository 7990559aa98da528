// TCommonARVPlugin (see common_plugin.h).
#include "engine/common_plugin.h"

#include "common/text.h"
#include "contract/host_contract.h"

namespace arcavel {

TCommonARVPlugin::TCommonARVPlugin(TPlatform& platform, TArvClientContext& clients, TFsNameStyle nameStyle)
    : FPlatform(platform),
      FClients(clients),
      FNameStyle(nameStyle),
      FCfg(std::make_unique<TArvPluginConfiguration>(platform.Registry, false)),
      FPanels(std::make_unique<TPanelList>()) {}

TCommonARVPlugin::~TCommonARVPlugin() = default;

void TCommonARVPlugin::Disconnect() {
  // FreePanels can leave FPanels null, so the registry is only cleared while it exists; the
  // last-used index is reset either way.
  if (FPanels) FPanels->Clear();
  FLastUsedPanelIndex = -1;
}

void TCommonARVPlugin::SaveModifiedSettings() {
  TRegistryBatch batch(FPlatform.Registry);
  // The sessions are written every time, the settings only when modified, both inside one registry
  // batch.
  FCfg->SessionManager().Sessions().Save();
  if (FCfg->Modified()) FCfg->Save();
}

bool TCommonARVPlugin::InTemporary(std::u16string_view path) const {
  return InterPluginOrTempCopy(path, false);
}

bool TCommonARVPlugin::InterPluginOrTempCopy(std::u16string_view path, bool checkExt) const {
  if (path.empty()) return false;
  const ISystemFolders& folders = FPlatform.Folders;
  // A path is a temporary copy when it begins with the temp folder, the local app-data folder, or
  // the value of TEMP or TMP.
  bool inRoot = StartsText(folders.TempFolder(), path) || StartsText(folders.LocalAppDataFolder(), path);
  for (const char16_t* name : {u"TEMP", u"TMP"}) {
    const auto value = folders.Environment(name);
    // An unset or empty variable is skipped: an empty prefix would match every path.
    if (value && !value->empty() && StartsText(*value, path)) inRoot = true;
  }
  // InTemporary passes checkExt false, so for it the folder alone decides; otherwise the file must
  // also carry the record hand-over extension.
  return inRoot && (!checkExt || SameText(LocalFileExt(FPlatform.Files.PathStyle(), path), kRecordHandOverExtension));
}

}  // namespace arcavel
