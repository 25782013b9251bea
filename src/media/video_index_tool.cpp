#include "media/video_index_tool.h"

#include <string>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "media/media_recording.h"
#include "readers/video_index.h"
#include "retrieval/moment_index.h"

namespace yelto {

namespace fs = std::filesystem;

VideoIndexTool::VideoIndexTool(std::shared_ptr<const GPUBackend> backend,
                               std::shared_ptr<const SpeechEngine> speech,
                               std::filesystem::path dataDirectory)
    : definition_(ToolManifest::definition("video_index")),
      backend_(std::move(backend)),
      speech_(std::move(speech)),
      dataDirectory_(std::move(dataDirectory)) {}

VideoIndexTool::Built VideoIndexTool::build(std::string_view path, std::string_view language, double every,
                                            bool captions) const {
    const fs::path file = VideoIndex::indexFile(path, dataDirectory_);
    fs::path frames = file;
    frames.replace_extension();

    // Held through the model calls too: a second build of the same path would otherwise write
    // the same frames and replace the scenes this one is captioning. Readers never take it.
    createPrivateDirectories(file.parent_path());
    const FileLock building(fs::path(file.string() + ".build.lock"));

    const Media::Recording recording =
        Media::sampleWithSpeech(*speech_, path, language, every, kMaxFrames, kThreshold, frames);
    const std::vector<Moment> scenes =
        VideoIndex::moments(path, recording.keyframes, recording.speech, kMaxSceneSeconds);

    const MomentIndex index(backend_, file);
    index.replace(scenes);
    const MomentIndex::DigestCounts counts =
        index.digest(captions ? kCaptionLimit : 0, MomentIndex::captionPrompt);
    return {static_cast<std::int64_t>(scenes.size()), counts.captioned};
}

MCPToolResult VideoIndexTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> path = args.path("path");
    if (!path) throw YeltoError::usage("path가 필요합니다.");
    const std::string language =
        args.string("language").value_or(std::string(ToolDefaults::videoIndex::kLanguage));
    const double every = args.number("every").value_or(ToolDefaults::videoIndex::kEvery);
    const bool captions = args.boolean("captions").value_or(ToolDefaults::videoIndex::kCaptions);
    const Built built = build(*path, language, every, captions);
    return MCPToolResult::text("장면 " + std::to_string(built.scenes) + "개를 색인했습니다(설명 " +
                               std::to_string(built.captioned) + "개). video_ask로 물어보세요.");
}

}  // namespace yelto
