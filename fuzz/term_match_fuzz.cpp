// The Korean term matchers: the one-pass match must find exactly the rows a substring search of
// each term in the text's NFC form finds, for both tables, and expansion only appends words.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "text/term_expansion.h"
#include "text/unicode.h"

using namespace yelto;

namespace {

void agrees(const TermMatcher& matcher, std::string_view text, const std::string& normal) {
    std::vector<std::size_t> naive;
    const auto rows = matcher.rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (normal.find(rows[i].trigger) != std::string::npos) naive.push_back(i);
    if (matcher.matchingRows(text) != naive) fuzz::fail("one-pass match differs from a search per row");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    const std::string normal = Unicode::nfc(text);
    agrees(KoreanTaskTerms::matcher(), text, normal);
    agrees(KoreanCodeTerms::matcher(), text, normal);
    const std::string expanded = KoreanCodeTerms::expand(text);
    if (expanded.compare(0, text.size(), text) != 0) fuzz::fail("expansion changed the query");
    return 0;
}
