// Registry port: the two hives the plugin keeps its settings and sessions in,
// with the operations the settings code needs (keys, subkeys, REG_SZ, REG_DWORD).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace arcavel {

enum class TRegRoot { HKLM, HKCU };

// An open key. Reads answer nullopt for a missing value and for a value of
// another type; writes answer false when the key is read-only or storing failed.
class IRegistryKey {
 public:
  virtual ~IRegistryKey() = default;
  virtual std::vector<std::u16string> SubKeyNames() = 0;
  virtual bool ValueExists(const std::u16string& name) = 0;
  virtual std::optional<std::u16string> ReadString(const std::u16string& name) = 0;
  virtual std::optional<std::uint32_t> ReadDword(const std::u16string& name) = 0;
  virtual bool WriteString(const std::u16string& name, const std::u16string& value) = 0;
  virtual bool WriteDword(const std::u16string& name, std::uint32_t value) = 0;
};

enum class TRegAccess { Read, ReadWrite };

class IRegistry {
 public:
  virtual ~IRegistry() = default;
  // Key paths are relative to the hive, segments separated by "\"; key names
  // compare ignoring case.
  virtual bool KeyExists(TRegRoot root, const std::u16string& path) = 0;
  // Null when the key is missing (and not created) or cannot be opened.
  virtual std::unique_ptr<IRegistryKey> OpenKey(TRegRoot root, const std::u16string& path,
                                                TRegAccess access, bool canCreate) = 0;
  // Deletes the key with all its subkeys; false when missing or not deletable.
  virtual bool DeleteKey(TRegRoot root, const std::u16string& path) = 0;

  // Changes made between BeginBatch and the matching EndBatch reach the
  // store together at the outermost EndBatch (one rewrite of a settings
  // file); reads in between see them. EndBatch is false when storing failed.
  virtual void BeginBatch() {}
  virtual bool EndBatch() { return true; }

  // Why the user's store could only be read this time (its file exists but
  // could not be read whole, or is no regular file): nothing is written to
  // it until the plugin is loaded again. Empty when the store is fine.
  virtual std::u16string ReadOnlyReason() const { return {}; }
  // What the user should know about the store once although it works (lines
  // of the settings file that could not be read); empty when nothing.
  virtual std::u16string DamageNotice() const { return {}; }
};

// A batch for the life of a scope; Commit ends it early and tells whether
// storing worked.
class TRegistryBatch {
 public:
  explicit TRegistryBatch(IRegistry& registry) : FRegistry(&registry) { FRegistry->BeginBatch(); }
  ~TRegistryBatch() { Commit(); }
  TRegistryBatch(const TRegistryBatch&) = delete;
  TRegistryBatch& operator=(const TRegistryBatch&) = delete;
  bool Commit() {
    if (FRegistry == nullptr) return FResult;
    FResult = FRegistry->EndBatch();
    FRegistry = nullptr;
    return FResult;
  }

 private:
  IRegistry* FRegistry;
  bool FResult = true;
};

}  // namespace arcavel
