// Versioning modes of uploads and the registry areas a load looks in.
#pragma once

#include <cstdint>
#include <string>

namespace arcavel {

// Stored as its ordinal; a session key may hold any number, so values outside
// the four modes can occur and every table lookup is bounds-checked.
enum TVersionType : std::int32_t { verNone = 0, verDaily = 1, verNumber = 2, verUserDaily = 3 };

enum class TRegistryArea { raSelect, raHKLM, raHKCU, raHkcuOld };

// The table of mode names with "OFF" and "ON" as entries 4 and 5.
inline constexpr int kVersionNameCount = 6;
extern const char16_t* const kVersionNames[kVersionNameCount];

// Name of a versioning mode as stored in session files and shown in dialogs;
// any value outside the four modes reads as "Never".
std::u16string VersionTypeName(TVersionType type);
// Short code used in enriched session names; outside the four modes "NOVER".
std::u16string VersionTypeCode(TVersionType type);
// The switch texts of session files.
std::u16string OnOffText(bool on);

}  // namespace arcavel
