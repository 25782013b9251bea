#include "text/text_features.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/ascii.h"
#include "text/compressor.h"
#include "text/unicode.h"

namespace yelto {
namespace {

using Features = std::vector<Feature>;

TEST(TextFeatures, Normalize) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Hello, World!!", "hello world"},
        {"  --a--b--  ", "a b"},
        {"", ""},
        {"?!  ...", ""},
        {"ÄÖÜ Straße", "äöü straße"},
        {"회의록, 요약!", "회의록 요약"},
        {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"},  // a combining mark stays with its letter
        {"x\r\ny\tz", "x y z"},
        {"v2.0_beta", "v2 0 beta"},
        {"½ 九 ٣", "½ 九 ٣"},  // numbers of every script
        {"👍 ok 👍", "ok"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TextFeatures::normalize(in), out) << in;
}

// normalize by its definition: lower-case, then one step per grapheme cluster.
std::string normalizedByClusters(std::string_view text) {
    const std::string lower = Unicode::toLower(text);
    std::string out;
    bool kept = false;
    for (std::string_view cluster : Unicode::graphemes(lower)) {
        std::size_t at = 0;
        const char32_t first = Unicode::decodeNext(cluster, at);
        const bool isKept = first < 0x80 ? std::isalnum(static_cast<unsigned char>(first)) != 0
                                         : Unicode::isLetter(first) || Unicode::isNumber(first);
        if (isKept) {
            out += cluster;
            kept = true;
        } else if (kept) {
            out += ' ';
            kept = false;
        }
    }
    return std::string(ASCII::trim(out));
}

// Texts mixing the pieces the fast paths look at: ASCII of both cases, syllables, circled
// numbers, CJK, marks that join the character before, cased letters outside ASCII, jamo, CR LF,
// emoji with a joiner, invalid bytes.
std::vector<std::string> mixedTexts(std::uint32_t seed, std::size_t count) {
    static const std::vector<std::string> pieces = {
        "a", "Z", "7", " ", ".", "_", "\r\n", "\n", "\t", "한", "갑", "①", "九", "“", "…", "\u3000", "㈜", "→",
        "\u0301", "\u302A", "À", "ſ", "Σ", "Ⓐ", "ｂ", "٣", "½", "\u1100\u1161", "ㄱ", "👍", "\u200D", "\xFF",
        "\xED\xA0\x80", "\xEF\xBF\xBD", "\xE2\x80", "\u2028", "\u202A"};
    std::mt19937 rng(seed);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        const std::size_t length = rng() % 24;
        // Most texts keep to the pieces a fast path takes, so both paths are reached often.
        const std::size_t range = rng() % 2 ? 18 : pieces.size();
        for (std::size_t k = 0; k < length; ++k) text += pieces[rng() % range];
        out.push_back(std::move(text));
    }
    return out;
}

TEST(TextFeatures, NormalizeAgreesWithItsDefinitionOnMixedTexts) {
    for (const std::string& text : mixedTexts(20250607, 20000))
        ASSERT_EQ(TextFeatures::normalize(text), normalizedByClusters(text)) << text;
}

TEST(TextFeatures, Words) {
    EXPECT_EQ(TextFeatures::words("a+b & c#"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(TextFeatures::words("").empty());
    EXPECT_TRUE(TextFeatures::words(" -- ").empty());
    EXPECT_EQ(TextFeatures::words("PDF를 요약해줘"), (std::vector<std::string>{"pdf를", "요약해줘"}));
}

TEST(TextFeatures, FeaturesOfLatinWords) {
    EXPECT_EQ(TextFeatures::features("ab"), (Features{{"w:ab", 1.0f}}));
    EXPECT_EQ(TextFeatures::features("abc"), (Features{{"w:abc", 1.0f}, {"g3:abc", 0.5f}}));
    EXPECT_EQ(TextFeatures::features("ABCD, ab"),
              (Features{{"w:abcd", 1.0f}, {"g3:abc", 0.5f}, {"g3:bcd", 0.5f}, {"w:ab", 1.0f}}));
    EXPECT_TRUE(TextFeatures::features("").empty());
    // Duplicates stay.
    EXPECT_EQ(TextFeatures::features("aaaa").size(), 3u);
}

TEST(TextFeatures, FeaturesOfHangulWords) {
    EXPECT_EQ(TextFeatures::features("한국어"), (Features{{"w:한국어", 1.0f},
                                                          {"g2:한국", 0.5f},
                                                          {"g2:국어", 0.5f},
                                                          {"g3:한국어", 0.5f},
                                                          {"s:한국", 0.8f}}));
    EXPECT_EQ(TextFeatures::features("꿈"), (Features{{"w:꿈", 1.0f}}));
    // Mixed words count as Hangul; the s: feature takes the first two characters whatever they are.
    EXPECT_EQ(
        TextFeatures::features("ai봇"),
        (Features{{"w:ai봇", 1.0f}, {"g2:ai", 0.5f}, {"g2:i봇", 0.5f}, {"g3:ai봇", 0.5f}, {"s:ai", 0.8f}}));
    // Characters are grapheme clusters: decomposed jamo make one character, and only
    // precomposed syllables make a word Hangul.
    const std::string jamo = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // 한 as three jamo
    EXPECT_EQ(TextFeatures::features(jamo + "ab"),
              (Features{{"w:" + jamo + "ab", 1.0f}, {"g3:" + jamo + "ab", 0.5f}}));
    EXPECT_EQ(TextFeatures::features("é한"), (Features{{"w:é한", 1.0f}, {"g2:é한", 0.5f}, {"s:é한", 0.8f}}));
}

TEST(TextFeatures, FNV1a) {
    const std::vector<std::pair<std::string, std::uint64_t>> vectors = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"b", 0xaf63df4c8601f1a5ull},
        {"c", 0xaf63de4c8601eff2ull},
        {"foo", 0xdcb27518fed9d577ull},
        {"foob", 0xdd120e790c2512afull},
        {"fooba", 0xcac165afa2fef40aull},
        {"foobar", 0x85944171f73967e8ull},
        {std::string(1, '\0'), 0xaf63bd4c8601b7dfull},
    };
    for (const auto& [text, hash] : vectors) EXPECT_EQ(TextFeatures::fnv1a(text), hash) << text;
}

TEST(TextFeatures, EstimateTokensIsTheCompressors) {
    for (const std::string text : {"", "abcd", "회의록 요약", "mixed 한국어 text with 😀"}) {
        EXPECT_EQ(TextFeatures::estimateTokens(text), Compressor::estimateTokens(text)) << text;
    }
}

float norm(const std::vector<float>& v) { return std::sqrt(VectorMath::dot(v, v)); }

TEST(HashEmbedder, IdDimensionsAndEmptyTexts) {
    const HashEmbedder e;
    EXPECT_EQ(e.id(), "hash-ngram-256");
    EXPECT_EQ(HashEmbedder(7).id(), "hash-ngram-7");
    EXPECT_EQ(e.vector(""), std::vector<float>(256, 0.0f));
    EXPECT_EQ(e.vector(" ?! "), std::vector<float>(256, 0.0f));
    EXPECT_TRUE(e.embed({}).empty());
    EXPECT_THROW(HashEmbedder(0), YeltoError);
    EXPECT_THROW(HashEmbedder(-3), YeltoError);
}

TEST(HashEmbedder, UnitVectorsAndCaseInsensitivity) {
    const HashEmbedder e;
    for (const char* text :
         {"a", "hello world", "회의록 요약", "The quick brown fox jumps over the lazy dog"}) {
        const auto v = e.vector(text);
        ASSERT_EQ(v.size(), 256u);
        EXPECT_NEAR(norm(v), 1.0f, 1e-5f) << text;
    }
    EXPECT_EQ(e.vector("Hello, World!"), e.vector("hello world"));
    EXPECT_EQ(e.vector("회의록: 요약!!"), e.vector("회의록 요약"));
    EXPECT_NE(e.vector("hello world"), e.vector("hello there"));
    // One dimension: every feature lands in the same slot, so the result is +1, -1 or 0.
    const auto one = HashEmbedder(1).vector("abc");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(std::abs(one[0]), 1.0f);
}

TEST(HashEmbedder, EmbedKeepsOrderAndMatchesVector) {
    const HashEmbedder e(64);
    const std::vector<std::string> texts = {"first", "", "세 번째"};
    const auto vectors = e.embed(texts);
    ASSERT_EQ(vectors.size(), 3u);
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(vectors[i], e.vector(texts[i]));
}

// Bits of the vector worked out independently (32-bit float steps in index order), so a
// change of hashing, slot, sign, order or rounding shows here on any machine.
TEST(HashEmbedder, VectorBitsAreFixed) {
    const std::vector<std::pair<int, std::uint32_t>> expected = {
        {13, 0x3EA8127Du},  {25, 0xBEA8127Du},  {38, 0x3E28127Du},  {48, 0x3E867531u},  {66, 0x3E28127Du},
        {86, 0x3E28127Du},  {91, 0x3E28127Du},  {105, 0xBE28127Du}, {107, 0xBE28127Du}, {109, 0xBEA8127Du},
        {111, 0xBE28127Du}, {116, 0x3EA8127Du}, {186, 0xBE867531u}, {190, 0x3EA8127Du}, {201, 0xBE28127Du},
        {205, 0x3E28127Du}, {213, 0xBE28127Du}, {230, 0xBE28127Du}, {240, 0xBE28127Du}};
    std::vector<std::uint32_t> want(256, 0);
    for (const auto& [slot, bits] : expected) want[slot] = bits;
    const auto v = HashEmbedder().vector("회의록 요약해줘 meeting notes");
    std::vector<std::uint32_t> got;
    for (float x : v) got.push_back(std::bit_cast<std::uint32_t>(x));
    EXPECT_EQ(got, want);
}

// The vector is the signed sum of the features' FNV-1a hashes, whatever way it is computed.
TEST(HashEmbedder, VectorIsTheHashedFeaturesOnMixedTexts) {
    const HashEmbedder e(97);
    for (const std::string& text : mixedTexts(77, 3000)) {
        std::vector<float> want(97, 0.0f);
        for (const Feature& f : TextFeatures::features(text)) {
            const std::uint64_t h = TextFeatures::fnv1a(f.text);
            if (h >> 63) {
                want[h % 97] -= f.weight;
            } else {
                want[h % 97] += f.weight;
            }
        }
        ASSERT_EQ(e.vector(text), VectorMath::normalized(want)) << text;
    }
}

TEST(HashEmbedder, SameVectorsFromManyThreads) {
    const HashEmbedder e;
    const auto reference = e.vector("동시에 여러 작업 concurrent work");
    std::vector<std::thread> threads;
    std::vector<char> same(8, 0);  // not vector<bool>: its elements share words
    for (std::size_t t = 0; t < same.size(); ++t) {
        threads.emplace_back([&, t] { same[t] = e.vector("동시에 여러 작업 concurrent work") == reference; });
    }
    for (auto& th : threads) th.join();
    for (char s : same) EXPECT_TRUE(s);
}

TEST(VectorMath, DotAndNormalized) {
    EXPECT_EQ(VectorMath::dot(std::vector<float>{1, 2, 3}, std::vector<float>{4, 5}), 14.0f);
    EXPECT_EQ(VectorMath::dot(std::vector<float>{}, std::vector<float>{4, 5}), 0.0f);
    EXPECT_EQ(VectorMath::normalized(std::vector<float>{3, 4}), (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(VectorMath::normalized(std::vector<float>{0, 0}), (std::vector<float>{0, 0}));
    EXPECT_TRUE(VectorMath::normalized(std::vector<float>{}).empty());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto withNaN = VectorMath::normalized(std::vector<float>{nan, 1});
    EXPECT_TRUE(std::isnan(withNaN[0]));
    EXPECT_EQ(withNaN[1], 1.0f);
}

TEST(VectorMath, SumsRunInIndexOrder) {
    // Strictly left to right, each 1 added to 1e8 is lost (the float spacing there is 8), so the
    // sum is 0; lane-wise or pairwise sums would keep some of the ones.
    std::vector<float> v(16, 1.0f);
    v.front() = 1e8f;
    v.back() = -1e8f;
    const std::vector<float> ones(16, 1.0f);
    EXPECT_EQ(VectorMath::dot(v, ones), 0.0f);
    std::swap(v[1], v.back());
    EXPECT_EQ(VectorMath::dot(v, ones), 14.0f);
}

}  // namespace
}  // namespace yelto
