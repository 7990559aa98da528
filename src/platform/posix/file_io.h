// Small POSIX file helpers shared by the file-backed ports.
#pragma once

#include <string>
#include <string_view>

namespace arcavel {

// The whole file; false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string& out);
// The folder part of a path ("." when there is none).
std::string DirOf(const std::string& path);
// Creates a folder and its parents (mode 0700); true when it exists afterwards.
bool MakeDirs(const std::string& dir);
// Writes data through a temporary file in the same folder, flushed to disk
// before it replaces path, so readers see the old or the new file, never half.
bool ReplaceFileAtomically(const std::string& path, std::string_view data, unsigned mode);

}  // namespace arcavel
