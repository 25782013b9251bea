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

namespace yelto {

// Answers a fixed list of cases once per variant on the large model, scores them without a
// person and compares each verdict with the suite's saved baseline.
class EvalBench {
public:
    struct Case {
        std::string id;
        std::string input;
        std::optional<std::string> expected;
        std::optional<std::string> criteria;

        // expected as a number: its shortest decimal text, "42.0" for 42.
        static Case withNumber(std::string id, std::string input, double expected,
                               std::optional<std::string> criteria = std::nullopt);
        // An object with "id" and "input" strings; "expected" a number, a string or null;
        // "criteria" a string or null. Other members are ignored.
        static std::optional<Case> fromJSON(const JSONValue& value);
    };

    struct Variant {
        std::string name;
        std::string system;
        std::optional<std::string> model;

        static std::optional<Variant> fromJSON(const JSONValue& value);
    };

    struct Score {
        std::string name;
        std::int64_t passed = 0;
        std::int64_t graded = 0;
        std::int64_t total = 0;
        double seconds = 0;
    };

    struct CaseResult {
        std::string variant;
        std::string id;
        std::string answer;
        std::string method;  // "match", "contains", "judge" or "ungraded"
        std::optional<bool> passed;
    };

    struct Change {
        std::string variant;
        std::string id;
        friend bool operator==(const Change&, const Change&) = default;
    };

    struct Report {
        std::vector<Score> variants;
        std::vector<CaseResult> cases;
        std::vector<Change> regressions;
        std::vector<Change> fixes;
        bool baselineFound = false;

        // The baseline file's form: compact, keys in field order, "baselineFound" as written.
        std::string storedJSON() const;
        // Every key required; "passed" optional.
        static std::optional<Report> fromStoredJSON(std::string_view text);
        // Tool form: snake_case keys ("baseline_found").
        JSONValue json() const;
    };

    EvalBench(std::shared_ptr<const GPUBackend> backend, const std::filesystem::path& dataDirectory);

    const std::filesystem::path& directory() const { return directory_; }

    // One result per case, in case order: an answer pass, then a judge pass for cases with
    // criteria and no expected answer. Validates nothing; throws the backend's errors and
    // YeltoError::failed for an unreadable judge reply.
    std::vector<CaseResult> evaluate(const std::vector<Case>& cases, const Variant& variant,
                                     std::int64_t parallel) const;

    // Validates the input, reads the baseline, evaluates the variants one after another,
    // compares, and saves the report as the new baseline when asked.
    Report run(std::string_view suite, const std::vector<Case>& cases, const std::vector<Variant>& variants,
               std::int64_t parallel, bool saveBaseline) const;

private:
    std::shared_ptr<const GPUBackend> backend_;
    std::filesystem::path directory_;
};

// eval_bench: prompt and model variants scored on one suite against its baseline.
class EvalBenchTool final : public MCPTool {
public:
    EvalBenchTool(std::shared_ptr<const GPUBackend> backend, const std::filesystem::path& dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    // Checks every argument itself, in its own order and words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    EvalBench bench_;
};

}  // namespace yelto
