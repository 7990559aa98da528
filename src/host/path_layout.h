// How a host path is read: which segment names the session (and so the panel
// that serves it) and which part is the path inside the session.
#pragma once

#include <string>

namespace arcavel {

// Splits a path in "\" form. An empty panel name means the sessions folder
// (or an entry of it: a session entry while listing, a dropped session file
// as an upload target). forListing is true for listing, get, delete, execute,
// icon, status, make- and remove-directory requests and for the source of a
// rename or move.
std::u16string ExtractPanelPath(const std::u16string& path, std::u16string& panelName, bool forListing);

}  // namespace arcavel
