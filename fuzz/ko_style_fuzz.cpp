// A text and a glossary through the Korean style check, its report and its JSON. The glossary
// follows the first NUL, one "term<TAB>preferred" per line; the first byte picks the options.
// Findings name a line of the text, a check without fixes keeps the text, and fixes keep the
// number of lines when no glossary entry holds a line break.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json.h"
#include "documents/korean_style.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const auto [text, glossaryText] = fuzz::splitAtNUL(fuzz::text(data + 1, size - 1));

    StyleOptions options;
    options.autofix = flags & 1;
    options.preferActive = flags & 2;
    options.maxSentenceChars = 20 + (flags >> 2) % 8 * 10;
    options.maxClauses = 1 + (flags >> 5);
    bool breaks = false;
    if (!glossaryText.empty())
        for (const std::string& row : fuzz::pieces(glossaryText, '\n')) {
            const std::size_t tab = row.find('\t');
            if (tab == std::string::npos) continue;
            const std::string preferred = row.substr(tab + 1);
            if (preferred.find_first_of("\r\n") != std::string::npos) breaks = true;
            options.glossary.emplace(row.substr(0, tab), preferred);
        }

    const StyleReport report = KoreanStyle::check(text, options);
    const auto lines = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const StyleIssue& issue : report.issues) {
        if (issue.line < 1 || issue.line > lines) fuzz::fail("a finding on a line the text does not have");
        if (issue.fixed && !options.autofix) fuzz::fail("a fix without autofix");
    }
    if (!options.autofix && report.text != text) fuzz::fail("a check without fixes changed the text");
    if (options.autofix && !breaks &&
        std::count(report.text.begin(), report.text.end(), '\n') != std::count(text.begin(), text.end(), '\n'))
        fuzz::fail("fixes changed the number of lines");
    KoreanStyle::render(report, true, 40);
    const std::string json = encoded(KoreanStyle::toJSON(report));
    if (!parseJSON(json)) fuzz::fail("the report's JSON does not read back");
    return 0;
}
