#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace yelto::Base64 {

// Standard alphabet with "=" padding, no line breaks.
std::string encode(std::string_view bytes);
// Appends the encoding of bytes to out.
void append(std::string& out, std::string_view bytes);
// The bytes of a padded standard-alphabet text; nothing when its length is not a multiple of
// four, a character is outside the alphabet, or "=" is anywhere but the last one or two places.
std::optional<std::string> decode(std::string_view text);

}  // namespace yelto::Base64
