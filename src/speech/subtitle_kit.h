#pragma once

// Timed words, transcript segments and subtitle cues, and SubtitleKit's engines over them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// One recognised word; times in seconds from the start of the media.
struct SubtitleWord {
    std::string text;
    double start = 0;
    double end = 0;

    friend bool operator==(const SubtitleWord&, const SubtitleWord&) = default;
};

// One transcript segment; words when the recogniser timed them.
struct TranscriptSegment {
    double start = 0;
    double end = 0;
    std::string text;
    std::optional<std::vector<SubtitleWord>> words = std::nullopt;

    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

// One subtitle block of one or two lines.
struct SubtitleCue {
    std::int64_t index = 0;
    double start = 0;
    double end = 0;
    std::vector<std::string> lines;

    // The lines joined with one space: what reading speed, Korean detection and translation see.
    std::string text() const;

    friend bool operator==(const SubtitleCue&, const SubtitleCue&) = default;
};

// Knobs of cue building and checking.
struct SubtitleOptions {
    std::optional<std::int64_t> maxCharsPerLine = std::nullopt;  // none: 18 for Korean text, else 42
    std::int64_t maxLines = 2;
    double minDuration = 0.8;
    double maxDuration = 6;
    std::optional<double> maxCPS = std::nullopt;  // none: 12 for Korean text, else 17
    double minGap = 0.08;
};

// Translates subtitle texts. No implementation ships on Linux: the engines translate nothing
// without one.
class SubtitleTranslator {
public:
    virtual ~SubtitleTranslator() = default;
    // One translation per text, in order; throws YeltoError on failure.
    virtual std::vector<std::string> translate(const std::vector<std::string>& texts,
                                               std::string_view language) const = 0;
};

namespace SubtitleKit {

enum class Format { srt, vtt };
// "srt" or "vtt"; anything else gives none.
std::optional<Format> format(std::string_view name);

// The words of a segment with their times: its own word timings aligned to its tokens, else
// its span spread over the tokens by their length in characters.
std::vector<SubtitleWord> timedWords(const TranscriptSegment& segment);

// One SRT, VTT or transcript time stamp ("00:01:02,5", "1:02"), in seconds.
std::optional<double> seconds(std::string_view text);
// "01:02:03,457" (SRT) or "01:02:03.457" (VTT); hours are not wrapped.
std::string timestamp(double seconds, Format format);
// Without leading byte-order marks, and with every line end a "\n".
std::string normalized(std::string_view text);
// More Hangul letters than other letters and marks.
bool isKorean(std::string_view text);

// The number of words on the first of two balanced lines, or none for one line.
std::optional<std::size_t> lineBreak(const std::vector<std::string_view>& words, std::int64_t width,
                                     std::int64_t maxLines);

std::vector<SubtitleCue> build(const std::vector<TranscriptSegment>& segments, const SubtitleOptions& options);
std::vector<std::string> check(const std::vector<SubtitleCue>& cues, const SubtitleOptions& options);
// Batches of at most 32 texts, one call after another; a batch whose answer has the wrong count
// stays as it was. The translator's error ends the operation.
std::vector<SubtitleCue> translate(const std::vector<SubtitleCue>& cues, std::string_view language,
                                   const SubtitleTranslator& translator, const SubtitleOptions& options);
std::string render(const std::vector<SubtitleCue>& cues, Format format);
// SRT or WebVTT text; unreadable blocks are skipped.
std::vector<SubtitleCue> parse(std::string_view text);
std::vector<SubtitleCue> shift(std::vector<SubtitleCue> cues, double offset);

// A transcript given as text: subtitles (anything holding "-->") or "[start - end] text" lines.
std::vector<TranscriptSegment> transcript(std::string_view text);

// JSON forms with the keys of the records.
JSONValue toJSON(const SubtitleCue& cue);
JSONValue toJSON(const std::vector<SubtitleCue>& cues);
JSONValue toJSON(const SubtitleWord& word);
JSONValue toJSON(const TranscriptSegment& segment);

}  // namespace SubtitleKit

}  // namespace yelto
