// In-memory registry for tests, with injected failures: keys that cannot be
// opened or deleted, and a hive whose writes fail.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/registry_tree.h"

namespace arcavel::test {

class TFakeRegistry final : public TTreeRegistry {
 public:
  std::unique_ptr<IRegistryKey> OpenKey(TRegRoot root, const std::u16string& path, TRegAccess access,
                                        bool canCreate) override;
  bool DeleteKey(TRegRoot root, const std::u16string& path) override;

  // Seeding and inspection, bypassing the injected failures.
  void SetString(TRegRoot root, const std::u16string& path, const std::u16string& name,
                 const std::u16string& value);
  void SetDword(TRegRoot root, const std::u16string& path, const std::u16string& name, std::uint32_t value);
  void CreateKey(TRegRoot root, const std::u16string& path);
  std::optional<std::u16string> GetString(TRegRoot root, const std::u16string& path, const std::u16string& name) const;
  std::optional<std::uint32_t> GetDword(TRegRoot root, const std::u16string& path, const std::u16string& name) const;
  bool HasKey(TRegRoot root, const std::u16string& path) const;
  TRegistryTree& Hive(TRegRoot root) { return FHives[Index(root)]; }

  void FailOpen(const std::u16string& path) { FFailOpen.insert(path); }
  void FailDelete(const std::u16string& path) { FFailDelete.insert(path); }
  void FailWrites(TRegRoot root, bool fail) { FFailWrites[Index(root)] = fail; }
  // The store reports that it can only be read.
  std::u16string ReadOnly;
  std::u16string ReadOnlyReason() const override { return ReadOnly; }
  // How many times a hive was stored (a batch stores once).
  int WriteCount() const { return FWrites; }

 protected:
  std::shared_ptr<const TRegistryTree> ReadHive(TRegRoot root) override;
  bool WriteHive(TRegRoot root, const TChange& change) override;
  bool Writable(TRegRoot root) const override { return !FFailWrites[Index(root)]; }

 private:
  static int Index(TRegRoot root) { return root == TRegRoot::HKLM ? 1 : 0; }
  TRegKeyNode* Node(TRegRoot root, const std::u16string& path) const;

  TRegistryTree FHives[2];
  bool FFailWrites[2] = {false, false};
  std::set<std::u16string> FFailOpen;
  std::set<std::u16string> FFailDelete;
  int FWrites = 0;
};

}  // namespace arcavel::test
