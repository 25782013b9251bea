#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace yelto {

// Prompt-lookup drafting without a model: the next tokens of a generation are copied from where
// its last tokens occurred earlier in the context (or in the generation itself), else predicted
// by n-grams of the context and an optional corpus.
class DraftDecoder {
public:
    struct DraftSpan {
        std::int64_t start = 0;
        std::int64_t end = 0;
        friend bool operator==(const DraftSpan&, const DraftSpan&) = default;
    };

    struct DraftProposal {
        std::string draft;
        std::vector<std::string> tokens;
        std::string source;  // "context", "generated", "ngram" or "none"
        std::optional<DraftSpan> sourceSpan;

        JSONValue toJSON() const;
    };

    struct DraftMetrics {
        std::int64_t targetTokens = 0;
        std::int64_t proposedTokens = 0;
        std::int64_t acceptedTokens = 0;
        std::int64_t verificationSteps = 0;
        double acceptanceRate = 0;
        double averageAcceptedTokensPerStep = 0;
        double estimatedSpeedup = 0;

        JSONValue toJSON() const;
    };

    // Runs of white space, runs of word characters (a cluster whose first code point is a letter,
    // a number or "_"), and single other clusters; concatenated they give the text back.
    static std::vector<std::string_view> tokenize(std::string_view text);

    // Both texts must outlive the decoder: its tokens are views into them.
    DraftDecoder(std::string_view context, std::string_view corpus);
    DraftDecoder(const DraftDecoder&) = delete;
    DraftDecoder& operator=(const DraftDecoder&) = delete;

    DraftProposal draft(std::string_view generated, std::int64_t maxTokens) const;
    DraftMetrics simulate(std::string_view target) const;

    // Leading tokens equal byte for byte.
    static std::int64_t acceptedPrefix(std::span<const std::string_view> draft,
                                       std::span<const std::string_view> actual);
    // The next draft length after a step that accepted `accepted` of `proposed` tokens.
    static std::int64_t adaptiveK(std::int64_t k, std::int64_t accepted, std::int64_t proposed);

    // Token sequences as nodes of a trie that grows to the left: a node's child by token t is
    // the sequence with t put in front, so the suffixes of a tail are one walk from its end.
    class SequenceTrie {
    public:
        static constexpr std::uint32_t kRoot = 0;
        static constexpr std::uint32_t kNone = 0xffffffffu;

        SequenceTrie();
        std::uint32_t find(std::uint32_t node, std::uint32_t token) const;
        std::uint32_t child(std::uint32_t node, std::uint32_t token);
        std::size_t nodes() const { return nodeCount_; }

    private:
        void grow();
        std::vector<std::uint64_t> keys_;
        std::vector<std::uint32_t> values_;
        std::size_t used_ = 0;
        std::size_t nodeCount_ = 1;
    };

private:
    struct Tokens;
    class Overlay;
    struct Index;

    DraftProposal propose(const std::vector<std::uint32_t>& generated,
                          std::span<const std::string_view> generatedText, const Index& index,
                          std::int64_t limit) const;
    void learn(std::span<const std::uint32_t> tokens, bool positions);
    // A generation that ends inside a word: the rest of the word and what follows, from where
    // the longest suffix of its characters last occurs in the context. None when the context
    // has no such place or the word ends there.
    std::optional<DraftProposal> wordContinuation(std::string_view generated, std::int64_t limit) const;

    std::string_view text(std::uint32_t id) const { return vocabulary_[id]; }

    std::vector<std::string_view> vocabulary_;
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::string_view contextText_;
    std::vector<std::uint32_t> context_;
    std::vector<bool> blank_;  // per id: a white-space token
    SequenceTrie trie_;
    std::vector<std::int32_t> position_;     // per node: token index after its last occurrence
    std::vector<std::uint32_t> prediction_;  // per node: the token it predicts
    std::vector<std::uint32_t> best_;        // per node: that token's count
    std::vector<std::uint32_t> count_;       // per node: how often the sequence occurred as key plus token
};

}  // namespace yelto
