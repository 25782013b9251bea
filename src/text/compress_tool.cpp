#include "text/compress_tool.h"

#include <algorithm>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/compressor.h"

namespace yelto {

CompressTool::CompressTool(Summarizer summarizer)
    : definition_(ToolManifest::definition("compress")),
      summarizer_(std::move(summarizer)) {}

MCPToolResult CompressTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    // A file is read in pieces, so a large log is never held whole.
    const std::unique_ptr<StreamedFile> file = args.textFile();
    const std::string text = file ? std::string() : args.textOrFile();
    CompressOptions options;
    if (auto keywords = args.strings("keywords")) options.keywords = std::move(*keywords);
    options.maxLines =
        std::max<std::int64_t>(args.integer("max_lines").value_or(ToolDefaults::compress::kMaxLines), 1);
    options.context =
        std::max<std::int64_t>(args.integer("context").value_or(ToolDefaults::compress::kContext), 0);

    CompressResult result;
    try {
        result = file ? Compressor::compressFile(*file, options) : Compressor::compress(text, options);
    } catch (const FileReadError& error) {
        throw YeltoError::failed(error.what());
    }

    if (args.boolean("summarize").value_or(ToolDefaults::compress::kSummarize)) {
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
