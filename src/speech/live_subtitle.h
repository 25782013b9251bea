#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace yelto {

// One recogniser result: the whole current hypothesis of the utterance.
struct PartialResult {
    double t = 0;
    std::string text;
    bool final = false;
};

// One committed subtitle line; never changed once made.
struct LiveLine {
    std::int64_t index = 0;
    double heardAt = 0;      // since when the line's last word stood unchanged at its position
    double committedAt = 0;
    std::string text;
    std::optional<std::string> translation = std::nullopt;

    friend bool operator==(const LiveLine&, const LiveLine&) = default;
};

struct LiveSubtitleOptions {
    std::int64_t agreement = 2;  // consecutive hypotheses that must agree on a word
    double maxWait = 2.5;        // seconds the oldest uncommitted word may wait
    std::int64_t holdback = 2;   // trailing words not committed by agreement
    std::int64_t maxChars = 32;  // a line is cut once it reaches this many characters
    double pause = 0.9;          // a gap between results this long is a pause
};

struct LiveReplayReport {
    std::vector<LiveLine> lines;
    std::string text;
    double meanDelay = 0;
    double p90Delay = 0;
    std::int64_t flicker = 0;
    std::int64_t naiveFlicker = 0;
};

// Turns a stream of partial results into subtitle lines that never change once shown.
class LiveSubtitler {
public:
    explicit LiveSubtitler(LiveSubtitleOptions options = {}) : options_(options) {}

    // Feeds one result; the lines it made, in order.
    std::vector<LiveLine> push(const PartialResult& result);
    // Commits tokens from the utterance's committed count up to end at a time, optionally
    // flushing the pending words into a line.
    std::vector<LiveLine> commit(const std::vector<std::string>& tokens, std::size_t end, double at, bool flush);
    // Commits the whole last hypothesis with flushing, then emits anything still pending.
    std::vector<LiveLine> finish(double at);

    const std::vector<LiveLine>& lines() const { return lines_; }
    const std::vector<std::string>& committedWords() const { return committedWords_; }

    // A recorded stream run through a new stabiliser, with its delays and the flicker a naive
    // display would have shown.
    static LiveReplayReport replay(const std::vector<PartialResult>& results, const LiveSubtitleOptions& options = {});
    static std::vector<std::string> tokens(const std::string& text);

private:
    std::optional<LiveLine> emit(double at);
    LiveLine makeLine(double heard, double at);

    std::vector<LiveLine> lines_;
    std::vector<std::string> committedWords_;
    LiveSubtitleOptions options_;
    // The last `agreement` non-final hypotheses, kept as their count and the common-prefix
    // lengths of each consecutive pair: the shortest common prefix of the newest with any
    // earlier one is the smallest of those (token agreement is an equivalence), so a large
    // agreement costs no rescan of every stored hypothesis.
    std::size_t historySize_ = 0;
    std::uint64_t linksSeen_ = 0;
    std::deque<std::pair<std::uint64_t, std::size_t>> linkMinima_;  // (link number, length), rising
    std::vector<std::string> pending_;
    std::vector<double> firstHeard_;
    std::vector<std::string> lastHyp_;
    double lastT_ = 0;
    std::optional<double> uncommittedSince_;
    std::size_t utteranceCommitted_ = 0;
    double lastPendingHeard_ = 0;
};

namespace LiveSubtitle {
// JSON forms with snake_case keys.
JSONValue toJSON(const LiveLine& line);
JSONValue toJSON(const LiveReplayReport& report);
}  // namespace LiveSubtitle

}  // namespace yelto
