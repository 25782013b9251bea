#include "model/neural_embedder.h"

#include <algorithm>

#include "text/unicode.h"

namespace yelto {

NeuralEmbedder::NeuralEmbedder(ModelLoader loader) : loader_(std::move(loader)) {}

const std::shared_ptr<const NeuralEmbedder>& NeuralEmbedder::shared() {
    static const std::shared_ptr<const NeuralEmbedder> embedder = std::make_shared<const NeuralEmbedder>();
    return embedder;
}

const ContextualEmbeddingModel* NeuralEmbedder::prepare() const {
    if (loaded_) return model_.get();
    loaded_ = true;  // one attempt per process, whatever happens below
    if (!loader_) return nullptr;
    try {
        model_ = loader_();
    } catch (...) {
        model_.reset();
    }
    return model_.get();
}

std::string NeuralEmbedder::id() const {
    std::lock_guard guard(lock_);
    const ContextualEmbeddingModel* model = prepare();
    if (!model) return hash_.id();
    return "nl-contextual-" + model->identifier() + "+" + hash_.id();
}

std::vector<float> NeuralEmbedder::vector(const ContextualEmbeddingModel* model,
                                          std::string_view text) const {
    std::vector<float> h = hash_.vector(text);
    if (!model || text.empty()) return h;

    std::optional<std::vector<std::vector<float>>> tokens;
    try {
        tokens = model->tokenVectors(Unicode::graphemePrefix(text, kModelPrefix));
    } catch (...) {
        tokens.reset();
    }
    if (!tokens) return h;

    const std::size_t d = model->dimension();
    std::vector<double> sums(d, 0.0);
    std::size_t count = 0;
    for (const auto& token : *tokens) {
        const std::size_t n = std::min(d, token.size());
        for (std::size_t i = 0; i < n; ++i) sums[i] += token[i];
        ++count;
    }

    std::vector<float> out;
    out.reserve(d + h.size());
    if (count == 0) {
        // Same layout as every other blended vector of this id: the contextual slots first.
        out.assign(d, 0.0f);
        out.insert(out.end(), h.begin(), h.end());
        return out;
    }
    std::vector<float> mean(d);
    for (std::size_t i = 0; i < d; ++i) mean[i] = static_cast<float>(sums[i] / static_cast<double>(count));
    mean = VectorMath::normalized(mean);
    for (float v : mean) out.push_back(v * 0.8f);
    for (float v : h) out.push_back(v * 0.6f);
    return VectorMath::normalized(out);
}

std::vector<std::vector<float>> NeuralEmbedder::embed(const std::vector<std::string>& texts) const {
    std::vector<std::vector<float>> out;
    out.reserve(texts.size());
    if (!loader_) {
        // Hashing alone is pure, so callers need not take turns.
        for (const auto& text : texts) out.push_back(hash_.vector(text));
        return out;
    }
    std::lock_guard guard(lock_);
    const ContextualEmbeddingModel* model = prepare();
    for (const auto& text : texts) out.push_back(vector(model, text));
    return out;
}

}  // namespace yelto
