#include "vision/best_cut_tool.h"

#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "vision/given_file.h"

namespace yelto {

namespace {

JSONValue readPhotoFile(const std::string& given) {
    const std::string bytes = readGivenFile(given);
    auto value = parseJSON(bytes);
    if (!value)
        throw YeltoError::usage("사진 정보 JSON 배열을 확인하세요. 각 사진에 id, width, height가 필요합니다.");
    return std::move(*value);
}

}  // namespace

BestCutTool::BestCutTool() : definition_(ToolManifest::definition("best_cut")) {}

MCPToolResult BestCutTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto photos = arguments.find("photos");
    const std::optional<std::string> file = args.path("file");
    const bool inline_ = photos != arguments.end();
    if (inline_ == file.has_value()) throw YeltoError::usage("photos 또는 file 중 하나를 지정하세요.");

    const std::vector<ShotInfo> shots = BestCut::decodeShots(inline_ ? photos->second : readPhotoFile(*file));
    if (shots.size() > kMaxPhotos) throw YeltoError::usage("사진은 20000장 이하여야 합니다.");
    const double burst = args.number("burst_seconds").value_or(ToolDefaults::bestCut::kBurstSeconds);
    const double similarity = args.number("similarity").value_or(ToolDefaults::bestCut::kSimilarity);
    const bool skipUtility = args.boolean("skip_utility").value_or(ToolDefaults::bestCut::kSkipUtility);

    const BestCutReport report = BestCut::pick(shots, burst, similarity, skipUtility);
    JSONValue structured = report.toJSON();
    std::string text = args.wantsJSON() ? Output::json(structured) : summary(report);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

std::string BestCutTool::summary(const BestCutReport& report) {
    const auto& s = report.stats;
    std::string out = "총 " + std::to_string(s.total) + "장 · " + std::to_string(s.groups) + "묶음 · 보관 " +
                      std::to_string(s.kept) + "장 · 제외 " + std::to_string(s.rejected) + "장";
    for (const auto& group : report.groups) {
        out += "\n베스트컷 " + group.best + " · 제외 ";
        for (std::size_t i = 0; i < group.others.size(); ++i) {
            if (i > 0) out += ", ";
            out += group.others[i].id + "(" + group.others[i].reason + ")";
        }
    }
    for (const auto& rejection : report.reject)
        if (rejection.kind == BestCutReport::Kind::Bad)
            out += "\n단독 제외 " + rejection.id + "(" + rejection.reason + ")";
    return out;
}

}  // namespace yelto
