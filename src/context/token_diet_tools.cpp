#include "context/token_diet_tools.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "context/token_diet.h"
#include "core/args.h"
#include "core/error.h"
#include "core/korean_particle.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/bounded_text.h"

namespace yelto {

namespace {

// The slimmed text is bounded like every tool's reply: an over-long line is cut in its middle, a
// text past the cap after its last whole line that fits, each with its marker. A prompt that
// size would not fit any model's context anyway.
constexpr std::size_t kMaxReplyLineBytes = std::size_t{64} << 10;
constexpr std::size_t kMaxReplyTextBytes = std::size_t{8} << 20;

// An integer argument given as any JSON number: whole and within the 64-bit signed range.
std::optional<std::int64_t> dietInteger(const Args& args, std::string_view key) {
    const std::optional<double> value = args.number(key);
    if (!value) return std::nullopt;
    constexpr double kTwo63 = 9223372036854775808.0;
    if (std::floor(*value) != *value || *value < -kTwo63 || *value >= kTwo63)
        throw YeltoError::usage(Particle::attach(key, ArgsText::integer));
    return static_cast<std::int64_t>(*value);
}

std::string fixed(double value, int digits) {
    char buffer[64];
    const auto printed =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    if (printed.ec != std::errc()) return Output::decimal(value);
    return std::string(buffer, printed.ptr);
}

}  // namespace

SelectToolsTool::SelectToolsTool(std::shared_ptr<const Embedder> embedder)
    : definition_(ToolManifest::definition("select_tools")), embedder_(std::move(embedder)) {}

MCPToolResult SelectToolsTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> task = args.string("task");
    const auto toolsArgument = arguments.find("tools");
    if (!task || toolsArgument == arguments.end() || !toolsArgument->second.arrayValue())
        throw YeltoError::usage("task와 tools 배열이 필요합니다.");
    const JSONValue::Array& given = *toolsArgument->second.arrayValue();
    std::vector<ToolSpec> tools;
    tools.reserve(given.size());
    for (const JSONValue& item : given) tools.push_back(ToolSpec::fromJSON(item));
    const std::int64_t limit = dietInteger(args, "limit").value_or(ToolDefaults::selectTools::kLimit);
    const std::vector<std::string> always = args.strings("always").value_or(std::vector<std::string>{});
    if (!embedder_) throw YeltoError::failed("임베딩 엔진이 없습니다.");

    const ToolSelection selection = ToolSelector::select(*task, tools, *embedder_, limit, always);
    if (args.wantsJSON()) {
        JSONValue json = selection.toJSON();
        std::string rendered = Output::json(json);
        return MCPToolResult::json(std::move(rendered), std::move(json));
    }
    std::string out = "도구 " + std::to_string(given.size()) + "개 → " +
                      std::to_string(selection.selected.size()) + "개, 약 " +
                      std::to_string(selection.tokensBefore) + " → " + std::to_string(selection.tokensAfter) +
                      " 토큰";
    for (const std::string& name : selection.selected)
        out += "\n" + name + " " + fixed(selection.scores.at(name), 3);
    out += "\n" + ToolSelector::compactJSON(JSONValue(JSONValue::Array(selection.tools)));
    return MCPToolResult::text(std::move(out));
}

SlimPromptTool::SlimPromptTool() : definition_(ToolManifest::definition("slim_prompt")) {}

MCPToolResult SlimPromptTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    SlimOptions options;
    options.maxArrayItems =
        dietInteger(args, "max_array_items").value_or(ToolDefaults::slimPrompt::kMaxArrayItems);
    options.codeBlockMaxLines =
        dietInteger(args, "code_block_max_lines").value_or(ToolDefaults::slimPrompt::kCodeBlockMaxLines);
    const bool dedupe = args.boolean("dedupe").value_or(true);
    options.dedupeLines = dedupe;
    options.dedupeParagraphs = dedupe;
    const std::string text = args.textOrFile();

    SlimResult result = PromptSlimmer::slim(text, options);
    result.text = BoundedText::boundText(result.text, kMaxReplyLineBytes, kMaxReplyTextBytes);
    if (args.wantsJSON()) {
        JSONValue json = result.toJSON();
        std::string rendered = Output::json(json);
        return MCPToolResult::json(std::move(rendered), std::move(json));
    }
    // U+2212 for a saving or none, "+" for growth.
    const std::string sign = result.savedPercent < 0 ? "+" : "\xE2\x88\x92";
    std::string out = "약 " + std::to_string(result.tokensBefore) + " → " +
                      std::to_string(result.tokensAfter) + " 토큰 (" + sign +
                      fixed(std::fabs(result.savedPercent), 1) + "%)";
    for (const std::string& change : result.changes) out += "\n" + change;
    out += "\n" + result.text;
    return MCPToolResult::text(std::move(out));
}

ToolList tokenDietTools(std::shared_ptr<const Embedder> embedder) {
    return {std::make_shared<SelectToolsTool>(std::move(embedder)), std::make_shared<SlimPromptTool>()};
}

}  // namespace yelto
