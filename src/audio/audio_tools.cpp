#include "audio/audio_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <system_error>

#include "audio/audio_restore.h"
#include "audio/hum_score.h"
#include "audio/sound_synth.h"
#include "audio/stem_split.h"
#include "audio/voice_forensics.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/output_file.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

std::string printf1(const char* pattern, double value) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

MCPToolResult answer(const Args& args, std::string text, JSONValue structured) {
    if (args.wantsJSON()) text = Output::json(structured);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

// A file an audio tool writes beside its input, in a format the codec writes.
OutputRequest audioOutput(const Args& args, bool overwriteByDefault, const fs::path& input,
                          const AudioCodec& codec, std::optional<std::string> given,
                          std::string defaultName) {
    OutputRequest request;
    request.given = std::move(given);
    request.inputs = {input};
    request.base = besideInput(input);
    request.defaultName = std::move(defaultName);
    request.format = "음원";
    request.extensions = codec.writableExtensions();
    const fs::path named = request.given ? fs::path(*request.given) : fs::path(request.defaultName);
    request.extensionRefusal = codec.unwritable(Unicode::toLower(named.extension().string()));
    request.overwrite = overwriteAllowed(args, overwriteByDefault);
    return request;
}

void writeAudio(const OutputFile& output, const AudioCodec& codec, const AudioBuffer& buffer) {
    output.writeVia([&](const fs::path& fresh) { codec.write(buffer, fresh); });
}

// Folders made for the user's files get the umask's mode.
bool makeFolders(const fs::path& folder) {
    if (folder.empty()) return true;
    std::error_code error;
    fs::create_directories(folder, error);
    return !error && fs::is_directory(folder, error);
}

}  // namespace

AudioCleanTool::AudioCleanTool(std::shared_ptr<const AudioCodec> codec, ToolBlock block)
    : definition_(ToolManifest::definition("audio_clean", block)), codec_(std::move(codec)) {}

MCPToolResult AudioCleanTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    auto [input, buffer] = readAudio(args, *codec_);
    const OutputFile output =
        OutputFile::place(audioOutput(args, ToolDefaults::audioClean::kOverwrite, input, *codec_,
                                      args.path("output"), input.stem().string() + "_clean.wav"));

    AudioCleanOptions options;
    if (const auto hz = args.number("highpass_hz")) {
        if (!(*hz >= 0 && *hz < buffer.sampleRate / 2))
            throw YeltoError::usage("차단 주파수는 0 이상, 표본 주파수의 절반 미만이어야 합니다.");
        options.highpassHz = *hz;
    } else {
        options.highpassHz = ToolDefaults::audioClean::kHighpassHz;
    }
    if (const auto db = args.number("noise_reduction_db")) {
        if (!(*db >= 0)) throw YeltoError::usage("잡음 감소량은 0 이상이어야 합니다.");
        options.noiseReductionDB = *db;
    } else {
        options.noiseReductionDB = ToolDefaults::audioClean::kNoiseReductionDb;
    }
    if (const auto it = arguments.find("hum"); it != arguments.end() && !it->second.isNull()) {
        const JSONValue& hum = it->second;
        const std::string* text = hum.stringValue();
        if (hum.boolValue()) options.hum = *hum.boolValue() ? AudioCleanOptions::Hum::on : AudioCleanOptions::Hum::off;
        else if (text && *text == "true") options.hum = AudioCleanOptions::Hum::on;
        else if (text && *text == "false") options.hum = AudioCleanOptions::Hum::off;
        else if (text && *text == "auto") options.hum = AudioCleanOptions::Hum::automatic;
        else throw YeltoError::usage("hum은 true, false 또는 auto여야 합니다.");
    }
    options.declip = args.boolean("declip").value_or(ToolDefaults::audioClean::kDeclip);
    options.trim = args.boolean("trim").value_or(ToolDefaults::audioClean::kTrim);
    options.targetRMSdB = args.number("target_rms_db").value_or(ToolDefaults::audioClean::kTargetRmsDb);

    // Cleaned in place: the input's samples are not needed afterwards.
    const AudioCleanResult result = AudioRestore::clean(std::move(buffer), options);
    writeAudio(output, *codec_, result.buffer);

    const CleanReport& report = result.report;
    JSONValue structured = JSONValue::object({{"output", output.string()}, {"report", report.json()}});
    char line[256];
    std::snprintf(line, sizeof line, "RMS %.1f → %.1f dBFS, 잡음 바닥 %.1f → %.1f dBFS, 추정 신호 대 잡음비 변화 %+.1f dB",
                  report.inputRMSdB, report.outputRMSdB, report.noiseFloorBeforeDB, report.noiseFloorAfterDB,
                  report.estimatedSNRGainDB);
    std::string hum = "없음";
    if (report.humHz) hum = std::to_string(static_cast<int>(*report.humHz)) + " Hz";
    std::string steps;
    for (const std::string& step : report.steps) steps += (steps.empty() ? "" : ", ") + step;
    std::string text = "복원 완료: " + output.string() + "\n" + line + "\n클리핑 복원 " +
                       std::to_string(report.clippedRepaired) + "곳, 전원 잡음 " + hum + ", 무음 제거 " +
                       printf1("%.2f", report.trimmedSeconds) + "초\n" + steps;
    return answer(args, std::move(text), std::move(structured));
}

