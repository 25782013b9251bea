#include "tools/compress_tool.h"

#include <algorithm>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "text/compressor.h"

namespace yelto {

CompressTool::CompressTool(Summarizer summarizer)
    : definition_{"compress",
                  "긴 로그·diff·문서를 오류·경고·스택·키워드 줄과 앞뒤 문맥만 남겨 줄인다(원문 줄 번호 "
                  "유지). "
                  "summarize: true면 온디바이스 모델 요약도 붙인다. 긴 글을 읽기 전에 먼저 쓴다.",
                  schema({{"text", prop("string", "줄일 글 (path와 둘 중 하나)")},
                          {"path", prop("string", "줄일 파일 경로")},
                          {"goal", prop("string", "무엇을 찾는지 (요약에 쓴다). 예: 빌드 실패 원인")},
                          {"keywords", stringArray("이 단어가 든 줄은 꼭 남긴다")},
                          {"max_lines", prop("integer", "남길 최대 줄 수 (기본 200)")},
                          {"context", prop("integer", "중요한 줄 앞뒤로 남길 줄 수 (기본 2)")},
                          {"summarize", prop("boolean", "온디바이스 모델 요약을 앞에 붙인다 (기본 false)")},
                          {"format", formatProp()}})},
      summarizer_(std::move(summarizer)) {}

MCPToolResult CompressTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string text = args.textOrFile();
    CompressOptions options;
    if (auto keywords = args.strings("keywords")) options.keywords = std::move(*keywords);
    if (auto maxLines = args.integer("max_lines")) options.maxLines = std::max<std::int64_t>(*maxLines, 1);
    if (auto context = args.integer("context")) options.context = std::max<std::int64_t>(*context, 0);

    CompressResult result = Compressor::compress(text, options);

    if (args.boolean("summarize").value_or(false)) {
        std::string kept;
        for (std::size_t i = 0; i < result.lines.size(); ++i) {
            if (i > 0) kept.push_back('\n');
            kept += result.lines[i].text;
        }
        const std::optional<std::string> goal = args.string("goal");
        if (!summarizer_)
            throw YeltoError::failed(
                "온디바이스 모델을 쓸 수 없습니다 (GPU 모드가 꺼져 있습니다). yelto gpu on으로 켜세요.");
        result.summary = summarizer_(kept, goal, 3);
        result.estimatedTokensAfter = Compressor::estimateTokens(result.text());
    }

    if (args.wantsJSON()) {
        JSONValue json = result.toJSON();
        std::string rendered = Output::json(json);
        return MCPToolResult::json(std::move(rendered), std::move(json));
    }
    std::string out = "원문 " + std::to_string(result.originalLines) + "줄 약 " +
                      std::to_string(result.estimatedTokensBefore) + "토큰 → " +
                      std::to_string(result.keptLines) + "줄 약 " +
                      std::to_string(result.estimatedTokensAfter) + "토큰\n";
    out += result.text();
    return MCPToolResult::text(std::move(out));
}

}  // namespace yelto
