#include "media/meeting_dissect_tool.h"

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "media/media_video.h"
#include "readers/meeting_dissect.h"

namespace yelto {

MeetingDissectTool::MeetingDissectTool(std::shared_ptr<const GPUBackend> backend,
                                       std::shared_ptr<const SpeechEngine> speech)
    : definition_(ToolManifest::definition("meeting_dissect")), backend_(std::move(backend)), speech_(std::move(speech)) {}

MCPToolResult MeetingDissectTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> path = args.path("path");
    if (!path) throw YeltoError::usage("path가 필요합니다.");

    // The slides are a bonus: whatever stops the sampler leaves the meeting without them.
    std::vector<MeetingDissect::Slide> slides;
    std::vector<TranscriptSegment> segments;
    {
        std::jthread sampler([&args, &path, &slides](std::stop_token stop) {
            try {
                const double every =
                    args.number("slide_every").value_or(ToolDefaults::meetingDissect::kSlideEvery);
                slides = Media::slides(*path, every, kMaxSlides, stop);
            } catch (...) {
                slides.clear();
            }
        });
        // A failing transcript leaves through the jthread's destructor, which asks the sampler to
        // stop at its next sample and waits for it.
        const std::string language =
            args.string("language").value_or(std::string(ToolDefaults::meetingDissect::kLanguage));
        segments = Transcription::transcribe(*speech_, *path, language);
        sampler.join();
    }

    const std::vector<std::string> attendees = args.strings("attendees").value_or(std::vector<std::string>{});
    const MeetingDissect::Report report = MeetingDissect::dissect(segments, slides, attendees, *backend_);
    JSONValue structured = report.json();
    std::string text = args.wantsJSON() ? Output::json(structured) : MeetingDissect::markdown(report);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
