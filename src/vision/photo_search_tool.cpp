#include "vision/photo_search_tool.h"

#include <chrono>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "vision/photo_index.h"
#include "vision/photo_search.h"

namespace yelto {

PhotoSearchTool::PhotoSearchTool(std::filesystem::path directory)
    : definition_(ToolManifest::definition("photo_search")), directory_(std::move(directory)) {}

MCPToolResult PhotoSearchTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> query = args.string("query");
    if (!query || query->empty()) throw YeltoError::usage("query가 필요합니다.");

    const auto photos = arguments.find("photos");
    const std::vector<PhotoEntry> entries = photos != arguments.end() && !photos->second.isNull()
                                                ? PhotoJSON::entries(photos->second)
                                                : PhotoIndexStore::load(directory_);
    if (entries.empty())
        return MCPToolResult::text("색인한 사진이 없습니다. 이 컴퓨터에서 photo_index로 폴더를 먼저 색인하세요.");

    const std::int64_t limit = args.integer("limit").value_or(ToolDefaults::photoSearch::kLimit);
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::vector<PhotoHit> hits = PhotoSearch::search(*query, entries, now, limit);

    if (args.wantsJSON()) {
        JSONValue list = JSONValue::array();
        for (const PhotoHit& hit : hits) list.push(PhotoJSON::hit(hit));
        JSONValue out = JSONValue::object({{"hits", std::move(list)}});
        std::string text = Output::json(out);
        return MCPToolResult::json(std::move(text), std::move(out));
    }
    if (hits.empty()) return MCPToolResult::text("맞는 사진이 없습니다.");
    std::string text = "사진 " + std::to_string(hits.size()) + "장";
    for (const PhotoHit& hit : hits) text += "\n" + hit.path.value_or(hit.id) + "  (" + hit.why + ")";
    return MCPToolResult::text(std::move(text));
}

}  // namespace yelto
