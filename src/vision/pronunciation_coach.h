#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace yelto {

struct PronunciationError {
    std::string expected;
    std::string heard;
    std::string kind;
    std::string tip;

    JSONValue toJSON() const;
    friend bool operator==(const PronunciationError&, const PronunciationError&) = default;
};

struct PronunciationReport {
    std::string language;
    std::int64_t score = 0;
    std::string target;
    std::optional<std::string> standardPronunciation;
    std::string heard;
    double wordAccuracy = 0;
    std::vector<PronunciationError> errors;
    std::vector<std::string> tips;

    JSONValue toJSON() const;
};

namespace PronunciationCoach {

using Pairs = std::vector<std::pair<std::optional<std::size_t>, std::optional<std::size_t>>>;

// The report of one reading; never fails.
PronunciationReport check(std::string_view target, std::string_view heard);

std::vector<std::string> words(std::string_view text);
bool isKorean(std::string_view text);
// Edit-distance alignment with unit insertions and deletions; each substitution cost is computed
// once and reused by the trace back.
Pairs align(std::size_t m, std::size_t n, const std::function<double(std::size_t, std::size_t)>& cost);
template <typename T, typename Cost>
Pairs align(const std::vector<T>& a, const std::vector<T>& b, Cost cost) {
    return align(a.size(), b.size(), [&](std::size_t i, std::size_t j) { return cost(a[i], b[j]); });
}
double jamoDistance(std::string_view a, std::string_view b);
std::pair<std::string, std::string> classify(std::string_view expected, std::string_view heard);
std::string phonetic(std::string_view word);
std::string englishTip(std::string_view target, std::string_view heard);
PronunciationReport report(std::string language, double score, std::string target,
                           std::optional<std::string> standard, std::string heard, double wordAccuracy,
                           std::vector<PronunciationError> errors);

}  // namespace PronunciationCoach

}  // namespace yelto
