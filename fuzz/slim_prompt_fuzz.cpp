// The token diet's readers of outside text: the prompt slimmer with its linear scanners, and
// the tool definitions select_tools reads. The first two bytes pick the slimming options, the
// third the selection limit; the prompt (also the task) stands before the first NUL, a JSON
// array of tool definitions after it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context/token_diet.h"
#include "context/token_diet_scan.h"
#include "core/json.h"
#include "core/utf8.h"
#include "fuzz_input.h"
#include "text/regex.h"
#include "text/text_features.h"

using namespace yelto;

namespace {

// The patterns the scanners stand for.
const Regex& licenseRegex() {
    static const Regex regex(SlimScan::leadingCommentPattern);
    return regex;
}
const Regex& uriRegex() {
    static const Regex regex(SlimScan::dataURIPattern);
    return regex;
}
const Regex& longValueRegex() {
    static const Regex regex(SlimScan::longValuePattern);
    return regex;
}
const Regex& punctuationRegex() {
    static const Regex regex(SlimScan::punctuationPattern);
    return regex;
}

// The pattern's matches as byte spans; none when a limit stopped the scan.
std::optional<std::vector<SlimScan::Span>> reference(const Regex& regex, std::string_view text) {
    const RegexScan scan = regex.findAll(text, {.utf8Ranges = true, .groups = false});
    if (!scan.complete()) return std::nullopt;
    std::vector<SlimScan::Span> out;
    for (const RegexMatch& match : scan.matches) out.push_back({match.utf8Range->start, match.utf8Range->end});
    return out;
}

void agrees(const std::vector<SlimScan::Span>& scanned, const Regex& regex, std::string_view text,
            std::string_view what) {
    const auto expected = reference(regex, text);
    if (expected && scanned != *expected) fuzz::fail(what);
}

void checkScanners(std::string_view text) {
    agrees(SlimScan::dataURIs(text), uriRegex(), text, "the data URI scan differs from its pattern");
    agrees(SlimScan::longValues(text), longValueRegex(), text, "the long value scan differs from its pattern");
    agrees(SlimScan::punctuation(text), punctuationRegex(), text, "the punctuation scan differs from its pattern");
    const RegexSubject subject(text);
    const RegexFirst first = licenseRegex().findFirst(subject, 0, true);
    if (first.status == RegexStatus::Complete &&
        SlimScan::leadingComment(text) !=
            (first.match ? std::optional<std::size_t>(first.match->utf8Range->end) : std::nullopt))
        fuzz::fail("the licence header scan differs from its pattern");
}

std::size_t lineBreaks(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') ++n;
    return n;
}

void checkSlim(std::string_view text, std::uint8_t a, std::uint8_t b) {
    SlimOptions options;
    options.collapseWhitespace = a & 1;
    options.dedupeLines = a & 2;
    options.dedupeParagraphs = a & 4;
    options.dataURIs = a & 8;
    options.longTokens = a & 16;
    options.jsonArrays = a & 32;
    options.licenseHeaders = a & 64;
    options.maxArrayItems = b & 7;
    options.codeBlockMaxLines = (a & 128) ? (b >> 3) : 0;
    const SlimResult result = PromptSlimmer::slim(text, options);
    if (!utf8::isValid(result.text)) fuzz::fail("slimmed text is not UTF-8");
    if (!writeJSON(result.toJSON())) fuzz::fail("a slim result that cannot be written");
    // The steps that leave markers know their own markers: a second pass of them changes nothing.
    // (The line steps may: a line break made LF can end a string literal and bare what it held.)
    if (!options.collapseWhitespace && !options.dedupeLines && !options.dedupeParagraphs &&
        PromptSlimmer::slim(result.text, options).text != result.text)
        fuzz::fail("a second slimming changed the text again");
    // Without the steps that leave a marker, nothing grows but a line break made CR LF.
    if (!options.dedupeLines && !options.dataURIs && !options.longTokens && !options.jsonArrays &&
        !options.licenseHeaders && options.codeBlockMaxLines == 0 && utf8::isValid(text) &&
        result.text.size() > text.size() + lineBreaks(text))
        fuzz::fail("slimming without markers made the text longer");
}

void checkSelection(std::string_view task, std::string_view toolsText, std::uint8_t limit) {
    const auto value = parseJSON(toolsText);
    if (!value || !value->arrayValue()) return;
    std::vector<ToolSpec> tools;
    for (const JSONValue& item : *value->arrayValue()) {
        try {
            tools.push_back(ToolSpec::fromJSON(item));
        } catch (const YeltoError&) {
            continue;
        }
        if (tools.back().name.empty()) fuzz::fail("a tool without a name");
        if (tools.back().original != item) fuzz::fail("a definition not kept as given");
    }
    static const HashEmbedder embedder(16);
    std::vector<std::string> always;
    if (!tools.empty()) always.push_back(tools.front().name);
    fuzz::allowingYeltoError([&] {
        const ToolSelection selection =
            ToolSelector::select(utf8::sanitize(task), tools, embedder, static_cast<std::int8_t>(limit), always);
        std::multiset<std::string> named(selection.selected.begin(), selection.selected.end());
        named.insert(selection.dropped.begin(), selection.dropped.end());
        std::multiset<std::string> given;
        for (const ToolSpec& t : tools) given.insert(t.name);
        if (named != given) fuzz::fail("a tool neither selected nor dropped");
        if (selection.tools.size() != selection.selected.size()) fuzz::fail("selected definitions miscounted");
        if (selection.scores.size() != tools.size()) fuzz::fail("a tool without a score");
        if (!tools.empty() && (selection.selected.empty() || selection.selected.front() != always.front()))
            fuzz::fail("an always tool not selected first");
        (void)writeJSON(selection.toJSON());
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto [prompt, toolsText] = fuzz::splitAtNUL(fuzz::text(data + 3, size - 3));
    // The scanners read what the slimmer hands them: valid UTF-8.
    const std::string sane = utf8::sanitize(prompt);
    checkScanners(sane);
    checkSlim(prompt, data[0], data[1]);
    checkSelection(prompt, toolsText, data[2]);
    return 0;
}
