#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace yelto::SHA256 {

using Digest = std::array<std::uint8_t, 32>;

// The digest of the bytes, computed in process. Throws YeltoError::failed when libcrypto fails.
Digest digest(std::string_view bytes);

// The digest in lowercase hexadecimal, 64 digits.
std::string hex(std::string_view bytes);

// The digest of the parts one after another, as of their concatenation, in lowercase
// hexadecimal; nothing is copied.
std::string hexOfParts(std::initializer_list<std::string_view> parts);

// The first `digits` lowercase hexadecimal digits of the digest (at most 64).
std::string hexPrefix(std::string_view bytes, std::size_t digits);

}  // namespace yelto::SHA256
