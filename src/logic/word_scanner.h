#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace yelto {

// The answer check's word collection without a regex engine: every match of "[A-Za-z_]\w*" and
// of "--[\w-]+|[A-Za-z_]\w*(?:\.\w+)*" (ICU's \w: alphabetic, marks, decimal digits, connector
// punctuation, ZWNJ, ZWJ), as a scan of code points.
namespace WordScanner {

// Whether ICU's \w holds the code point.
bool isWord(char32_t cp);

// All non-overlapping matches of each pattern, leftmost first, in text order.
std::vector<std::string> names(std::string_view text);         // [A-Za-z_]\w*
std::vector<std::string> dottedOrFlags(std::string_view text);  // --[\w-]+|[A-Za-z_]\w*(?:\.\w+)*

// Both lists into one set.
void collect(std::string_view text, std::unordered_set<std::string>& words);

}  // namespace WordScanner

}  // namespace yelto
