// The process's free() with zeroing (see scrubbed_free.h). arvfs defines
// free itself, so every library of the process (libfuse, the C++ runtime,
// the plugin) releases through it; it hands the block to the C library's own
// free once zeroed.
#include "mount/scrubbed_free.h"

#include <malloc.h>

#include <atomic>

#include "common/secure.h"

#if defined(__SANITIZE_ADDRESS__)
#define ARVFS_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARVFS_OWN_ALLOCATOR 1
#endif
#endif

namespace {
std::atomic<bool> gScrub{false};
}  // namespace

#ifndef ARVFS_OWN_ALLOCATOR
extern "C" void __libc_free(void* block);

extern "C" void free(void* block) {
  if (block != nullptr && gScrub.load(std::memory_order_relaxed))
    arcavel::SecureZero(block, ::malloc_usable_size(block));
  __libc_free(block);
}
#endif

namespace arvfs::mount {

bool ScrubFreedBlocks() {
#ifdef ARVFS_OWN_ALLOCATOR
  return false;
#else
  gScrub.store(true);
  return true;
#endif
}

}  // namespace arvfs::mount
