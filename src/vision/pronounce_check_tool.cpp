#include "vision/pronounce_check_tool.h"

#include <cmath>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto {

namespace {

bool withinCap(const std::string& text) {
    return text.size() <= PronounceCheckTool::kMaxCharacters ||
           Unicode::graphemeCount(text) <= PronounceCheckTool::kMaxCharacters;
}

}  // namespace

PronounceCheckTool::PronounceCheckTool() : definition_(ToolManifest::definition("pronounce_check")) {}

MCPToolResult PronounceCheckTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto target = args.string("target");
    if (!target) throw YeltoError::usage("target과 heard가 필요합니다.");
    const auto heard = args.string("heard");
    if (!heard) throw YeltoError::usage("target과 heard가 필요합니다.");
    if (!withinCap(*target) || !withinCap(*heard))
        throw YeltoError::usage("target과 heard는 각각 2000자 이하여야 합니다.");
    return result(PronunciationCoach::check(*target, *heard), args.wantsJSON());
}

MCPToolResult PronounceCheckTool::result(const PronunciationReport& report, bool json) {
    JSONValue structured = report.toJSON();
    std::string text;
    if (json) {
        text = Output::json(structured);
    } else {
        // Whole percents from the thousandths the accuracy is rounded to, so 0.58 is 58, not 57.
        const auto percent = static_cast<std::int64_t>(std::llround(report.wordAccuracy * 1000)) / 10;
        text = "발음 점수 " + std::to_string(report.score) + "/100 (낱말 정확도 " + std::to_string(percent) +
               "%)\n들은 말: " + report.heard;
        for (const auto& tip : report.tips) text += "\n- " + tip;
    }
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
