#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace yelto::test {

// One generate call as the backend received it.
struct GenerateRequest {
    std::vector<ChatMessage> messages;
    GenerateOptions options{"", 0, 0, 1, false};

    // The content of the first message with the role, or "" when there is none.
    std::string content(std::string_view role) const {
        for (const auto& m : messages)
            if (m.role == role) return m.content;
        return "";
    }
};

// An in-process GPUBackend that answers by rule and logs every request. Rules are tried in the
// order they were added; the first that answers (returns texts) wins; a rule may throw to act
// as a failing server. Without a matching rule generate answers {"ok"}. Thread-safe.
class ScriptedGPUBackend : public GPUBackend {
public:
    using GenerateRule = std::function<std::optional<std::vector<std::string>>(const GenerateRequest&)>;

    // Answers every generate call that no earlier rule took.
    void reply(std::vector<std::string> texts) {
        onGenerate([texts = std::move(texts)](const GenerateRequest&) { return texts; });
    }
    // Answers calls whose user message contains the needle.
    void replyWhenUserSays(std::string needle, std::vector<std::string> texts) {
        onGenerate([needle = std::move(needle), texts = std::move(texts)](
                       const GenerateRequest& r) -> std::optional<std::vector<std::string>> {
            if (r.content("user").find(needle) == std::string::npos) return std::nullopt;
            return texts;
        });
    }
    // Fails calls whose user message contains the needle.
    void failWhenUserSays(std::string needle, YeltoError error) {
        onGenerate([needle = std::move(needle), error = std::move(error)](
                       const GenerateRequest& r) -> std::optional<std::vector<std::string>> {
            if (r.content("user").find(needle) != std::string::npos) throw error;
            return std::nullopt;
        });
    }
    void onGenerate(GenerateRule rule) {
        std::lock_guard guard(lock_);
        rules_.push_back(std::move(rule));
    }
    // Runs inside every generate call before the rules, outside the lock (to hold calls open).
    void duringGenerate(std::function<void()> hook) {
        std::lock_guard guard(lock_);
        hook_ = std::move(hook);
    }

    std::vector<GenerateRequest> generateLog() const {
        std::lock_guard guard(lock_);
        return generateLog_;
    }
    std::size_t maxConcurrentGenerates() const {
        std::lock_guard guard(lock_);
        return maxInFlight_;
    }

    std::vector<std::string> generate(const std::vector<ChatMessage>& messages,
                                      const GenerateOptions& options) const override {
        const GenerateRequest request{messages, options};
        std::vector<GenerateRule> rules;
        std::function<void()> hook;
        {
            std::lock_guard guard(lock_);
            generateLog_.push_back(request);
            maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
            rules = rules_;
            hook = hook_;
        }
        struct Leave {
            const ScriptedGPUBackend* self;
            ~Leave() {
                std::lock_guard guard(self->lock_);
                --self->inFlight_;
            }
        } leave{this};
        if (hook) hook();
        for (const auto& rule : rules)
            if (auto texts = rule(request)) return *texts;
        return {"ok"};
    }

    // One see call as the backend received it.
    struct SeeRequest {
        std::vector<std::filesystem::path> images;
        std::string prompt;
        std::int64_t maxTokens = 0;
    };
    // Answers every see call; without it see fails.
    void replyToSee(std::string text) {
        std::lock_guard guard(lock_);
        seeReply_ = std::move(text);
    }
    std::vector<SeeRequest> seeLog() const {
        std::lock_guard guard(lock_);
        return seeLog_;
    }
    std::string see(const std::vector<std::filesystem::path>& images, std::string_view prompt,
                    std::int64_t maxTokens) const override {
        std::lock_guard guard(lock_);
        seeLog_.push_back({images, std::string(prompt), maxTokens});
        if (!seeReply_) throw YeltoError::failed("scripted backend: see is not scripted");
        return *seeReply_;
    }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0});
    }
    // Scores by the rule when one is set, else 0 for every document; every call is logged.
    std::vector<double> rerank(std::string_view query, const std::vector<std::string>& documents) const override {
        RerankRule rule;
        {
            std::lock_guard guard(lock_);
            rerankLog_.push_back({std::string(query), documents});
            rule = rerankRule_;
        }
        if (rule) return rule(query, documents);
        return std::vector<double>(documents.size(), 0.0);
    }

    using RerankRule = std::function<std::vector<double>(std::string_view, const std::vector<std::string>&)>;
    void onRerank(RerankRule rule) {
        std::lock_guard guard(lock_);
        rerankRule_ = std::move(rule);
    }
    struct RerankRequest {
        std::string query;
        std::vector<std::string> documents;
    };
    std::vector<RerankRequest> rerankLog() const {
        std::lock_guard guard(lock_);
        return rerankLog_;
    }

private:
    mutable std::mutex lock_;
    std::vector<GenerateRule> rules_;
    std::function<void()> hook_;
    mutable std::vector<GenerateRequest> generateLog_;
    RerankRule rerankRule_;
    mutable std::vector<RerankRequest> rerankLog_;
    mutable std::size_t inFlight_ = 0;
    mutable std::size_t maxInFlight_ = 0;
    std::optional<std::string> seeReply_;
    mutable std::vector<SeeRequest> seeLog_;
};

}  // namespace yelto::test
