// Lookup of the resources embedded at build time.
#include "platform/embedded_resources.h"

namespace arcavel {

std::optional<std::string_view> TEmbeddedResources::Find(std::string_view name) const {
  for (const TEmbeddedResource* r = kEmbeddedResources; r->Name != nullptr; ++r)
    if (name == r->Name) return std::string_view(reinterpret_cast<const char*>(r->Data), r->Size);
  return std::nullopt;
}

}  // namespace arcavel
