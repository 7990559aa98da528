// TArvPluginConfiguration: the plugin-wide settings (the defaults of every
// session), where they live in the registry, and the session store.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ports/registry.h"
#include "settings/session_manager.h"
#include "settings/registry_names.h"
#include "settings/version_type.h"

namespace arcavel {

class TArvPluginConfiguration {
 public:
  // With load, tries HKEY_LOCAL_MACHINE and then HKEY_CURRENT_USER; the plugin
  // creates it without loading and calls Init.
  TArvPluginConfiguration(IRegistry& registry, bool load);
  // Frees the session store (which saves modified sessions), then saves the
  // settings when they were modified.
  virtual ~TArvPluginConfiguration();
  TArvPluginConfiguration(const TArvPluginConfiguration&) = delete;
  TArvPluginConfiguration& operator=(const TArvPluginConfiguration&) = delete;

  void Clear();
  void Assign(const TArvPluginConfiguration& other);
  bool Load(TRegistryArea area, bool strict);
  bool Save();
  bool Init();

  virtual std::int32_t AccessCodeTimeout() const { return FAccessCodeTimeout; }
  virtual bool EditableRecords() const { return FEditableRecords; }
  virtual bool FilesWithPasswords() const { return FFilesWithPasswords; }
  virtual bool Versioning() const { return FVersionType != verNone; }
  virtual TVersionType VersionType() const { return FVersionType; }

  const std::u16string& PanelPrefix() const { return FPanelPrefix; }
  bool ErrorGrouping() const { return FErrorGrouping; }
  bool ClipCopyMessage() const { return FClipCopyMessage; }
  bool AllowedVersionTypeChange() const { return FAllowedVersionTypeChange; }
  bool DisplayHelpFolders() const { return FDisplayHelpFolders; }
  bool EncryptingFiles() const { return FEncryptingFiles; }
  std::int32_t ClipboardTimeoutSec() const { return FClipboardTimeoutSec; }
  bool ReadOnly() const { return FReadOnly; }
  bool Modified() const { return FModified; }
  TRegistryArea LastUsedArea() const { return FLastUsedArea; }
  std::optional<TRegRoot> RootKey() const { return FRootKey; }
  bool CriticalCharFullfilled() const;
  TArvSessionManager& SessionManager() { return *FSessionManager; }

  void SetAccessCodeTimeout(std::int32_t value);
  void SetPanelPrefix(std::u16string_view value);
  void SetEditableRecords(bool value);
  void SetFilesWithPasswords(bool value);
  // Accepts verNone, verDaily and verNumber; anything else stores verNone.
  void SetVersionType(TVersionType value);
  void SetErrorGrouping(bool value);
  void SetClipCopyMessage(bool value);
  void SetAllowedVersionTypeChange(bool value);
  void SetDisplayHelpFolders(bool value);
  void SetEncryptingFiles(bool value);

 private:
  void SetBuiltInDefaults();

  IRegistry& FRegistry;
  bool FModified = false;
  std::int32_t FAccessCodeTimeout = 300;
  std::u16string FPanelPrefix = u"ARV";
  bool FEditableRecords = true;
  bool FFilesWithPasswords = false;
  TVersionType FVersionType = verNone;
  bool FErrorGrouping = false;
  bool FClipCopyMessage = true;
  bool FAllowedVersionTypeChange = false;
  bool FDisplayHelpFolders = true;
  bool FEncryptingFiles = true;
  std::int32_t FClipboardTimeoutSec = 60;
  bool FReadOnly = false;
  TRegistryArea FLastUsedArea = TRegistryArea::raSelect;
  std::optional<TRegRoot> FRootKey;
  std::unique_ptr<TArvSessionManager> FSessionManager;
};

}  // namespace arcavel
