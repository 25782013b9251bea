#include "text/text_features.h"

#include <cmath>
#include <cstddef>

#include "core/ascii.h"
#include "core/error.h"
#include "text/compressor.h"
#include "text/unicode.h"

namespace yelto {

namespace {

bool isASCIIAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A character is kept when its first code point is a letter or a number.
bool keptCharacter(std::string_view cluster) {
    std::size_t pos = 0;
    const char32_t first = Unicode::decodeNext(cluster, pos);
    // ASCII letters and digits are the only ASCII letters and numbers; syllables are letters.
    if (first < 0x80) return isASCIIAlnum(static_cast<char>(first));
    if (Unicode::isHangulSyllable(first)) return true;
    return Unicode::isLetter(first) || Unicode::isNumber(first);
}

// Character boundaries of a word as byte offsets, 0 ... size, into out.
void characterBoundaries(std::string_view word, std::vector<std::size_t>& out) {
    if (Unicode::isASCII(word)) {
        // Words hold no CR LF, so every byte is a character.
        out.resize(word.size() + 1);
        for (std::size_t i = 0; i <= word.size(); ++i) out[i] = i;
        return;
    }
    Unicode::graphemeBoundaries(word, out);
}

bool holdsHangul(std::string_view word, const std::vector<std::size_t>& bounds) {
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        std::size_t pos = bounds[i];
        if (Unicode::isHangulSyllable(Unicode::decodeNext(word, pos))) return true;
    }
    return false;
}

// The loops here add to one running sum in index order; the build keeps the compiler from
// contracting or reassociating them, so every machine gets the same bits.
void normalizeInPlace(std::vector<float>& v) {
    float s = 0.0f;
    for (float x : v) s += x * x;
    if (v.empty() || !(s > 0.0f)) return;
    const float root = std::sqrt(s);
    for (float& x : v) x /= root;
}

constexpr float kWordWeight = 1.0f;
constexpr float kGramWeight = 0.5f;
constexpr float kSyllablePrefixWeight = 0.8f;

// Calls f(prefix, body, weight) for each feature of one word, in the order features lists
// them; the feature's text is prefix followed by body. bounds is scratch space.
template <class F>
void forEachWordFeature(std::string_view word, std::vector<std::size_t>& bounds, F&& f) {
    f("w:", word, kWordWeight);
    characterBoundaries(word, bounds);
    const std::size_t length = bounds.size() - 1;
    const bool hangul = holdsHangul(word, bounds);
    for (std::size_t n = hangul ? 2 : 3; n <= 3; ++n) {
        if (length < n) continue;
        const std::string_view prefix = n == 2 ? "g2:" : "g3:";
        for (std::size_t start = 0; start + n <= length; ++start)
            f(prefix, word.substr(bounds[start], bounds[start + n] - bounds[start]), kGramWeight);
    }
    if (hangul && length >= 2) f("s:", word.substr(0, bounds[2]), kSyllablePrefixWeight);
}

// FNV-1a continued from `h` over the bytes of text.
std::uint64_t fnv1aFrom(std::uint64_t h, std::string_view text) {
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

constexpr std::uint64_t kFNVOffset = 0xcbf29ce484222325ull;

// normalize for valid UTF-8 made of ASCII and of caseless code points that stand alone: each
// code point is then its own character and only ASCII letters change case. False, with out
// unspecified, for any other text.
bool normalizeSimple(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    bool kept = false;
    const auto take = [&](bool isKept) {
        if (isKept) {
            kept = true;
        } else if (kept) {
            out += ' ';
            kept = false;
        }
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            const bool isKept = isASCIIAlnum(lower);
            if (isKept) out += lower;
            take(isKept);
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t cp = Unicode::decodeNext(text, i);
        // An invalid sequence reads as U+FFFD, which is in neither list.
        if (!Unicode::isCaseless(cp) || !Unicode::standsAlone(cp)) return false;
        const bool isKept = Unicode::isHangulSyllable(cp) || Unicode::isLetter(cp) || Unicode::isNumber(cp);
        if (isKept) out.append(text, start, i - start);
        take(isKept);
    }
    return true;
}

}  // namespace

namespace TextFeatures {

std::string normalize(std::string_view text) {
    std::string out;
    if (normalizeSimple(text, out)) return std::string(ASCII::trim(out));
    const std::string lower = Unicode::toLower(text);
    out.clear();
    out.reserve(lower.size());
    bool kept = false;
    auto take = [&](std::string_view cluster, bool isKept) {
        if (isKept) {
            out += cluster;
            kept = true;
        } else if (kept) {
            out += ' ';
            kept = false;
        }
    };
    if (Unicode::isASCII(lower)) {
        for (char c : lower) take(std::string_view(&c, 1), isASCIIAlnum(c));
    } else {
        for (std::string_view cluster : Unicode::graphemes(lower)) take(cluster, keptCharacter(cluster));
    }
    return std::string(ASCII::trim(out));
}

std::vector<std::string> words(std::string_view text) {
    const std::string normal = normalize(text);
    std::vector<std::string> out;
    TextFeatures::forEachWord(normal, [&](std::string_view word) { out.emplace_back(word); });
    return out;
}

void appendWordFeatures(std::string_view word, std::vector<Feature>& out) {
    std::vector<std::size_t> bounds;
    forEachWordFeature(word, bounds, [&](std::string_view prefix, std::string_view body, float weight) {
        std::string text;
        text.reserve(prefix.size() + body.size());
        text += prefix;
        text += body;
        out.push_back({std::move(text), weight});
    });
}

std::vector<Feature> features(std::string_view text) {
    std::vector<Feature> out;
    for (const std::string& word : words(text)) appendWordFeatures(word, out);
    return out;
}

std::uint64_t fnv1a(std::string_view text) { return fnv1aFrom(kFNVOffset, text); }

std::int64_t estimateTokens(std::string_view text) { return Compressor::estimateTokens(text); }

}  // namespace TextFeatures

HashEmbedder::HashEmbedder(std::int64_t dimensions) : dimensions_(dimensions) {
    if (dimensions < 1) throw YeltoError::usage("hash embedder dimensions must be at least 1");
}

std::string HashEmbedder::id() const { return "hash-ngram-" + std::to_string(dimensions_); }

std::vector<std::vector<float>> HashEmbedder::embed(const std::vector<std::string>& texts) const {
    std::vector<std::vector<float>> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) out.push_back(vector(text));
    return out;
}

