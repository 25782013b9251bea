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

    // Answers by the rule when one is set, else fails; every call is logged.
    std::string see(const std::vector<std::filesystem::path>& images, std::string_view prompt,
                    std::int64_t maxTokens) const override {
        SeeRule rule;
        {
            std::lock_guard guard(lock_);
            seeLog_.push_back({images, std::string(prompt), maxTokens});
            rule = seeRule_;
        }
        if (!rule) throw YeltoError::failed("scripted backend: see is not scripted");
        return rule(images, prompt);
    }
    // Answers by the rule when one is set, else {1, 0} per text; every call is logged.
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        EmbedRule rule;
        {
            std::lock_guard guard(lock_);
            embedLog_.push_back(texts);
            rule = embedRule_;
        }
        if (rule) return rule(texts);
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0});
    }

    using SeeRule = std::function<std::string(const std::vector<std::filesystem::path>&, std::string_view)>;
    void onSee(SeeRule rule) {
        std::lock_guard guard(lock_);
        seeRule_ = std::move(rule);
    }
    struct SeeRequest {
        std::vector<std::filesystem::path> images;
        std::string prompt;
        std::int64_t maxTokens = 0;
    };
    // Answers every see call with the text.
    void replyToSee(std::string text) {
        onSee([text = std::move(text)](const std::vector<std::filesystem::path>&, std::string_view) { return text; });
    }
    std::vector<SeeRequest> seeLog() const {
        std::lock_guard guard(lock_);
        return seeLog_;
    }

    using EmbedRule = std::function<std::vector<std::vector<float>>(const std::vector<std::string>&)>;
    void onEmbed(EmbedRule rule) {
        std::lock_guard guard(lock_);
        embedRule_ = std::move(rule);
    }
    // The texts of each embed call, in call order.
    std::vector<std::vector<std::string>> embedLog() const {
        std::lock_guard guard(lock_);
        return embedLog_;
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
    SeeRule seeRule_;
    mutable std::vector<SeeRequest> seeLog_;
    EmbedRule embedRule_;
    mutable std::vector<std::vector<std::string>> embedLog_;
    mutable std::size_t inFlight_ = 0;
    mutable std::size_t maxInFlight_ = 0;
};

}  // namespace yelto::test
