#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "speech/subtitle_kit.h"

namespace yelto {

struct TalkOptions {
    // A target of 0 or below counts as none.
    std::optional<double> targetSeconds = std::nullopt;
    // Acceptable units per minute, lower ≤ upper; none: the language's default.
    std::optional<std::pair<double, double>> paceRange = std::nullopt;
    double longPause = 2;  // finite
    double window = 30;    // above 0
    std::vector<double> slideTimes = {};
};

struct TalkIssue {
    std::string kind;
    double start = 0;
    double end = 0;
    std::string detail;

    friend bool operator==(const TalkIssue&, const TalkIssue&) = default;
};

struct TalkReport {
    std::string language;
    double durationSeconds = 0;
    double speakingSeconds = 0;
    std::int64_t units = 0;
    std::string unitName;
    double pace = 0;
    std::vector<double> paceTarget;
    std::vector<double> paceByWindow;
    std::int64_t fillerCount = 0;
    double fillerPerMinute = 0;
    std::map<std::string, std::int64_t> fillers;
    std::int64_t longPauses = 0;
    std::int64_t repeats = 0;
    std::int64_t longestSentenceWords = 0;
    std::vector<double> slideSeconds;
    std::int64_t score = 0;
    std::vector<TalkIssue> issues;
    std::vector<std::string> tips;
};

// Reviews a rehearsed talk from its timed words: pace, fillers, pauses, repeats, sentence and
// slide timing, a score and tips. Pure; never fails.
namespace TalkCoach {

const std::set<std::string, std::less<>>& koFillers();
const std::set<std::string, std::less<>>& koSoftFillers();
const std::set<std::string, std::less<>>& enFillers();
const std::set<std::string, std::less<>>& enSoftFillers();

// Whether the text holds a Hangul syllable (U+AC00…U+D7A3); how many it holds.
bool isHangul(std::string_view text);
std::int64_t syllables(std::string_view text);
// Lower case, without punctuation, space separators and tabs at either end.
std::string key(std::string_view text);

// The segments' own words, else their tokens spread over the span by Hangul syllables.
std::vector<SubtitleWord> words(const std::vector<TranscriptSegment>& segments);
TalkReport review(const std::vector<SubtitleWord>& words, const TalkOptions& options = {});

// The report as the talk_review tool shows it (first 10 issues).
std::string text(const TalkReport& report);
// With snake_case keys.
JSONValue toJSON(const TalkReport& report);

}  // namespace TalkCoach

}  // namespace yelto
