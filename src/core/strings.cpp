#include "core/strings.h"

#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace yelto::Strings {

std::size_t lineBreakAt(std::string_view text, std::size_t at, LineBreaks breaks) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    if (c == '\n') return 1;
    if (breaks == LineBreaks::feed) return 0;
    if (c == '\v' || c == '\f') return 1;
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (breaks == LineBreaks::ascii) return 0;
    if (c == 0xC2 && at + 1 < text.size() && byte(at + 1) == 0x85) return 2;
    if (c == 0xE2 && at + 2 < text.size() && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9))
        return 3;
    return 0;
}

namespace {

// The first byte at or after i that may begin a line break (a control up to CR, or the lead byte
// of NEL, LS or PS), or the end; sixteen bytes a step where SSE2 is there.
std::size_t nextBreakLead(std::string_view text, std::size_t i) {
    const std::size_t n = text.size();
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(0x0D);
    const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
    const __m128i e2 = _mm_set1_epi8(static_cast<char>(0xE2));
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i lead = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, cr), x),
                                          _mm_or_si128(_mm_cmpeq_epi8(x, c2), _mm_cmpeq_epi8(x, e2)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(lead));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x0D || c == 0xC2 || c == 0xE2) return i;
    }
    return n;
}

}  // namespace

std::vector<std::string_view> lines(std::string_view text, LineRule rule) {
    std::vector<std::string_view> out;
    const auto keep = [&](std::string_view piece) {
        if (!piece.empty() || rule.pieces != LinePieces::nonEmpty) out.push_back(piece);
    };
    std::size_t start = 0;
    for (std::size_t i = nextBreakLead(text, 0); i < text.size(); i = nextBreakLead(text, i)) {
        const std::size_t length = lineBreakAt(text, i, rule.breaks);
        if (length == 0) {
            ++i;
            continue;
        }
        keep(text.substr(start, i - start));
        i += length;
        start = i;
    }
    if (start < text.size() || rule.pieces == LinePieces::all) keep(text.substr(start));
    return out;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    if (separator.empty()) return {text};
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        out.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    out.push_back(text.substr(start));
    return out;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    if (part.empty()) return 0;
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    std::size_t at = text.find(from);
    if (at == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (; at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start);
    return out;
}

std::optional<std::int64_t> parseInteger(std::string_view text, Sign sign) {
    bool negative = false;
    if (sign == Sign::allowed && !text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == lowest) return std::nullopt;
    return -value;
}

}  // namespace yelto::Strings
