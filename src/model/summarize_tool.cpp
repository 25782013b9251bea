#include "model/summarize_tool.h"

#include <algorithm>
#include <utility>

#include "core/args.h"
#include "model/summarizer.h"

namespace yelto {

namespace {

constexpr std::int64_t kDefaultSentences = 3;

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
    : definition_{"summarize",
                  "글이나 파일을 로컬 모델(GPU ON 모드의 로컬 모델 서버)로 요약한다 (긴 글은 조각으로 나눠 "
                  "동시에 "
                  "요약 후 합침). 한국어 지원.",
                  schema({{"text", prop("string", "요약할 글 (path와 둘 중 하나)")},
                          {"path", prop("string", "요약할 파일 경로")},
                          {"goal", prop("string", "무엇에 초점을 둘지")},
                          {"max_sentences", prop("integer", "최대 문장 수 (기본 3)")}})},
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
