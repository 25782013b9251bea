#include "model/neural_embedder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {
namespace {

// A contextual model whose token vectors are scripted per text; it records what it was asked.
class FakeModel final : public ContextualEmbeddingModel {
public:
    FakeModel(std::size_t dimension, std::vector<std::string>* seen) : dimension_(dimension), seen_(seen) {}
    std::string identifier() const override { return "fake-ko"; }
    std::size_t dimension() const override { return dimension_; }
    std::optional<std::vector<std::vector<float>>> tokenVectors(std::string_view text) const override {
        seen_->emplace_back(text);
        if (text == "no tokens") return std::vector<std::vector<float>>{};
        if (text == "fails") return std::nullopt;
        return std::vector<std::vector<float>>{std::vector<float>(dimension_, 1.0f),
                                               std::vector<float>(dimension_, 3.0f)};
    }

private:
    std::size_t dimension_;
    std::vector<std::string>* seen_;
};

double length(const std::vector<float>& v) {
    double sum = 0;
    for (float x : v) sum += static_cast<double>(x) * x;
    return std::sqrt(sum);
}

TEST(NeuralEmbedder, WithoutAModelItIsTheHashingEmbedder) {
    const auto& shared = NeuralEmbedder::shared();
    EXPECT_EQ(shared.get(), NeuralEmbedder::shared().get());
    EXPECT_EQ(shared->id(), "hash-ngram-256");
    const HashEmbedder hash(256);
    const std::vector<std::string> texts{"빌드 오류", "", "build failed"};
    const auto vectors = shared->embed(texts);
    ASSERT_EQ(vectors.size(), 3u);
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(vectors[i], hash.vector(texts[i]));
}

TEST(NeuralEmbedder, BlendsTheMeanTokenVectorWithTheHashingVector) {
    std::vector<std::string> seen;
    std::atomic<int> loads{0};
    const NeuralEmbedder embedder([&] {
        ++loads;
        return std::make_unique<FakeModel>(512, &seen);
    });
    EXPECT_EQ(embedder.id(), "nl-contextual-fake-ko+hash-ngram-256");

    const auto vectors = embedder.embed({"빌드 오류", ""});
    ASSERT_EQ(vectors.size(), 2u);
    ASSERT_EQ(vectors[0].size(), 768u);
    EXPECT_NEAR(length(vectors[0]), 1.0, 1e-5);
    // Mean of the tokens (all 2) normalised, times 0.8; then the hashing part times 0.6.
    const float contextual = 0.8f / std::sqrt(512.0f);
    EXPECT_NEAR(vectors[0][0], contextual, 1e-6);
    const std::vector<float> h = HashEmbedder(256).vector("빌드 오류");
    for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR(vectors[0][512 + i], 0.6f * h[i], 1e-6);
    // The empty text never reaches the model.
    EXPECT_EQ(vectors[1], HashEmbedder(256).vector(""));
    EXPECT_EQ(seen, (std::vector<std::string>{"빌드 오류"}));

    embedder.embed({"again"});
    EXPECT_EQ(loads.load(), 1);
}

TEST(NeuralEmbedder, NoTokensPutsZerosInTheContextualSlotsBeforeTheHashingPart) {
    std::vector<std::string> seen;
    const NeuralEmbedder embedder([&] { return std::make_unique<FakeModel>(4, &seen); });
    const auto vectors = embedder.embed({"no tokens", "fails"});
    const std::vector<float> h = HashEmbedder(256).vector("no tokens");
    std::vector<float> expected(4, 0.0f);
    expected.insert(expected.end(), h.begin(), h.end());
    EXPECT_EQ(vectors[0], expected);
    // A model failure falls back to the hashing vector alone.
    EXPECT_EQ(vectors[1], HashEmbedder(256).vector("fails"));
}

TEST(NeuralEmbedder, OnlyTheFirst2000CharactersReachTheModel) {
    std::vector<std::string> seen;
    const NeuralEmbedder embedder([&] { return std::make_unique<FakeModel>(8, &seen); });
    std::string a, b;
    for (int i = 0; i < 2000; ++i) a += "가";
    b = a + "나중";
    a += "다른끝";
    const auto vectors = embedder.embed({a, b});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(Unicode::graphemeCount(seen[0]), 2000u);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(vectors[0], vectors[1]);  // the hashing parts see the whole texts
}

TEST(NeuralEmbedder, AFailedLoadIsNotRetried) {
    int loads = 0;
    const NeuralEmbedder embedder([&]() -> std::unique_ptr<const ContextualEmbeddingModel> {
        ++loads;
        throw std::runtime_error("no assets");
    });
    EXPECT_EQ(embedder.id(), "hash-ngram-256");
    EXPECT_EQ(embedder.embed({"x"})[0].size(), 256u);
    EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace yelto
