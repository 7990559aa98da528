// Zeroing every block this process frees, from the moment a mount starts:
// libfuse sends a read shorter than two pages from a copy in a buffer of its
// own and frees that buffer as it is, so an account's text or a small
// record's content would otherwise stay in released memory.
#pragma once

namespace arvfs::mount {

// From now on every free() of the process zeroes the block first. Builds
// with AddressSanitizer keep its allocator (and say so: false).
bool ScrubFreedBlocks();

}  // namespace arvfs::mount
