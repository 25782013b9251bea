#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engines.h"
#include "core/json.h"

namespace yelto {

// One label a user defines: its name, an optional description and example texts.
struct BulkLabelSpec {
    std::string name;
    std::optional<std::string> description;
    std::vector<std::string> examples;

    friend bool operator==(const BulkLabelSpec&, const BulkLabelSpec&) = default;
};

struct BulkLabelItem {
    std::string id;
    std::string text;

    friend bool operator==(const BulkLabelItem&, const BulkLabelItem&) = default;
};

struct BulkLabelOptions {
    bool multiLabel = false;
    double threshold = 0.35;

    BulkLabelOptions() = default;
    // Without a threshold: 0.5 in multi-label mode, 0.35 in single-label mode.
    explicit BulkLabelOptions(bool multi, std::optional<double> given = std::nullopt)
        : multiLabel(multi), threshold(given.value_or(multi ? 0.5 : 0.35)) {}

    friend bool operator==(const BulkLabelOptions&, const BulkLabelOptions&) = default;
};

struct BulkLabeledItem {
    std::string id;
    std::string text;
    std::vector<std::string> labels;
    double confidence = 0;
    double margin = 0;
    std::map<std::string, double> scores;

    friend bool operator==(const BulkLabeledItem&, const BulkLabeledItem&) = default;
};

struct BulkLabelReport {
    std::vector<BulkLabeledItem> items;
    std::map<std::string, std::int64_t> labelCounts;
    std::vector<BulkLabeledItem> uncertain;
    std::string csv;
    double looAccuracy = 0;
    // The 95 % range of looAccuracy from the number of held-out examples behind it.
    double looLow = 0;
    double looHigh = 0;
    std::int64_t pseudoLabeledCount = 0;
    bool multiLabel = false;
    double threshold = 0;

    friend bool operator==(const BulkLabelReport&, const BulkLabelReport&) = default;
};

// Text features of the labeller: tokens, a light English stemmer, Hangul n-grams, keyword rules.
namespace BulkFeatureExtractor {

struct KeywordRule {
    std::string keyword;
    bool isHangul = false;
    double weight = 0;

    friend bool operator==(const KeywordRule&, const KeywordRule&) = default;
};
using RuleLists = std::vector<std::vector<KeywordRule>>;

std::vector<std::string> tokenize(std::string_view text);
std::optional<std::string> lightEnglishStem(std::string_view word);
std::map<std::string, double> extractFeatures(std::string_view text);
RuleLists buildKeywordRules(const std::vector<BulkLabelSpec>& labels);
std::vector<double> keywordScores(std::string_view text, const RuleLists& rules);

}  // namespace BulkFeatureExtractor

using SparseVector = std::vector<std::pair<std::size_t, double>>;

namespace SparseMath {
double dot(const SparseVector& a, const SparseVector& b);
SparseVector normalize(const std::map<std::size_t, double>& values);
SparseVector centroid(const std::vector<std::pair<const SparseVector*, double>>& vectors);
}  // namespace SparseMath

namespace DenseMath {
std::vector<float> centroid(const std::vector<std::pair<const std::vector<float>*, double>>& vectors);
}  // namespace DenseMath

namespace BulkLabeler {

// The most seed examples and items one run takes; calibration grows with the square of the examples.
inline constexpr std::size_t kMaxExamples = 5000;
inline constexpr std::size_t kMaxItems = 200000;

BulkLabelReport label(const std::vector<BulkLabelSpec>& labels, const std::vector<BulkLabelItem>& items,
                      const BulkLabelOptions& options, const std::shared_ptr<const Embedder>& embedder);

std::vector<double> softmax(const std::vector<double>& values, double temperature);

std::string renderCSV(const std::vector<BulkLabeledItem>& items);
std::string render(const BulkLabelReport& report);
// The report with snake-case record keys; label names inside label_counts and scores stay as they are.
JSONValue toJSON(const BulkLabelReport& report);

}  // namespace BulkLabeler

}  // namespace yelto
