// Wiping secrets (see secure.h).
#include "common/secure.h"

#include <cstring>

namespace arcavel {

void SecureZero(void* data, std::size_t n) noexcept {
  if (data == nullptr || n == 0) return;
  std::memset(data, 0, n);
  // The barrier makes the compiler assume the zeroed memory is read, so the
  // memset before a release is not removed as a dead store.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

namespace {

// The vector registers keep the last bytes a copy moved through them (the
// C library copies strings in 16- to 64-byte registers) until other work
// replaces them; the dynamic linker and signal delivery save them to the
// stack. They are zeroed with what the processor has. Every register is
// named as changed, so the compiler keeps what the calling convention
// wants kept (on Windows xmm6 to xmm15 belong to the caller).
#if defined(__x86_64__)
#define ARCAVEL_XMM_0_15 \
  "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", \
      "xmm13", "xmm14", "xmm15"

__attribute__((target("avx512f"))) void ClearAvx512() noexcept {
  __asm__ __volatile__(
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31\n\t"
      "vzeroall" ::
          : ARCAVEL_XMM_0_15, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
            "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31", "memory");
}

__attribute__((target("avx"))) void ClearAvx() noexcept {
  __asm__ __volatile__("vzeroall" ::: ARCAVEL_XMM_0_15, "memory");
}

void ClearSse() noexcept {
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
      "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
          : ARCAVEL_XMM_0_15, "memory");
}
#endif

void ClearVectorRegisters() noexcept {
#if defined(__x86_64__)
  static const bool avx512 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  static const bool avx = __builtin_cpu_supports("avx") != 0;
  if (avx512) ClearAvx512();
  else if (avx) ClearAvx();
  else ClearSse();
#endif
}

}  // namespace

// Not inlined: the buffer must lie below the frame of the caller.
__attribute__((noinline)) void ScrubStack() noexcept {
  ClearVectorRegisters();
  constexpr std::size_t kDepth = 64 * 1024;
  unsigned char area[kDepth];
  SecureZero(area, sizeof area);
  ClearVectorRegisters();
}

namespace {
template <typename S>
void WipeAny(S& s) noexcept {
  // Zero the whole buffer, including what a longer earlier value left beyond size().
  const std::size_t capacity = s.capacity();
  s.resize(capacity);
  SecureZero(s.data(), capacity * sizeof(typename S::value_type));
  s.clear();
}
}  // namespace

void WipeString(std::u16string& s) noexcept { WipeAny(s); }
void WipeString(std::string& s) noexcept { WipeAny(s); }
void WipeString(TSecureString& s) noexcept { WipeAny(s); }
void WipeString(TSecureText& s) noexcept { WipeAny(s); }

}  // namespace arcavel
