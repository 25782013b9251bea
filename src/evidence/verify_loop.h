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
#include "tool_kit/failure_cause.h"

namespace yelto {

// The root causes of a failure log: the model picks lines, rules stand in when it gives nothing.
namespace FailureTriage {

struct Result {
    std::vector<FailureCause> causes;
    std::string trimmed;  // the error lines (or the masked log) clipped for the caller
    bool modelUsed = false;
};

// At most limit causes of the log, secrets masked. A failing model is absorbed.
Result run(std::string_view log, const GPUBackend& backend, std::int64_t limit);

// run over a log whose secrets are masked already.
Result runMasked(std::string_view masked, const GPUBackend& backend, std::int64_t limit);

}  // namespace FailureTriage

// Runs a project's verify command (and a fix command between failed runs) and keeps only the
// lines that show why it failed. Commands run with /bin/sh in the project folder; the two deny
// layers of checkSafe catch well-known accidents and are not a sandbox.
namespace VerifyLoop {

inline constexpr std::int64_t kOutputLimit = 400000;

struct Round {
    std::int64_t round = 0;
    bool ok = false;
    std::int32_t exitCode = 0;
    std::int64_t milliseconds = 0;
    bool fixed = false;

    JSONValue json() const;
    friend bool operator==(const Round&, const Round&) = default;
};

struct Result {
    bool ok = false;
    std::vector<Round> rounds;
    std::vector<FailureCause> causes;
    std::string log;
    bool modelUsed = false;
    std::int64_t originalLogChars = 0;

    JSONValue json() const;
};

// Refuses a command that SandboxRun's guard or one of the verify loop's own patterns rejects,
// with a usage YeltoError.
void checkSafe(std::string_view command);

// Both commands are checked before anything runs; command failures are data, not errors. They
// run in the jail (the project writable, no network) unless the settings of the data directory
// say "sandbox": "off"; without a usable jail that is a usage error.
Result run(std::string_view project, std::string_view command, const std::optional<std::string>& fixCommand,
           std::int64_t rounds, double timeout, const GPUBackend& backend,
           const std::filesystem::path& dataDirectory = {});

// "통과 (N회)" or "실패 (N회). 원인:", one line per cause, and the shortened log after a failure.
std::string text(const Result& result);

}  // namespace VerifyLoop

class VerifyLoopTool final : public MCPTool {
public:
    explicit VerifyLoopTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory = {});

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path dataDirectory_;
};

}  // namespace yelto
