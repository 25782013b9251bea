#include "media/best_cut_folder_tool.h"

#include <algorithm>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "media/shot_analyzer.h"
#include "vision/best_cut_tool.h"

namespace yelto {

BestCutFolderTool::BestCutFolderTool() : definition_(ToolManifest::definition("best_cut_folder")) {}

MCPToolResult BestCutFolderTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> folder = args.path("folder");
    if (!folder) throw YeltoError::usage("folder가 필요합니다.");
    // The grouping compares every pair: no more photos than best_cut takes.
    const std::int64_t limit =
        std::min<std::int64_t>(args.integer("limit").value_or(ToolDefaults::bestCutFolder::kLimit),
                               static_cast<std::int64_t>(BestCutTool::kMaxPhotos));
    const std::vector<ShotInfo> shots = ShotAnalyzer::folder(*folder, limit);
    const bool skipUtility = args.boolean("skip_utility").value_or(false);
    const BestCutReport report = BestCut::pick(shots, 3, 0.85, skipUtility);
    if (args.wantsJSON()) {
        JSONValue structured = report.toJSON();
        std::string text = Output::json(structured);
        return MCPToolResult::json(std::move(text), std::move(structured));
    }
    return MCPToolResult::text(BestCutTool::summary(report));
}

}  // namespace yelto
