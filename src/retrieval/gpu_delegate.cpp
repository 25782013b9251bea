#include "retrieval/gpu_delegate.h"

#include <chrono>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/utf8.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto::GPUDelegate {

namespace {

GenerateOptions options(std::int64_t maxTokens) { return GenerateOptions("big", maxTokens, 0.2, 1, false); }

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& kinds() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"tests",
         "주어진 코드의 단위 시험을 쓴다. 같은 언어의 표준 시험 틀을 쓴다. 경계값·오류 경로·빈 입력을 "
         "포함한다. 코드 블록 하나만 출력한다."},
        {"refactor",
         "동작을 바꾸지 않고 읽기 쉽게 고친다. 공개 이름과 시그니처는 그대로 둔다. 고친 전체 코드를 코드 "
         "블록 하나로 출력하고, 바뀐 점을 3줄 이내로 덧붙인다."},
        {"summarize", "핵심만 간추린다. 결정·수치·할 일을 빠뜨리지 않는다. 글머리표로 쓴다."},
        {"translate",
         "뜻을 바꾸지 않고 자연스럽게 번역한다. 고유명사·코드·숫자는 그대로 둔다. 번역문만 출력한다."},
        {"explain", "처음 보는 개발자가 이해하도록 설명한다. 흐름·주의할 점·예시 순으로 쓴다."},
        {"docstring",
         "공개 함수와 형식마다 그 언어의 문서 주석을 단다. 코드 동작은 바꾸지 않는다. 전체 코드를 코드 블록 "
         "하나로 출력한다."},
        {"free", "요청을 정확히 수행한다."},
    };
    return table;
}

JSONValue Result::json() const {
    return RecordBuilder()
        .field("kind", kind)
        .field("output", output)
        .field("seconds", seconds)
        .field("inputChars", inputChars)
        .build();
}

std::vector<ChatMessage> messages(std::string_view kind, const std::optional<std::string>& instructions,
                                  std::string_view content) {
    const auto& table = kinds();
    auto it = table.find(kind);
    if (it == table.end()) it = table.find("free");
    std::string system =
        "너는 다른 AI가 맡긴 하위 작업을 처리하는 로컬 작업자다. 군말 없이 결과만 낸다.\n작업: " + it->second;
    if (instructions && !instructions->empty()) system += "\n추가 지시: " + *instructions;
    return {ChatMessage::system(std::move(system)), ChatMessage::user(std::string(content))};
}

Result run(std::string_view kind, const std::optional<std::string>& instructions, std::string_view content,
           std::int64_t maxTokens, const GPUBackend& backend) {
    const auto start = std::chrono::steady_clock::now();
    std::string output = backend.complete(messages(kind, instructions, content), options(maxTokens));
    return {std::string(kind), std::move(output), since(start),
            static_cast<std::int64_t>(Unicode::graphemeCount(content))};
}

}  // namespace yelto::GPUDelegate

namespace yelto {

namespace {
// Files are read whole into the prompt; the cap keeps one call from taking the server's memory.
constexpr std::size_t kMaxFileBytes = 16u << 20;
}  // namespace

GPUDelegateTool::GPUDelegateTool(std::shared_ptr<const GPUBackend> backend)
    : definition_(ToolManifest::definition("gpu_delegate")), backend_(std::move(backend)) {}

MCPToolResult GPUDelegateTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string kind = args.string("kind").value_or("free");
    const auto& kinds = GPUDelegate::kinds();
    if (!kinds.contains(kind)) {
        std::string list;
        for (const auto& [name, _] : kinds) list += (list.empty() ? "" : ", ") + name;
        throw YeltoError::usage("kind는 " + list + " 중 하나입니다.");
    }
    std::string content = args.string("text").value_or("");
    for (const std::string& path : args.paths("paths").value_or(std::vector<std::string>{})) {
        std::string bytes;
        try {
            bytes = readFileSafely(expandTilde(path), kMaxFileBytes);
        } catch (const FileReadError& error) {
            if (error.reason() == FileReadError::Reason::TooLarge)
                throw YeltoError::failed("파일이 너무 큽니다 (16MiB 초과): " + path);
            throw YeltoError::notFound("파일이 없습니다: " + path);
        }
        content += "\n\n// 파일: " + path + "\n" + utf8::sanitize(bytes);
    }
    if (Unicode::trimWhitespace(content).empty()) throw YeltoError::usage("text 또는 paths가 필요합니다.");
    const auto instructions = args.string("instructions");
    const std::int64_t maxTokens = args.integer("max_tokens").value_or(ToolDefaults::gpuDelegate::kMaxTokens);

    const GPUDelegate::Result result = GPUDelegate::run(kind, instructions, content, maxTokens, *backend_);
    JSONValue structured = result.json();
    std::string text = args.wantsJSON() ? Output::json(structured) : result.output;
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
