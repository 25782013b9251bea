#include "model/summarize_tool.h"

#include <algorithm>
#include <utility>

#include "core/args.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "model/summarizer.h"

namespace yelto {

namespace {

constexpr std::int64_t kDefaultSentences = ToolDefaults::summarize::kMaxSentences;

std::string keptText(const CompressResult& result) {
    std::string out;
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += result.lines[i].text;
    }
    return out;
}

}  // namespace

SummarizeTool::SummarizeTool(std::shared_ptr<const OnDeviceModel> model)
    : definition_(ToolManifest::definition("summarize")),
      model_(std::move(model)) {}

MCPToolResult SummarizeTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string text = args.textOrFile();
    const std::optional<std::string> goal = args.string("goal");
    const std::int64_t sentences =
        std::max<std::int64_t>(args.integer("max_sentences").value_or(kDefaultSentences), 1);
    return MCPToolResult::text(Summarizer::summarize(*model_, text, goal, sentences));
}

std::function<std::string(std::string_view, const std::optional<std::string>&, std::int64_t)> summarizerFor(
    std::shared_ptr<const OnDeviceModel> model) {
    return [model = std::move(model)](std::string_view text, const std::optional<std::string>& goal,
                                      std::int64_t sentences) {
        return Summarizer::summarize(*model, text, goal, sentences);
    };
}

namespace SummarizeCommand {

std::string run(const OnDeviceModel& model, std::string_view text, const std::optional<std::string>& goal) {
    return Summarizer::summarize(model, text, goal, kDefaultSentences);
}

std::string run(std::string_view text, const std::optional<std::string>& goal) {
    return run(*LocalServerModel::standard(), text, goal);
}

void addSummary(const OnDeviceModel& model, CompressResult& result, const std::optional<std::string>& goal) {
    result.summary = Summarizer::summarize(model, keptText(result), goal, kDefaultSentences);
    result.estimatedTokensAfter = Compressor::estimateTokens(result.text());
}

void addSummary(CompressResult& result, const std::optional<std::string>& goal) {
    addSummary(*LocalServerModel::standard(), result, goal);
}

}  // namespace SummarizeCommand

void warmUpSummarizer() {
    try {
        Summarizer::prewarm(*LocalServerModel::standard());
    } catch (...) {
        // Warm-up only saves time later.
    }
}

}  // namespace yelto
