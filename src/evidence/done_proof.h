#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"
#include "tool_kit/shell.h"

namespace yelto {

// Checks a completion report against the task: conditions from the model (or read from the
// task), risky commands and quoted files, each checked on the project folder or the screenshot.
namespace DoneProof {

struct Check {
    std::string kind;
    std::string target;
    std::optional<std::string> value;
    std::optional<bool> passed;
    std::string evidence;

    JSONValue json() const;
    friend bool operator==(const Check&, const Check&) = default;
};

struct Result {
    std::vector<Check> checks;
    std::int64_t passed = 0;
    std::int64_t failed = 0;
    std::int64_t unchecked = 0;
    bool falseDone = false;
    std::string verdict;

    JSONValue json() const;
};

// (passed or not, absent when not checked; evidence).
using Outcome = std::pair<std::optional<bool>, std::string>;

// Runs one command in a working folder within the seconds given.
using Runner = std::function<ShellResult(const std::string& command, const std::filesystem::path& cwd, double seconds)>;

// The conditions a task names on its own: one test or script command, or its file names with
// the text they must hold.
std::vector<Check> inferredChecks(std::string_view task);

// Whether the needle stands in the file text outside comment lines ("//" anywhere, "#" outside
// Markdown), a number never inside a longer number.
bool contains(std::string_view needle, std::string_view text, const std::filesystem::path& path);

// Whether the command is on the allow-list, a single-path command whose path stays inside root,
// or pytest, go test or cargo test with flags that only change output or selection and paths
// inside root.
bool allowed(std::string_view command, const std::filesystem::path& root);

// Whether the command starts with a test runner's words, allowed or not.
bool testCommand(std::string_view command);

// The default runner: the house shell in the folder, 400000 characters per stream.
ShellResult runInFolder(const std::string& command, const std::filesystem::path& cwd, double seconds);

// The runner of a real call: the jail of the data directory's settings (the project writable, no
// network), or runInFolder when they say "sandbox": "off". Where the jail cannot run, every
// command comes back with status 126 and the jail's message, so its check stays unchecked.
Runner jailedRunner(const std::filesystem::path& dataDirectory);

// Runs an allowed command (with the pytest fallbacks) within one timeout and reads the outcome;
// a missing tool, a time-out or a denied run is an environment error and stays unchecked.
Outcome verify(const std::string& command, const std::filesystem::path& root, double timeout,
               const Runner& execute = runInFolder);

// Never fails: a silent model and failing commands are outcomes. Commands run through
// jailedRunner(dataDirectory).
Result run(std::string_view task, std::string_view report, const std::optional<std::string>& project,
           const std::optional<std::string>& screenshot, double timeout, const GPUBackend& backend,
           const std::filesystem::path& dataDirectory = {});

// The verdict, then one line per check.
std::string text(const Result& result);

}  // namespace DoneProof

class DoneProofTool final : public MCPTool {
public:
    explicit DoneProofTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory = {});

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path dataDirectory_;
};

}  // namespace yelto
