#include "readers/video_ask_tool.h"

#include <string>
#include <system_error>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "readers/video_index.h"
#include "retrieval/moment_index.h"

namespace yelto {

VideoAskTool::VideoAskTool(std::shared_ptr<const GPUBackend> backend, std::filesystem::path dataDirectory)
    : definition_(ToolManifest::definition("video_ask")), backend_(std::move(backend)), dataDirectory_(std::move(dataDirectory)) {}

MCPToolResult VideoAskTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto path = args.path("path");
    if (!path) throw YeltoError::usage("path와 question이 필요합니다.");
    const auto question = args.string("question");
    if (!question) throw YeltoError::usage("path와 question이 필요합니다.");
    const std::filesystem::path file = VideoIndex::indexFile(*path, dataDirectory_);
    std::error_code error;
    if (std::filesystem::symlink_status(file, error).type() == std::filesystem::file_type::not_found)
        throw YeltoError::notFound("먼저 video_index로 이 영상을 색인하세요.");
    const MomentIndex index(backend_, file);
    const std::int64_t k = args.integer("k").value_or(ToolDefaults::videoAsk::kK);
    const MomentIndex::Answer answer = index.answer(*question, index.search(*question, k, 30));
    JSONValue structured = answer.json();
    if (args.wantsJSON()) {
        std::string text = Output::json(structured);
        return MCPToolResult::json(std::move(text), std::move(structured));
    }
    std::string text = answer.answer + "\n\n근거 장면: ";
    for (std::size_t i = 0; i < answer.hits.size(); ++i) {
        if (i > 0) text += ", ";
        text += answer.hits[i].moment.label;
    }
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
