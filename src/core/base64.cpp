#include "core/base64.h"

#include <array>
#include <cstdint>

namespace yelto::Base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> kValues = [] {
    std::array<std::int8_t, 256> out{};
    out.fill(-1);
    for (int i = 0; i < 64; ++i) out[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return out;
}();

}  // namespace

void append(std::string& out, std::string_view bytes) {
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned group = (unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8) | unsigned(p[i + 2]);
        const char quad[4] = {kAlphabet[(group >> 18) & 63], kAlphabet[(group >> 12) & 63],
                              kAlphabet[(group >> 6) & 63], kAlphabet[group & 63]};
        out.append(quad, 4);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) return;
    unsigned group = unsigned(p[i]) << 16;
    if (rest == 2) group |= unsigned(p[i + 1]) << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
}

std::string encode(std::string_view bytes) {
    std::string out;
    append(out, bytes);
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        unsigned group = 0;
        int pads = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            if (c == '=') {
                if (!last || i < 2) return std::nullopt;
                ++pads;
                group <<= 6;
                continue;
            }
            const std::int8_t v = kValues[static_cast<unsigned char>(c)];
            if (v < 0 || pads > 0) return std::nullopt;
            group = (group << 6) | static_cast<unsigned>(v);
        }
        out += static_cast<char>((group >> 16) & 0xFF);
        if (pads < 2) out += static_cast<char>((group >> 8) & 0xFF);
        if (pads < 1) out += static_cast<char>(group & 0xFF);
    }
    return out;
}

}  // namespace yelto::Base64
