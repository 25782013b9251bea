#include "media/tutorial_make_tool.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

bool TutorialTool::narrate(const std::string& text, const fs::path& scratch, const OutputFile& to) const {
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
    if (!fs::is_regular_file(scratch, ignored)) return false;
    std::optional<AudioBuffer> audio;
    try {
        audio = codec_->read(scratch);
    } catch (const YeltoError&) {
        return false;
    }
    to.writeVia([&](const fs::path& fresh) { codec_->write(*audio, fresh); });
    return true;
}

MCPToolResult TutorialTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> path = args.path("path");
    if (!path) throw YeltoError::usage("path가 필요합니다.");
    const fs::path video = fs::absolute(fs::path(expandTilde(*path))).lexically_normal();
    fs::path beside = video;
    beside.replace_extension(".tutorial");
    const fs::path folder = outputDirectory(args.path("output_dir"), video.parent_path(), beside);
    const bool overwrite = overwriteAllowed(args, ToolDefaults::tutorialMake::kOverwrite);
    const auto place = [&](std::string name, bool backup = false) {
        OutputRequest request;
        request.given = (folder / name).string();
        request.inputs = {video};
        request.base = folder;
        request.overwrite = overwrite;
        // A page replaced with consent is still kept once, as the user may have edited it.
        request.backup = backup && overwrite;
        request.createFolders = true;
        return OutputFile::place(request);
    };
    // Checked before any work, so a taken name or a missing narrator costs nothing and leaves
    // nothing.
    const OutputFile page = place("README.md", true);
    const double every = args.number("every").value_or(ToolDefaults::tutorialMake::kEvery);
    const bool narration = args.boolean("narration").value_or(ToolDefaults::tutorialMake::kNarration);
    if (narration && !Process::available(narrator_)) throw YeltoError::failed(kNoNarrator);

    // The frames are sampled into the call's own folder and put beside the page only once the
    // page is written, each through the output rules; a failure on the way leaves none of them.
    const ScratchDir frames = makeScratchDir();
    const Media::Recording recording =
        Media::sampleWithSpeech(*speech_, video.string(), "ko-KR", every, kMaxFrames, kThreshold, frames.path());
    const std::optional<std::string> goal = args.string("goal");
    TutorialMaker::Result result = TutorialMaker::make(recording.keyframes, recording.speech, goal, *backend_);

    std::vector<std::pair<fs::path, OutputFile>> pictures;
    for (const VideoIndex::Keyframe& keyframe : recording.keyframes)
        if (keyframe.image) {
            const fs::path sampled = *keyframe.image;
            pictures.emplace_back(sampled, place(sampled.filename().string()));
        }
    std::vector<std::pair<const TutorialMaker::Step*, OutputFile>> voices;
    if (narration)
        for (const TutorialMaker::Step& step : result.steps) {
            char name[32];
            std::snprintf(name, sizeof name, "step-%02lld.aiff", static_cast<long long>(step.index));
            voices.emplace_back(&step, place(name));
        }

    std::error_code error;
    const bool folderExisted = fs::exists(folder, error);
    std::vector<fs::path> written;
    try {
        for (const auto& picture : pictures) {
            const fs::path& sampled = picture.first;
            const OutputFile& to = picture.second;
            to.writeVia([&](const fs::path& fresh) {
                fs::copy_file(sampled, fresh, fs::copy_options::overwrite_existing);
            });
            written.push_back(to.path());
        }
        page.write(result.markdown);
        written.push_back(page.path());
        if (narration) {
            const ScratchDir scratch = makeScratchDir();
            const fs::path wav = scratch.path() / "narration.wav";
            for (const auto& [step, to] : voices)
                if (narrate(step->narration, wav, to)) written.push_back(to.path());
        }
    } catch (...) {
        std::error_code ignored;
        for (const fs::path& file : written) fs::remove(file, ignored);
        if (!folderExisted) fs::remove(folder, ignored);  // only when left empty
        throw;
    }
    // The steps name their pictures where they now are.
    for (TutorialMaker::Step& step : result.steps)
        if (step.image) step.image = (folder / fs::path(*step.image).filename()).string();

    std::string text = std::to_string(result.steps.size()) + "단계 설명서를 " + folder.string() +
                       "/README.md에 만들었습니다.\n\n" + result.markdown;
    return MCPToolResult::json(std::move(text), result.json());
}

}  // namespace yelto
