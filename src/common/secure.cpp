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
