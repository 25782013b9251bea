#include "speech/subtitle_tools.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/korean_particle.h"
#include "core/output.h"
#include "core/reply_bound.h"
#include "manifest/tool_manifest.h"
#include "speech/speech_json.h"

namespace yelto {

namespace {

// A whole number read as a number first, so a text gets the number message and 12.5 the integer one.
std::optional<std::int64_t> wholeNumber(const Args& args, std::string_view name) {
    if (!args.number(name)) return std::nullopt;
    const JSONValue& value = args.raw().find(name)->second;
    if (!Args::isInteger(value)) throw YeltoError::usage(Particle::attach(name, ArgsText::integer));
    return static_cast<std::int64_t>(*value.numberValue());
}

SubtitleOptions toolOptions(std::optional<std::int64_t> maxChars, std::int64_t maxLines) {
    return SubtitleOptions{.maxCharsPerLine = maxChars,
                           .maxLines = maxLines,
                           .minDuration = 0.8,
                           .maxDuration = 6,
                           .maxCPS = std::nullopt,
                           .minGap = 0.08};
}

// Room for the note line under a cut list.
constexpr std::size_t kMaxJSONBytes = kMaxReplyContentBytes - 256;

// The cue list as JSON, in text and structured content alike. A list past the reply bound keeps
// the leading cues that fit and says how many were left out: the server would cut the text
// anywhere, and nothing bounds the structured copy.
MCPToolResult jsonOutput(const std::vector<SubtitleCue>& cues) {
    std::size_t keep = 0;
    std::size_t estimate = 4;
    while (keep < cues.size()) {
        // Nested in the array, each of the cue's lines is indented two more and the cue gains ",\n".
        const std::size_t size = Output::json(SubtitleKit::toJSON(cues[keep])).size() + 2 * (cues[keep].lines.size() + 8);
        if (estimate + size > kMaxJSONBytes) break;
        estimate += size;
        ++keep;
    }
    const std::vector<SubtitleCue> kept(cues.begin(), cues.begin() + static_cast<std::ptrdiff_t>(keep));
    JSONValue list = SubtitleKit::toJSON(kept);
    std::string text = Output::json(list);
    if (keep < cues.size())
        text += "\n… 자막이 길어 나머지 " + std::to_string(cues.size() - keep) + "개 생략 (최대 " +
                std::to_string(kMaxJSONBytes) + "바이트)";
    return MCPToolResult::json(std::move(text), JSONValue::object({{"cues", std::move(list)}}));
}

}  // namespace

const MCPToolDefinition& MakeSubtitles::definition() const {
    static const MCPToolDefinition& definition = ToolManifest::definition("subtitle_make");
    return definition;
}

MCPToolResult MakeSubtitles::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    std::vector<TranscriptSegment> segments;
    if (const auto it = arguments.find("segments"); it != arguments.end()) {
        try {
            segments = SpeechJSON::segments(it->second, "segments");
            // Beyond this a time stamp prints as 0 or loses its milliseconds.
            SpeechJSON::checkTimes(segments);
        } catch (const YeltoError&) {
            throw YeltoError::usage("segments의 시작·종료 시각과 내용을 확인하세요.");
        }
    } else {
        const std::optional<std::string> text = args.string("text");
        if (!text) throw YeltoError::usage("segments 또는 text가 필요합니다.");
        segments = SubtitleKit::transcript(*text);
    }
    const std::optional<std::int64_t> maxChars = wholeNumber(args, "max_chars");
    const std::int64_t maxLines = wholeNumber(args, "max_lines").value_or(2);
    const std::string format = args.string("format").value_or("srt");
    if ((maxChars && *maxChars < 1) || (maxLines != 1 && maxLines != 2) || format == "check")
        throw YeltoError::usage("줄 길이, 줄 수 또는 출력 형식을 확인하세요.");

    const SubtitleOptions options = toolOptions(maxChars, maxLines);
    return SubtitleKit::output(SubtitleKit::build(segments, options), format, options, true);
}

const MCPToolDefinition& ConvertSubtitles::definition() const {
    static const MCPToolDefinition& definition = ToolManifest::definition("subtitle_convert");
    return definition;
}

MCPToolResult ConvertSubtitles::call(const JSONValue::Object& arguments) const {
    // The file is named only by "file".
    JSONValue::Object named = arguments;
    named.erase("path");
    if (const auto file = named.find("file"); file != named.end()) named["path"] = file->second;
    const Args args(std::move(named));

    const std::string text = args.textOrFile();
    const double offset = args.number("shift").value_or(0);
    // A larger shift moves cues beyond the time stamps that can be printed: they would read 0.
    SpeechJSON::checkTime(offset);
    const std::vector<SubtitleCue> cues = SubtitleKit::shift(SubtitleKit::parse(text), offset);
    const std::string to = args.string("to").value_or("srt");
    return SubtitleKit::output(cues, to, toolOptions(std::nullopt, 2), false);
}

namespace SubtitleKit {

ToolList tools() { return {std::make_shared<MakeSubtitles>(), std::make_shared<ConvertSubtitles>()}; }

MCPToolResult output(const std::vector<SubtitleCue>& cues, std::string_view format, const SubtitleOptions& options,
                     bool includeReport) {
    if (cues.empty()) throw YeltoError::usage("읽을 수 있는 자막이 없습니다.");
    if (format == "json") return jsonOutput(cues);
    if (format == "check") {
        const std::vector<std::string> warnings = check(cues, options);
        if (warnings.empty()) return MCPToolResult::text("이상 없음");
        std::string text;
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            if (i) text += '\n';
            text += warnings[i];
        }
        return MCPToolResult::text(std::move(text));
    }
    const std::optional<Format> kind = SubtitleKit::format(format);
    if (!kind) throw YeltoError::usage("지원하지 않는 자막 형식입니다.");
    std::string text = render(cues, *kind);
    if (includeReport)
        text += "\n자막 " + std::to_string(cues.size()) + "개 · 주의 " + std::to_string(check(cues, options).size()) + "건";
    return MCPToolResult::text(std::move(text));
}

}  // namespace SubtitleKit

}  // namespace yelto
