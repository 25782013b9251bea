#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// A printf-style placeholder of an interface text: "%@" for a text, "%d", "%ld" or "%lld" for
// an integer, each optionally positional ("%2$@"). "%%" is an escaped percent sign, not a
// placeholder; a "%" that starts neither is plain text.
struct Placeholder {
    enum class Kind { Text, Integer };

    std::size_t offset = 0;    // byte offset of the "%"
    std::size_t length = 0;    // bytes up to and including the conversion character
    std::size_t position = 0;  // 1-based argument number of a positional form, 0 otherwise
    Kind kind = Kind::Text;

    std::string_view spelling(std::string_view text) const { return text.substr(offset, length); }
};

// The placeholders of a text, in order.
std::vector<Placeholder> scanPlaceholders(std::string_view text);

// The placeholders of a text as a sorted list of their spellings, for comparing two texts.
std::vector<std::string> placeholderSignature(std::string_view text);

}  // namespace yelto
