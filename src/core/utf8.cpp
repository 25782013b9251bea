#include "core/utf8.h"

#include <cstring>

namespace yelto::utf8 {

void append(std::string& out, std::uint32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t appendValidatedSequence(std::string& out, const char* p, const char* end) {
    auto up = reinterpret_cast<const unsigned char*>(p);
    auto uend = reinterpret_cast<const unsigned char*>(end);
    bool valid;
    const std::size_t n = sequenceLength(up, uend, &valid);
    if (valid)
        out.append(p, n);
    else
        out += "\xEF\xBF\xBD";
    return n;
}

bool isValid(std::string_view s) {
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    auto end = p + s.size();
    while (p < end) {
        // Eight ASCII bytes at a time: most text files are mostly ASCII.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p == end) break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        // Three-byte sequences whose lead byte puts no extra bound on the second byte (most of
        // Hangul and CJK): both continuation bytes 80..BF.
        if (((*p >= 0xE1 && *p <= 0xEC) || *p >= 0xEE) && *p <= 0xEF && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
            (p[2] & 0xC0) == 0x80) {
            p += 3;
            continue;
        }
        bool valid;
        p += sequenceLength(p, end, &valid);
        if (!valid) return false;
    }
    return true;
}

std::string sanitize(std::string_view s) {
    if (isValid(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 16);
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p < end) p += appendValidatedSequence(out, p, end);
    }
    return out;
}

}  // namespace yelto::utf8
