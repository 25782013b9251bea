#include "guard/loop_tools.h"

#include <cmath>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_manifest.h"

namespace yelto {

namespace {

std::string session(const Args& args) {
    std::optional<std::string> value = args.string("session");
    if (!value || value->empty()) throw YeltoError::usage("session이 필요합니다.");
    return std::move(*value);
}

std::string_view levelWord(std::string_view level) {
    if (level == "stop") return "멈춤";
    if (level == "warn") return "주의";
    return "정상";
}

MCPToolResult result(const Args& args, const LoopVerdict& verdict) {
    if (args.wantsJSON()) {
        JSONValue json = verdict.toJSON();
        std::string text = Output::json(json);
        return MCPToolResult::json(std::move(text), std::move(json));
    }
    std::string out = "상태: " + std::string(levelWord(verdict.level)) + " · 단계 " +
                      std::to_string(verdict.steps) + " · 실패 " + std::to_string(verdict.failures);
    for (const LoopSignal& s : verdict.signals) out += "\n- " + s.kind + ": " + s.detail;
    out += "\n" + verdict.advice;
    return MCPToolResult::text(std::move(out));
}

}  // namespace

LoopRecordTool::LoopRecordTool(std::shared_ptr<LoopWatch> watch)
    : watch_(std::move(watch)), definition_(ToolManifest::definition("loop_record")) {}

MCPToolResult LoopRecordTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string id = session(args);
    constexpr std::string_view kNeeded = "tool, input, ok가 필요합니다.";
    AgentStep step;
    std::optional<std::string> tool = args.string("tool");
    if (!tool || tool->empty()) throw YeltoError::usage(std::string(kNeeded));
    step.tool = std::move(*tool);
    std::optional<std::string> input = args.string("input");
    if (!input) throw YeltoError::usage(std::string(kNeeded));
    step.input = std::move(*input);
    const std::optional<bool> ok = args.boolean("ok");
    if (!ok) throw YeltoError::usage(std::string(kNeeded));
    step.ok = *ok;
    if (const std::optional<double> tokens = args.number("tokens")) {
        // 2^63 itself is outside the signed range; every double below it converts exactly.
        if (!(*tokens >= 0) || *tokens >= 9223372036854775808.0 || std::trunc(*tokens) != *tokens)
            throw YeltoError::usage("tokens는 0 이상의 정수여야 합니다.");
        step.tokens = static_cast<std::int64_t>(*tokens);
    }
    step.output = args.string("output");
    step.file = args.string("file");
    return result(args, watch_->record(step, id));
}

LoopStatusTool::LoopStatusTool(std::shared_ptr<LoopWatch> watch)
    : watch_(std::move(watch)), definition_(ToolManifest::definition("loop_status")) {}

MCPToolResult LoopStatusTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    return result(args, watch_->status(session(args)));
}

ToolList loopWatchTools() {
    auto watch = std::make_shared<LoopWatch>();
    return {std::make_shared<LoopRecordTool>(watch), std::make_shared<LoopStatusTool>(watch)};
}

}  // namespace yelto
