// Resources embedded into the library at build time (see cmake/EmbedResources.cmake).
#pragma once

#include <cstddef>

#include "platform/ports/resources.h"

namespace arcavel {

struct TEmbeddedResource {
  const char* Name;
  const unsigned char* Data;
  std::size_t Size;
};

// Terminated by an entry with a null name; generated from resources/.
extern const TEmbeddedResource kEmbeddedResources[];

class TEmbeddedResources final : public IResources {
 public:
  std::optional<std::string_view> Find(std::string_view name) const override;
};

}  // namespace arcavel
