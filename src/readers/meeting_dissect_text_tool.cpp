#include "readers/meeting_dissect_text_tool.h"

#include <utility>

#include "core/args.h"
#include "core/output.h"
#include "manifest/tool_manifest.h"
#include "readers/meeting_dissect.h"
#include "text/unicode.h"

namespace yelto {

std::vector<std::string> transcriptLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t pos = 0;
    auto take = [&](std::size_t end) {
        const std::string_view line = text.substr(start, end - start);
        if (!Unicode::trimSpaces(line).empty()) lines.emplace_back(line);
    };
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t cp = Unicode::decodeNext(text, pos);
        if (cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
            take(at);
            if (cp == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
            start = pos;
        }
    }
    if (start < text.size()) take(text.size());
    return lines;
}

MeetingDissectTextTool::MeetingDissectTextTool(std::shared_ptr<const GPUBackend> backend)
    : definition_(ToolManifest::definition("meeting_dissect_text")), backend_(std::move(backend)) {}

MCPToolResult MeetingDissectTextTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string transcript = args.textOrFile();
    std::vector<TranscriptSegment> segments;
    const auto lines = transcriptLines(transcript);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double start = 5.0 * static_cast<double>(i);
        segments.push_back({start, start + 5, lines[i], std::nullopt});
    }
    std::vector<MeetingDissect::Slide> slides;
    const auto slideTexts = args.strings("slides").value_or(std::vector<std::string>{});
    for (std::size_t j = 0; j < slideTexts.size(); ++j) slides.push_back({60.0 * static_cast<double>(j), slideTexts[j]});
    const auto attendees = args.strings("attendees").value_or(std::vector<std::string>{});
    const MeetingDissect::Report report = MeetingDissect::dissect(segments, slides, attendees, *backend_);
    JSONValue structured = report.json();
    std::string text = args.wantsJSON() ? Output::json(structured) : MeetingDissect::markdown(report);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
