#include "vision/posture_review_tool.h"

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "core/stable_sort.h"
#include "manifest/tool_manifest.h"

namespace yelto {

PostureReviewTool::PostureReviewTool() : definition_(ToolManifest::definition("posture_review")) {}

MCPToolResult PostureReviewTool::call(const JSONValue::Object& arguments) const {
    const auto given = arguments.find("samples");
    if (given == arguments.end() || given->second.isNull()) throw YeltoError::usage("samples가 필요합니다.");
    const JSONValue::Array* items = given->second.arrayValue();
    if (!items) throw YeltoError::usage("samples 형식이 올바르지 않습니다: 측정값 배열이 필요합니다.");
    std::vector<PostureSample> samples;
    samples.reserve(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) samples.push_back(PostureSample::fromJSON((*items)[i], i));
    stableSort(samples, [](const PostureSample& a, const PostureSample& b) { return a.time < b.time; });
    if (samples.empty()) throw YeltoError::usage("samples가 비었습니다.");

    PostureCoach coach;
    std::vector<CoachAlert> alerts;
    for (const PostureSample& sample : samples)
        for (CoachAlert& alert : coach.add(sample)) alerts.push_back(std::move(alert));
    const CoachStatus status = coach.status(samples.back().time, std::move(alerts));

    if (Args(arguments).wantsJSON()) {
        JSONValue structured = status.toJSON();
        std::string text = Output::json(structured);
        return MCPToolResult::json(std::move(text), std::move(structured));
    }
    return MCPToolResult::text(summary(status));
}

std::string PostureReviewTool::summary(const CoachStatus& status) {
    std::string out = "화면 앞 " + PostureCoach::wholeNumber(status.screenMinutes) + "분";
    if (status.blinksPerMinute) out += ", 분당 깜빡임 " + PostureCoach::wholeNumber(*status.blinksPerMinute) + "회";
    if (!status.calibrated) out += ", 기준 자세 아직 없음";
    for (const CoachAlert& alert : status.alerts)
        out += "\n" + PostureCoach::wholeNumber(alert.time / 60) + "분: " + alert.message;
    if (status.alerts.empty()) out += "\n알림 없음";
    return out;
}

}  // namespace yelto
