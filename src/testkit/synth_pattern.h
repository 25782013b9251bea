#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/random.h"

namespace yelto {

namespace SynthRandom {
// A draw in 0..<n (n at least 1): next() mod n.
inline std::int64_t index(SeededRandom& random, std::int64_t n) {
    return static_cast<std::int64_t>(random.next() % static_cast<std::uint64_t>(n));
}
// A uniform fraction in [0, 1).
inline double fraction(SeededRandom& random) { return static_cast<double>(random.next() >> 11) * 0x1.0p-53; }
// Unicode scalars in UTF-8 text.
std::int64_t scalarCount(std::string_view text);
}  // namespace SynthRandom

// A string generator that knows the fewest and most scalars it makes. emit tries to hit the
// requested window [a, b] and may miss it; callers check.
struct Fragment {
    using Emit = std::function<std::string(SeededRandom&, std::int64_t a, std::int64_t b)>;

    static constexpr std::int64_t kHighCap = 1000000;
    static constexpr std::int64_t kLowCap = kHighCap + 1;

    std::int64_t low = 0;
    std::int64_t high = 0;
    Emit emit;

    static Fragment sequence(std::vector<Fragment> parts);
};

// Reads the restricted pattern syntax (classes, groups, alternation, repetition) into a Fragment.
class PatternParser {
public:
    static constexpr std::size_t kMaxCharacters = 4096;
    static constexpr int kMaxDepth = 39;
    static constexpr std::int64_t kMaxCount = 1000000;

    PatternParser(std::string_view pattern, YeltoError error);
    // Throws the parser's error for every failure.
    Fragment parse();

private:
    Fragment expression(int depth);
    std::vector<std::string> token();
    Fragment quantify(Fragment atom);
    std::int64_t count();
    bool take(std::string_view c);
    bool more() const { return position_ < characters_.size(); }
    const std::string& peek() const { return characters_[position_]; }
    [[noreturn]] void fail() const { throw error_; }

    std::vector<std::string> characters_;
    std::size_t position_ = 0;
    YeltoError error_;
};

}  // namespace yelto
