#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engines.h"
#include "core/error.h"
#include "eye/local_eye.h"

namespace yelto::test {

inline EyeElement element(std::string role, std::string text, std::int64_t x, std::int64_t y,
                          std::int64_t width, std::int64_t height, std::string source = "ax") {
    EyeElement e;
    e.role = std::move(role);
    e.text = std::move(text);
    e.x = x;
    e.y = y;
    e.width = width;
    e.height = height;
    e.source = std::move(source);
    return e;
}

inline EyeSnapshot snapshot(std::vector<EyeElement> elements, std::string title = "할 일",
                            std::uint32_t windowId = 7) {
    EyeSnapshot s;
    s.app = "메모";
    s.title = std::move(title);
    s.windowId = windowId;
    s.frame = {0, 25, 1440, 875};
    s.elements = LocalEye::number(std::move(elements));
    s.accessibility = true;
    s.elapsedMs = 12;
    return s;
}

// An eye source that hands out the look it was given, cut to the element maximum, and records
// every request.
class FakeEyeSource final : public EyeSource {
public:
    struct Request {
        std::optional<std::string> window;
        std::optional<bool> ocr;
        std::int64_t maxElements = 0;
        friend bool operator==(const Request&, const Request&) = default;
    };

    void show(EyeSnapshot look) {
        const std::lock_guard guard(lock_);
        look_ = std::move(look);
        error_.reset();
    }
    void fail(YeltoError error) {
        const std::lock_guard guard(lock_);
        error_ = std::move(error);
    }
    std::vector<Request> requests() const {
        const std::lock_guard guard(lock_);
        return requests_;
    }

    EyeSnapshot snapshot(const std::optional<std::string>& window, std::optional<bool> ocr,
                         std::int64_t maxElements) const override {
        const std::lock_guard guard(lock_);
        requests_.push_back({window, ocr, maxElements});
        if (error_) throw *error_;
        EyeSnapshot out = look_;
        const std::size_t keep = maxElements <= 0 ? 0 : static_cast<std::size_t>(maxElements);
        if (out.elements.size() > keep) out.elements.resize(keep);
        return out;
    }

private:
    mutable std::mutex lock_;
    EyeSnapshot look_;
    std::optional<YeltoError> error_;
    mutable std::vector<Request> requests_;
};

// An embedder that answers by rule and counts its calls.
class ScriptedEmbedder final : public Embedder {
public:
    using Rule = std::function<std::vector<float>(const std::string&)>;
    explicit ScriptedEmbedder(Rule rule) : rule_(std::move(rule)) {}

    // Every text the same zero vector: the meaning part of a score is 0.
    static std::shared_ptr<ScriptedEmbedder> zero() {
        return std::make_shared<ScriptedEmbedder>(
            [](const std::string&) { return std::vector<float>(4, 0.0f); });
    }

    std::string id() const override { return "scripted"; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        {
            const std::lock_guard guard(lock_);
            ++calls_;
            batches_.push_back(texts);
        }
        std::vector<std::vector<float>> out;
        for (const std::string& t : texts) out.push_back(rule_(t));
        return out;
    }
    int calls() const {
        const std::lock_guard guard(lock_);
        return calls_;
    }
    std::vector<std::vector<std::string>> batches() const {
        const std::lock_guard guard(lock_);
        return batches_;
    }

private:
    Rule rule_;
    mutable std::mutex lock_;
    mutable int calls_ = 0;
    mutable std::vector<std::vector<std::string>> batches_;
};

}  // namespace yelto::test