std::vector<float> HashEmbedder::vector(std::string_view text) const {
    std::vector<float> v(static_cast<std::size_t>(dimensions_), 0.0f);
    const auto dims = static_cast<std::uint64_t>(dimensions_);
    // A power of two takes the slot by a mask instead of a division: the same slot, sooner.
    const std::uint64_t mask = (dims & (dims - 1)) == 0 ? dims - 1 : 0;
    // The features are hashed as they are made, in features() order, without building their texts.
    const auto add = [&](std::string_view prefix, std::string_view body, float weight) {
        const std::uint64_t h = fnv1aFrom(fnv1aFrom(kFNVOffset, prefix), body);
        float& slot = v[static_cast<std::size_t>(mask ? h & mask : h % dims)];
        if (h >> 63) {
            slot -= weight;
        } else {
            slot += weight;
        }
    };
    std::vector<std::size_t> bounds;
    TextFeatures::forEachWord(TextFeatures::normalize(text),
                              [&](std::string_view word) { forEachWordFeature(word, bounds, add); });
    normalizeInPlace(v);
    return v;
}

namespace VectorMath {

float dot(std::span<const float> a, std::span<const float> b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

std::vector<float> normalized(std::span<const float> v) {
    std::vector<float> out(v.begin(), v.end());
    normalizeInPlace(out);
    return out;
}

}  // namespace VectorMath

}  // namespace yelto
