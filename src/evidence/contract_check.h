#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// A contract judged clause by clause for the supplier's side by the local model, the clause
// splitter's rule findings merged in, optionally compared with a standard contract, and the
// deadlines turned into obligations.
namespace ContractCheck {

struct Clause {
    std::string title;
    std::string text;
    std::string risk;  // "낮음", "보통" or "높음"
    std::vector<std::string> signals;
    std::optional<std::string> diff;  // "없음", "완화", "강화", "누락", "추가"; none without a standard
    std::string why;

    JSONValue json() const;
    friend bool operator==(const Clause&, const Clause&) = default;
};

struct Obligation {
    std::string who;  // "갑", "을", "병" or "?"
    std::string what;
    std::string period;
    std::optional<std::string> date;
    std::string quote;

    JSONValue json() const;
    friend bool operator==(const Obligation&, const Obligation&) = default;
};

struct Result {
    std::string risk;
    std::vector<std::string> signals;
    std::optional<std::string> diff;
    std::vector<Clause> clauses;
    std::vector<Obligation> obligations;
    // Whether the local model judged the clauses; without it the rules and, given a standard,
    // the clause comparison judge, and `note` says so.
    bool model = true;
    std::string note = {};

    JSONValue json() const;
};

// The nine signal names, in the order the model is shown them.
const std::vector<std::string>& signals();
// A rule name of the clause splitter as a signal name (two names differ; the rest pass).
std::string signalOfRule(std::string_view rule);
// The system message of every clause judgement.
const std::string& systemMessage();

// The first run of digits of a clause title, as text.
std::optional<std::string> articleNumber(std::string_view title);
// The obligations of one clause object of the splitter.
std::vector<Obligation> obligations(const JSONValue& clause);

// One model call per contract clause, one at a time; with a standard, two embedding requests
// first. Model and embedding failures are absorbed: this never fails.
Result run(std::string_view contract, const std::optional<std::string>& standard,
           const std::optional<std::string>& baseDate, const GPUBackend& backend);

// The header line, the clause lines that are not plain "낮음" without a difference, and one line
// per obligation.
std::string text(const Result& result);

}  // namespace ContractCheck

class ContractCheckTool final : public MCPTool {
public:
    explicit ContractCheckTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
