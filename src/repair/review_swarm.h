#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/schema_check.h"
#include "core/tool.h"

namespace yelto {

// Reviews a unified diff file by file with parallel model reviewers and keeps the findings that
// point at or near an added line.
namespace ReviewSwarm {

// One changed file of a unified diff.
struct FileDiff {
    std::string path;
    std::string diff;
    std::string numbered;
    std::vector<std::string> hunks;
    std::set<std::int64_t> addedLines;
    std::set<std::string> symbols;
    bool deleted = false;
};

// "diff가 너무 큽니다 (64MiB 초과)." past this many bytes of diff text.
inline constexpr std::size_t kDiffLimit = std::size_t{64} << 20;

// The diff of the project's working tree against base, from git (120 s).
std::string gitDiff(const std::filesystem::path& project, std::string_view base);

// The path a "--- " or "+++ " header line names.
std::string headerPath(std::string_view line);

// One record per changed file, in the order of the text. Never fails.
std::vector<FileDiff> parseDiff(std::string_view text);

// For each record, the new content of its file and snippets of other project files that
// mention its symbols (at most five per record).
std::vector<std::string> contexts(const std::vector<FileDiff>& records, const std::filesystem::path& project);

struct Finding {
    std::string severity;
    std::string file;
    std::int64_t line = 0;
    std::string problem;
    std::string fix;

    friend bool operator==(const Finding&, const Finding&) = default;
};

struct Result {
    std::vector<Finding> findings;
    std::int64_t filesReviewed = 0;
    std::int64_t dropped = 0;

    JSONValue json() const;
    // "없음", or one "severity | file:line | problem | fix" line per finding.
    std::string text() const;
};

// The rank of a severity ("높음" 0, "중간" 1, "낮음" 2), or none for any other text.
std::optional<int> rank(std::string_view severity);

// One reviewer reply line as a finding on the reviewed file, or nothing.
std::optional<Finding> parseFinding(std::string_view line, std::string_view file);

struct Request {
    std::optional<std::string> diff;
    std::optional<std::string> project;
    std::optional<std::string> base;
    std::int64_t parallel = 4;
    bool verify = true;
};

Result review(const GPUBackend& backend, const Request& request);

}  // namespace ReviewSwarm

class ReviewSwarmTool final : public MCPTool {
public:
    explicit ReviewSwarmTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
