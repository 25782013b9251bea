#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// A set of literal texts found in other texts under canonical equivalence (a precomposed
// syllable matches its decomposed letters), case-sensitively. Both sides are compared in NFD;
// a match starts and ends only where a combining sequence of the searched text starts or ends,
// so no code point is ever split. The searched text is never rewritten outside the matches.
class CanonicalLiterals {
public:
    // Empty literals never match.
    explicit CanonicalLiterals(const std::vector<std::string>& literals);

    // One pass from the start: at each position the longest literal that matches is replaced by
    // replacements[its index] and the scan goes on after it, so replaced text is never searched
    // again. replacements has one entry per literal.
    std::string replaceAll(std::string_view text, const std::vector<std::string>& replacements) const;

    // For each literal, whether it occurs anywhere in text (overlaps and nesting included).
    // Where the longest literal matching at a position is marked opaque, the scan steps over
    // its whole match and notes nothing inside it.
    std::vector<bool> occurring(std::string_view text, const std::vector<bool>& opaque = {}) const;

    std::size_t size() const { return count_; }

private:
    struct Node {
        std::vector<std::pair<char32_t, std::uint32_t>> children;  // sorted by code point
        std::vector<std::uint32_t> literals;  // those ending here, in the order given; the first replaces
    };
    std::uint32_t child(std::uint32_t node, char32_t cp) const;

    std::vector<Node> nodes_;
    std::size_t count_ = 0;
};

// True when needle (not empty) occurs in text under the rules of CanonicalLiterals.
bool canonicallyContains(std::string_view text, std::string_view needle);

}  // namespace yelto
