// TCommonARVPlugin (see common_plugin.h).
#include "host/common_plugin.h"

#include "common/text.h"

namespace arcavel {

TCommonARVPlugin::TCommonARVPlugin(TPlatform& platform)
    : FPlatform(platform),
      FCfg(std::make_unique<TArvPluginConfiguration>(platform.Registry, false)),
      FPanels(std::make_unique<TPanelList>()) {}

TCommonARVPlugin::~TCommonARVPlugin() = default;

void TCommonARVPlugin::Disconnect() {
  // The list is emptied but kept, so the plugin can open panels again after a disconnect.
  if (FPanels) FPanels->Clear();
  FLastUsedPanelIndex = -1;
}

bool TCommonARVPlugin::InTemporary(std::u16string_view path) const {
  return InterPluginOrTempCopy(path, false);
}

bool TCommonARVPlugin::InterPluginOrTempCopy(std::u16string_view path, bool checkExt) const {
  if (path.empty()) return false;
  const ISystemFolders& folders = FPlatform.Folders;
  // The path counts as temporary when it starts with the temp folder, the local application data
  // folder, or a non-empty TEMP or TMP value.
  bool inRoot = StartsText(folders.TempFolder(), path) || StartsText(folders.LocalAppDataFolder(), path);
  for (const char16_t* name : {u"TEMP", u"TMP"}) {
    const auto value = folders.Environment(name);
    if (value && !value->empty() && StartsText(*value, path)) inRoot = true;
  }
  // With checkExt, the path must also end in ".TMP"; InTemporary passes false, so any path under
  // those roots counts.
  return inRoot && (!checkExt || SameText(ExtractFileExt(path), u".TMP"));
}

}  // namespace arcavel
