#include "media/tutorial_make_tool.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output_file.h"
#include "core/process.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "media/media_recording.h"
#include "readers/tutorial_maker.h"

namespace yelto {

namespace fs = std::filesystem;

TutorialTool::TutorialTool(std::shared_ptr<const GPUBackend> backend,
                           std::shared_ptr<const SpeechEngine> speech,
                           std::shared_ptr<const AudioCodec> codec, std::string narrator)
    : definition_(ToolManifest::definition("tutorial_make")),
      backend_(std::move(backend)),
      speech_(std::move(speech)),
      codec_(std::move(codec)),
      narrator_(std::move(narrator)) {}

void TutorialTool::narrate(const std::string& text, const fs::path& scratch, const OutputFile& to) const {
    std::error_code ignored;
    fs::remove(scratch, ignored);
    ProcessOptions options;
    // On standard input the text is never an option, whatever it begins with.
    options.input = text;
    options.timeout = std::chrono::minutes(2);
    options.outputCap = 1u << 20;
    options.dropPastCap = true;
    try {
        // The exit status says nothing more than the WAV does.
        Process::run({narrator_, "-v", "ko", "-w", scratch.string(), "--stdin"}, options);
    } catch (const ProcessStartError&) {
        throw YeltoError::failed(kNoNarrator);
    }
    if (!fs::is_regular_file(scratch, ignored)) return;
    std::optional<AudioBuffer> audio;
    try {
        audio = codec_->read(scratch);
    } catch (const YeltoError&) {
        return;
    }
    to.writeVia([&](const fs::path& fresh) { codec_->write(*audio, fresh); });
}

MCPToolResult TutorialTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> path = args.path("path");
    if (!path) throw YeltoError::usage("path가 필요합니다.");
    const fs::path video = fs::absolute(fs::path(expandTilde(*path))).lexically_normal();
    fs::path beside = video;
    beside.replace_extension(".tutorial");
    const fs::path folder = outputDirectory(args.path("output_dir"), video.parent_path(), beside);
    // The tool's own earlier outputs in the folder are kept as NAME.bak before being replaced.
    const auto place = [&](std::string name, std::vector<std::string> extensions) {
        OutputRequest request;
        request.inputs = {video};
        request.base = folder;
        request.defaultName = std::move(name);
        request.extensions = std::move(extensions);
        request.backup = true;
        return OutputFile::place(request);
    };
    const OutputFile page = place("README.md", {});
    const double every = args.number("every").value_or(ToolDefaults::tutorialMake::kEvery);

    const Media::Recording recording =
        Media::sampleWithSpeech(*speech_, video.string(), "ko-KR", every, kMaxFrames, kThreshold, folder);
    const std::optional<std::string> goal = args.string("goal");
    const TutorialMaker::Result result =
        TutorialMaker::make(recording.keyframes, recording.speech, goal, *backend_);
    page.write(result.markdown);

    if (args.boolean("narration").value_or(ToolDefaults::tutorialMake::kNarration)) {
        const ScratchDir scratch = makeScratchDir();
        const fs::path wav = scratch.path() / "narration.wav";
        for (const TutorialMaker::Step& step : result.steps) {
            char name[32];
            std::snprintf(name, sizeof name, "step-%02lld.aiff", static_cast<long long>(step.index));
            narrate(step.narration, wav, place(name, {}));
        }
    }

    std::string text = std::to_string(result.steps.size()) + "단계 설명서를 " + folder.string() +
                       "/README.md에 만들었습니다.\n\n" + result.markdown;
    return MCPToolResult::json(std::move(text), result.json());
}

}  // namespace yelto
