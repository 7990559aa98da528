// Base64 (standard alphabet, "=" padding, no line breaks) for record content.
#pragma once

#include <optional>
#include <string_view>

#include "common/secure.h"

namespace arcavel {

TSecureString Base64Encode(std::string_view bytes);
// White space (including line breaks) is skipped; any other character outside
// the alphabet, or a wrong length, gives nullopt.
std::optional<TSecureBytes> Base64Decode(std::string_view text);

}  // namespace arcavel
