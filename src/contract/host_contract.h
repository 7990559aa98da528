// What a host of the plugin may rely on beyond the entry points of
// contract/wfx_abi.h: the names of the fixed entries, how a record comes out
// whole as JSON (and that JSON as text lines), and how the plugin asks the
// host for a session's access code. The plugin builds these from here, and
// arvfs, its mount and the tests read them from here: nothing else of the
// plugin's insides is theirs to include.
#pragma once

#include <string_view>

#include "common/secure.h"

namespace arcavel {

// ---- Fixed entries, listed besides sessions, boxes and records.

// In the sessions folder and every level: the level's help page (a file).
inline constexpr char16_t kHelpEntryName[] = u"__ use F3 to view HELP __";
// In a session whose sign-in was cancelled: executing it goes back to the
// sessions folder.
inline constexpr char16_t kBackToSessionsEntryName[] = u"__Press Enter here to go to Sessions folder__";
// In a session's root: the help folder, which holds the logout entry.
inline constexpr char16_t kHelpFolderName[] = u"!!__Help & Logout __!!";
// Executing it signs the session out.
inline constexpr char16_t kLogoutEntryName[] = u"__Logout Session__";

// ---- A record handed over whole.

// A copy out (FsGetFileW) to a local file with this extension (in any case)
// inside the temporary folder (TEMP, TMP or the platform's own) or the local
// application-data folder
// receives the record as the server holds it, as one JSON object, instead of
// its stored content: that is how the plugin hands records to another panel
// of itself, and how a host reads an account or a card.
inline constexpr char16_t kRecordHandOverExtension[] = u".TMP";

// The listed names of records that have no stored content and are read
// through the hand-over (compared in lower case).
inline constexpr std::u16string_view kTextRecordSuffixes[] = {u".account", u".secretaccount", u".creditcard"};

// True when a listed name (UTF-8) is one of those records.
bool IsTextRecordName(std::string_view name);

// True for the keys of a handed-over record that hold secrets (a password,
// a card's number, its code, ...).
bool IsSecretField(std::string_view key);

// A handed-over record as short text: its kind first, then one "key: value"
// line per plain field (the record's attributes included), lines of a note
// indented; secret fields only when asked for, else one line saying they
// were left out. False when the JSON is not one whole object.
bool RecordText(std::string_view handOverJson, bool secrets, TSecureString& text);

// ---- The access code.

// When a secret needs the session's access code and no dialog of the plugin
// can be shown, the plugin asks through the host's request callback
// (RT_Password) with a title of the session's name followed by this tail.
inline constexpr char16_t kAccessCodeTitleTail[] = u" - Access Code";

// True when a request's title is that question.
bool AsksForAccessCode(std::u16string_view title);

}  // namespace arcavel
