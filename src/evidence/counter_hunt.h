#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"
#include "logic/sandbox_run.h"

namespace yelto {

// Has the model propose inputs that should break the behaviour the caller describes, runs the
// agent's command on each through the counterexample runner (gate and jail), and keeps the
// disagreements that a second opinion from that description alone confirms.
namespace CounterHunt {

struct Found {
    std::string property;
    JSONValue input;
    JSONValue expected;
    std::string actual;
    std::string why;

    JSONValue json() const;
};

struct Result {
    std::int64_t tried = 0;
    bool findsCounterexample = false;
    std::vector<Found> counterexamples;
    bool modelUsed = false;

    JSONValue json() const;
};

// The pieces between runs of white space, joined by single blanks.
std::string norm(std::string_view text);

// Whether a run (its success and normalised output) agrees with the expected value: "error"
// wants a failed run; otherwise the output as JSON (numbers within 1e-9), else as text.
bool matches(const JSONValue& expected, bool succeeded, std::string_view out);

// The model's own answer for one input from the described behaviour alone; none when it gives
// none.
std::optional<JSONValue> oracle(std::string_view spec, std::string_view signature, const JSONValue& input,
                                const GPUBackend& backend);

// Fails with notFound for a project that is not a folder (only when cases run) and with the
// runner's errors, the gate's refusal among them; a silent model never fails it.
Result run(std::string_view spec, std::string_view signature, std::string_view command,
           const std::optional<std::string>& project, const std::optional<std::string>& code, std::int64_t maxCases,
           std::int64_t timeout, const GPUBackend& backend, const SandboxRun::Containment& containment);

// "반례 N개 / T개 시도" and one line per counterexample, or "반례 없음(T개 시도)".
std::string text(const Result& result);

}  // namespace CounterHunt

class CounterHuntTool final : public MCPTool {
public:
    CounterHuntTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path dataDirectory_;
};

}  // namespace yelto
