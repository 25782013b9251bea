#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "speech/subtitle_kit.h"

namespace yelto::MeetingDissect {

// What was on screen at one moment of the meeting.
struct Slide {
    double time = 0;
    std::string text;
    friend bool operator==(const Slide&, const Slide&) = default;
};

struct Decision {
    std::string decision;
    std::optional<std::string> time;  // as the model wrote it; never parsed
    friend bool operator==(const Decision&, const Decision&) = default;
};

struct ActionItem {
    std::optional<std::string> owner;
    std::string task;
    std::optional<std::string> due;
    std::optional<std::string> time;
    friend bool operator==(const ActionItem&, const ActionItem&) = default;
};

struct Report {
    std::string summary;
    std::vector<Decision> decisions;
    std::vector<ActionItem> actionItems;
    std::vector<std::string> openQuestions;
    std::vector<std::string> topics;
    std::int64_t transcriptChars = 0;
    std::int64_t slides = 0;

    // {"action_items", "decisions", "open_questions", "slides", "summary", "topics",
    // "transcript_chars"}; members without a value are left out.
    JSONValue json() const;
    // Every key is required.
    static std::optional<Report> fromJSON(const JSONValue& value);
    friend bool operator==(const Report&, const Report&) = default;
};

inline constexpr std::size_t kTimelineCharacters = 60000;
inline constexpr std::string_view kDebugFile = "yelto-meeting-raw.txt";

// "mm:ss" below an hour, else "h:mm:ss"; seconds rounded half away from zero.
std::string timeLabel(double seconds);
// Segment and slide lines ordered by time, a segment before a slide of the same time.
std::string timeline(const std::vector<TranscriptSegment>& segments, const std::vector<Slide>& slides);
// A timeline over the character budget keeps every n-th line.
std::string thin(std::string_view text);
// The owner without titles, replaced by the attendee it clearly means.
std::string snap(std::string_view name, const std::vector<std::string>& attendees);
// The text after the last "<channel|>".
std::string finalAnswer(std::string_view reply);
// The numbers of the decisions the model judged deferred (1-based). Fails when the call fails.
std::set<std::int64_t> deferredDecisions(const std::vector<Decision>& decisions, std::string_view source,
                                         const GPUBackend& backend);
// The system prompts: extraction, the stricter extraction, the verification.
std::string extractionPrompt();
std::string strictExtractionPrompt();
std::string verificationPrompt();

// Reads one meeting with the model. Throws YeltoError::failed on an empty timeline or two
// unusable replies; the backend's errors pass on.
Report dissect(const std::vector<TranscriptSegment>& segments, const std::vector<Slide>& slides,
               const std::vector<std::string>& attendees, const GPUBackend& backend);

// The private folder the debug file goes to: $XDG_RUNTIME_DIR when it is this user's 0700
// folder, else "yelto-<uid>" (0700, ours and no link) in the system temporary folder; none when
// neither can be had.
std::optional<std::filesystem::path> debugFolder();

// Summary, decisions, action items and open questions as Markdown.
std::string markdown(const Report& report);

}  // namespace yelto::MeetingDissect