StemSplitTool::StemSplitTool(std::shared_ptr<const AudioCodec> codec, ToolBlock block)
    : definition_(ToolManifest::definition("stem_split", block)), codec_(std::move(codec)) {}

MCPToolResult StemSplitTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto [input, buffer] = readAudio(args, *codec_);
    const std::optional<std::string> mode = args.string("mode");
    if (!mode) throw YeltoError::usage("분리 방식(mode)이 필요합니다.");
    const std::map<std::string, AudioBuffer> stems = StemSplit::split(buffer, *mode);

    const fs::path beside = besideInput(input);
    const fs::path folder = outputDirectory(args.path("output_dir"), beside, beside);
    // Every stem's place is checked before the first is written, so a refusal leaves nothing.
    std::vector<OutputFile> outputs;
    for (const auto& entry : stems) {
        OutputRequest request = audioOutput(args, ToolDefaults::stemSplit::kOverwrite, input, *codec_,
                                            std::nullopt, input.stem().string() + "_" + entry.first + ".wav");
        request.base = folder;
        outputs.push_back(OutputFile::place(request));
    }
    if (!makeFolders(folder)) throw YeltoError::usage("출력 폴더를 만들 수 없습니다: " + folder.string());

    JSONValue files = JSONValue::array();
    std::string text = "분리 완료";
    std::size_t index = 0;
    for (const auto& [name, stem] : stems) {
        const fs::path& path = outputs[index++].path();
        writeAudio(outputs[index - 1], *codec_, stem);
        const double level = decibels(rms(stem.channels));
        files.push(JSONValue::object({{"stem", name}, {"path", path.string()}, {"rms_db", level}}));
        text += "\n" + path.string() + " (RMS " + printf1("%.1f", level) + " dBFS)";
    }
    return answer(args, std::move(text), JSONValue::object({{"files", std::move(files)}}));
}

VoiceCheckTool::VoiceCheckTool(std::shared_ptr<const AudioCodec> codec, ToolBlock block)
    : definition_(ToolManifest::definition("voice_check", block)), codec_(std::move(codec)) {}

MCPToolResult VoiceCheckTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> input = args.path("input");
    if (!input || input->empty()) throw YeltoError::usage("input이 필요합니다.");
    const AudioBuffer buffer = codec_->read(expandTilde(*input));
    const VoiceForensicsReport report = VoiceForensics::analyze(buffer);
    std::string text = "합성·편집 의심도 " + std::to_string(report.risk) + "/100 (" + report.verdict + ")";
    if (report.clues.empty()) text += "\n- 뚜렷한 단서가 없습니다.";
    for (const VoiceClue& clue : report.clues) text += "\n- " + clue.detail;
    text += "\n" + report.limits;
    return answer(args, std::move(text), report.json());
}

HumToScoreTool::HumToScoreTool(std::shared_ptr<const AudioCodec> codec)
    : definition_(ToolManifest::definition("hum_to_score")), codec_(std::move(codec)) {}

