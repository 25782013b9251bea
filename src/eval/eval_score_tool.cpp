#include "eval/eval_score_tool.h"

#include <chrono>
#include <utility>

#include "core/error.h"
#include "core/files.h"
#include "core/korean_particle.h"
#include "core/utf8.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"

namespace yelto {

namespace {

constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
constexpr int kConcurrency = 4;

// The value to decode: the inline argument unless absent or null, else the named file's JSON.
JSONValue source(const Args& args, std::string_view file, std::string_view inlineKey) {
    const auto it = args.raw().find(inlineKey);
    if (it != args.raw().end() && !it->second.isNull()) return it->second;
    const std::optional<std::string> given = args.path(file);
    if (!given)
        throw YeltoError::usage(std::string(file) + " 또는 " + Particle::attach(inlineKey, "이 필요합니다."));
    std::string bytes;
    try {
        bytes = readFileSafely(expandTilde(*given), kMaxFileBytes);
    } catch (const FileReadError& error) {
        if (error.reason() == FileReadError::Reason::TooLarge)
            throw YeltoError::failed("파일이 너무 큽니다 (64MiB 초과): " + *given);
        // FIFOs, devices and folders are refused like a missing file rather than read.
        throw YeltoError::notFound("파일이 없습니다: " + *given);
    }
    JSONParseError error;
    auto value = parseJSON(bytes, &error);
    if (!value)
        throw YeltoError::usage(Particle::attach(file, "를 읽지 못했습니다: ") + std::to_string(error.offset) +
                                "바이트째: " + error.message);
    return std::move(*value);
}

}  // namespace

EvalScoreTool::EvalScoreTool(std::shared_ptr<const Embedder> embedder,
                             std::shared_ptr<const JudgeModel> judge, std::filesystem::path dataDirectory)
    : definition_(ToolManifest::definition("eval_score")),
      embedder_(std::move(embedder)),
      judge_(std::move(judge)),
      dataDirectory_(std::move(dataDirectory)) {}

EvalSuite EvalScoreTool::decodeSuite(const Args& args, std::string_view file, std::string_view inlineKey) {
    EvalCoding::DecodeError error;
    auto suite = EvalCoding::suite(source(args, file, inlineKey), error);
    if (!suite) throw YeltoError::usage(Particle::attach(file, "를 읽지 못했습니다: ") + error.description);
    return std::move(*suite);
}

EvalOutputs EvalScoreTool::decodeOutputs(const Args& args, std::string_view file,
                                         std::string_view inlineKey) {
    EvalCoding::DecodeError error;
    auto outputs = EvalCoding::outputs(source(args, file, inlineKey), error);
    if (!outputs) throw YeltoError::usage(Particle::attach(file, "를 읽지 못했습니다: ") + error.description);
    return std::move(*outputs);
}

MCPToolResult EvalScoreTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const EvalSuite suite = decodeSuite(args, "suite", "suite_json");
    const EvalOutputs outputs = decodeOutputs(args, "outputs", "outputs_json");
    std::optional<EvalReport> baseline;
    if (args.boolean("compare").value_or(ToolDefaults::evalScore::kCompare))
        baseline = LocalJudge::loadBaseline(dataDirectory_, suite.name);
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const EvalReport report = LocalJudge::score(suite, outputs, *judge_, embedder_.get(),
                                                baseline ? &*baseline : nullptr, kConcurrency, now);
    if (args.boolean("save_baseline").value_or(ToolDefaults::evalScore::kSaveBaseline))
        LocalJudge::saveBaseline(report, dataDirectory_);
    if (!args.wantsJSON()) return MCPToolResult::text(LocalJudge::render(report, 20));
    const auto text = writeJSON(EvalCoding::json(report), {.pretty = false, .escapeSlash = true});
    if (!text) throw YeltoError::failed("점수에 숫자가 아닌 값이 있습니다.");
    auto structured = parseJSON(*text);
    return MCPToolResult::json(*text, structured ? std::move(*structured) : JSONValue());
}

}  // namespace yelto
