// File-backed registry for Linux: each hive is a ".reg" text file (UTF-8).
// HKEY_CURRENT_USER is the user's file and writable; HKEY_LOCAL_MACHINE is the
// system file and read-only. A change re-reads the file under a lock, applies
// itself and replaces the file atomically, so concurrent writers lose nothing
// and a crash never leaves a half-written file; a change that leaves every
// value as it was writes nothing. A user file that exists but
// cannot be read whole (or is no regular file) is never written: the plugin
// runs read-only on it until it is loaded again.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "platform/ports/files.h"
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

// A settings file larger than this is not one.
inline constexpr std::size_t kMaxRegistryFileBytes = 16u << 20;
// Copies of a damaged file kept before it is rewritten: ".bak", ".bak.1" ...
inline constexpr int kMaxRegistryBackups = 10;
// How long a write waits for another writer's lock on the file.
inline constexpr std::chrono::milliseconds kRegistryLockWait{5000};

class TFileRegistry final : public TTreeRegistry {
 public:
  // The files are read and written through files; a write waits at most
  // lockWait for another writer, then this object only reads (see
  // ReadOnlyReason, which names the holder).
  TFileRegistry(TRegistryFiles locations, IFiles& files, std::chrono::milliseconds lockWait = kRegistryLockWait);

  std::u16string ReadOnlyReason() const override;
  std::u16string DamageNotice() const override;

 protected:
  std::shared_ptr<const TRegistryTree> ReadHive(TRegRoot root) override;
  bool WriteHive(TRegRoot root, const TChange& change) override;
  bool Writable(TRegRoot root) const override;

 private:
  struct TCache {
    std::shared_ptr<const TRegistryTree> Tree;
    bool Valid = false;
    unsigned long long Device = 0, Inode = 0, Size = 0;
    long long MtimeNs = 0;
  };
  struct TRead {
    std::optional<TSecureBytes> Bytes;  // nullopt: no file, or it could not be read
    bool Readable = true;               // false: it exists but could not be read whole
  };
  const std::string& FileOf(TRegRoot root) const;
  TRead ReadFileOf(TRegRoot root);

  TRegistryFiles FLocations;
  IFiles& FFiles;
  std::chrono::milliseconds FLockWait;
  mutable std::mutex FMutex;
  TCache FCache[2];
  std::u16string FDamageNotice;  // of the user's file, set at the first read that found bad lines
  std::u16string FReadOnlyReason;  // of the user's file; once set, for the life of this object
};

}  // namespace arcavel
