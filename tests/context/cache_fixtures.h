#pragma once

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/engines.h"
#include "core/error.h"

namespace yelto::test {

// An embedder with chosen vectors: a text it was told about gets its vector, any other text
// (0, 0, 1). Can fail, answer with no vector, or run a hook inside embed. Thread-safe.
class ChosenEmbedder final : public Embedder {
public:
    explicit ChosenEmbedder(std::string id = "chosen-3") : id_(std::move(id)) {}

    // A unit vector whose dot product with the query vector (1, 0, 0) is similarity.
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
    // Runs once, inside the next embed call, outside the fixture's lock.
    void duringNextEmbed(std::function<void()> hook) {
        const std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    int calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    std::string id() const override { return id_; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        std::function<void()> hook;
        {
            const std::lock_guard lock(mutex_);
            ++calls_;
            hook = std::exchange(hook_, nullptr);
        }
        if (hook) hook();
        const std::lock_guard lock(mutex_);
        if (failure_) throw *failure_;
        if (nothing_) return {};
        std::vector<std::vector<float>> out;
        for (const std::string& text : texts) {
            auto found = vectors_.find(text);
            out.push_back(found != vectors_.end() ? found->second : std::vector<float>{0, 0, 1});
        }
        return out;
    }

private:
    std::string id_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<float>> vectors_;
    std::optional<YeltoError> failure_;
    bool nothing_ = false;
    mutable std::function<void()> hook_;
    mutable int calls_ = 0;
};

}  // namespace yelto::test