MCPToolResult HumToScoreTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> inputArg = args.path("input");
    if (!inputArg || inputArg->empty()) throw YeltoError::usage("입력 WAV 경로가 필요합니다.");
    const fs::path input = expandTilde(*inputArg);
    const std::optional<std::string> outputArg = args.path("output");
    if (outputArg && outputArg->empty()) throw YeltoError::usage("출력 경로를 확인하세요.");
    const double transposeValue = args.number("transpose").value_or(ToolDefaults::humToScore::kTranspose);
    if (!(transposeValue == std::trunc(transposeValue)) || !(std::fabs(transposeValue) < 9.2e18))
        throw YeltoError::usage("이조 값은 정수여야 합니다.");
    // Values past the range stay past it, for the engine's own message in its order of checks.
    const int transpose = static_cast<int>(std::clamp(transposeValue, -128.0, 128.0));
    const AudioBuffer buffer = codec_->read(input);
    const std::optional<double> bpm = args.number("bpm");
    const HumScore score = HumScore::transcribe(buffer, bpm, transpose);

    const std::string abc = score.abc();
    const std::pair<std::string, std::string> files[] = {
        {".mid", score.midi()}, {".musicxml", score.musicXML()}, {".abc", abc}};
    // All three places are checked before the first file is written.
    std::vector<OutputFile> outputs;
    for (const auto& file : files) {
        OutputRequest request;
        if (outputArg) request.given = *outputArg + file.first;
        request.inputs = {input};
        request.base = besideInput(input);
        request.defaultName = input.stem().string() + file.first;
        request.format = file.first.substr(1);
        request.extensions = {file.first};
        request.overwrite = overwriteAllowed(args, ToolDefaults::humToScore::kOverwrite);
        outputs.push_back(OutputFile::place(request));
    }
    JSONValue paths = JSONValue::array();
    std::string text = "조성 " + score.key() + ", 빠르기 " + shortestDecimal(score.bpm) + " BPM, 음표 " +
                       std::to_string(score.notes.size()) + "개";
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string path = outputs[i].string();
        const std::string& bytes = files[i].second;
        try {
            outputs[i].write(bytes);
        } catch (const YeltoError& e) {
            if (e.kind() == YeltoError::Kind::Usage) throw;
            throw YeltoError::usage("악보를 저장할 수 없습니다: " + path);
        }
        paths.push(path);
        text += "\n" + path;
    }
    JSONValue structured = JSONValue::object({{"key", score.key()},
                                              {"bpm", score.bpm},
                                              {"note_count", static_cast<std::int64_t>(score.notes.size())},
                                              {"files", std::move(paths)},
                                              {"abc", abc}});
    return answer(args, std::move(text), std::move(structured));
}

SoundMakeTool::SoundMakeTool() : definition_(ToolManifest::definition("sound_make")) {}

