// The plugin's entry in Double Commander's configuration (doublecmd.xml):
// registered by arvfs doublecmd-install, removed by doublecmd-uninstall.
// The file is edited as XML (pugixml), every other byte kept; a copy of it
// as it was is kept beside it before it is first changed, and it is written
// through a new file renamed over it. Nothing is done while Double Commander
// runs: it writes its configuration back when it quits.
#pragma once

#include <string>

namespace arvfs {

struct TDoubleCmdResult {
  int Status = 0;       // 0 done (or nothing to do), 1 refused or failed
  std::string Message;  // what was done, or why not
};

// The configuration folder: DIR when given, else $XDG_CONFIG_HOME/doublecmd
// or ~/.config/doublecmd.
std::string DoubleCmdConfigDir(const std::string& given);

// Adds (or points to pluginPath) the file-system plugin entry "name".
TDoubleCmdResult DoubleCmdInstall(const std::string& configDir, const std::string& name, const std::string& pluginPath);
// Removes every file-system plugin entry "name".
TDoubleCmdResult DoubleCmdUninstall(const std::string& configDir, const std::string& name);

}  // namespace arvfs
