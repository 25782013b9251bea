#include "readers/timemachine_tools.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "readers/time_machine.h"

namespace yelto {

TimeMachineSearchTool::TimeMachineSearchTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory)
    : definition_(ToolManifest::definition("timemachine_search")),
      backend_(std::move(backend)),
      dataDirectory_(std::move(dataDirectory)) {}

MCPToolResult TimeMachineSearchTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto query = args.string("query");
    if (!query) throw YeltoError::usage("query가 필요합니다.");
    const std::int64_t days =
        std::max<std::int64_t>(args.integer("days").value_or(ToolDefaults::timemachineSearch::kDays), 1);
    const std::int64_t k = args.integer("k").value_or(ToolDefaults::timemachineSearch::kK);
    const MomentIndex::Answer answer = TimeMachine::ask(*query, days, k, backend_, dataDirectory_);
    JSONValue structured = answer.json();
    if (args.wantsJSON()) {
        std::string text = Output::json(structured);
        return MCPToolResult::json(std::move(text), std::move(structured));
    }
    std::string text = answer.answer + "\n\n근거:\n";
    for (std::size_t i = 0; i < answer.hits.size(); ++i) {
        const Moment& m = answer.hits[i].moment;
        if (i > 0) text += "\n";
        text += "- [" + m.label + "] " + m.app.value_or("") + " " + m.window.value_or("");
    }
    return MCPToolResult::json(std::move(text), std::move(structured));
}

TimeMachineDigestTool::TimeMachineDigestTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory)
    : definition_(ToolManifest::definition("timemachine_digest")),
      backend_(std::move(backend)),
      dataDirectory_(std::move(dataDirectory)) {}

MCPToolResult TimeMachineDigestTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    // A negative count lists no day, like 0.
    const auto listed = TimeMachine::days(
        dataDirectory_, args.integer("days").value_or(ToolDefaults::timemachineDigest::kDays));
    if (listed.empty()) return MCPToolResult::text("기록이 없습니다.");
    std::string text;
    for (const std::string& day : listed) {
        const MomentIndex index = TimeMachine::index(day, backend_, dataDirectory_);
        const std::int64_t limit =
            args.integer("caption_limit").value_or(ToolDefaults::timemachineDigest::kCaptionLimit);
        const auto counts = index.digest(limit, MomentIndex::captionPrompt);
        if (!text.empty()) text += "\n";
        text += day + ": 설명 " + std::to_string(counts.captioned) + "개, 임베딩 " + std::to_string(counts.embedded) + "개";
    }
    return MCPToolResult::text(std::move(text));
}

}  // namespace yelto
