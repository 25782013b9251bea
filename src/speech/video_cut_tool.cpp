#include "speech/video_cut_tool.h"

#include <cmath>
#include <limits>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "speech/speech_json.h"
#include "text/unicode.h"

namespace yelto {

namespace {

// Truncated toward zero and held inside the 64-bit range.
std::int64_t highlightCount(double value) {
    const double whole = std::trunc(value);
    if (whole >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (whole < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

}  // namespace

const MCPToolDefinition& VideoCutTool::definition() const {
    static const MCPToolDefinition& definition = ToolManifest::definition("video_cut_plan");
    return definition;
}

std::vector<SubtitleWord> VideoCutTool::words(const JSONValue::Object& arguments) {
    std::vector<SubtitleWord> out;
    const auto given = arguments.find("words");
    const auto transcript = arguments.find("transcript_json");
    if (given != arguments.end() && given->second.isArray()) {
        // A word left out silently would be planned as silence and cut: every item must be whole.
        const JSONValue::Array& items = *given->second.arrayValue();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const JSONValue& item = items[i];
            const std::string at = "words[" + std::to_string(i) + "]";
            if (!item.objectValue()) throw YeltoError::usage(at + "는 {text, start, end} 객체여야 합니다.");
            // Speech recognisers name the word "word" as often as "text".
            const JSONValue* text = item.get("text");
            if (!text) text = item.get("word");
            const JSONValue* start = item.get("start");
            const JSONValue* end = item.get("end");
            if (!text || !text->isString()) throw YeltoError::usage(at + ".text가 필요합니다 (word도 읽습니다).");
            if (!start || !start->isNumber()) throw YeltoError::usage(at + ".start가 필요합니다.");
            if (!end || !end->isNumber()) throw YeltoError::usage(at + ".end가 필요합니다.");
            out.push_back({*text->stringValue(), *start->numberValue(), *end->numberValue()});
        }
    } else if (transcript != arguments.end() && transcript->second.isString()) {
        JSONParseError error;
        const std::optional<JSONValue> value = parseJSON(*transcript->second.stringValue(), &error);
        if (!value)
            throw YeltoError::usage("transcript_json의 JSON을 읽을 수 없습니다 (" + std::to_string(error.offset) +
                                    "바이트): " + error.message);
        for (const TranscriptSegment& segment : SpeechJSON::segments(*value, "transcript_json")) {
            for (SubtitleWord& word : SubtitleKit::timedWords(segment)) out.push_back(std::move(word));
        }
    } else {
        throw YeltoError::usage("words 또는 transcript_json이 필요합니다.");
    }
    SpeechJSON::checkTimes(out);
    return out;
}

MCPToolResult VideoCutTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::vector<SubtitleWord> words = VideoCutTool::words(arguments);
    CutOptions options;
    options.maxPause = args.number("max_pause").value_or(ToolDefaults::videoCutPlan::kMaxPause);
    options.padding = args.number("padding").value_or(ToolDefaults::videoCutPlan::kPadding);
    options.removeFillers =
        args.boolean("remove_fillers").value_or(ToolDefaults::videoCutPlan::kRemoveFillers);
    options.removeRetakes =
        args.boolean("remove_retakes").value_or(ToolDefaults::videoCutPlan::kRemoveRetakes);
    options.highlightCount =
        highlightCount(args.number("highlights").value_or(ToolDefaults::videoCutPlan::kHighlights));
    if (const auto it = arguments.find("keywords"); it != arguments.end() && it->second.isArray()) {
        options.keywords.clear();
        for (const JSONValue& item : *it->second.arrayValue())
            if (const std::string* keyword = item.stringValue()) options.keywords.push_back(*keyword);
    }
    const std::optional<double> duration = args.number("duration");
    const CutPlan plan = VideoCut::plan(words, duration, options);
    // A plan that keeps nothing would delete the whole recording; it is no answer of success.
    if (plan.sourceDuration > 0 && plan.keep.empty()) {
        std::string reasons;
        for (const auto& [reason, count] : plan.removedByReason)
            reasons += (reasons.empty() ? "" : ", ") + reason + " " + std::to_string(count);
        throw YeltoError::usage("남길 구간이 없습니다: 원본 " + Output::fixed(plan.sourceDuration, 1) + "초가 모두 잘립니다 (" +
                                reasons + "). 단어 " + std::to_string(words.size()) +
                                "개의 시각과 duration, max_pause를 확인하세요.");
    }
    const std::string exportKind = args.string("export").value_or("none");
    const std::string media = args.string("media_path").value_or("source.mov");
    return result(plan, exportKind, media, args.wantsJSON());
}

MCPToolResult VideoCutTool::result(const CutPlan& plan, std::string_view exportKind, std::string_view media, bool json) {
    std::optional<std::string> exported;
    if (exportKind == "edl") {
        exported = VideoCut::edl(plan, "YELTO CUT", "AX", 30);
    } else if (exportKind == "fcpxml") {
        const std::string url = media.starts_with("file://") ? std::string(media) : "file://" + std::string(media);
        exported = VideoCut::fcpxml(plan, url, 30);
    } else if (exportKind == "ffmpeg") {
        exported = VideoCut::ffmpegFilter(plan);
    }
    JSONValue structured = VideoCut::toJSON(plan);
    if (exported) structured["export"] = *exported;
    if (json) {
        std::string text = Output::json(structured);
        return MCPToolResult::json(std::move(text), std::move(structured));
    }

    const double share = plan.sourceDuration > 0 ? plan.savedSeconds / plan.sourceDuration * 100 : 0;
    std::string text = "원본 " + Output::fixed(plan.sourceDuration, 1) + "초 → " + Output::fixed(plan.keptDuration, 1) +
                       "초 (" + Output::fixed(plan.savedSeconds, 1) + "초, " + Output::fixed(share, 0) + "% 줄임)";
    text += "\n자른 곳: ";
    bool first = true;
    for (const auto& [reason, count] : plan.removedByReason) {
        if (!first) text += ", ";
        first = false;
        text += reason + " " + std::to_string(count);
    }
    text += "\n남길 구간 " + std::to_string(plan.keep.size()) + "개";
    if (!plan.highlights.empty()) {
        text += "\n하이라이트:";
        for (const Highlight& h : plan.highlights)
            text += "\n- " + Output::fixed(h.start, 1) + "~" + Output::fixed(h.end, 1) + "초 (" + Output::fixed(h.score, 2) +
                    ") " + std::string(Unicode::graphemePrefix(h.text, 40));
    }
    if (exported) text += "\n\n" + *exported;
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
