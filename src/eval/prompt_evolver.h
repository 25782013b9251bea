#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engines.h"
#include "core/json.h"
#include "eval/judge.h"
#include "eval/local_judge.h"

namespace yelto {

// Runs instructions on one input. Calls block and fail with YeltoError.
class PromptRunner {
public:
    virtual ~PromptRunner() = default;
    virtual std::string id() const = 0;
    virtual std::string run(std::string_view instructions, std::string_view input) const = 0;
};

// Proposes shorter rewrites of an instruction text.
class PromptRewriter {
public:
    virtual ~PromptRewriter() = default;
    virtual std::vector<std::string> rewrites(std::string_view prompt,
                                              const std::vector<std::string>& failures, int count) const = 0;
};

struct EvolveOptions {
    int rounds = 4;
    double tolerance = 0.02;
    double tokensPerPoint = 400;
    int maxCandidatesPerRound = 12;
};

struct PromptCandidate {
    std::string prompt;
    std::string origin;
    double score = 0;
    double passRate = 0;
    std::int64_t tokens = 0;
    int round = 0;

    friend bool operator==(const PromptCandidate&, const PromptCandidate&) = default;
};

struct EvolveResult {
    PromptCandidate baseline;
    PromptCandidate best;
    int tried = 0;
    std::vector<PromptCandidate> history;

    // 1 - best tokens / baseline tokens; 0 when the baseline has none.
    double savedRatio() const;

    friend bool operator==(const EvolveResult&, const EvolveResult&) = default;
};

// Searches for a shorter instruction text that scores as well on a suite.
namespace PromptEvolver {

// Fails with what the scorer throws, and with the runner's error when every run of the given
// prompt failed (nothing was produced to score).
EvolveResult evolve(std::string_view prompt, const EvalSuite& suite, const PromptRunner& runner,
                    const JudgeModel& judge, const Embedder* embedder, const PromptRewriter* rewriter,
                    const EvolveOptions& options);

// 0.8 per scalar beyond ASCII, 1.3 per ASCII word, 0.5 per other ASCII mark, rounded up.
std::int64_t estimateTokens(std::string_view text);
std::vector<std::string> units(std::string_view prompt);
// (text, origin) pairs: drop one, deduplicate, trim filler.
std::vector<std::pair<std::string, std::string>> mechanicalVariants(std::string_view prompt);
std::string render(const EvolveResult& result);

// Field names as keys.
JSONValue json(const EvolveResult& result);

}  // namespace PromptEvolver

}  // namespace yelto
