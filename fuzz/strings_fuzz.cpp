// The shared string helpers against their invariants: under every line rule the pieces and the
// breaks between them give the text back, nonEmpty drops exactly the empty pieces of all; split
// joined with its separator is the text; replaceAll leaves no needle that was not made by a
// replacement; parseInteger agrees with printing the value back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/strings.h"
#include "fuzz_input.h"

using namespace yelto;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// The pieces are views into the text, so each break is what stands between two of them.
void checkLines(std::string_view text, Strings::LineBreaks breaks) {
    const auto all = Strings::lines(text, {breaks, Strings::LinePieces::all});
    check(!all.empty());
    std::size_t at = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        check(all[i].data() == text.data() + at);
        at += all[i].size();
        if (i + 1 < all.size()) {
            const std::size_t length = Strings::lineBreakAt(text, at, breaks);
            check(length > 0);
            at += length;
        }
    }
    check(at == text.size());
    std::size_t nonEmpty = 0;
    for (std::string_view piece : all) nonEmpty += piece.empty() ? 0 : 1;
    check(Strings::lines(text, {breaks, Strings::LinePieces::nonEmpty}).size() == nonEmpty);
    const auto lines = Strings::lines(text, {breaks, Strings::LinePieces::lines});
    check(lines.size() == (all.back().empty() ? all.size() - 1 : all.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [text, rest] = fuzz::splitAtNUL(fuzz::text(data, size));
    for (const auto breaks : {Strings::LineBreaks::feed, Strings::LineBreaks::ascii, Strings::LineBreaks::unicode})
        checkLines(text, breaks);

    const std::string_view separator = rest.substr(0, 3);
    std::string joined;
    const auto pieces = Strings::split(text, separator);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) joined += separator;
        joined += pieces[i];
    }
    check(joined == text);
    if (!separator.empty()) {
        // Replaced by a text that cannot make a new needle, none is left.
        const std::string replaced = Strings::replaceAll(std::string(text), separator, "\x01");
        check(separator.find('\x01') != std::string_view::npos ||
              replaced.find(separator) == std::string::npos);
    }

    if (const auto value = Strings::parseInteger(text)) {
        std::string_view digits = text;
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        const std::string printed = std::to_string(*value);
        check(printed == (negative && *value != 0 ? "-" : "") + std::string(digits));
    }
    return 0;
}
