#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/json.h"
#include "eval/judge.h"

namespace yelto {

struct EvalCase {
    std::string id = {};
    std::string prompt = {};
    std::optional<std::string> reference = std::nullopt;
    std::optional<std::vector<std::string>> rubric = std::nullopt;
    std::optional<std::vector<std::string>> mustInclude = std::nullopt;
    std::optional<std::vector<std::string>> mustNotInclude = std::nullopt;
    std::optional<std::vector<std::string>> regex = std::nullopt;
    std::optional<std::int64_t> maxChars = std::nullopt;
    std::optional<bool> json = std::nullopt;
    std::optional<double> weight = std::nullopt;

    friend bool operator==(const EvalCase&, const EvalCase&) = default;
};

struct EvalSuite {
    std::string name = {};
    std::vector<EvalCase> cases = {};
    std::optional<double> threshold = std::nullopt;

    friend bool operator==(const EvalSuite&, const EvalSuite&) = default;
};

struct EvalCheck {
    std::string name;
    bool pass = false;
    double score = 0;
    std::string detail;
    bool hard = false;

    friend bool operator==(const EvalCheck&, const EvalCheck&) = default;
};

struct EvalCaseResult {
    std::string id;
    double score = 0;
    bool passed = false;
    std::vector<EvalCheck> checks;

    friend bool operator==(const EvalCaseResult&, const EvalCaseResult&) = default;
};

using EvalDate = std::chrono::sys_seconds;

struct EvalReport {
    std::string suite = {};
    std::string judge = {};
    std::string embedder = {};
    std::vector<EvalCaseResult> cases = {};
    double mean = 0;
    double passRate = 0;
    std::vector<std::string> missing = {};
    std::vector<std::string> regressions = {};
    std::vector<std::string> improvements = {};
    EvalDate date{};

    friend bool operator==(const EvalReport&, const EvalReport&) = default;
};

// Case outputs by case id.
using EvalOutputs = std::map<std::string, std::string, std::less<>>;

// The records as JSON, with their own keys (camel case, "must_include" and friends for cases).
namespace EvalCoding {

// Fails with a description of where and why (a path such as cases[2].id).
struct DecodeError {
    std::string description;
};

std::optional<EvalSuite> suite(const JSONValue& value, DecodeError& error);
std::optional<EvalOutputs> outputs(const JSONValue& value, DecodeError& error);
// Every key required; the date as ISO 8601. Repeated case ids: the first wins.
std::optional<EvalReport> report(const JSONValue& value);

JSONValue json(const EvalSuite& suite);
JSONValue json(const EvalReport& report);

// "2025-03-01T09:30:00Z".
std::string isoDate(EvalDate date);
// ISO 8601 with "Z" or a ±HH:MM offset, no fraction.
std::optional<EvalDate> parseISODate(std::string_view text);

}  // namespace EvalCoding

// The local scorer.
namespace LocalJudge {

inline constexpr double regressionDrop = 0.1;

EvalCaseResult scoreCase(const EvalCase& evalCase, std::string_view output, const JudgeModel& judge,
                         const Embedder* embedder, double threshold);

// Scores the cases that have outputs, at most concurrency at once, results in suite order. The
// first error ends the scoring: no case starts after it and it is thrown.
EvalReport score(const EvalSuite& suite, const EvalOutputs& outputs, const JudgeModel& judge,
                 const Embedder* embedder, const EvalReport* baseline, int concurrency, EvalDate now);

bool parsesAsJSON(std::string_view text);

std::string render(const EvalReport& report, std::size_t limit);

// <dir>/judge/<name>.json, one "_" for every character that is not a letter, number, "-" or "_".
std::filesystem::path baselineURL(const std::filesystem::path& dir, std::string_view suite);
// Nothing when missing, unreadable or undecodable.
std::optional<EvalReport> loadBaseline(const std::filesystem::path& dir, std::string_view suite);
// Pretty, sorted, "/" as "\/", written atomically; a file there that does not decode is moved
// aside first. Throws YeltoError::failed.
void saveBaseline(const EvalReport& report, const std::filesystem::path& dir);

}  // namespace LocalJudge

}  // namespace yelto
