#include "eval/prompt_evolve_tool.h"

#include <algorithm>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "eval/eval_score_tool.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"

namespace yelto {

PromptEvolveTool::PromptEvolveTool(std::shared_ptr<const PromptRunner> runner,
                                   std::shared_ptr<const JudgeModel> judge,
                                   std::shared_ptr<const Embedder> embedder,
                                   std::shared_ptr<const PromptRewriter> rewriter)
    : definition_(ToolManifest::definition("prompt_evolve")),
      runner_(std::move(runner)),
      judge_(std::move(judge)),
      embedder_(std::move(embedder)),
      rewriter_(std::move(rewriter)) {}

MCPToolResult PromptEvolveTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> prompt = args.string("prompt");
    if (!prompt || prompt->empty()) throw YeltoError::usage("prompt가 필요합니다.");
    const EvalSuite suite = EvalScoreTool::decodeSuite(args, "suite", "suite_json");
    EvolveOptions options;
    options.rounds = static_cast<int>(std::clamp<std::int64_t>(
        args.integer("rounds").value_or(ToolDefaults::promptEvolve::kRounds), 1, 10));
    const double tolerance = args.number("tolerance").value_or(ToolDefaults::promptEvolve::kTolerance);
    options.tolerance = tolerance >= 0 ? tolerance : 0;
    options.tokensPerPoint = 400;
    options.maxCandidatesPerRound = 12;
    const EvolveResult result =
        PromptEvolver::evolve(*prompt, suite, *runner_, *judge_, embedder_.get(), rewriter_.get(), options);
    if (!args.wantsJSON()) return MCPToolResult::text(PromptEvolver::render(result));
    const auto text = writeJSON(PromptEvolver::json(result), {.pretty = false, .escapeSlash = true});
    if (!text) throw YeltoError::failed("점수에 숫자가 아닌 값이 있습니다.");
    auto structured = parseJSON(*text);
    return MCPToolResult::json(*text, structured ? std::move(*structured) : JSONValue());
}

}  // namespace yelto
