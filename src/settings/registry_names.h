// Where the settings live in the registry: the keys, and the value names that
// the plugin configuration and every session key share.
#pragma once

#include <string>

namespace arcavel {

inline constexpr char16_t kConfigKey[] = u"Software\\QNL\\Arcavel TC Plugin";
inline constexpr char16_t kOldConfigKey[] = u"Software\\QNLSOFT\\ARVPlugin";
inline constexpr char16_t kSessionsKey[] = u"Software\\QNL\\Arcavel TC Plugin\\Sessions";
inline constexpr char16_t kOldSessionsKey[] = u"Software\\QNLSOFT\\ARVPlugin\\Sessions";

inline std::u16string SessionKeyPath(std::u16string_view name) {
  return std::u16string(kSessionsKey) + u"\\" + std::u16string(name);
}

inline constexpr char16_t kValAccessCodeTimeout[] = u"AccessCodeTimeout";
inline constexpr char16_t kValEditable[] = u"Editable Records";
inline constexpr char16_t kValFilesWithPasswords[] = u"Files with Passwords";
inline constexpr char16_t kValVersions[] = u"Versions";
inline constexpr char16_t kValErrorGrouping[] = u"Error grouping";
inline constexpr char16_t kValClipMessage[] = u"Allowed Clipboard Message";
inline constexpr char16_t kValVersionChange[] = u"Allowed Version Change";
inline constexpr char16_t kValHelpFolder[] = u"Display Help Folder";
inline constexpr char16_t kValEncrypt[] = u"Encrypt Files";
// Configuration only.
inline constexpr char16_t kValPanelPrefix[] = u"Panel Prefix";
// Sessions only.
inline constexpr char16_t kValURL[] = u"URL";
inline constexpr char16_t kValDomain[] = u"Domain";
inline constexpr char16_t kValUsername[] = u"Username";
// The SHA-1 of the server certificate the user chose to trust ("AB:CD:...");
// written only when there is one, so older readers see nothing new.
inline constexpr char16_t kValCertificatePin[] = u"Server Certificate SHA1";

}  // namespace arcavel
