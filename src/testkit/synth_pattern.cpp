#include "testkit/synth_pattern.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

#include "core/strings.h"
#include "core/utf8.h"
#include "text/unicode.h"

namespace yelto {

namespace {

// The first scalar of UTF-8 text; -1 when there is none.
std::int32_t firstScalar(std::string_view text) {
    if (text.empty()) return -1;
    const auto c = static_cast<unsigned char>(text[0]);
    int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::int32_t value = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (int i = 1; i < length && i < static_cast<int>(text.size()); ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return value;
}

std::string scalarText(std::int32_t value) {
    std::string out;
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
    return out;
}

std::vector<std::string> lettersOf(std::string_view text) {
    std::vector<std::string> out;
    for (const char c : text) out.emplace_back(1, c);
    return out;
}

bool isNumber(std::string_view character) {
    const std::int32_t c = firstScalar(character);
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

Fragment members(std::vector<std::string> set) {
    const std::int64_t length = SynthRandom::scalarCount(set.front());
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(set));
    return {length, length, [shared](SeededRandom& random, std::int64_t, std::int64_t) {
                return (*shared)[static_cast<std::size_t>(SynthRandom::index(random, static_cast<std::int64_t>(shared->size())))];
            }};
}

Fragment alternation(std::vector<Fragment> branches) {
    std::int64_t low = branches.front().low;
    std::int64_t high = branches.front().high;
    for (const Fragment& branch : branches) {
        low = std::min(low, branch.low);
        high = std::max(high, branch.high);
    }
    auto shared = std::make_shared<const std::vector<Fragment>>(std::move(branches));
    return {low, high, [shared](SeededRandom& random, std::int64_t a, std::int64_t b) -> std::string {
                std::vector<const Fragment*> candidates;
                for (const Fragment& branch : *shared)
                    if (branch.low <= b && branch.high >= a) candidates.push_back(&branch);
                if (candidates.empty()) return "";
                const auto pick = SynthRandom::index(random, static_cast<std::int64_t>(candidates.size()));
                return candidates[static_cast<std::size_t>(pick)]->emit(random, a, b);
            }};
}

}  // namespace

std::int64_t SynthRandom::scalarCount(std::string_view text) {
    std::int64_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

Fragment Fragment::sequence(std::vector<Fragment> parts) {
    std::int64_t low = 0;
    std::int64_t high = 0;
    for (const Fragment& part : parts) {
        low += part.low;
        high += part.high;
    }
    auto shared = std::make_shared<const std::vector<Fragment>>(std::move(parts));
    return {std::min(low, kLowCap), std::min(high, kHighCap),
            [shared, low, high](SeededRandom& random, std::int64_t a, std::int64_t b) {
                std::int64_t remLow = low;
                std::int64_t remHigh = high;
                std::int64_t produced = 0;
                std::string out;
                for (const Fragment& part : *shared) {
                    remLow -= part.low;
                    remHigh -= part.high;
                    const std::string piece = part.emit(random, std::max(a - produced - remHigh, part.low),
                                                        std::min(b - produced - remLow, part.high));
                    produced += SynthRandom::scalarCount(piece);
                    out += piece;
                }
                return out;
            }};
}

PatternParser::PatternParser(std::string_view pattern, YeltoError error) : error_(std::move(error)) {
    const std::string text = utf8::isValid(pattern) ? std::string(pattern) : utf8::sanitize(pattern);
    for (const std::string_view g : Unicode::graphemes(text)) characters_.emplace_back(g);
}

bool PatternParser::take(std::string_view c) {
    if (more() && peek() == c) {
        ++position_;
        return true;
    }
    return false;
}

Fragment PatternParser::parse() {
    if (characters_.size() > kMaxCharacters) fail();
    take("^");
    Fragment fragment = expression(0);
    take("$");
    if (more()) fail();
    return fragment;
}

Fragment PatternParser::expression(int depth) {
    if (depth > kMaxDepth) fail();
    std::vector<Fragment> branches;
    for (;;) {
        std::vector<Fragment> parts;
        while (more() && peek() != ")" && peek() != "|" && peek() != "$") {
            Fragment atom;
            if (take("(")) {
                if (take("?") && !take(":")) fail();
                atom = expression(depth + 1);
                if (!take(")")) fail();
            } else if (take("[")) {
                if (more() && peek() == "^") fail();
                std::vector<std::string> set;
                while (!(more() && peek() == "]")) {
                    std::vector<std::string> start = token();
                    const bool range = more() && peek() == "-" && position_ + 1 < characters_.size() &&
                                       characters_[position_ + 1] != "]";
                    if (!range) {
                        set.insert(set.end(), start.begin(), start.end());
                        continue;
                    }
                    ++position_;
                    std::vector<std::string> end = token();
                    if (start.size() != 1 || end.size() != 1) fail();
                    const std::int32_t s = firstScalar(start.front());
                    const std::int32_t e = firstScalar(end.front());
                    if (s < 0 || e < 0 || e < s || e - s >= 65536 || set.size() >= 65536) fail();
                    for (std::int32_t c = s; c <= e; ++c)
                        if (c < 0xD800 || c > 0xDFFF) set.push_back(scalarText(c));
                }
                ++position_;
                if (set.empty()) fail();
                atom = members(std::move(set));
            } else if (std::string_view("^*+?{}]").find(peek()) != std::string_view::npos && peek().size() == 1) {
                fail();
            } else if (take(".")) {
                atom = members(lettersOf("abcXYZ012"));
            } else {
                atom = members(token());
            }
            parts.push_back(quantify(std::move(atom)));
        }
        branches.push_back(Fragment::sequence(std::move(parts)));
        if (!take("|")) break;
    }
    if (branches.size() == 1) return std::move(branches.front());
    return alternation(std::move(branches));
}

std::vector<std::string> PatternParser::token() {
    const bool escaped = take("\\");
    if (!more()) fail();
    const std::string x = characters_[position_++];
    if (!escaped) return {x};
    if (x == "d") return lettersOf("0123456789");
    if (x == "w") return lettersOf("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    if (x == "s") return {" ", "\t"};
    if (x == "n") return {"\n"};
    if (x == "t") return {"\t"};
    const std::int32_t c = firstScalar(x);
    if (c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || isNumber(x))) fail();
    return {x};
}

std::int64_t PatternParser::count() {
    std::string digits;
    while (more() && isNumber(peek())) digits += characters_[position_++];
    const std::optional<std::int64_t> value = Strings::parseInteger(digits, Strings::Sign::refused);
    if (!value || *value > kMaxCount) fail();
    return *value;
}

Fragment PatternParser::quantify(Fragment atom) {
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    if (take("?")) {
        maximum = 1;
    } else if (take("*")) {
        maximum = kMaxCount;
    } else if (take("+")) {
        minimum = 1;
        maximum = kMaxCount;
    } else if (take("{")) {
        minimum = count();
        if (take(",")) {
            maximum = more() && peek() == "}" ? kMaxCount : count();
        } else {
            maximum = minimum;
        }
        if (!take("}") || maximum < minimum) fail();
    } else {
        return atom;
    }
    const std::int64_t low = std::min(atom.low * minimum, Fragment::kLowCap);
    const std::int64_t high = std::min(atom.high * maximum, Fragment::kHighCap);
    auto inner = std::make_shared<const Fragment>(std::move(atom));
    return {low, high, [inner, minimum, maximum](SeededRandom& random, std::int64_t a, std::int64_t b) -> std::string {
                const Fragment& f = *inner;
                if (f.high < 1) return "";
                const std::int64_t need = (a + f.high - 1) / f.high;
                const std::int64_t r0 = std::max(need, minimum);
                const std::int64_t cap = f.low > 0 ? b / f.low : std::max(b, r0);
                const std::int64_t r1 = std::min(cap, maximum);
                if (r1 < r0) return "";
                const std::int64_t reps = r0 + SynthRandom::index(random, std::min<std::int64_t>(r1 - r0, 12) + 1);
                std::string out;
                std::int64_t produced = 0;
                for (std::int64_t k = reps - 1; k >= 0; --k) {
                    const std::string piece = f.emit(random, std::max(a - produced - k * f.high, f.low),
                                                     std::min(b - produced - k * f.low, f.high));
                    produced += SynthRandom::scalarCount(piece);
                    out += piece;
                }
                return out;
            }};
}

}  // namespace yelto
