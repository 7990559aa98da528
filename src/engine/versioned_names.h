// Versioned names of records stored back from an edit: "report_ver_4.docx",
// "plan_ver_240307_jo_HQ.xlsx", "plan_ver_240307_jo.xlsx". The stem (the
// name without its extension) carries the version part after the marker
// "_ver_" (or "_ver" directly followed by a number); the extension stays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/version_type.h"

namespace arcavel {

struct TVersionDate {
  int Year = 0;  // full year
  int Month = 0;
  int Day = 0;
  bool operator==(const TVersionDate&) const = default;
};

// What a stem's version part says.
enum TVersionKind : int {
  vkNone = 0,        // no version part: the base is the whole stem
  vkUserDomain = 1,  // base_ver_yymmdd_user_domain
  vkNumber = 2,      // base_ver_N or base_verN
  vkUser = 3         // base_ver_yymmdd_user
};

struct TVersionedName {
  TVersionKind Kind = vkNone;
  std::u16string Base;
  TVersionDate Date;
  std::u16string User;
  std::u16string Domain;
  // Everything after the date and its "_" (the user, or user "_" domain).
  std::u16string Owner;
  std::int32_t Number = 1;
};

// Parses a stem (no extension). A number that does not fit 32 bits is no
// number; a date must be a real calendar date.
TVersionedName ParseVersionedName(std::u16string_view stem);

// Who stores the new version, and when.
struct TVersionContext {
  TVersionType Type = verNone;
  TVersionDate Today;
  std::u16string User;
  std::u16string Domain;
};

// The name of the next version of name (extension kept): by the mode, a
// numbered, daily-per-user-and-domain or daily-per-user version; unchanged
// for verNone and any value outside the four modes.
std::u16string BuildVersionedName(std::u16string_view name, const TVersionContext& context);

// Whether storing under name needs a new version: false when the name is
// already today's version of this user (and domain) in a daily mode; true
// otherwise (verNumber always).
bool NeedsNewVersion(std::u16string_view name, const TVersionContext& context);

// Splits name at its version marker ("_ver_", else "_ver"), ignoring case:
// the text before it, and the rest from the marker on (extension included).
// Both are empty without a marker. Returns the stem's kind.
TVersionKind SplitVersionedName(std::u16string_view name, std::u16string& base, std::u16string& versionPart);

// The longest name the server keeps, and the length too-long names are cut to.
inline constexpr std::size_t kLongNameLimit = 256;
inline constexpr std::size_t kShortenedNameLength = 254;

// Cuts each name of kLongNameLimit units or more to kShortenedNameLength by
// shortening its base and keeping its version part (or, without one, its
// extension) whole; never splits a surrogate pair (the result may then be a
// unit shorter). True when a name changed.
bool TruncateNames(std::u16string& recordName, std::u16string& fileName);

}  // namespace arcavel
