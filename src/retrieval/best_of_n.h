#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto::BestOfN {

// One generated text; index is its place in the generated list.
struct Candidate {
    std::int64_t index = 0;
    std::string text;
    std::optional<std::string> finalAnswer;

    // {"final_answer"?, "index", "text"}
    JSONValue json() const;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

struct Result {
    std::string best;
    std::int64_t bestIndex = 0;
    std::optional<std::string> finalAnswer;
    std::string method;  // "majority" or "judge"
    std::optional<double> agreement;
    std::optional<std::map<std::string, std::int64_t>> votes;
    std::vector<Candidate> candidates;  // the kept ones, in generated order

    // {"agreement"?, "best", "best_index", "candidates", "final_answer"?, "method", "votes"?}
    JSONValue json() const;
};

// The answer a worked text states on its last line with a marker ("정답:", "답:", "Answer:", …).
std::optional<std::string> finalAnswer(std::string_view text);

// The comparable form of an answer: markup dropped, a leading number in one written form, else
// lower case without white space.
std::string normalize(std::string_view text);

// The whole text as a decimal floating-point number (sign, fraction, exponent; ASCII digits).
std::optional<double> number(std::string_view text);

// The position in candidates that a strict judge call picks; 0 without a usable choice and,
// without a call, for fewer than two candidates. Throws the backend's errors.
std::int64_t judge(std::string_view prompt, const std::vector<Candidate>& candidates,
                   const std::optional<std::string>& criteria, const GPUBackend& backend);

// n texts from one generate call, then a vote over their final answers ("answer" mode) or the
// judge. Throws YeltoError::failed when every text is blank, and the backend's errors.
Result run(std::string_view prompt, std::int64_t n, std::string_view mode,
           const std::optional<std::string>& criteria, double temperature, std::int64_t maxTokens,
           const GPUBackend& backend);

}  // namespace yelto::BestOfN

namespace yelto {

// best_of_n: one batch of answers from the large model, one returned.
class BestOfNTool final : public MCPTool {
public:
    explicit BestOfNTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    // Checks every argument itself, in its own order and words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
