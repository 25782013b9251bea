#include "speech/talk_review_tool.h"

#include <cstdio>
#include <limits>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/text_decoder.h"
#include "manifest/tool_manifest.h"
#include "speech/speech_json.h"
#include "speech/speech_text.h"

namespace yelto {

namespace {

// A file array holds segments when an element has words or a text of more than one token;
// otherwise each element is one word, and both readings agree.
bool holdsSegments(const JSONValue::Array& items) {
    for (const JSONValue& item : items) {
        if (!item.isObject()) continue;
        if (const JSONValue* words = item.get("words"); words && !words->isNull()) return true;
        const JSONValue* text = item.get("text");
        if (text && text->stringValue() && SpeechText::tokens(*text->stringValue()).size() > 1) return true;
    }
    return false;
}

std::vector<SubtitleWord> fileWords(const std::string& given) {
    std::string bytes;
    try {
        bytes = readFileSafely(expandTilde(given), TalkReviewTool::kMaxFileBytes);
    } catch (const FileReadError& error) {
        if (error.reason() == FileReadError::Reason::TooLarge)
            throw YeltoError::failed("파일이 너무 큽니다 (64MiB 초과): " + given);
        throw YeltoError::notFound("파일을 읽을 수 없습니다: " + given);
    }
    // Editors on Windows save JSON with a byte-order mark, or as UTF-16.
    DecodedText decoded = TextDecoder::decode(std::move(bytes));
    ReadingNotes::report(decoded);
    std::string_view json = decoded.text;
    if (json.starts_with("\xEF\xBB\xBF")) json.remove_prefix(3);
    JSONParseError parseError;
    const std::optional<JSONValue> value = parseJSON(json, &parseError);
    if (!value)
        throw YeltoError::usage("file의 JSON을 읽을 수 없습니다 (" + std::to_string(parseError.offset) +
                                "바이트): " + parseError.message);
    const JSONValue::Array* items = value->arrayValue();
    if (items && holdsSegments(*items)) {
        const std::vector<TranscriptSegment> segments = SpeechJSON::segments(*value, "file");
        SpeechJSON::checkTimes(segments);
        return TalkCoach::words(segments);
    }
    return SpeechJSON::words(*value, "file");
}

// Whole seconds as "m:ss", the fraction dropped toward zero.
std::string clock(double seconds) {
    constexpr double kLimit = 9223372036854775808.0;
    const long long whole = !(seconds > -kLimit) ? std::numeric_limits<long long>::min()
                            : seconds >= kLimit  ? std::numeric_limits<long long>::max()
                                                 : static_cast<long long>(seconds);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", whole / 60, whole % 60);
    return buffer;
}

}  // namespace

const MCPToolDefinition& TalkReviewTool::definition() const {
    static const MCPToolDefinition& definition = ToolManifest::definition("talk_review");
    return definition;
}

std::vector<SubtitleWord> TalkReviewTool::loadWords(const JSONValue::Object& arguments, const Args& args) {
    std::vector<SubtitleWord> words;
    if (const auto it = arguments.find("words"); it != arguments.end()) {
        words = SpeechJSON::words(it->second, "words");
    } else if (const auto seg = arguments.find("segments"); seg != arguments.end()) {
        const std::vector<TranscriptSegment> segments = SpeechJSON::segments(seg->second, "segments");
        SpeechJSON::checkTimes(segments);
        words = TalkCoach::words(segments);
    } else {
        const std::optional<std::string> file = args.path("file");
        if (!file) throw YeltoError::usage("words, segments, file 중 하나가 필요합니다.");
        words = fileWords(*file);
    }
    SpeechJSON::checkTimes(words);
    return words;
}

MCPToolResult TalkReviewTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::vector<SubtitleWord> words = loadWords(arguments, args);
    TalkOptions options;
    options.targetSeconds = args.number("target_seconds");
    if (const std::optional<double> low = args.number("pace_min")) {
        const std::optional<double> high = args.number("pace_max");
        if (high && *low < *high) options.paceRange = std::pair{*low, *high};
    }
    options.slideTimes = slideTimes(arguments);
    options.longPause = 2;
    options.window = 30;
    return result(TalkCoach::review(words, options), args.wantsJSON());
}

std::vector<double> TalkReviewTool::slideTimes(const JSONValue::Object& arguments) {
    std::vector<double> times;
    if (const auto it = arguments.find("slide_times"); it != arguments.end())
        if (const JSONValue::Array* items = it->second.arrayValue())
            for (const JSONValue& item : *items)
                if (const double* time = item.numberValue()) times.push_back(*time);
    return times;
}

MCPToolResult TalkReviewTool::result(const TalkReport& report, bool json) {
    JSONValue structured = TalkCoach::toJSON(report);
    std::string text = json ? Output::json(structured) : TalkCoach::text(report);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

namespace TalkCoach {

std::string text(const TalkReport& report) {
    const double low = report.paceTarget.size() > 0 ? report.paceTarget[0] : 0;
    const double high = report.paceTarget.size() > 1 ? report.paceTarget[1] : 0;
    std::string out = "발표 점수 " + std::to_string(report.score) + "/100\n";
    out += "길이 " + Output::fixed(report.durationSeconds, 0) + "초, 빠르기 " + Output::fixed(report.pace, 0) + " " +
           report.unitName + "(목표 " + Output::fixed(low, 0) + "~" + Output::fixed(high, 0) + "), 군말 " +
           std::to_string(report.fillerCount) + "번(분당 " + Output::fixed(report.fillerPerMinute, 1) + "), 긴 쉼 " +
           std::to_string(report.longPauses) + "번";
    for (const std::string& tip : report.tips) out += "\n- " + tip;
    for (std::size_t i = 0; i < report.issues.size() && i < 10; ++i) {
        const TalkIssue& issue = report.issues[i];
        out += "\n  " + clock(issue.start) + "~" + clock(issue.end) + " " + issue.kind + ": " + issue.detail;
    }
    return out;
}

}  // namespace TalkCoach

}  // namespace yelto
