#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engines.h"
#include "core/error.h"

namespace yelto::test {

// An embedder that gives each text the vector a test chose for it (others get `fallback`, else
// (0, 0)). It can fail, answer with no vector or drop the last vectors of every answer, and run a
// hook inside embed; it records every batch. Thread-safe.
class ChosenEmbedder final : public Embedder {
public:
    using Rule = std::function<std::vector<float>(const std::string&)>;

    explicit ChosenEmbedder(std::string id = "chosen", std::map<std::string, std::vector<float>> vectors = {},
                            Rule fallback = {})
        : id_(std::move(id)), vectors_(std::move(vectors)), fallback_(std::move(fallback)) {}

    // A unit vector whose dot product with query() = (1, 0, 0) is similarity.
    static std::vector<float> at(double similarity) {
        return {static_cast<float>(similarity), static_cast<float>(std::sqrt(1 - similarity * similarity)), 0};
    }
    static std::vector<float> query() { return {1, 0, 0}; }

    void set(const std::string& text, std::vector<float> vector) {
        const std::lock_guard lock(mutex_);
        vectors_[text] = std::move(vector);
    }
    void failWith(std::optional<YeltoError> error) {
        const std::lock_guard lock(mutex_);
        failure_ = std::move(error);
    }
    void answerNothing(bool nothing) {
        const std::lock_guard lock(mutex_);
        nothing_ = nothing;
    }
    void setMissing(std::size_t missing) {
        const std::lock_guard lock(mutex_);
        missing_ = missing;
    }
    // Runs once, inside the next embed call, outside the embedder's lock.
    void duringNextEmbed(std::function<void()> hook) {
        const std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    // Runs before each answer, outside the embedder's lock.
    void setBefore(std::function<void(const std::vector<std::string>&)> before) { before_ = std::move(before); }

    int calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::vector<std::string>> batches() const {
        const std::lock_guard lock(mutex_);
        return batches_;
    }

    std::string id() const override { return id_; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        std::function<void()> hook;
        {
            const std::lock_guard lock(mutex_);
            ++calls_;
            batches_.push_back(texts);
            hook = std::exchange(hook_, nullptr);
        }
        if (hook) hook();
        if (before_) before_(texts);
        const std::lock_guard lock(mutex_);
        if (failure_) throw *failure_;
        if (nothing_) return {};
        std::vector<std::vector<float>> out;
        for (std::size_t i = 0; i + missing_ < texts.size(); ++i) {
            const auto found = vectors_.find(texts[i]);
            out.push_back(found != vectors_.end() ? found->second
                          : fallback_             ? fallback_(texts[i])
                                                  : std::vector<float>{0, 0});
        }
        return out;
    }

private:
    std::string id_;
    std::map<std::string, std::vector<float>> vectors_;
    Rule fallback_;
    std::function<void(const std::vector<std::string>&)> before_;
    mutable std::mutex mutex_;
    std::optional<YeltoError> failure_;
    bool nothing_ = false;
    std::size_t missing_ = 0;
    mutable std::function<void()> hook_;
    mutable int calls_ = 0;
    mutable std::vector<std::vector<std::string>> batches_;
};

// A unit vector whose dot product with (1, 0) is exactly c, the rest of its length along `axis`:
// vectors of the same c along different axes are not alike.
inline std::vector<float> atCosine(float c, std::size_t axis = 1) {
    std::vector<float> v(axis + 1, 0.0f);
    v[0] = c;
    v[axis] = std::sqrt(std::max(0.0f, 1 - c * c));
    return v;
}

// The cache tests' embedder: id "chosen-3" unless given, unknown texts (0, 0, 1).
inline std::shared_ptr<ChosenEmbedder> cacheEmbedder(std::string id = "chosen-3") {
    return std::make_shared<ChosenEmbedder>(std::move(id), std::map<std::string, std::vector<float>>{},
                                            [](const std::string&) { return std::vector<float>{0, 0, 1}; });
}

}  // namespace yelto::test
