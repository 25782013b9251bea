// The transform's cell readers. A date that reads is a real day and every layout it is written in
// reads back to it; a number that reads is written back to the same value, with or without
// separators, and an amount with its unit too; the tokens of every kind are non-empty, ordered,
// disjoint runs inside the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "transform/example_synth.h"

using namespace yelto;

namespace {

void checkDate(std::string_view text) {
    const auto date = ParsedDate::parse(text);
    if (!date) return;
    if (!ParsedDate::validDate(date->year, date->month, date->day)) fuzz::fail("a date that is no day");
    for (SynthDateFormat layout : SynthDate::allCases) {
        const auto back = ParsedDate::parse(date->format(layout));
        if (!back || !(*back == *date)) fuzz::fail("a written date that does not read back");
    }
}

// An amount with its unit or sign is no plain number, and its number written with a unit reads
// back to the same value.
void checkAmount(std::string_view text) {
    const auto amount = ParsedNumber::parseAmount(text);
    if (!amount) return;
    if (ParsedNumber::parse(text)) fuzz::fail("a plain number read as an amount");
    const auto back = ParsedNumber::parseAmount(amount->format(SynthNumberFormat{}) + "원");
    if (!back || !(*back == *amount)) fuzz::fail("an amount that does not read back with its unit");
}

void checkNumber(std::string_view text) {
    const auto number = ParsedNumber::parse(text);
    if (!number) return;
    for (bool separator : {false, true}) {
        SynthNumberFormat plain;
        plain.thousandSeparator = separator;
        const auto back = ParsedNumber::parse(number->format(plain));
        if (!back || !(*back == *number)) fuzz::fail("a written number that does not read back");
    }
    SynthNumberFormat places;
    places.decimals = 2;
    places.zeroPadWidth = 6;
    const std::string rounded = number->format(places);
    if (!ParsedNumber::parse(rounded)) fuzz::fail("a rounded number that does not read");
    const std::size_t point = rounded.find('.');
    if (point == std::string::npos || rounded.size() - point != 3) fuzz::fail("a number rounded to two places without two places");
}

void checkTokens(std::string_view text) {
    const SynthChars chars(text);
    if (chars.bounds.front() != 0 || chars.bounds.back() != text.size()) fuzz::fail("characters that do not cover the text");
    for (std::size_t i = 1; i < chars.bounds.size(); ++i)
        if (chars.bounds[i] <= chars.bounds[i - 1]) fuzz::fail("an empty character");
    const int n = static_cast<int>(chars.size());
    for (const auto& kind : Tokenizer::allTokens(chars)) {
        int end = 0;
        for (const SynthRange& range : kind.second) {
            if (range.first < end || range.second <= range.first || range.second > n)
                fuzz::fail("a token run that is empty, out of order or outside the text");
            end = range.second;
        }
        if (Tokenizer::matches(chars, kind.first) != kind.second) fuzz::fail("a kind's tokens that differ when asked alone");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    checkDate(text);
    checkNumber(text);
    checkAmount(text);
    checkTokens(text);
    return 0;
}
