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

// Draws over SeededRandom whose consumption of words is fixed, so a seeded search replays exactly.
namespace SeededDraw {

// A whole number in 0 … n − 1 (n ≥ 1) without modulo bias (Lemire's nearly divisionless method).
inline std::uint64_t below(SeededRandom& random, std::uint64_t n) {
    unsigned __int128 product = static_cast<unsigned __int128>(random.next()) * n;
    std::uint64_t low = static_cast<std::uint64_t>(product);
    if (low < n) {
        const std::uint64_t threshold = (0 - n) % n;
        while (low < threshold) {
            product = static_cast<unsigned __int128>(random.next()) * n;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

// True when bit 17 of the next word is 0.
inline bool coin(SeededRandom& random) { return ((random.next() >> 17) & 1U) == 0; }

// The low 53 bits of the next word as a double in [0, 1).
inline double unit(SeededRandom& random) {
    return static_cast<double>(random.next() & ((std::uint64_t{1} << 53) - 1)) * 0x1.0p-53;
}

}  // namespace SeededDraw

}  // namespace yelto
