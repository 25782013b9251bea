#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/schema_check.h"
#include "core/tool.h"
#include <map>

#include "repair/work_copy.h"

namespace yelto {

// Generates tests for one source file, runs each in a jailed copy of the project, sifts the
// failing ones with reference implementations and a judge, and merges the passing ones.
namespace TestFactory {

enum class Status { pass, fail, broken };
std::string_view statusName(Status status);

// The code of the reply's first fenced block plus "\n", or nothing.
std::optional<std::string> extract(std::string_view reply);

struct Identity {
    std::vector<std::string> names;
    std::string key;
};
// The test names a file declares and the key by which two files count as the same test.
Identity identify(std::string_view code);

// The two patterns of identify, built once.
const Regex& declarationPattern();
const Regex& tokenPattern();

// One prepared test file.
struct Job {
    std::int64_t index = 0;
    std::string code;
    std::vector<std::string> names;
};
struct Prepared {
    std::vector<Job> jobs;
    std::vector<std::int64_t> withoutCode;
    std::int64_t duplicates = 0;
};
// Extracts, deduplicates and renames the replies (taken names get "_c" + index).
Prepared prepare(const std::vector<std::string>& replies);

// Every whole-word occurrence of name in code renamed to name + "_c" + index.
std::string suffixed(std::string_view code, std::string_view name, std::int64_t index);

struct Trial {
    Status status = Status::broken;
    std::string tail;
    std::vector<std::string> assertions;
};

// A scan that reads a run's output for classify.
PatchTournament::OutputScan outputScan();
// The verdict from the status (none: the deadline passed) and the scanned output.
Trial classify(const std::optional<int>& status, const PatchTournament::OutputScan& scan);

// What every run of one factory call shares.
struct Runner {
    std::filesystem::path root;
    std::filesystem::path temp;
    std::string path;
    std::string command;
    double timeout = 120;
    PatchTournament::Containment containment;

    struct Replacement {
        std::string path;
        std::string source;
    };
    // Copies the project into a fresh folder of temp, writes the replacement and the test file,
    // runs the command there and classifies it; the folder is removed on every exit.
    Trial test(const std::optional<std::string>& code, const std::optional<Replacement>& replacing) const;
};

struct SuspectedBug {
    std::int64_t index = 0;
    std::vector<std::string> assertionLines;
    std::string code;
};

struct Votes {
    std::int64_t usable = 0;
    std::map<std::int64_t, std::int64_t> passes;
};
Votes referenceVotes(const GPUBackend& backend, std::string_view file, std::string_view source,
                     const std::vector<SuspectedBug>& failures, const Runner& runner, std::int64_t refs,
                     std::int64_t parallel);

// "버그" or "오류" from a judge reply.
std::string verdict(std::string_view reply);

struct Candidate {
    std::int64_t index = 0;
    Status status = Status::broken;
    std::vector<std::string> testNames;
    std::string outputTail;
};

struct Result {
    std::vector<Candidate> candidates;
    std::vector<SuspectedBug> suspectedBugs;
    std::int64_t duplicates = 0;
    std::optional<std::string> applied;
    std::optional<std::string> mergeError;
    std::int64_t rejectedTests = 0;
    std::int64_t referenceImplementations = 0;

    JSONValue json() const;
    std::string text() const;
};

struct Request {
    std::filesystem::path project;
    std::string file;
    std::optional<std::string> function;
    std::string testPath;
    std::string testCommand;
    std::optional<std::string> styleExample;
    std::int64_t n = 8;
    std::int64_t parallel = 4;
    double timeout = 120;
    bool apply = false;
    std::int64_t refs = 3;
};

Result run(const GPUBackend& backend, const Request& request, const PatchTournament::Containment& containment);

}  // namespace TestFactory

class TestFactoryTool final : public MCPTool {
public:
    TestFactoryTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path dataDirectory_;
};

}  // namespace yelto
