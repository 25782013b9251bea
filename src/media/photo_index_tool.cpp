#include "media/photo_index_tool.h"

#include <string>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "media/photo_indexer.h"

namespace yelto {

PhotoIndexTool::PhotoIndexTool(std::filesystem::path directory)
    : definition_(ToolManifest::definition("photo_index")), directory_(std::move(directory)) {}

MCPToolResult PhotoIndexTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> folder = args.path("folder");
    if (!folder) throw YeltoError::usage("folder가 필요합니다.");
    const std::int64_t limit = args.integer("limit").value_or(ToolDefaults::photoIndex::kLimit);
    const PhotoIndexer::Run run = PhotoIndexer::index(*folder, limit, directory_);
    return MCPToolResult::text("새로 색인 " + std::to_string(run.added) + "장, 전체 " + std::to_string(run.total) + "장");
}

}  // namespace yelto
