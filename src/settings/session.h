// TArvSession: one saved connection profile, its registry key form, its
// session-file form and the names under which it appears.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/find_data.h"
#include "settings/ini_file.h"
#include "settings/registry_names.h"
#include "settings/version_type.h"

namespace arcavel {

class IFiles;
class IRegistry;
class IRegistryKey;
class TArvSessionList;

inline constexpr char16_t kSessionSection[] = u"Arcavel Session";
inline constexpr char16_t kSessionListingExt[] = u".<ARV>";

struct TSessionSettings {
  std::u16string URL{}, Domain{}, Username{};
  std::int32_t AccessCodeTimeout = 300;
  bool EditableRecords = true;
  bool FilesWithPasswords = false;
  TVersionType VersionType = verNone;
  bool ErrorGrouping = false;
  bool ClipCopyMessage = true;
  bool AllowedVersionTypeChange = false;
  bool DisplayHelpFolders = true;
  bool EncryptingFiles = true;
  // The SHA-1 of the server certificate trusted for this session; empty:
  // the system's trust decides.
  std::u16string CertificatePin{};
};

class TArvSession {
 public:
  // The session keeps the registry it is saved to and reloaded from.
  TArvSession(IRegistry& registry, TArvSessionList* owner, std::u16string_view name,
              std::u16string_view shortName, const TSessionSettings& settings);

  // A detached copy (no owner); short and previous name are not copied.
  static std::unique_ptr<TArvSession> Clone(const TArvSession& session,
                                            std::optional<std::u16string_view> newName = {});
  // From the open registry key of the session; missing values fall back to
  // the owner's configuration.
  static std::unique_ptr<TArvSession> Load(IRegistry& registry, TArvSessionList* owner,
                                           std::u16string_view name, TRegistryArea area,
                                           IRegistryKey& key);
  // From a session file; null when the file cannot be read or parsed.
  static std::unique_ptr<TArvSession> Load(IRegistry& registry, IFiles& files,
                                           TArvSessionList* owner, const std::u16string& fileName,
                                           std::optional<std::u16string_view> newName = {});
  static std::unique_ptr<TArvSession> Load(IRegistry& registry, TArvSessionList* owner,
                                           std::u16string_view name, const TArvIniFile& ini);

  // Re-reads the values of the session's key under HKEY_CURRENT_USER.
  void Reload();
  // Writes the session's key under HKEY_CURRENT_USER (renamed first when
  // newName is given); lock, when given, is held while the values are written.
  bool Save(std::recursive_mutex* lock = nullptr, std::optional<std::u16string_view> newName = {});
  bool SaveTo(IFiles& files, const std::u16string& fileName) const;
  bool SaveTo(TArvIniFile* ini) const;
  // The session-file text, for handing the session out as a file.
  std::string CreateStream() const;
  void GetFindData(TFindData& findData) const;

  // Class operations on names and files.
  static bool Valid(IFiles& files, const std::u16string& fileName);
  // The same test on a session file's text.
  static bool ValidText(std::string_view text);
  static bool ValidInputExt(std::u16string_view ext);
  static std::u16string ExtractPureFileName(std::u16string_view name);
  // Whether a session can be saved under name: session names become
  // registry key names and the names of entries and paths in the file
  // manager, so one that is empty or blank, holds a delimiter of either kind
  // or a control character, or is "." or "..", is refused.
  static bool UsableName(std::u16string_view name);
  // A stored name as the sessions folder lists it: a usable name as it is;
  // in any other, "/" and "\" become their look-alikes (as in the names of
  // records), a control character its symbol (U+2400 + code, DEL U+2421) and
  // the spaces of a blank name U+2420, so that the session can be seen,
  // renamed and deleted. The shown name leads back to the session by lookup
  // (TArvSessionList::Find), never by undoing the escape.
  static std::u16string ShownName(std::u16string_view name);
  static std::u16string FileNameToPanelName(std::u16string_view name);
  static std::u16string PanelNameToFileName(std::u16string_view name);
  static std::u16string EnrichedAppendix(std::u16string_view name, std::int32_t accessCodeTimeout,
                                         bool editableRecords, bool filesWithPasswords,
                                         TVersionType versionType);

  TArvSessionList* Owner() const { return FOwner; }
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string_view name);
  const std::u16string& ShortName() const { return FShortName; }
  const std::u16string& PreviousName() const { return FPreviousName; }
  std::u16string DisplayName() const;
  std::u16string ListingName() const { return ShownName(FName) + kSessionListingExt; }

  const TSessionSettings& Settings() const { return FSettings; }
  TSessionSettings& MutableSettings() { return FSettings; }
  const std::u16string& URL() const { return FSettings.URL; }
  const std::u16string& Domain() const { return FSettings.Domain; }
  const std::u16string& Username() const { return FSettings.Username; }
  std::int32_t AccessCodeTimeout() const { return FSettings.AccessCodeTimeout; }
  bool EditableRecords() const { return FSettings.EditableRecords; }
  bool FilesWithPasswords() const { return FSettings.FilesWithPasswords; }
  TVersionType VersionType() const { return FSettings.VersionType; }
  bool ErrorGrouping() const { return FSettings.ErrorGrouping; }
  bool ClipCopyMessage() const { return FSettings.ClipCopyMessage; }
  bool AllowedVersionTypeChange() const { return FSettings.AllowedVersionTypeChange; }
  bool DisplayHelpFolders() const { return FSettings.DisplayHelpFolders; }
  bool EncryptingFiles() const { return FSettings.EncryptingFiles; }
  const std::u16string& CertificatePin() const { return FSettings.CertificatePin; }
  virtual bool Versioning() const;
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  std::int32_t ClipboardTimeoutSec() const { return FClipboardTimeoutSec; }

  virtual ~TArvSession() = default;

 private:
  // Reads the twelve values; true when one of the nine numbers was missing.
  bool ReadValues(IRegistryKey& key, const TSessionSettings& defaults);

  IRegistry& FRegistry;
  TArvSessionList* FOwner;
  std::u16string FName;
  std::u16string FShortName;
  TSessionSettings FSettings;
  bool FModified = false;
  std::int32_t FClipboardTimeoutSec = 60;
  std::u16string FPreviousName;
};

}  // namespace arcavel
