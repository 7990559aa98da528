// Conversions at the host boundary (see host_boundary.h).
#include "host/host_boundary.h"

#include <algorithm>

namespace arcavel {

std::u16string FromHostString(const char16_t* text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

namespace {
// Text with every `from` character replaced by `to` and every `from2` by
// `to2`, in one pass (a replaced character is not looked at again).
std::u16string Exchange(std::u16string_view text, char16_t from, char16_t to, char16_t from2, char16_t to2) {
  std::u16string out(text);
  for (auto& c : out) {
    if (c == from) c = to;
    else if (c == from2) c = to2;
  }
  return out;
}
}  // namespace

std::u16string HostPathToInner(std::u16string_view path, char16_t hostDelimiter) {
  if (hostDelimiter == u'\\') return std::u16string(path);
  return Exchange(path, u'\\', kPosixBackslashStandIn, hostDelimiter, u'\\');
}

std::u16string NormalizeHostPath(std::u16string_view path, char16_t hostDelimiter) {
  std::u16string inner = HostPathToInner(path, hostDelimiter);
  if (inner.size() > 1 && inner.back() == u'\\') inner.pop_back();
  return inner;
}

std::u16string InnerPathToHost(std::u16string_view path, char16_t hostDelimiter) {
  if (hostDelimiter == u'\\') return std::u16string(path);
  return Exchange(path, u'\\', hostDelimiter, kPosixBackslashStandIn, u'\\');
}

std::u16string InnerNameToHost(std::u16string_view name, char16_t hostDelimiter) {
  if (hostDelimiter == u'\\') return std::u16string(name);
  return Exchange(name, kPosixBackslashStandIn, u'\\', kPosixBackslashStandIn, u'\\');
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
