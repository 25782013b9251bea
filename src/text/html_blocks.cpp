#include "text/html_blocks.h"

#include <cctype>
#include <cstdint>
#include <utility>

#include "text/unicode.h"

namespace yelto::HTMLBlocks {

namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char32_t codePointAt(std::string_view s, std::size_t at) {
    std::size_t pos = at;
    return Unicode::decodeNext(s, pos);
}

}  // namespace

bool wordAt(std::string_view s, std::size_t at, std::string_view word) {
    if (at + word.size() > s.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lowerASCII(s[at + i]) != word[i]) return false;
    return true;
}

bool boundaryAfterWord(std::string_view s, std::size_t at) {
    if (at >= s.size()) return true;
    const auto c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) return !(std::isalnum(c) || c == '_');
    const char32_t cp = codePointAt(s, at);
    return !Unicode::isBoundaryTransparent(cp) && !Unicode::isWordCharacter(cp);
}

std::size_t spaceAt(std::string_view s, std::size_t at) {
    const auto c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
    std::size_t pos = at;
    const char32_t cp = Unicode::decodeNext(s, pos);
    return Unicode::isWhitespace(cp) ? pos - at : 0;
}

std::string withoutScripts(std::string_view s, const Options& options) {
    constexpr std::size_t npos = std::string_view::npos;
    std::string out;
    out.reserve(s.size());
    ForwardFinder commentEnd;
    ForwardFinder openEnd;
    ForwardFinder closeTag[2];
    static constexpr std::string_view names[2] = {"script", "style"};
    // The end of the close tag "</name" (then white space when allowed, then ">") at start, or npos.
    auto closeAt = [&](std::size_t start, std::string_view name) -> std::size_t {
        std::size_t j = start + 2 + name.size();
        while (options.spacesBeforeClose && j < s.size()) {
            const std::size_t length = spaceAt(s, j);
            if (length == 0) break;
            j += length;
        }
        return j < s.size() && s[j] == '>' ? j + 1 : npos;
    };
    // The end of a script or style block whose open tag starts at i, or npos.
    auto blockEnd = [&](std::size_t i) -> std::size_t {
        for (std::size_t k = 0; k < 2; ++k) {
            const std::string_view name = names[k];
            if (!wordAt(s, i + 1, name)) continue;
            if (options.nameBoundary && !boundaryAfterWord(s, i + 1 + name.size())) continue;
            const std::size_t gt = openEnd.find(i + 1 + name.size(), [&](std::size_t f) { return s.find('>', f); });
            if (gt == npos) return gt;
            const std::size_t close = closeTag[k].find(gt + 1, [&](std::size_t f) {
                for (std::size_t at = s.find("</", f); at != npos; at = s.find("</", at + 1))
                    if (wordAt(s, at + 2, name) && closeAt(at, name) != npos) return at;
                return npos;
            });
            return close == npos ? close : closeAt(close, name);
        }
        return npos;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t lt = s.find('<', i);
        if (lt == npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, lt - i));
        i = lt;
        if (options.comments && s.substr(i, 4) == "<!--") {
            const std::size_t end = commentEnd.find(i + 4, [&](std::size_t f) { return s.find("-->", f); });
            if (end != npos) {
                i = end + 3;
                continue;
            }
        } else if (const std::size_t end = blockEnd(i); end != npos) {
            i = end;
            continue;
        }
        out += '<';
        ++i;
    }
    return out;
}

std::string unescape(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) break;
        out.append(text.substr(i, amp - i));
        i = amp;
        bool decoded = false;
        if (amp + 2 < text.size() && text[amp + 1] == '#') {
            std::size_t j = amp + 2;
            const bool hex = text[j] == 'x' || text[j] == 'X';
            if (hex) ++j;
            const std::size_t digitsStart = j;
            std::uint64_t value = 0;
            bool overflow = false;
            for (; j < text.size(); ++j) {
                const char c = text[j];
                int d;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                else break;
                value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
                if (value > 0xFFFFFFFFu) overflow = true, value = 0x100000000u;
            }
            if (j > digitsStart && j < text.size() && text[j] == ';') {
                const bool scalar = !overflow && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
                if (scalar) Unicode::appendUTF8(out, static_cast<char32_t>(value));
                else out.append(text.substr(amp, j + 1 - amp));
                i = j + 1;
                decoded = true;
            }
        }
        if (!decoded)
            for (const auto& [entity, replacement] : kNamed)
                if (text.substr(amp, entity.size()) == entity) {
                    out.append(replacement);
                    i = amp + entity.size();
                    decoded = true;
                    break;
                }
        if (!decoded) {
            out += '&';
            ++i;
        }
    }
    out.append(text.substr(i));
    return out;
}

}  // namespace yelto::HTMLBlocks
