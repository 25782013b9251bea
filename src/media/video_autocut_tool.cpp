#include "media/video_autocut_tool.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output_file.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "media/media_cut.h"
#include "speech/video_cut.h"
#include "speech/video_cut_tool.h"

namespace yelto {

namespace {

std::filesystem::path absolutePath(std::string_view path) { return std::filesystem::absolute(expandTilde(path)); }

}  // namespace

VideoAutoCutTool::VideoAutoCutTool(std::shared_ptr<const SpeechEngine> engine)
    : definition_(ToolManifest::definition("video_autocut")), engine_(std::move(engine)) {}

MCPToolResult VideoAutoCutTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> path = args.path("path");
    if (!path) throw YeltoError::usage("path가 필요합니다.");
    const std::filesystem::path source = absolutePath(*path);
    std::error_code error;
    if (!std::filesystem::exists(source, error))
        throw YeltoError::notFound(std::string(Transcription::kNotFound) + *path);
    const Media::MovieInfo info = Media::probeMovie(source);

    const std::string locale =
        args.string("locale").value_or(std::string(ToolDefaults::videoAutocut::kLocale));
    std::vector<TranscriptSegment> segments;
    if (info.hasAudio) {
        segments = Transcription::transcribe(*engine_, *path, locale);
    } else if (!Transcription::match(engine_->supportedLocales(), locale)) {
        // Nothing to hear, but an unsupported locale is refused all the same.
        throw YeltoError::failed(locale + std::string(Transcription::kUnsupported));
    }
    std::vector<SubtitleWord> words;
    for (const TranscriptSegment& segment : segments) {
        std::vector<SubtitleWord> timed = SubtitleKit::timedWords(segment);
        words.insert(words.end(), std::make_move_iterator(timed.begin()), std::make_move_iterator(timed.end()));
    }

    CutOptions options;
    options.maxPause = args.number("max_pause").value_or(ToolDefaults::videoAutocut::kMaxPause);
    const CutPlan plan = VideoCut::plan(std::move(words), info.duration, options);

    // Both places are checked before either movie is made.
    const auto place = [&](const std::optional<std::string>& given) -> std::optional<OutputFile> {
        if (!given) return std::nullopt;
        OutputRequest request;
        request.given = given;
        request.inputs = {source};
        request.base = besideInput(source);
        request.format = "영상";
        request.extensions = {".mov", ".mp4", ".m4v"};
        request.overwrite = overwriteAllowed(args, ToolDefaults::videoAutocut::kOverwrite);
        return OutputFile::place(request);
    };
    const std::optional<OutputFile> cut = place(args.path("output"));
    const std::optional<OutputFile> highlights = place(args.path("highlights_output"));
    if (cut) {
        std::vector<std::pair<double, double>> ranges;
        for (const CutRange& range : plan.keep) ranges.emplace_back(range.start, range.end);
        Media::exportCut(source, info, ranges, *cut);
    }
    if (highlights && !plan.highlights.empty()) {
        std::vector<std::pair<double, double>> ranges;
        for (const Highlight& highlight : plan.highlights) ranges.emplace_back(highlight.start, highlight.end);
        Media::exportCut(source, info, ranges, *highlights);
    }
    const std::string exportKind = args.string("export").value_or("none");
    return VideoCutTool::result(plan, exportKind, Media::fileURL(source), args.wantsJSON());
}

}  // namespace yelto
