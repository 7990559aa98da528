// The mount's own files: private folders on a memory file system (or the
// temporary folder), named so that a later mount can remove what a killed
// one left, and wiped before they go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arvfs::mount {

// Overwrites a file of ours with zeros from offset from to its end.
void ZeroFrom(int fd, std::uint64_t from);
// Overwrites a file of ours with zeros, then removes it.
void WipeAndRemove(const std::string& path);
// Wipes and removes every file of a private folder of ours, and the folder.
void WipeFolder(const std::string& dir);
// Where private folders of mounts may lie (only memory file systems when
// memoryOnly).
std::vector<std::string> PrivateBases(bool memoryOnly);
// Removes the private folders that mounts which no longer run left behind.
void RemoveLeftoversOfDeadMounts();
// A new private folder for this mount's files; empty when none can be made.
std::string MakePrivateRoot();
// The file this process has open in dir without a name there, opened anew;
// -1 when there is none.
int OpenUnnamedFileIn(const std::string& dir);

}  // namespace arvfs::mount
