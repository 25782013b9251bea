#include "core/utf8.h"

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

namespace {

// Length of the valid sequence at p (0 when invalid); *subpart gets the maximal invalid subpart.
std::size_t validLength(const unsigned char* p, const unsigned char* end, std::size_t* subpart) {
    unsigned char c = p[0];
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        *subpart = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i < need; ++i) {
        if (p + i >= end) break;
        unsigned char b = p[i];
        unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) break;
    }
    if (i == need) return need;
    *subpart = i;
    return 0;
}

}  // namespace

std::size_t appendValidatedSequence(std::string& out, const char* p, const char* end) {
    auto up = reinterpret_cast<const unsigned char*>(p);
    auto uend = reinterpret_cast<const unsigned char*>(end);
    std::size_t subpart = 1;
    std::size_t n = validLength(up, uend, &subpart);
    if (n) {
        out.append(p, n);
        return n;
    }
    out += "\xEF\xBF\xBD";
    return subpart;
}

bool isValid(std::string_view s) {
    auto p = reinterpret_cast<const unsigned char*>(s.data());
    auto end = p + s.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        std::size_t subpart;
        std::size_t n = validLength(p, end, &subpart);
        if (!n) return false;
        p += n;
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
