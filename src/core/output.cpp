#include "core/output.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <vector>

#include "core/error.h"
#include "core/utf8.h"

namespace yelto {

namespace {

bool isUpper(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER;
}

bool isLower(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    return u_charType(static_cast<UChar32>(c)) == U_LOWERCASE_LETTER;
}

// Word boundaries over a sequence of code points, as indices into it. A capital starts a word,
// except that in a run of capitals followed by a lowercase letter, the last capital goes with
// the lowercase letters (dataURIs -> data, UR, Is).
std::vector<std::pair<std::size_t, std::size_t>> splitWords(const std::vector<char32_t>& cps,
                                                            std::size_t begin, std::size_t end) {
    std::vector<std::pair<std::size_t, std::size_t>> words;
    std::size_t wordStart = begin;
    std::size_t search = begin + 1;
    for (;;) {
        std::size_t upper = search;
        while (upper < end && !isUpper(cps[upper])) ++upper;
        if (upper >= end) break;
        words.emplace_back(wordStart, upper);
        std::size_t lower = upper;
        while (lower < end && !isLower(cps[lower])) ++lower;
        if (lower >= end) {
            wordStart = upper;
            break;
        }
        if (lower == upper + 1) {
            wordStart = upper;
        } else {
            words.emplace_back(upper, lower - 1);
            wordStart = lower - 1;
        }
        search = lower + 1;
    }
    words.emplace_back(wordStart, end);
    return words;
}

std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> cps;
    cps.reserve(text.size());
    std::int32_t i = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        cps.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return cps;
}

std::string lowerWord(const std::vector<char32_t>& cps, std::size_t begin, std::size_t end) {
    bool ascii = true;
    for (std::size_t i = begin; i < end; ++i) ascii = ascii && cps[i] < 0x80;
    std::string out;
    if (ascii) {
        for (std::size_t i = begin; i < end; ++i) {
            char c = static_cast<char>(cps[i]);
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
        return out;
    }
    icu::UnicodeString word;
    for (std::size_t i = begin; i < end; ++i) word.append(static_cast<UChar32>(cps[i]));
    word.toLower(icu::Locale::getRoot());
    word.toUTF8String(out);
    return out;
}

}  // namespace

std::string snakeCaseKey(std::string_view name) {
    const std::vector<char32_t> cps = decode(name);
    std::size_t begin = 0;
    std::size_t end = cps.size();
    while (begin < end && cps[begin] == '_') ++begin;
    if (begin == end) return std::string(name);
    while (end > begin && cps[end - 1] == '_') --end;

    std::string out(begin, '_');
    bool first = true;
    for (auto [wordBegin, wordEnd] : splitWords(cps, begin, end)) {
        if (!first) out.push_back('_');
        first = false;
        out += lowerWord(cps, wordBegin, wordEnd);
    }
    out.append(cps.size() - end, '_');
    return out;
}

RecordBuilder& RecordBuilder::field(std::string_view name, JSONValue value) {
    object_[snakeCaseKey(name)] = std::move(value);
    return *this;
}

namespace Output {

std::string json(const JSONValue& value) { return json(value, 0); }

std::string json(const JSONValue& value, std::size_t sizeHint) {
    std::string text;
    text.reserve(sizeHint);
    if (!appendJSON(text, value, {.pretty = true}))
        throw YeltoError::failed("결과를 JSON으로 쓸 수 없습니다: 숫자가 NaN 또는 무한대입니다.");
    return text;
}

}  // namespace Output

std::string Output::decimal(double value, Notation notation) {
    char buffer[400];
    const double magnitude = std::fabs(value);
    const double upper = notation == Notation::ExponentFrom2Pow53 ? 9007199254740992.0 : 1e16;
    if (notation != Notation::Fixed && std::isfinite(value) && value != 0 && (magnitude >= upper || magnitude < 1e-4)) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        return std::string(buffer, result.ptr);
    }
    const auto result = std::isfinite(value)
                            ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                            : std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string Output::fixed(double value, int digits) {
    if (!std::isfinite(value)) return decimal(value);
    // Room for the integer part of the largest double and the digits after the point.
    std::string text(320 + static_cast<std::size_t>(std::max(digits, 0)), '\0');
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, std::max(digits, 0));
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}

}  // namespace yelto
