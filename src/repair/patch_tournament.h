#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "core/model.h"
#include "core/schema_check.h"
#include "core/tool.h"
#include "repair/patch_candidates.h"

namespace yelto {

namespace PatchTournament {

struct Trial {
    std::int64_t index = 0;
    Status status = Status::applyFailed;
    std::string output;
    std::int64_t changedLines = 0;
};

struct Winner {
    std::int64_t index = 0;
    std::vector<std::string> files;
    std::string diff;
};

struct Result {
    std::optional<Winner> winner;
    std::vector<Trial> candidates;
    std::int64_t generated = 0;
    std::int64_t duplicates = 0;
    std::int64_t passed = 0;

    // {"winner"?, "candidates", "generated", "duplicates", "passed"}
    JSONValue json() const;
    // The tool's reply text.
    std::string text() const;
};

struct Request {
    std::filesystem::path project;
    std::string testCommand;
    std::string bug;
    std::vector<std::string> files;
    std::optional<std::string> testOutput;
    std::int64_t n = 16;
    std::int64_t parallel = 4;
    double timeout = 120;
    bool apply = false;
};

// Generates n fixes in one model call, tests each distinct one in its own jailed copy and
// picks the passing change with the fewest changed lines; writes it into the project when asked,
// unless a file it touches changed since it was read.
Result run(const GPUBackend& backend, const Request& request, const Containment& containment);

// Runs job(i) for i in [0, count) on at most `parallel` threads (the caller's cancellation token
// followed); no job starts once the call is cancelled. Each job handles its own errors.
void forEachBounded(std::size_t count, std::int64_t parallel, const std::function<void(std::size_t)>& job);

// Fails with "원본 파일이 바뀌어 적용하지 않았습니다: " + path unless every file of the change set
// still holds the text the change was built on (a new file: still absent).
void checkUnchanged(const ChangeSet& changes, const std::map<std::string, std::string>& oldTexts,
                    const std::filesystem::path& root);

// The project folder normalised with its links resolved.
std::filesystem::path projectRoot(const std::filesystem::path& project);

// A number argument that must be whole: fallback when absent or null, the reader's own error
// for another kind, the message for a fraction or a value outside 64 bits.
std::int64_t wholeNumber(const Args& args, std::string_view name, std::int64_t fallback, std::string_view message);

}  // namespace PatchTournament

class PatchTournamentTool final : public MCPTool {
public:
    PatchTournamentTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path dataDirectory_;
};

}  // namespace yelto
