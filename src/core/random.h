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

// A seeded SplitMix64 generator: the same seed always gives the same sequence on every machine.
// Also a standard uniform random bit generator, with next() as its only source of bits.
struct SeededRandom {
    using result_type = std::uint64_t;

    std::uint64_t state = 0;

    explicit SeededRandom(std::uint64_t seed) : state(seed) {}

    std::uint64_t next() {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return ~result_type{0}; }
    result_type operator()() { return next(); }
};

}  // namespace yelto
