#include "readers/big_eye_tool.h"

#include <string>
#include <system_error>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "manifest/tool_manifest.h"
#include "readers/big_eye.h"

namespace yelto {

BigEyeTool::BigEyeTool(std::shared_ptr<const GPUBackend> backend, std::shared_ptr<const ImageTiler> tiler,
                       std::optional<std::filesystem::path> dataDirectory)
    : definition_(ToolManifest::definition("big_eye")), backend_(std::move(backend)), tiler_(std::move(tiler)) {
    if (dataDirectory) cacheDirectory_ = *dataDirectory / "bigeye";
}

MCPToolResult BigEyeTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto path = args.path("path");
    if (!path) throw YeltoError::usage("path가 필요합니다.");
    const std::string expanded = expandTilde(*path);
    std::error_code error;
    if (!std::filesystem::exists(expanded, error)) throw YeltoError::notFound("파일이 없습니다: " + *path);
    const auto question = args.string("question");
    const std::string mode = args.string("mode").value_or(question ? "answer" : "describe");
    const BigEye::Result result = BigEye::read(expanded, mode, question, tiler_.get(), cacheDirectory_, *backend_);
    JSONValue structured = result.json();
    std::string text = args.wantsJSON() ? Output::json(structured) : result.text;
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
