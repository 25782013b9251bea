#include "evidence/context_hunt.h"

#include <algorithm>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"

namespace yelto {

namespace ContextHunt {

JSONValue Result::json() const {
    JSONValue list = JSONValue::array();
    for (const Hunt::Quote& quote : quotes) list.push(quote.json());
    return RecordBuilder()
        .field("question", question)
        .field("quotes", std::move(list))
        .field("searched", searched)
        .field("modelUsed", modelUsed)
        .field("bundle", bundle)
        .build();
}

std::string bundle(const std::vector<Hunt::Quote>& quotes) {
    if (quotes.empty()) return "(내 컴퓨터 자료에서 관련 근거를 찾지 못함)";
    std::string out = "내 컴퓨터 자료 근거(원문 발췌):";
    for (const Hunt::Quote& quote : quotes) out += "\n- [" + quote.source + "] " + quote.text;
    return out;
}

Result run(std::string_view question, const std::vector<std::string>& roots, std::int64_t maxSnippets,
           std::int64_t budget, const GPUBackend& backend) {
    const std::vector<Hunt::Passage> passages = Hunt::passages(roots, 5000, 300000);
    const Hunt::Ranked ranked =
        Hunt::rank(question, passages, std::max<std::int64_t>(1, maxSnippets), backend);
    Hunt::Quotes picked = Hunt::quotes(question, ranked, budget, backend);
    Result result{std::string(question), std::move(picked.quotes), static_cast<std::int64_t>(passages.size()),
                  picked.modelUsed, ""};
    result.bundle = bundle(result.quotes);
    return result;
}

}  // namespace ContextHunt

ContextHuntTool::ContextHuntTool(std::shared_ptr<const GPUBackend> backend)
    : definition_(ToolManifest::definition("context_hunt")), backend_(std::move(backend)) {}

MCPToolResult ContextHuntTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto question = args.string("question");
    const auto roots = args.paths("roots");
    if (!question || !roots) throw YeltoError::usage("question과 roots가 필요합니다.");
    const std::int64_t maxSnippets = std::max<std::int64_t>(
        1, args.integer("max_snippets").value_or(ToolDefaults::contextHunt::kMaxSnippets));
    const std::int64_t budget = args.integer("budget").value_or(ToolDefaults::contextHunt::kBudget);
    const ContextHunt::Result result = ContextHunt::run(*question, *roots, maxSnippets, budget, *backend_);
    JSONValue structured = result.json();
    std::string text = args.wantsJSON()
                           ? Output::json(structured)
                           : result.bundle + "\n(문단 " + std::to_string(result.searched) + "개 중 선별)";
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
