#pragma once

// Model-free lexical features of a text, the hashing embedder and vector maths.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"

namespace yelto {

// A hashed feature of a text: kind prefix plus content ("w:", "g<n>:", "s:") and its weight.
struct Feature {
    std::string text;
    float weight = 0;

    friend bool operator==(const Feature&, const Feature&) = default;
};

// Model-free lexical features. Pure functions: no state, no I/O, no failure.
namespace TextFeatures {

// Lower-cased (root locale), letters and numbers kept, every run of other characters one space.
std::string normalize(std::string_view text);

// The normalised text split on spaces.
std::vector<std::string> words(std::string_view text);
// Calls f on each word of an already normalised text, as words() splits it, as views of it.
template <class F>
void forEachWord(std::string_view normal, F&& f) {
    std::size_t start = 0;
    while (start <= normal.size()) {
        std::size_t end = normal.find(' ', start);
        if (end == std::string_view::npos) end = normal.size();
        if (end > start) f(normal.substr(start, end - start));
        start = end + 1;
    }
}

// Per word: its w: feature, character n-grams (sizes 2 and 3 for words holding a Hangul
// syllable, else 3) and, for Hangul words of two characters or more, an s: prefix feature.
std::vector<Feature> features(std::string_view text);
// The features of one word as words() gives it, in the order features lists them.
void appendWordFeatures(std::string_view word, std::vector<Feature>& out);

// 64-bit FNV-1a over the UTF-8 bytes.
std::uint64_t fnv1a(std::string_view text);

// The compressor's token estimate.
std::int64_t estimateTokens(std::string_view text);

}  // namespace TextFeatures

// Feature hashing into a fixed number of signed slots, unit-normalised. Deterministic across
// machines: every sum runs in index order in 32-bit floats.
class HashEmbedder final : public Embedder {
public:
    // Throws a usage YeltoError when dimensions is below 1.
    explicit HashEmbedder(std::int64_t dimensions = 256);

    std::int64_t dimensions() const { return dimensions_; }

    // "hash-ngram-<dimensions>".
    std::string id() const override;
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override;

    std::vector<float> vector(std::string_view text) const;

private:
    std::int64_t dimensions_;
};

namespace VectorMath {

// Sum of a[i] * b[i] over the shorter length, in index order; 0 when either is empty.
float dot(std::span<const float> a, std::span<const float> b);

// v divided by its length; v unchanged when empty, all zeros or not a number.
std::vector<float> normalized(std::span<const float> v);

}  // namespace VectorMath

}  // namespace yelto
