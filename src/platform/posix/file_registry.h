// File-backed registry for Linux: each hive is a ".reg" text file (UTF-8).
// HKEY_CURRENT_USER is the user's file and writable; HKEY_LOCAL_MACHINE is the
// system file and read-only. A change re-reads the file under a lock, applies
// itself and replaces the file atomically, so concurrent writers lose nothing
// and a crash never leaves a half-written file.
#pragma once

#include <mutex>
#include <string>

#include "platform/registry_tree.h"

namespace arcavel {

struct TRegistryFiles {
  std::string UserFile;    // HKEY_CURRENT_USER
  std::string SystemFile;  // HKEY_LOCAL_MACHINE
};

// Locations: $ARCAVEL_REGISTRY_HKCU, else $XDG_CONFIG_HOME (or ~/.config) +
// "/arcavel-wfx/registry.reg"; $ARCAVEL_REGISTRY_HKLM, else
// "/etc/arcavel-wfx/registry.reg".
TRegistryFiles DefaultRegistryFiles();

class TFileRegistry final : public TTreeRegistry {
 public:
  explicit TFileRegistry(TRegistryFiles files);

  std::shared_ptr<const TRegistryTree> Snapshot(TRegRoot root) override;
  bool Modify(TRegRoot root, const std::function<bool(TRegistryTree&)>& change) override;

 private:
  struct TCache {
    std::shared_ptr<const TRegistryTree> Tree;
    bool Valid = false;
    unsigned long long Device = 0, Inode = 0, Size = 0;
    long long MtimeNs = 0;
  };
  const std::string& FileOf(TRegRoot root) const;
  std::shared_ptr<const TRegistryTree> Read(TRegRoot root, int* badLines);

  TRegistryFiles FFiles;
  std::mutex FMutex;
  TCache FCache[2];
};

}  // namespace arcavel
