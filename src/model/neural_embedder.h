#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "text/text_features.h"

namespace yelto {

// A contextual sentence-embedding model: token vectors of a text.
class ContextualEmbeddingModel {
public:
    virtual ~ContextualEmbeddingModel() = default;
    virtual std::string identifier() const = 0;
    virtual std::size_t dimension() const = 0;
    // One vector per token of the text; nothing when the model fails on it.
    virtual std::optional<std::vector<std::vector<float>>> tokenVectors(std::string_view text) const = 0;
};

// The machine's sentence embedder: a contextual model's mean token vector blended with the
// 256-dimension hashing vector, or the hashing vector alone while no model can be used.
class NeuralEmbedder final : public Embedder {
public:
    // Makes the model, or nothing when none can be used; called at most once, on first use.
    using ModelLoader = std::function<std::unique_ptr<const ContextualEmbeddingModel>()>;

    // Characters of a text that reach the contextual model.
    static constexpr std::size_t kModelPrefix = 2000;

    explicit NeuralEmbedder(ModelLoader loader = {});

    // The process-wide instance. Linux offers no contextual model, so it stays a hashing
    // embedder with the id "hash-ngram-256".
    static const std::shared_ptr<const NeuralEmbedder>& shared();

    // The hashing id while no model is loaded; "nl-contextual-<model>+hash-ngram-256" with one.
    std::string id() const override;
    // Never fails.
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override;

private:
    const ContextualEmbeddingModel* prepare() const;
    std::vector<float> vector(const ContextualEmbeddingModel* model, std::string_view text) const;

    HashEmbedder hash_{256};
    ModelLoader loader_;
    // Guards the one loading attempt and every model call.
    mutable std::mutex lock_;
    mutable std::unique_ptr<const ContextualEmbeddingModel> model_;
    mutable bool loaded_ = false;
};

}  // namespace yelto
