// TArvPluginConfiguration (see configuration.h).
#include "settings/configuration.h"

namespace arcavel {

// With load set, the HKLM and HKCU reads are non-strict, so a missing access-code timeout keeps
// its member default of 300. The session store gets this registry and a pointer to this object.
TArvPluginConfiguration::TArvPluginConfiguration(IRegistry& registry, bool load)
    : FRegistry(registry), FSessionManager(std::make_unique<TArvSessionManager>(registry, this)) {
  // HKCU is read only when the HKLM key cannot be opened; an HKLM key that opens but is incomplete
  // still wins.
  if (load && !Load(TRegistryArea::raHKLM, false)) Load(TRegistryArea::raHKCU, false);
}

TArvPluginConfiguration::~TArvPluginConfiguration() {
  try {
    // Sessions and settings reach the store in one rewrite.
    TRegistryBatch batch(FRegistry);
    // The store is freed here, inside the batch and before Save, rather than by the member's own
    // destructor after this body has run.
    FSessionManager.reset();
    if (FModified) Save();
  } catch (...) {
    // Nothing may escape a destructor; a failed save loses only this change.
  }
}

// Fields are set directly, not through the setters, so Modified is left as it was; the values
// match the member initialisers.
void TArvPluginConfiguration::SetBuiltInDefaults() {
  FAccessCodeTimeout = 300;
  FPanelPrefix = u"ARV";
  FEditableRecords = true;
  FFilesWithPasswords = false;
  FVersionType = verNone;
  FErrorGrouping = false;
  FClipCopyMessage = true;
  FAllowedVersionTypeChange = false;
  FDisplayHelpFolders = true;
  FEncryptingFiles = true;
}

// The timeout of -1 marks "not read": CriticalCharFullfilled rejects an HKCU load until the value
// is actually found. The help-folder and encryption flags stay true, unlike the other flags.
void TArvPluginConfiguration::Clear() {
  FSessionManager->Sessions().Clear();
  FModified = false;
  FAccessCodeTimeout = -1;
  FPanelPrefix.clear();
  FEditableRecords = false;
  FFilesWithPasswords = false;
  FErrorGrouping = false;
  FClipCopyMessage = false;
  FAllowedVersionTypeChange = false;
  FVersionType = verNone;
  FDisplayHelpFolders = true;
  FEncryptingFiles = true;
}

// Copies the settings and the Modified flag only; sessions, the read-only state, the last area,
// the root key and the clipboard timeout are left untouched.
void TArvPluginConfiguration::Assign(const TArvPluginConfiguration& other) {
  FModified = other.FModified;
  FAccessCodeTimeout = other.FAccessCodeTimeout;
  FPanelPrefix = other.FPanelPrefix;
  FEditableRecords = other.FEditableRecords;
  FFilesWithPasswords = other.FFilesWithPasswords;
  FVersionType = other.FVersionType;
  FErrorGrouping = other.FErrorGrouping;
  FClipCopyMessage = other.FClipCopyMessage;
  FAllowedVersionTypeChange = other.FAllowedVersionTypeChange;
  FDisplayHelpFolders = other.FDisplayHelpFolders;
  FEncryptingFiles = other.FEncryptingFiles;
}

bool TArvPluginConfiguration::Load(TRegistryArea area, bool strict) {
  // Recorded before the key is opened, so the area is set even when Load returns false.
  FLastUsedArea = area;
  TRegRoot root = TRegRoot::HKCU;
  std::u16string key = kConfigKey;
  switch (area) {
    // raSelect reuses the root of the last load that opened a key, or HKLM if none has. raHkcuOld
    // keeps HKCU and switches to the old key.
    case TRegistryArea::raSelect: root = FRootKey.value_or(TRegRoot::HKLM); break;
    case TRegistryArea::raHKLM: root = TRegRoot::HKLM; break;
    case TRegistryArea::raHKCU: root = TRegRoot::HKCU; break;
    case TRegistryArea::raHkcuOld: key = kOldConfigKey; break;
  }
  auto reg = FRegistry.OpenKey(root, key, TRegAccess::Read, area == TRegistryArea::raHKCU);
  if (!reg) return false;
  // Changes only when a key opened.
  FRootKey = root;

  // A missing or non-DWORD value leaves the field as it was; any non-zero DWORD counts as true.
  auto flag = [&](const char16_t* name, bool& field) {
    if (auto v = reg->ReadDword(name)) field = *v != 0;
  };
  // The DWORD is read as signed, so a stored 0xFFFFFFFF gives -1. Only a strict load with the
  // value absent sets the -1 marker; otherwise an unreadable value keeps the current timeout.
  if (auto v = reg->ReadDword(kValAccessCodeTimeout)) {
    FAccessCodeTimeout = static_cast<std::int32_t>(*v);
  } else if (strict && !reg->ValueExists(kValAccessCodeTimeout)) {
    FAccessCodeTimeout = -1;
  }
  // Unlike the flags, a missing prefix clears the field to empty.
  FPanelPrefix = reg->ReadString(kValPanelPrefix).value_or(u"");
  flag(kValEditable, FEditableRecords);
  flag(kValFilesWithPasswords, FFilesWithPasswords);
  // Starts from the current type: a DWORD replaces it, an absent value gives 0, and a value
  // present but not a DWORD keeps it.
  std::int64_t versions = FVersionType;
  if (auto v = reg->ReadDword(kValVersions)) versions = static_cast<std::int32_t>(*v);
  else if (!reg->ValueExists(kValVersions)) versions = 0;
  flag(kValErrorGrouping, FErrorGrouping);
  flag(kValClipMessage, FClipCopyMessage);
  flag(kValVersionChange, FAllowedVersionTypeChange);
  flag(kValHelpFolder, FDisplayHelpFolders);
  flag(kValEncrypt, FEncryptingFiles);
  // Going through the setter maps unknown numbers to verNone, and it also sets Modified, so every
  // load that opens a key leaves the configuration modified.
  SetVersionType(static_cast<TVersionType>(versions));
  return true;
}

// Always writes the current key under HKCU, whichever area was loaded. The && chain stops at the
// first failed write, and Modified clears only when every write and the commit succeed. Booleans
// are stored as 0 or 1.
bool TArvPluginConfiguration::Save() {
  TRegistryBatch batch(FRegistry);
  auto reg = FRegistry.OpenKey(TRegRoot::HKCU, kConfigKey, TRegAccess::ReadWrite, true);
  if (!reg) return false;
  const bool ok = reg->WriteDword(kValAccessCodeTimeout, static_cast<std::uint32_t>(FAccessCodeTimeout)) &&
                  reg->WriteString(kValPanelPrefix, FPanelPrefix) &&
                  reg->WriteDword(kValEditable, FEditableRecords) &&
                  reg->WriteDword(kValFilesWithPasswords, FFilesWithPasswords) &&
                  reg->WriteDword(kValVersions, static_cast<std::uint32_t>(FVersionType)) &&
                  reg->WriteDword(kValErrorGrouping, FErrorGrouping) &&
                  reg->WriteDword(kValClipMessage, FClipCopyMessage) &&
                  reg->WriteDword(kValVersionChange, FAllowedVersionTypeChange) &&
                  reg->WriteDword(kValHelpFolder, FDisplayHelpFolders) &&
                  reg->WriteDword(kValEncrypt, FEncryptingFiles);
  if (!ok || !batch.Commit()) return false;
  FModified = false;
  return true;
}

bool TArvPluginConfiguration::Init() {
  Clear();
  // HKLM always passes CriticalCharFullfilled, so any HKLM key that opens makes the configuration
  // read-only. An HKCU key without a timeout value keeps Clear's -1 and falls through.
  if (Load(TRegistryArea::raHKLM, true) && CriticalCharFullfilled()) {
    FReadOnly = true;
  } else if (Load(TRegistryArea::raHKCU, true) && CriticalCharFullfilled()) {
    FReadOnly = false;
  } else if (FRegistry.KeyExists(TRegRoot::HKCU, kOldConfigKey)) {
    // The old settings move to the current key, over the built-in defaults
    // (not over Clear's markers) and whatever the current key already holds;
    // complete, so this happens once.
    SetBuiltInDefaults();
    Load(TRegistryArea::raHKCU, false);
    // The old key is read second, so its values win wherever both keys hold one.
    Load(TRegistryArea::raHkcuOld, false);
    // This catches a negative timeout that a non-strict load read from either key, for example a
    // stored 0xFFFFFFFF.
    if (FAccessCodeTimeout < 0) FAccessCodeTimeout = 300;
    FReadOnly = false;
    // The result is ignored. Modified stays set on failure, so the destructor tries again.
    Save();
  } else {
    // No complete configuration anywhere (a fresh install): run on the
    // built-in defaults, keeping whatever the user's key does hold, and write
    // them back at unload so the next start finds a complete configuration.
    SetBuiltInDefaults();
    Load(TRegistryArea::raHKCU, false);
    FReadOnly = false;
    FModified = true;
  }
  // Runs in every branch; its result is Init's result.
  return FSessionManager->Init();
}

// Judges the last Load by its area. An HKCU or old-key load passes only with a non-negative
// timeout.
bool TArvPluginConfiguration::CriticalCharFullfilled() const {
  switch (FLastUsedArea) {
    case TRegistryArea::raHKLM: return true;
    case TRegistryArea::raHKCU:
    case TRegistryArea::raHkcuOld: return FAccessCodeTimeout >= 0;
    case TRegistryArea::raSelect: return false;
  }
  return false;
}

// Each setter marks the configuration modified even when the value is unchanged, which makes the
// destructor save it.
void TArvPluginConfiguration::SetAccessCodeTimeout(std::int32_t value) {
  FAccessCodeTimeout = value;
  FModified = true;
}
void TArvPluginConfiguration::SetPanelPrefix(std::u16string_view value) {
  FPanelPrefix = value;
  FModified = true;
}
void TArvPluginConfiguration::SetEditableRecords(bool value) {
  FEditableRecords = value;
  FModified = true;
}
void TArvPluginConfiguration::SetFilesWithPasswords(bool value) {
  FFilesWithPasswords = value;
  FModified = true;
}
void TArvPluginConfiguration::SetVersionType(TVersionType value) {
  FVersionType = (value == verNone || value == verDaily || value == verNumber) ? value : verNone;
  FModified = true;
}
void TArvPluginConfiguration::SetErrorGrouping(bool value) {
  FErrorGrouping = value;
  FModified = true;
}
void TArvPluginConfiguration::SetClipCopyMessage(bool value) {
  FClipCopyMessage = value;
  FModified = true;
}
void TArvPluginConfiguration::SetAllowedVersionTypeChange(bool value) {
  FAllowedVersionTypeChange = value;
  FModified = true;
}
void TArvPluginConfiguration::SetDisplayHelpFolders(bool value) {
  FDisplayHelpFolders = value;
  FModified = true;
}
void TArvPluginConfiguration::SetEncryptingFiles(bool value) {
  FEncryptingFiles = value;
  FModified = true;
}

}  // namespace arcavel
