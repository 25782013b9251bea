#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "code/code_map.h"
#include "core/error.h"
#include "text/text_features.h"

namespace yelto::test {

// An embedder over the hashing embedder that records its batches and can be told to fail.
class RecordingEmbedder final : public Embedder {
public:
    explicit RecordingEmbedder(std::string id = "hash-ngram-256") : id_(std::move(id)) {}

    std::string id() const override { return id_; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        std::lock_guard lock(mutex_);
        batches_.push_back(texts.size());
        if (failAtBatch_ && batches_.size() == *failAtBatch_) throw YeltoError::failed("임베더 고장");
        std::vector<std::vector<float>> out = hash_.embed(texts);
        if (dropOne_ && !out.empty()) out.pop_back();
        return out;
    }

    std::vector<std::size_t> batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }
    void failAt(std::size_t batch) { failAtBatch_ = batch; }
    void dropOneVector() { dropOne_ = true; }

private:
    std::string id_;
    HashEmbedder hash_{256};
    mutable std::mutex mutex_;
    mutable std::vector<std::size_t> batches_;
    std::optional<std::size_t> failAtBatch_;
    bool dropOne_ = false;
};

}  // namespace yelto::test
