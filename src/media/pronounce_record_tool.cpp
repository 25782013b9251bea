#include "media/pronounce_record_tool.h"

#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"
#include "vision/pronounce_check_tool.h"
#include "vision/pronunciation_coach.h"

namespace yelto {

PronounceRecordTool::PronounceRecordTool(std::shared_ptr<const SpeechEngine> engine)
    : definition_(ToolManifest::definition("pronounce_record")), engine_(std::move(engine)) {}

std::string PronounceRecordTool::defaultLocale(std::string_view target) {
    for (const char32_t cp : Unicode::codePoints(target))
        if (cp >= 0xAC00 && cp <= 0xD7A3) return "ko-KR";
    return "en-US";
}

MCPToolResult PronounceRecordTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> target = args.string("target");
    if (!target) throw YeltoError::usage("target과 path가 필요합니다.");
    const std::optional<std::string> path = args.path("path");
    if (!path) throw YeltoError::usage("target과 path가 필요합니다.");
    const std::string locale = args.string("locale").value_or(defaultLocale(*target));
    const std::vector<TranscriptSegment> segments = Transcription::transcribe(*engine_, *path, locale);
    std::string heard;
    for (const TranscriptSegment& segment : segments) {
        if (!heard.empty() || &segment != &segments.front()) heard += ' ';
        heard += segment.text;
    }
    return PronounceCheckTool::result(PronunciationCoach::check(*target, heard), args.wantsJSON());
}

}  // namespace yelto
