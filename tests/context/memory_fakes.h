#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/engines.h"

namespace yelto::test {

// An embedder that gives each text the vector a test chose for it (others get `fallback`), and
// drops the last `missing` vectors of every answer.
class ChosenEmbedder final : public Embedder {
public:
    using Rule = std::function<std::vector<float>(const std::string&)>;

    explicit ChosenEmbedder(std::string id = "chosen", std::map<std::string, std::vector<float>> vectors = {},
                            Rule fallback = {})
        : id_(std::move(id)), vectors_(std::move(vectors)), fallback_(std::move(fallback)) {}

    std::string id() const override { return id_; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        {
            const std::lock_guard lock(mutex_);
            batches_.push_back(texts);
        }
        if (before_) before_(texts);
        std::vector<std::vector<float>> out;
        for (std::size_t i = 0; i + missing_ < texts.size(); ++i) {
            const auto it = vectors_.find(texts[i]);
            out.push_back(it != vectors_.end() ? it->second
                          : fallback_          ? fallback_(texts[i])
                                               : std::vector<float>{0, 0});
        }
        return out;
    }

    void setMissing(std::size_t missing) { missing_ = missing; }
    // Runs before each answer, outside the embedder's own lock.
    void setBefore(std::function<void(const std::vector<std::string>&)> before) {
        before_ = std::move(before);
    }
    std::vector<std::vector<std::string>> batches() const {
        const std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    std::string id_;
    std::map<std::string, std::vector<float>> vectors_;
    Rule fallback_;
    std::size_t missing_ = 0;
    std::function<void(const std::vector<std::string>&)> before_;
    mutable std::mutex mutex_;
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

}  // namespace yelto::test
