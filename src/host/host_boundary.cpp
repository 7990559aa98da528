// Conversions at the host boundary (see host_boundary.h).
#include "host/host_boundary.h"

#include <algorithm>

namespace arcavel {

std::u16string FromHostString(const char16_t* text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

std::u16string HostPathToInner(std::u16string_view path, char16_t hostDelimiter) {
  std::u16string out(path);
  if (hostDelimiter == u'\\') return out;
  for (auto& c : out) {
    if (c == u'\\') c = kPosixBackslashStandIn;
    else if (c == hostDelimiter) c = u'\\';
  }
  return out;
}

std::u16string NormalizeHostPath(std::u16string_view path, char16_t hostDelimiter) {
  std::u16string inner = HostPathToInner(path, hostDelimiter);
  if (inner.size() > 1 && inner.back() == u'\\') inner.pop_back();
  return inner;
}

std::u16string InnerPathToHost(std::u16string_view path, char16_t hostDelimiter) {
  std::u16string out(path);
  if (hostDelimiter == u'\\') return out;
  for (auto& c : out) {
    if (c == u'\\') c = hostDelimiter;
    else if (c == kPosixBackslashStandIn) c = u'\\';
  }
  return out;
}

std::u16string InnerNameToHost(std::u16string_view name, char16_t hostDelimiter) {
  std::u16string out(name);
  if (hostDelimiter == u'\\') return out;
  for (auto& c : out)
    if (c == kPosixBackslashStandIn) c = u'\\';
  return out;
}

void CopyToHostBuffer(std::u16string_view text, char16_t* buffer, std::ptrdiff_t capacity) {
  if (buffer == nullptr || capacity <= 0) return;
  std::size_t n = text.size();
  if (n > static_cast<std::size_t>(capacity - 1)) {
    n = static_cast<std::size_t>(capacity - 1);
    // Do not leave the high half of a surrogate pair at the end.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  }
  text.copy(buffer, n);
  buffer[n] = 0;
}

void CopyToHostBuffer(std::string_view text, char* buffer, std::ptrdiff_t capacity) {
  if (buffer == nullptr || capacity <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  text.copy(buffer, n);
  buffer[n] = 0;
}

}  // namespace arcavel