MCPToolResult SoundMakeTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string prompt(Unicode::trimWhitespace(args.string("prompt").value_or("")));
    if (prompt.empty()) throw YeltoError::usage("prompt가 필요합니다.");
    const std::string kindArg = args.string("kind").value_or(std::string(ToolDefaults::soundMake::kKind));
    if (kindArg != "auto" && kindArg != "sfx" && kindArg != "bgm")
        throw YeltoError::usage("kind는 auto, sfx, bgm 중 하나여야 합니다.");
    const std::optional<double> seconds = args.number("seconds");
    if (seconds && !(*seconds >= 0.04 && *seconds <= 120)) throw YeltoError::usage("seconds는 0.04~120 사이여야 합니다.");
    std::uint64_t seed = ToolDefaults::soundMake::kSeed;
    if (const auto value = args.number("seed")) {
        if (!(*value > -1 && *value < 18446744073709551616.0 && *value == std::trunc(*value)))
            throw YeltoError::usage("seed는 0 이상의 정수여야 합니다.");
        seed = static_cast<std::uint64_t>(*value);
    }
    const std::optional<double> tempo = args.number("tempo");
    if (tempo && !(*tempo >= 40 && *tempo <= 240)) throw YeltoError::usage("tempo는 40~240 BPM 사이여야 합니다.");
    const bool midi = args.boolean("midi").value_or(ToolDefaults::soundMake::kMidi);
    const SoundKind kind = kindArg == "sfx"   ? SoundKind::sfx
                           : kindArg == "bgm" ? SoundKind::bgm
                                              : SoundSynth::detectKind(prompt, tempo);

    constexpr double rate = SoundSynth::defaultSampleRate;
    AudioBuffer buffer;
    std::optional<BGMResult> music;
    std::optional<SoundPreset> preset;
    std::string fallback;
    if (kind == SoundKind::bgm) {
        const BGMMood mood = SoundSynth::matchMood(prompt);
        music = SoundSynth::generateBGM(prompt, mood, tempo, seconds.value_or(8), seed, rate);
        buffer = std::move(music->buffer);
        fallback = "bgm-" + std::string(SoundSynth::rawValue(mood));
    } else {
        preset = SoundSynth::matchPreset(prompt);
        buffer = SoundSynth::generateSFX(prompt, preset, seconds, seed, rate);
        fallback = std::string(SoundSynth::rawValue(*preset));
    }
    const bool keepMIDI = music && midi;

    // Without an input nothing names a folder: the data directory's sounds folder does, never the
    // working folder of whoever started the server.
    const std::optional<std::string> outputArg = args.path("output");
    if (keepMIDI && outputArg && Unicode::toLower(fs::path(*outputArg).extension().string()) == ".mid")
        throw YeltoError::usage("WAV 출력 경로와 MIDI 경로가 겹칩니다.");
    OutputRequest wavRequest;
    wavRequest.given = outputArg;
    wavRequest.base = outputFolder("sounds");
    wavRequest.defaultName = "yelto-sound-" + SoundSynth::slug(prompt, fallback) + ".wav";
    wavRequest.format = "WAV";
    wavRequest.extensions = {".wav"};
    wavRequest.overwrite = overwriteAllowed(args, ToolDefaults::soundMake::kOverwrite);
    wavRequest.createFolders = true;
    const OutputFile wav = OutputFile::place(wavRequest);
    const fs::path output = wav.path();
    std::optional<OutputFile> midiFile;
    if (keepMIDI) {
        OutputRequest midiRequest = wavRequest;
        midiRequest.given = fs::path(output).replace_extension(".mid").string();
        midiRequest.format = "MIDI";
        midiRequest.extensions = {".mid"};
        midiFile = OutputFile::place(midiRequest);
    }
    const auto saved = [](const OutputFile& file, std::string_view bytes, const std::string& failure) {
        try {
            file.write(bytes);
        } catch (const YeltoError& e) {
            if (e.kind() == YeltoError::Kind::Usage) throw;
            throw YeltoError::usage(failure);
        }
    };
    saved(wav, WAV::write(buffer, 16), "WAV 파일을 저장할 수 없습니다: " + output.string());
    std::optional<fs::path> midiPath;
    if (midiFile) {
        midiPath = midiFile->path();
        saved(*midiFile, music->midi, "MIDI 파일을 저장할 수 없습니다: " + midiPath->string());
    }

    const double secondsMade = static_cast<double>(buffer.frameCount()) / buffer.sampleRate;
    const double peakDB = decibels(SoundSynth::bufferPeak(buffer.channels));
    JSONValue report = JSONValue::object();
    report["output"] = output.string();
    if (midiPath) report["midi_path"] = midiPath->string();
    report["kind"] = SoundSynth::rawValue(kind);
    if (preset) report["preset"] = SoundSynth::rawValue(*preset);
    if (music) {
        report["mood"] = SoundSynth::rawValue(music->mood);
        report["key"] = music->key;
        report["tempo"] = music->tempo;
    }
    report["seconds"] = secondsMade;
    report["sample_rate"] = buffer.sampleRate;
    report["channels"] = static_cast<std::int64_t>(buffer.channels.size());
    report["seed"] = static_cast<double>(seed);
    report["peak_dbfs"] = peakDB;
    report["rms_dbfs"] = decibels(SoundSynth::bufferRMS(buffer.channels));
    if (keepMIDI) report["midi_notes"] = music->noteCount;

    std::string text;
    const std::string tail = ", 길이 " + printf1("%.2f", secondsMade) + "초, 피크 " + printf1("%.1f", peakDB) + " dBFS";
    if (music) {
        text = "배경음악 생성 완료: " + output.string() + "\n분위기: " + std::string(SoundSynth::koreanName(music->mood)) +
               ", 조성: " + music->key + ", 템포: " + std::to_string(static_cast<long long>(std::round(music->tempo))) +
               " BPM" + tail;
        if (midiPath)
            text += "\nMIDI 저장: " + midiPath->string() + " (" + std::to_string(music->noteCount) + "음표)";
    } else {
        text = "효과음 생성 완료: " + output.string() + "\n프리셋: " + std::string(SoundSynth::koreanName(*preset)) + "(" +
               std::string(SoundSynth::rawValue(*preset)) + ")" + tail;
    }
    return answer(args, std::move(text), std::move(report));
}

namespace AudioTools {

ToolList codecTools(std::shared_ptr<const AudioCodec> codec, ToolBlock block) {
    return {std::make_shared<AudioCleanTool>(codec, block), std::make_shared<StemSplitTool>(codec, block),
            std::make_shared<VoiceCheckTool>(codec, block)};
}

}  // namespace AudioTools

}  // namespace yelto
