#pragma once

// DocCompare: the clause-by-clause comparison of two versions of a document.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engines.h"
#include "core/json.h"

namespace yelto {

// One clause of a document.
struct DocClause {
    std::optional<std::string> number;  // the heading's number, normalised ("제3조", "article5", "2.1")
    std::optional<std::string> title;
    std::string text;  // the whole clause, heading line included, trimmed
    std::int64_t index = 0;

    friend bool operator==(const DocClause&, const DocClause&) = default;
};

struct ClauseChange {
    std::string kind;  // "changed", "added", "removed", "moved"
    std::string risk;  // "high", "medium", "low"
    std::optional<std::string> before;
    std::optional<std::string> after;
    std::string label;
    std::vector<std::string> details;

    friend bool operator==(const ClauseChange&, const ClauseChange&) = default;
};

struct DocCompareReport {
    std::int64_t clausesBefore = 0;
    std::int64_t clausesAfter = 0;
    std::int64_t unchanged = 0;
    std::vector<ClauseChange> changes;

    friend bool operator==(const DocCompareReport&, const DocCompareReport&) = default;
};

// The strings in order, each at its first position only.
std::vector<std::string> uniqued(const std::vector<std::string>& items);

namespace DocCompare {

// The facts of one text whose change matters in a contract.
struct Facts {
    std::vector<std::string> money = {};
    std::vector<std::string> durations = {};
    std::vector<std::string> percents = {};
    std::vector<std::string> dates = {};
    std::vector<std::string> obligations = {};  // "의무", "재량", "금지", "노력"
    std::int64_t negations = 0;
    std::vector<std::string> parties = {};  // "갑", "을", "병"

    friend bool operator==(const Facts&, const Facts&) = default;
};

// The most clauses of one version that the similarity pass pairs.
inline constexpr std::size_t kMaxClauses = 5000;
// A pair of clauses at least this similar is taken as one clause changed.
inline constexpr double kPairScore = 0.55;

// The number and title of the heading a line opens, read by the heading patterns in order.
struct ClauseHeading {
    std::optional<std::string> number;  // normalised as DocClause::number
    std::optional<std::string> title;

    friend bool operator==(const ClauseHeading&, const ClauseHeading&) = default;
};
std::optional<ClauseHeading> heading(std::string_view line);

std::vector<DocClause> clauses(std::string_view text);
Facts facts(std::string_view text);
bool sensitive(std::string_view text);

// The clause's label: number and title, number, or its first 24 characters.
std::string label(const DocClause& clause);
// The normalised body with a numbered clause's heading number taken off its start.
std::string bodyKey(const DocClause& clause);

// Throws a usage error when a version has more than kMaxClauses clauses, a failed error when the
// embedder gives a vector count other than the text count, and passes the embedder's own on.
DocCompareReport compare(std::string_view before, std::string_view after, const Embedder& embedder);

// (risk, detail lines) of a changed pair of clause texts.
std::pair<std::string, std::vector<std::string>> explain(std::string_view before, std::string_view after);
std::optional<std::string> diffList(std::string_view label, const std::vector<std::string>& before,
                                    const std::vector<std::string>& after);
std::string render(const DocCompareReport& report, std::size_t limit);

// The report as a JSON value with camelCase keys; absent before and after are left out.
JSONValue toJSON(const DocCompareReport& report);

}  // namespace DocCompare

}  // namespace yelto
