// The page reader's HTML cleaning: the script scanner against its pattern, then the whole pass
// with the text after the first NUL as the cookie header.

#include <cstddef>
#include <cstdint>

#include "core/utf8.h"
#include "fuzz_input.h"
#include "power/page_reader.h"
#include "text/regex.h"
#include "text/unicode.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [html, cookie] = fuzz::splitAtNUL(fuzz::text(data, size));
    const std::string page = utf8::sanitize(html);
    static const Regex scripts(R"((?is)<!--.*?-->|<(script|style)\b[^>]*>.*?</\1\s*>)");
    if (Unicode::isASCII(page)) {
        const auto removed = scripts.replaceAll(RegexSubject(page), "");
        if (removed && *removed != PageReader::withoutScripts(page)) fuzz::fail("the script scanner differs from the pattern");
    }
    for (const std::string& paragraph : PageReader::paragraphs(page, cookie).paragraphs)
        if (paragraph.empty() || Unicode::graphemeCount(paragraph) > 1200) fuzz::fail("a paragraph out of bounds");
    return 0;
}
