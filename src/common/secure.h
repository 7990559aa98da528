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
// UTF-16 text that may hold secrets (passwords, access codes, typed answers,
// form values): every buffer it ever had is zeroed when released, also the
// ones a growing string leaves behind.
using TSecureText = std::basic_string<char16_t, std::char_traits<char16_t>, TWipingAllocator<char16_t>>;

// Zeroes the stack below the caller's frame, as deep as the plugin's calls
// reach: what its frames held (copies of secrets included) is gone.
void ScrubStack() noexcept;
struct TStackScrub {
  TStackScrub() = default;
  TStackScrub(const TStackScrub&) = delete;
  TStackScrub& operator=(const TStackScrub&) = delete;
  ~TStackScrub() { ScrubStack(); }
};

// Overwrites every character the string holds (its whole capacity) and empties it.
void WipeString(std::u16string& s) noexcept;
void WipeString(std::string& s) noexcept;
void WipeString(TSecureString& s) noexcept;
void WipeString(TSecureText& s) noexcept;

// A view of secure text as plain text (no copy).
inline std::u16string_view View(const TSecureText& s) noexcept { return std::u16string_view(s.data(), s.size()); }
inline std::string_view View(const TSecureString& s) noexcept { return std::string_view(s.data(), s.size()); }

}  // namespace arcavel
