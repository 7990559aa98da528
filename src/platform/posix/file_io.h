// POSIX file helpers shared by the file-backed ports: bounded reads of
// regular files only, temporary files that cannot be hijacked, atomic
// replacement, and the removal of partial files when the process is stopped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace arcavel {

enum class TReadStatus {
  Ok,
  Missing,     // no file at the path
  NotRegular,  // a directory, device, FIFO or socket: never opened for reading
  TooLarge,    // larger than the limit
  Error        // it exists but could not be read whole (the errno is given)
};

// Reads a regular file whole (following a symbolic link to it). Opening does
// not block on a FIFO and a device is refused before it is read; a read
// error anywhere is an error, never a shorter file.
TReadStatus ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, int* errorNumber = nullptr);

// The folder part of a path ("." when there is none).
std::string DirOf(const std::string& path);
// Creates a folder and its parents (mode 0700); true when it exists afterwards.
bool MakeDirs(const std::string& dir);

// Creates a file that did not exist, for writing: exclusively and without
// following links (an existing file, a planted link, even a dangling one,
// is never opened; errno is EEXIST then), with the given mode. The
// descriptor, or -1 with errno set.
int CreateNewFile(const std::string& path, unsigned mode);
// Writes data into a file CreateNewFile makes at path, flushed to disk;
// false with errno set when the file existed (EEXIST) or writing failed (the
// new file is then removed again).
bool WriteNewFile(const std::string& path, std::string_view data, unsigned mode);

// Creates a new temporary file next to target, named target + ".tmp." + pid
// + "." + random digits: exclusively (an existing file or a planted link is
// never opened), without following links, with the given mode. The
// descriptor, or -1 with errno set.
int CreateTempNextTo(const std::string& target, unsigned mode, std::string& tempPath);
// Removes temporary files of target (as CreateTempNextTo names them) that a
// process which no longer runs left behind.
void RemoveStaleTemps(const std::string& target);
// Creates a file without a name in target's folder (O_TMPFILE), for writing,
// with the given mode: nothing of it is left when the process ends before
// LinkUnnamed names it. -1 with errno set where the file system (or /proc,
// which naming it needs) cannot do that.
int CreateUnnamedNextTo(const std::string& target, unsigned mode);
// Gives such a file target's name: replacing an existing target (through a
// temporary name next to it, then a rename), or failing with EEXIST when
// replace is false and target exists. false with errno set.
bool LinkUnnamed(int fd, const std::string& target, bool replace);

// Writes data through a temporary file in the same folder, flushed to disk
// before it replaces path, so readers see the old or the new file, never
// half. When path is a symbolic link its target is replaced in place and the
// link stays.
bool ReplaceFileAtomically(const std::string& path, std::string_view data, unsigned mode);
// The path a write to path should replace: path itself, or where the
// symbolic link at path points (followed to the end, relative links from
// their own folder).
std::string ResolveWriteTarget(const std::string& path);

// Writes the whole buffer (retrying on interruption); false on an error.
bool WriteAll(int fd, std::string_view data);
// Overwrites the first size bytes of an open file with zeros and flushes them.
bool ZeroFill(int fd, unsigned long long size);
// Writes size bytes of fill from the start of fd in blocks of blockSize, then
// syncs; false when a write failed.
bool FillFile(int fd, unsigned long long size, unsigned char fill, std::size_t blockSize);

// Partial files to remove when the process is stopped by SIGINT, SIGTERM or
// SIGHUP (command-line tools install the handlers; a plugin inside a host
// never does). Register returns a slot (or -1 when all are taken).
int RegisterPartialFile(const std::string& path, bool secret);
void UnregisterPartialFile(int slot);
void InstallPartialFileCleanupOnSignals();

}  // namespace arcavel
