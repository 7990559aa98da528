// Names and codes of the versioning modes.
#include "settings/version_type.h"

namespace arcavel {

// Entries 0 to 3 line up with the TVersionType ordinals, so a mode indexes the table directly.
const char16_t* const kVersionNames[kVersionNameCount] = {
    u"Never", u"Filenaname_ver_(Date)_(User)_(Domain)", u"Filename_ver_(Number)",
    u"Filenaname_ver_(Date)_(User)", u"OFF", u"ON"};

namespace {
// Out-of-range modes fall back to verNone, so a stored 7 or -1 reads as index 0.
bool IsMode(TVersionType type) { return type >= verNone && type <= verUserDaily; }
}  // namespace

std::u16string VersionTypeName(TVersionType type) {
  return kVersionNames[IsMode(type) ? type : verNone];
}

std::u16string VersionTypeCode(TVersionType type) {
  static const char16_t* const kCodes[] = {u"NOVER", u"DAYVER", u"NUMVER", u"DAYUSR"};
  return kCodes[IsMode(type) ? type : verNone];
}

// Entries 4 and 5 of the mode table serve as the switch texts.
std::u16string OnOffText(bool on) { return kVersionNames[on ? 5 : 4]; }

}  // namespace arcavel
