#include "speech/live_subtitle_tool.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "speech/live_subtitle.h"

namespace yelto {

namespace {

std::vector<PartialResult> partials(const JSONValue::Object& arguments) {
    const auto it = arguments.find("partials");
    const JSONValue::Array* items = it == arguments.end() ? nullptr : it->second.arrayValue();
    if (!items) throw YeltoError::usage("partials가 필요합니다.");
    std::vector<PartialResult> out;
    out.reserve(items->size());
    for (const JSONValue& item : *items) {
        const JSONValue::Object* object = item.objectValue();
        if (!object || object->empty()) continue;
        const JSONValue* t = item.get("t");
        const JSONValue* text = item.get("text");
        if (!t || !t->numberValue() || !text || !text->stringValue()) continue;
        const JSONValue* final = item.get("final");
        out.push_back({*t->numberValue(), *text->stringValue(), final && final->boolValue() && *final->boolValue()});
    }
    return out;
}

// Truncated toward zero, at least 1, and held inside the 64-bit range.
std::int64_t agreement(double value) {
    const double whole = std::trunc(value);
    if (!(whole >= 1)) return 1;
    if (whole >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(whole);
}

std::string lineText(const LiveLine& line) {
    char index[32];
    std::snprintf(index, sizeof index, "%3lld", static_cast<long long>(line.index));
    std::string out = std::string(index) + " [" + Output::fixed(line.committedAt, 1) + "초] " + line.text;
    if (line.translation) out += "\n      → " + *line.translation;
    return out;
}

}  // namespace

const MCPToolDefinition& LiveSubtitleTool::definition() const {
    static const MCPToolDefinition& definition = ToolManifest::definition("live_subtitle_replay");
    return definition;
}

MCPToolResult LiveSubtitleTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::vector<PartialResult> results = partials(arguments);
    LiveSubtitleOptions options;
    options.agreement =
        agreement(args.number("agreement").value_or(ToolDefaults::liveSubtitleReplay::kAgreement));
    options.maxWait = args.number("max_wait").value_or(ToolDefaults::liveSubtitleReplay::kMaxWait);
    options.holdback = 2;
    options.maxChars = 32;
    options.pause = 0.9;
    LiveReplayReport report = LiveSubtitler::replay(results, options);

    const std::optional<std::string> language = args.string("translate_to");
    if (language && translator_ && !report.lines.empty()) {
        std::vector<std::string> texts;
        for (const LiveLine& line : report.lines) texts.push_back(line.text);
        const std::vector<std::string> translated = translator_->translate(texts, *language);
        if (!translated.empty() && translated.size() == texts.size())
            for (std::size_t i = 0; i < texts.size(); ++i) report.lines[i].translation = translated[i];
    }

    JSONValue structured = LiveSubtitle::toJSON(report);
    if (args.wantsJSON()) {
        std::string text = Output::json(structured);
        return MCPToolResult::json(std::move(text), std::move(structured));
    }
    std::string text;
    for (const LiveLine& line : report.lines) text += lineText(line) + "\n";
    text += "평균 지연 " + Output::fixed(report.meanDelay, 2) + "초, 90% 지연 " + Output::fixed(report.p90Delay, 2) +
            "초, 깜빡임 " + std::to_string(report.flicker) + "회(그대로 보였다면 " + std::to_string(report.naiveFlicker) +
            "회)";
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
