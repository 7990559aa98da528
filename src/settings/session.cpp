// TArvSession: registry and session-file forms, names (see session.h).
#include "settings/session.h"

#include "common/inner_path.h"
#include "common/text.h"
#include "platform/ports/files.h"
#include "platform/ports/registry.h"
#include "settings/session_list.h"

namespace arcavel {
namespace {

// Converts a session between three forms: a registry key (ReadValues and Save), an ini session
// file (SettingsFromIni and SaveTo) and a panel entry (GetFindData). It also maps between stored,
// file and shown names. The registry form uses the value names shared with the configuration,
// while the ini form uses its own key names defined here, so one setting has two names. Loading
// from the registry fills missing numbers from the owner list's defaults and marks the session
// modified, and a successful Save clears that flag and the previous name. SetName keeps the first
// old name until that save, so the list can remove the old key.
constexpr char16_t kIniURL[] = u"URL";
constexpr char16_t kIniDomain[] = u"Domain";
constexpr char16_t kIniUsername[] = u"Username";
constexpr char16_t kIniTimeout[] = u"Access Code Timeout [sec]";
constexpr char16_t kIniVersioning[] = u"File Versioning Mode";
constexpr char16_t kIniAllowVersionChange[] = u"Allow Change File Versioning";
constexpr char16_t kIniEditable[] = u"Allow Records Modification";
constexpr char16_t kIniFilePassword[] = u"Save File Password";
constexpr char16_t kIniErrorGrouping[] = u"Error Print Grouping";
constexpr char16_t kIniClipMessage[] = u"Allow Copy Password Msg";
constexpr char16_t kIniHelpFolder[] = u"Display Help Folder";
constexpr char16_t kIniEncrypt[] = u"Encrypting Files";
constexpr char16_t kIniCertificatePin[] = u"Server Certificate SHA1";

// A missing key takes a fixed default, not the owner's. A flag is set only when its text is "ON"
// in any case, so "1" or "yes" read as off. This also means an absent help-folder or encryption
// key gives false here, while the registry path gives true.
TSessionSettings SettingsFromIni(const TArvIniFile& ini) {
  auto on = [&](const char16_t* key) {
    return SameText(ini.ReadString(kSessionSection, key, u""), u"ON");
  };
  TSessionSettings s;
  s.URL = ini.ReadString(kSessionSection, kIniURL, u"http://127.0.0.1");
  s.Domain = ini.ReadString(kSessionSection, kIniDomain, u"SYSTEM");
  s.Username = ini.ReadString(kSessionSection, kIniUsername, u"Admin");
  s.AccessCodeTimeout = ini.ReadInteger(kSessionSection, kIniTimeout, 300);
  // A mode text that matches none of the three names leaves verNone.
  const std::u16string mode = ini.ReadString(kSessionSection, kIniVersioning, kVersionNames[verNone]);
  s.VersionType = verNone;
  for (TVersionType t : {verNone, verDaily, verNumber})
    if (SameText(mode, kVersionNames[t])) {
      s.VersionType = t;
      break;
    }
  s.AllowedVersionTypeChange = on(kIniAllowVersionChange);
  // Editable records is the only flag here that defaults to on when its key is absent.
  s.EditableRecords = SameText(ini.ReadString(kSessionSection, kIniEditable, u"ON"), u"ON");
  s.FilesWithPasswords = on(kIniFilePassword);
  s.ErrorGrouping = on(kIniErrorGrouping);
  s.ClipCopyMessage = on(kIniClipMessage);
  s.DisplayHelpFolders = on(kIniHelpFolder);
  s.EncryptingFiles = on(kIniEncrypt);
  s.CertificatePin = ini.ReadString(kSessionSection, kIniCertificatePin, u"");
  return s;
}

// A session without an owner, such as a clone, gets the struct's own defaults.
TSessionSettings DefaultsFor(const TArvSessionList* owner) {
  return owner != nullptr ? owner->SessionDefaults() : TSessionSettings{};
}

}  // namespace

// The name loses a .ARV, .CFG or .INI extension in any case, so "Work.arv" is kept as "Work".
TArvSession::TArvSession(IRegistry& registry, TArvSessionList* owner, std::u16string_view name,
                         std::u16string_view shortName, const TSessionSettings& settings)
    : FRegistry(registry),
      FOwner(owner),
      FName(ExtractPureFileName(name)),
      FShortName(shortName),
      FSettings(settings) {}

std::unique_ptr<TArvSession> TArvSession::Clone(const TArvSession& session,
                                                std::optional<std::u16string_view> newName) {
  // The copy has no owner, an empty short name, an empty previous name and is unmodified. The
  // clipboard timeout is copied by hand because it is not part of the settings.
  auto copy = std::make_unique<TArvSession>(session.FRegistry, nullptr,
                                            newName ? *newName : std::u16string_view(session.FName),
                                            u"", session.FSettings);
  copy->FClipboardTimeoutSec = session.FClipboardTimeoutSec;
  return copy;
}

// Absent strings become empty without counting as missing. Only the nine DWORD values set the
// missing result.
bool TArvSession::ReadValues(IRegistryKey& key, const TSessionSettings& defaults) {
  bool missing = false;
  auto number = [&](const char16_t* name, std::int64_t fallback) -> std::int64_t {
    auto v = key.ReadDword(name);
    if (!v) {
      missing = true;
      return fallback;
    }
    // The DWORD is reinterpreted as signed, so a stored 0xFFFFFFFF reads as -1. A flag is true for
    // any nonzero value.
    return static_cast<std::int32_t>(*v);
  };
  auto flag = [&](const char16_t* name, bool fallback) { return number(name, fallback ? 1 : 0) != 0; };
  FSettings.URL = key.ReadString(kValURL).value_or(u"");
  FSettings.Domain = key.ReadString(kValDomain).value_or(u"");
  FSettings.Username = key.ReadString(kValUsername).value_or(u"");
  FSettings.AccessCodeTimeout =
      static_cast<std::int32_t>(number(kValAccessCodeTimeout, defaults.AccessCodeTimeout));
  FSettings.EditableRecords = flag(kValEditable, defaults.EditableRecords);
  FSettings.FilesWithPasswords = flag(kValFilesWithPasswords, defaults.FilesWithPasswords);
  FSettings.VersionType = static_cast<TVersionType>(number(kValVersions, defaults.VersionType));
  FSettings.ErrorGrouping = flag(kValErrorGrouping, defaults.ErrorGrouping);
  FSettings.ClipCopyMessage = flag(kValClipMessage, defaults.ClipCopyMessage);
  // These three use fixed fallbacks instead of the defaults passed in.
  FSettings.AllowedVersionTypeChange = flag(kValVersionChange, false);
  FSettings.DisplayHelpFolders = flag(kValHelpFolder, true);
  FSettings.EncryptingFiles = flag(kValEncrypt, true);
  FSettings.CertificatePin = key.ReadString(kValCertificatePin).value_or(u"");
  return missing;
}

std::unique_ptr<TArvSession> TArvSession::Load(IRegistry& registry, TArvSessionList* owner,
                                               std::u16string_view name, TRegistryArea area,
                                               IRegistryKey& key) {
  // The constructor gets blank settings, and ReadValues then overwrites every field.
  auto session = std::make_unique<TArvSession>(registry, owner, name, u"", TSessionSettings{});
  const bool missing = session->ReadValues(key, DefaultsFor(owner));
  // A key with a missing value, or one read from the old location, is marked modified. The list's
  // next Save then writes it in full to the current sessions key under HKCU.
  session->FModified = missing || area == TRegistryArea::raHkcuOld;
  return session;
}

std::unique_ptr<TArvSession> TArvSession::Load(IRegistry& registry, IFiles& files,
                                               TArvSessionList* owner,
                                               const std::u16string& fileName,
                                               std::optional<std::u16string_view> newName) {
  auto ini = TArvIniFile::LoadFile(files, fileName);
  if (!ini) return nullptr;
  // Without newName the name is the file's local name under the files' path style, and the
  // constructor then strips its extension.
  const std::u16string name = newName ? std::u16string(*newName) : LocalFileName(files.PathStyle(), fileName);
  return Load(registry, owner, name, *ini);
}

std::unique_ptr<TArvSession> TArvSession::Load(IRegistry& registry, TArvSessionList* owner,
                                               std::u16string_view name, const TArvIniFile& ini) {
  // A session read from a file starts unmodified.
  return std::make_unique<TArvSession>(registry, owner, name, u"", SettingsFromIni(ini));
}

void TArvSession::Reload() {
  // When the key cannot be opened the settings stay as they were, yet Modified is cleared either
  // way.
  if (auto key = FRegistry.OpenKey(TRegRoot::HKCU, SessionKeyPath(FName), TRegAccess::Read, false))
    ReadValues(*key, DefaultsFor(FOwner));
  FModified = false;
}

bool TArvSession::Save(std::recursive_mutex* lock, std::optional<std::u16string_view> newName) {
  // The name is checked before any key is opened or FName is changed, so a refused name leaves the
  // session untouched.
  if (!UsableName(newName ? ExtractPureFileName(*newName) : FName)) return false;
  // Every value of the session reaches the store in one rewrite.
  TRegistryBatch batch(FRegistry);
  // The parent Sessions key is opened with creation first, so the session's own key can be created
  // under it.
  if (!FRegistry.OpenKey(TRegRoot::HKCU, kSessionsKey, TRegAccess::ReadWrite, true)) return false;
  // FName changes only after the parent key exists. A later failure keeps the new name, with
  // Modified still set.
  if (newName) FName = ExtractPureFileName(*newName);
  auto key = FRegistry.OpenKey(TRegRoot::HKCU, SessionKeyPath(FName), TRegAccess::ReadWrite, true);
  if (!key) return false;
  // The lock is taken only after both keys are open, and it is held until return, across the
  // commit.
  std::unique_lock<std::recursive_mutex> guard;
  if (lock != nullptr) guard = std::unique_lock<std::recursive_mutex>(*lock);
  const TSessionSettings& s = FSettings;
  // The chain stops at the first failed write, and the session then stays modified.
  const bool ok = key->WriteString(kValURL, s.URL) && key->WriteString(kValDomain, s.Domain) &&
                  key->WriteString(kValUsername, s.Username) &&
                  key->WriteDword(kValAccessCodeTimeout, static_cast<std::uint32_t>(s.AccessCodeTimeout)) &&
                  key->WriteDword(kValEditable, s.EditableRecords) &&
                  key->WriteDword(kValFilesWithPasswords, s.FilesWithPasswords) &&
                  key->WriteDword(kValVersions, static_cast<std::uint32_t>(s.VersionType)) &&
                  key->WriteDword(kValErrorGrouping, s.ErrorGrouping) &&
                  key->WriteDword(kValClipMessage, s.ClipCopyMessage) &&
                  key->WriteDword(kValVersionChange, s.AllowedVersionTypeChange) &&
                  key->WriteDword(kValHelpFolder, s.DisplayHelpFolders) &&
                  key->WriteDword(kValEncrypt, s.EncryptingFiles) &&
                  // A forgotten pin is written empty over the stored one.
                  ((s.CertificatePin.empty() && !key->ValueExists(kValCertificatePin)) ||
                   key->WriteString(kValCertificatePin, s.CertificatePin));
  // Modified and PreviousName are cleared only when every write succeeded and the batch committed.
  if (!ok || !batch.Commit()) return false;
  FModified = false;
  FPreviousName.clear();
  return true;
}

// Strings are trimmed and flags become OnOffText. The pin is written only when set, so a session
// file without a pin has no such key.
bool TArvSession::SaveTo(TArvIniFile* ini) const {
  if (ini == nullptr) return false;
  const TSessionSettings& s = FSettings;
  ini->WriteString(kSessionSection, kIniURL, Trim(s.URL));
  ini->WriteString(kSessionSection, kIniDomain, Trim(s.Domain));
  ini->WriteString(kSessionSection, kIniUsername, Trim(s.Username));
  ini->WriteInteger(kSessionSection, kIniTimeout, s.AccessCodeTimeout);
  ini->WriteString(kSessionSection, kIniVersioning, VersionTypeName(s.VersionType));
  ini->WriteString(kSessionSection, kIniAllowVersionChange, OnOffText(s.AllowedVersionTypeChange));
  ini->WriteString(kSessionSection, kIniEditable, OnOffText(s.EditableRecords));
  ini->WriteString(kSessionSection, kIniFilePassword, OnOffText(s.FilesWithPasswords));
  ini->WriteString(kSessionSection, kIniErrorGrouping, OnOffText(s.ErrorGrouping));
  ini->WriteString(kSessionSection, kIniClipMessage, OnOffText(s.ClipCopyMessage));
  ini->WriteString(kSessionSection, kIniHelpFolder, OnOffText(s.DisplayHelpFolders));
  ini->WriteString(kSessionSection, kIniEncrypt, OnOffText(s.EncryptingFiles));
  if (!s.CertificatePin.empty()) ini->WriteString(kSessionSection, kIniCertificatePin, s.CertificatePin);
  return true;
}

bool TArvSession::SaveTo(IFiles& files, const std::u16string& fileName) const {
  TArvIniFile ini;
  // SaveTo on a local ini cannot fail, so the result is that of UpdateFile alone.
  SaveTo(&ini);
  return ini.UpdateFile(files, fileName);
}

std::string TArvSession::CreateStream() const {
  TArvIniFile ini;
  SaveTo(&ini);
  return ini.Text();
}

void TArvSession::GetFindData(TFindData& findData) const {
  // Every field is reset first, so nothing from an earlier entry remains.
  findData = TFindData{};
  findData.FileAttributes = kAttrUnixMode;
  // The attributes announce a Unix mode in Reserved0: give it a plain file's.
  findData.Reserved0 = kUnixModeRegularFile;
  findData.Reserved1 = 0;
  findData.SetAllTimes(kUnknownFileTime);
  findData.SetUnknownSize();
  // For example, a stored name "Work" is listed as "Work.<ARV>", and an unusable name is listed in
  // its escaped form.
  findData.FileName = ListingName();
}

bool TArvSession::Valid(IFiles& files, const std::u16string& fileName) {
  auto ini = TArvIniFile::LoadFile(files, fileName);
  // A session file needs only a non-empty URL in the session section; no other key is checked.
  return ini && !ini->ReadString(kSessionSection, kIniURL, u"").empty();
}

bool TArvSession::ValidText(std::string_view text) {
  auto ini = TArvIniFile::Parse(text);
  return ini && !ini->ReadString(kSessionSection, kIniURL, u"").empty();
}

bool TArvSession::ValidInputExt(std::u16string_view ext) {
  return SameText(ext, u".ARV") || SameText(ext, u".CFG") || SameText(ext, u".INI");
}

std::u16string TArvSession::ExtractPureFileName(std::u16string_view name) {
  return ValidInputExt(ExtractFileExt(name)) ? RemoveFileExt(name) : std::u16string(name);
}

std::u16string TArvSession::FileNameToPanelName(std::u16string_view name) {
  // For example, "Work.ARV" becomes "Work.<ARV>", and any other extension passes unchanged.
  if (SameText(ExtractFileExt(name), u".ARV")) return RemoveFileExt(name) + kSessionListingExt;
  return std::u16string(name);
}

std::u16string TArvSession::PanelNameToFileName(std::u16string_view name) {
  const std::u16string ext = ExtractFileExt(name);
  // This reverses FileNameToPanelName, also accepting "._ARV_", so "Work.<ARV>" becomes
  // "Work.ARV".
  if (SameText(ext, kSessionListingExt) || SameText(ext, u"._ARV_")) return RemoveFileExt(name) + u".ARV";
  return std::u16string(name);
}

std::u16string TArvSession::EnrichedAppendix(std::u16string_view /*name*/,
                                             std::int32_t accessCodeTimeout, bool editableRecords,
                                             bool filesWithPasswords, TVersionType versionType) {
  // The name is unused. The timeout is shown in whole minutes, truncated, so 90 seconds gives
  // "_AC1". For example, 300 seconds with passwords on and editing off gives "_AC5-PWD-RECRO-"
  // followed by the version type's code.
  return u"_AC" + IntToStr(accessCodeTimeout / 60) + u"-" + (filesWithPasswords ? u"PWD-" : u"NOPWD-") +
         (editableRecords ? u"EDIT-" : u"RECRO-") + VersionTypeCode(versionType);
}

bool TArvSession::UsableName(std::u16string_view name) {
  // A blank name such as "  " fails through Trim, while "." and ".." need their own test because
  // they are not blank.
  if (name.empty() || name == u"." || name == u".." || Trim(name).empty()) return false;
  for (char16_t c : name)
    if (c == u'\\' || c == u'/' || c < 0x20 || c == 0x7F) return false;
  return true;
}

std::u16string TArvSession::ShownName(std::u16string_view name) {
  if (UsableName(name)) return std::u16string(name);
  // Spaces become U+2420 only when the whole name is blank, so "  " shows as two such symbols
  // while "a b/c" keeps its space.
  const bool blank = Trim(name).empty();
  std::u16string shown;
  for (char16_t c : name) {
    if (c == u'/') shown += kPosixSlashStandIn;
    else if (c == u'\\') shown += kPosixBackslashStandIn;
    else if (c < 0x20) shown += static_cast<char16_t>(0x2400 + c);  // the control's picture: U+2400..U+241F
    else if (c == 0x7F) shown += u'\u2421';
    else if (blank && c == u' ') shown += u'\u2420';
    else shown += c;
  }
  return shown;
}

void TArvSession::SetName(std::u16string_view name) {
  // Only the first rename since the last save is kept, so renaming A to B to C leaves A as the
  // previous name, the key still stored.
  if (FPreviousName.empty()) FPreviousName = FName;
  FName = name;
}

// The extension is stripped again before ".ARV" is added, so a name that kept an extension does
// not get two.
std::u16string TArvSession::DisplayName() const { return ExtractPureFileName(FName) + u".ARV"; }

bool TArvSession::Versioning() const {
  // verUserDaily counts as versioning, although SettingsFromIni never yields it.
  return FSettings.VersionType == verDaily || FSettings.VersionType == verNumber ||
         FSettings.VersionType == verUserDaily;
}

}  // namespace arcavel
