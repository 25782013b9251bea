#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace yelto {

// Random ids from the kernel's source.
namespace Random {

// 32 random bits. Throws YeltoError::failed(failure) when the kernel gives none.
std::uint32_t word(std::string_view failure);
// word() as 8 lower-case hexadecimal digits.
std::string hexWord(std::string_view failure);

}  // namespace Random

}  // namespace yelto
