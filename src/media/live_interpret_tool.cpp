#include "media/live_interpret_tool.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/args.h"
#include "core/device_permission.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output_file.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "media/local_subtitle_translator.h"
#include "speech/live_subtitle_tool.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

// The replay tool's answer, or, once any line carries a translation, each line's index and
// text with its translation below.
MCPToolResult withTranslations(MCPToolResult result, const LiveReplayReport& report) {
    const bool translated = std::any_of(report.lines.begin(), report.lines.end(),
                                        [](const LiveLine& line) { return line.translation; });
    if (!translated) return result;
    std::string text;
    for (const LiveLine& line : report.lines) {
        if (!text.empty()) text += '\n';
        text += std::to_string(line.index) + " " + line.text + "\n   → " + line.translation.value_or("");
    }
    return MCPToolResult::json(std::move(text), LiveSubtitle::toJSON(report));
}

JSONValue::Object replayArguments(const std::vector<PartialResult>& heard, bool json) {
    JSONValue::Array partials;
    partials.reserve(heard.size());
    for (const PartialResult& partial : heard)
        partials.emplace_back(
            JSONValue::Object{{"t", partial.t}, {"text", partial.text}, {"final", partial.final}});
    return {{"partials", std::move(partials)}, {"format", std::string(json ? "json" : "text")}};
}

}  // namespace

LiveInterpretTool::LiveInterpretTool(std::shared_ptr<const SpeechEngine> engine,
                                     std::shared_ptr<const OnDeviceModel> model)
    : definition_(ToolManifest::definition("live_interpret")),
      engine_(std::move(engine)),
      model_(std::move(model)) {}

double LiveInterpretTool::listeningSeconds(std::optional<double> seconds) {
    const double wanted = seconds.value_or(ToolDefaults::liveInterpret::kSeconds);
    if (std::isnan(wanted)) return 3;
    return std::min(std::max(wanted, 3.0), 600.0);
}

std::vector<SubtitleCue> LiveInterpretTool::cues(const std::vector<LiveLine>& lines) {
    std::vector<SubtitleCue> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LiveLine& line = lines[i];
        const double start = i == 0 ? 0 : lines[i - 1].committedAt;
        const double end = std::max(start + 0.8, line.committedAt + 2.0);
        out.push_back({line.index, start, end, {line.translation.value_or(line.text)}});
    }
    return out;
}

MCPToolResult LiveInterpretTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<double> seconds = args.number("seconds");
    const std::string locale =
        args.string("locale").value_or(std::string(ToolDefaults::liveInterpret::kLocale));
    if (!engine_->authorize())
        throw YeltoError::failed(
            std::string(DevicePermission::refusal(DevicePermission::Device::microphone)));
    if (!Transcription::match(engine_->supportedLocales(), locale))
        throw YeltoError::failed(locale + std::string(kUnavailable));
    const std::vector<PartialResult> heard = engine_->listen(locale, listeningSeconds(seconds));

    LiveReplayReport report = LiveSubtitler::replay(heard, LiveSubtitleOptions{});
    if (const std::optional<std::string> target = args.string("translate_to");
        target && !report.lines.empty()) {
        std::vector<std::string> texts;
        texts.reserve(report.lines.size());
        for (const LiveLine& line : report.lines) texts.push_back(line.text);
        const std::vector<std::string> translated = LocalSubtitleTranslator(model_).translate(texts, *target);
        if (translated.size() == texts.size())
            for (std::size_t i = 0; i < texts.size(); ++i) report.lines[i].translation = translated[i];
    }
    // The microphone names no folder: a relative output goes to the data directory's folder.
    std::string note;
    if (const std::optional<std::string> output = args.path("output")) {
        OutputRequest place;
        place.given = output;
        place.base = outputFolder("live_interpret");
        place.format = "SRT";
        place.extensions = {".srt"};
        place.overwrite = overwriteAllowed(args, ToolDefaults::liveInterpret::kOverwrite);
        place.createFolders = true;
        const OutputFile file = OutputFile::place(place);
        if (report.lines.empty()) {
            note = "자막이 없어 파일을 만들지 않았습니다: " + file.string();
        } else {
            file.write(SubtitleKit::render(cues(report.lines), SubtitleKit::Format::srt));
            if (!fs::path(expandTilde(*output)).is_absolute()) note = "저장: " + file.string();
        }
    }
    MCPToolResult replayed = LiveSubtitleTool().call(replayArguments(heard, args.wantsJSON()));
    MCPToolResult answer = withTranslations(std::move(replayed), report);
    if (!note.empty() && !args.wantsJSON()) answer.content += (answer.content.empty() ? "" : "\n") + note;
    return answer;
}

}  // namespace yelto
