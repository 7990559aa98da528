// What every fuzz target shares: a property that does not hold stops the run
// at once (abort), so the fuzzer reports it with the input that broke it.
#pragma once

#include <cstdlib>
#include <string_view>
#include <vector>

namespace arcavel::fuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// The input cut at a byte value: several texts out of one input.
inline std::vector<std::string_view> SplitAt(std::string_view bytes, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = bytes.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(bytes.substr(start));
      return parts;
    }
    parts.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace arcavel::fuzz
