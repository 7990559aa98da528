// Wiping secrets: a zeroing that the compiler may not drop, an allocator that
// zeroes every block before it is released (for JSON trees, buffers and
// content that can hold secrets), and WipeString for secret fields.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace arcavel {

// Overwrites n bytes with zeros; never optimised away.
void SecureZero(void* data, std::size_t n) noexcept;

template <typename T>
struct TWipingAllocator {
  using value_type = T;
  TWipingAllocator() noexcept = default;
  template <typename U>
  TWipingAllocator(const TWipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    SecureZero(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const TWipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Bytes and UTF-8 text that may hold secrets: zeroed when released.
using TSecureString = std::basic_string<char, std::char_traits<char>, TWipingAllocator<char>>;
using TSecureBytes = TSecureString;

// Overwrites every character the string holds (its whole capacity) and empties it.
void WipeString(std::u16string& s) noexcept;
void WipeString(std::string& s) noexcept;
void WipeString(TSecureString& s) noexcept;

}  // namespace arcavel
