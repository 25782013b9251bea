#include "media/redact_media_tool.h"

#include <string>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output_file.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "media/media_redactor.h"
#include "platform/image_source.h"
#include "platform/png_stream.h"
#include "readers/secret_spotter.h"

namespace yelto {
namespace fs = std::filesystem;
namespace {

fs::path located(const std::string& given) {
    return fs::absolute(fs::path(expandTilde(given))).lexically_normal();
}

}  // namespace

RedactMediaTool::RedactMediaTool(std::shared_ptr<const GPUBackend> backend, ImageRedactor::Engines engines)
    : definition_(ToolManifest::definition("redact_media")), backend_(std::move(backend)), engines_(std::move(engines)) {}

bool RedactMediaTool::isVideo(const fs::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return extension == "mov" || extension == "mp4" || extension == "m4v";
}

fs::path RedactMediaTool::defaultOutput(const fs::path& input, bool video) {
    fs::path out = input;
    out.replace_extension(video ? "redacted.mov" : "redacted.png");
    return out;
}

MCPToolResult RedactMediaTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> path = args.path("path");
    if (!path) throw YeltoError::usage("path가 필요합니다.");
    const fs::path input = located(*path);
    const bool video = isVideo(input);
    OutputRequest place;
    place.given = args.path("output");
    place.inputs = {input};
    place.base = besideInput(input);
    place.defaultName = defaultOutput(input, video).filename().string();
    place.format = video ? "QuickTime" : "PNG";
    place.extensions = video ? std::vector<std::string>{".mov", ".mp4", ".m4v"} : std::vector<std::string>{".png"};
    place.overwrite = overwriteAllowed(args, ToolDefaults::redactMedia::kOverwrite);
    const OutputFile placed = OutputFile::place(place);
    const fs::path& output = placed.path();
    std::vector<std::string> names = args.strings("names").value_or(std::vector<std::string>{});
    SecretSpotter spotter(backend_, std::move(names));
    const bool faces = args.boolean("faces").value_or(ToolDefaults::redactMedia::kFaces);

    if (video) {
        const double every = args.number("sample_every").value_or(ToolDefaults::redactMedia::kSampleEvery);
        const MediaRedactor::VideoResult result =
            MediaRedactor::redactVideo(input, placed, spotter, faces, every, engines_);
        return MCPToolResult::text("프레임 " + std::to_string(result.frames) + "개를 가려 " + output.string() +
                                   "에 저장했습니다(확인 " + std::to_string(result.samples) + "번, GPU 판단 " +
                                   std::to_string(spotter.gpuCalls()) + "번).");
    }

    // The input picture is never replaced, even through a temp file: the call makes a copy.
    if (MediaRedactor::sameFile(input, output)) throw YeltoError::usage("출력 경로가 원본과 같습니다.");
    const Picture picture = ImageSource::load(*path);
    const std::vector<RedactBox> boxes = MediaRedactor::boxes(picture, spotter, faces, engines_);
    const Picture painted = MediaRedactor::paint(picture, boxes);
    try {
        placed.write(PNGStream::encode(painted));
    } catch (const YeltoError& e) {
        if (e.kind() == YeltoError::Kind::Usage) throw;
        throw YeltoError::failed("PNG를 쓸 수 없습니다: " + output.string());
    }
    return MCPToolResult::text(std::to_string(boxes.size()) + "곳을 가려 " + output.string() + "에 저장했습니다.");
}

}  // namespace yelto
