#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::Characters {

// A text seen as user-perceived characters (grapheme clusters), each known by its byte span.
class Clusters {
public:
    explicit Clusters(std::string_view text);

    std::size_t size() const { return bounds_.size() - 1; }
    std::string_view at(std::size_t i) const { return text_.substr(bounds_[i], bounds_[i + 1] - bounds_[i]); }
    std::size_t byteOffset(std::size_t i) const { return bounds_[i]; }
    // The characters from first up to (not including) last.
    std::string_view span(std::size_t first, std::size_t last) const {
        return text_.substr(bounds_[first], bounds_[last] - bounds_[first]);
    }

private:
    std::string_view text_;
    std::vector<std::size_t> bounds_;
};

// A character whose first code point is U+000A, U+000B, U+000C, U+000D, U+0085, U+2028 or U+2029.
bool isLineBreak(std::string_view character);
// A character whose first code point has the White_Space property.
bool isWhitespace(std::string_view character);
// The pieces of text between line breaks (CR LF counting as one); empty pieces kept, and a
// final line break gives a last empty piece.
std::vector<std::string_view> splitLines(std::string_view text);

// The 64-bit FNV-1a hash of the text in lower-case hexadecimal without leading zeros.
std::string fnv1aHex(std::string_view text);

}  // namespace yelto::Characters
