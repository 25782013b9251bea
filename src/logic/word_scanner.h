#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace yelto {

// The answer check's word collection without a regex engine: every match of "[A-Za-z_]\w*" and
// of "--[\w-]+|[A-Za-z_]\w*(?:\.\w+)*" (ICU's \w: alphabetic, marks, decimal digits, connector
// punctuation, ZWNJ, ZWJ), as a scan of code points.
namespace WordScanner {

// A set of words looked up by view, without making a string per lookup.
struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using WordSet = std::unordered_set<std::string, WordHash, std::equal_to<>>;

// Whether ICU's \w holds the code point.
bool isWord(char32_t cp);

// All non-overlapping matches of each pattern, leftmost first, in text order.
std::vector<std::string> names(std::string_view text);         // [A-Za-z_]\w*
std::vector<std::string> dottedOrFlags(std::string_view text);  // --[\w-]+|[A-Za-z_]\w*(?:\.\w+)*

// Both lists into one set.
void collect(std::string_view text, WordSet& words);

}  // namespace WordScanner

}  // namespace yelto
