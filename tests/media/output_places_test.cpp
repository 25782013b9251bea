// Every tool that writes a file for the user, through the same table of hostile output paths:
// the input itself (by path, "./" path, symlink and hard link), a file already there, a link at
// the output, a name of another format, a relative path that climbs out, an empty result and
// no output at all. Each refusal leaves every file in the folder as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_buffer.h"
#include "audio/audio_tools.h"
#include "core/error.h"
#include "core/json.h"
#include "core/scoped_env.h"
#include "media/live_interpret_tool.h"
#include "media/redact_image_tool.h"
#include "media/redact_media_tool.h"
#include "media/subtitle_from_audio_tool.h"
#include "media/video_autocut_tool.h"
#include "platform/image_source.h"
#include "support/scripted_gpu_backend.h"
#include "support/speech_fakes.h"
#include "support/test_support.h"
#include "vision/mocap_bvh_tool.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using Call = std::function<MCPToolResult(const JSONValue::Object&)>;

// Every entry below the folder: file contents, and link targets marked as such.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink())
            out[entry.path().string()] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            out[entry.path().string()] = test::readFile(entry.path().string());
        else
            out[entry.path().string()] = "<folder>";
    }
    return out;
}

std::string tone(double seconds, int channels = 1, double rate = 16000) {
    AudioBuffer buffer{rate, {}};
    for (int c = 0; c < channels; ++c) {
        std::vector<float> samples(static_cast<std::size_t>(rate * seconds));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / rate + c));
        buffer.channels.push_back(std::move(samples));
    }
    return WAV::write(buffer, 16);
}

JSONValue::Object with(JSONValue::Object args, const JSONValue::Object& more) {
    for (const auto& [key, value] : more) args[key] = value;
    return args;
}

class OutputPlaces : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::canonical(dir.path()).string();
        env.set("YELTO_DATA_DIR", root + "/data");
        wav = write("in.wav", tone(1.0, 2));
        png = root + "/img.png";
        ImageSource::savePNG(Picture::blank(40, 30), png);
        frames = write("frames.json",
                       R"([{"time":0,"joints":{"root":{"x":0,"y":1,"z":0}}},)"
                       R"({"time":0.04,"joints":{"root":{"x":0,"y":1.01,"z":0}}}])");
        write("victim.txt", "IMPORTANT");
        speech->results = {test::FakeSpeechEngine::utterance({"hello"}, 0, 1)};
        speech->allowed = true;
        speech->partials = {{0.4, "good", false}, {1.0, "good morning.", true}};
    }

    std::string write(const std::string& name, const std::string& bytes) const { return dir.write(name, bytes); }

    // A refused call: a YeltoError, and not one file below the folder changed, came or went.
    std::string refused(const Call& call, const JSONValue::Object& args) const {
        const auto before = snapshot(root);
        std::string message;
        try {
            const MCPToolResult result = call(args);
            ADD_FAILURE() << "accepted: " << result.content;
        } catch (const YeltoError& e) {
            message = e.message();
        }
        EXPECT_EQ(snapshot(root), before) << message;
        EXPECT_FALSE(fs::exists("/etc/passwd.wav") || fs::exists(root + "/etc"));
        return message;
    }

    // The standard table for a writer with an input file and an "output" argument of extension
    // ext; sameAsInput is its message for the input named as output.
    void hostileOutputs(const std::string& tool, const Call& call, const JSONValue::Object& args,
                        const std::string& input, const std::string& ext,
                        const std::string& sameAsInput = "출력 경로가 원본과 같습니다.") {
        SCOPED_TRACE(tool);
        const std::string name = fs::path(input).filename().string();
        const std::string victim = write(tool + "-victim" + ext, "IMPORTANT");
        const std::string victim2 = write(tool + "-victim2" + ext, "IMPORTANT");
        const std::string link = root + "/" + tool + "-link" + ext;
        const std::string alias = root + "/" + tool + "-alias" + fs::path(input).extension().string();
        const std::string hard = root + "/" + tool + "-hard" + fs::path(input).extension().string();
        fs::create_symlink(victim2, link);
        fs::create_symlink(input, alias);
        fs::create_hard_link(input, hard);

        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(overwrite ? "overwrite" : "no overwrite");
            const auto at = [&](const std::string& output) {
                return with(args, {{"output", output}, {"overwrite", overwrite}});
            };
            EXPECT_EQ(refused(call, at(input)), sameAsInput.back() == ' ' ? sameAsInput + input : sameAsInput);
            EXPECT_NE(refused(call, at("./" + name)), "");
            EXPECT_NE(refused(call, at(alias)), "");
            EXPECT_NE(refused(call, at(hard)), "");
            EXPECT_NE(refused(call, at(link)), "");
            EXPECT_NE(refused(call, at(root + "/victim.txt")), "");
            EXPECT_NE(refused(call, at("../../../../etc/passwd" + ext)), "");
        }
        const auto at = [&](const std::string& output) { return with(args, {{"output", output}}); };
        EXPECT_EQ(refused(call, at(victim)), victim + ": File exists");
        EXPECT_EQ(test::readFile(victim2), "IMPORTANT");
        EXPECT_TRUE(fs::is_symlink(link));
        fs::remove(link);
        fs::remove(alias);
        fs::remove(hard);
    }

    test::TempDir dir;
    test::ScopedEnv env;
    std::string root, wav, png, frames;
    std::shared_ptr<test::FakeSpeechEngine> speech = std::make_shared<test::FakeSpeechEngine>();
};

ImageRedactor::Engines noText() {
    ImageRedactor::Engines engines;
    engines.recognize = [](const Picture&, std::string_view) { return std::vector<OCRLine>{}; };
    engines.faces = [](const Picture&) { return std::vector<ImageRedactor::PixelBox>{}; };
    return engines;
}

TEST_F(OutputPlaces, AudioCleanNeverOverTheRecordingAndBesideItByDefault) {
    const AudioCleanTool tool(std::make_shared<WAVCodec>());
    const Call call = [&](const JSONValue::Object& a) { return tool.call(a); };
    hostileOutputs("audio_clean", call, {{"input", wav}}, wav, ".wav");
    // The reproducer: the recording given as its own output.
    EXPECT_EQ(refused(call, {{"input", wav}, {"output", wav}}), "출력 경로가 원본과 같습니다.");
    const MCPToolResult made = call({{"input", wav}});
    EXPECT_NE(made.content.find(root + "/in_clean.wav"), std::string::npos) << made.content;
    EXPECT_EQ(test::readFile(root + "/in_clean.wav").substr(0, 4), "RIFF");
    // Relative outputs are taken from the recording's folder, not the working folder.
    call({{"input", wav}, {"output", "rel.wav"}});
    EXPECT_TRUE(fs::exists(root + "/rel.wav"));
}

TEST_F(OutputPlaces, RedactImageAndRedactMediaNeverReplaceTheOriginal) {
    const RedactImageTool image;
    const Call redactImage = [&](const JSONValue::Object& a) { return image.call(a); };
    const JSONValue::Object imageArgs{{"path", png}, {"faces", false}, {"codes", false}, {"kinds", JSONValue::array()}};
    hostileOutputs("redact_image", redactImage, imageArgs, png, ".png");
    EXPECT_NE(redactImage(imageArgs).content.find(root + "/img-가림.png"), std::string::npos);

    const RedactMediaTool media(std::make_shared<test::ScriptedGPUBackend>(), noText());
    const Call redactMedia = [&](const JSONValue::Object& a) { return media.call(a); };
    hostileOutputs("redact_media", redactMedia, {{"path", png}}, png, ".png");
    EXPECT_NE(redactMedia({{"path", png}}).content.find(root + "/img.redacted.png"), std::string::npos);
}

TEST_F(OutputPlaces, MocapWritesOnlyBVHAndOnlyWhereTheCallSays) {
    const MocapBVHTool tool;
    const Call call = [&](const JSONValue::Object& a) { return tool.call(a); };
    hostileOutputs("mocap_bvh", call, {{"file", frames}}, frames, ".bvh");
    // No output: the animation comes back in the answer and no file is made.
    const auto before = snapshot(root);
    call({{"file", frames}});
    EXPECT_EQ(snapshot(root), before);
    // Inline frames name no folder: a relative output goes to the data directory's mocap folder.
    const JSONValue inline_ = *parseJSON(test::readFile(frames));
    const MCPToolResult made = call({{"frames", inline_}, {"output", "walk.bvh"}});
    EXPECT_NE(made.content.find(root + "/data/mocap/walk.bvh"), std::string::npos) << made.content;
    EXPECT_EQ(test::readFile(root + "/data/mocap/walk.bvh").substr(0, 9), "HIERARCHY");
}

TEST_F(OutputPlaces, SubtitlesNeverOverTheRecordingAndNothingForNoCues) {
    const SubtitleFromAudioTool tool(speech, nullptr);
    const Call call = [&](const JSONValue::Object& a) { return tool.call(a); };
    const JSONValue::Object args{{"path", wav}, {"language", "en-US"}};
    hostileOutputs("subtitle_from_audio", call, args, wav, ".srt");
    // The reproducer: no cues emptied a file holding IMPORTANT.
    speech->results.clear();
    const std::string victim3 = write("victim3.srt", "IMPORTANT");
    EXPECT_EQ(refused(call, with(args, {{"output", victim3}})), victim3 + ": File exists");
    const auto before = snapshot(root);
    EXPECT_EQ(call(with(args, {{"output", victim3}, {"overwrite", true}})).content,
              "자막이 없어 파일을 만들지 않았습니다: " + victim3);
    EXPECT_EQ(snapshot(root), before);
    EXPECT_EQ(call(with(args, {{"output", "new.srt"}})).content,
              "자막이 없어 파일을 만들지 않았습니다: " + root + "/new.srt");
    EXPECT_FALSE(fs::exists(root + "/new.srt"));
}

TEST_F(OutputPlaces, HumToScoreChecksAllThreeFilesBeforeWritingOne) {
    const HumToScoreTool tool;
    const Call call = [&](const JSONValue::Object& a) { return tool.call(a); };
    // A recording named like one of the three files: its own name as the output base.
    const std::string take = write("take.mid", tone(1.0, 1, 44100));
    const std::string hard = root + "/hard.mid";
    fs::create_hard_link(take, hard);
    fs::create_symlink(take, root + "/alias.mid");
    for (const std::string& base : {root + "/take", std::string("./take"), std::string("take"), root + "/alias",
                                    std::string("hard")})
        EXPECT_EQ(refused(call, {{"input", take}, {"output", base}, {"overwrite", true}}), "출력 경로가 원본과 같습니다.")
            << base;
    // The reproducer: an earlier hum.mid beside the input is not silently replaced, and none of
    // the other two is written either.
    const std::string hum = write("hum.wav", tone(1.0, 1, 44100));
    write("hum.mid", "IMPORTANT");
    EXPECT_EQ(refused(call, {{"input", hum}}), root + "/hum.mid: File exists");
    EXPECT_FALSE(fs::exists(root + "/hum.musicxml"));
    write("victim2.mid", "IMPORTANT");
    fs::create_symlink(root + "/victim2.mid", root + "/link.mid");
    EXPECT_NE(refused(call, {{"input", hum}, {"output", "link"}, {"overwrite", true}}), "");
    EXPECT_NE(refused(call, {{"input", hum}, {"output", "../../../../etc/passwd"}}), "");
    // With overwrite the three are written beside the input.
    call({{"input", hum}, {"overwrite", true}});
    EXPECT_EQ(test::readFile(root + "/hum.mid").substr(0, 4), "MThd");
    EXPECT_TRUE(fs::exists(root + "/hum.musicxml"));
    EXPECT_TRUE(fs::exists(root + "/hum.abc"));
}

TEST_F(OutputPlaces, StemSplitRefusesTakenStemNamesAndFoldersOutside) {
    const StemSplitTool tool(std::make_shared<WAVCodec>());
    const Call call = [&](const JSONValue::Object& a) { return tool.call(a); };
    const JSONValue::Object args{{"input", wav}, {"mode", "center"}};
    write("in_vocals.wav", "IMPORTANT");
    EXPECT_EQ(refused(call, args), root + "/in_vocals.wav: File exists");
    EXPECT_FALSE(fs::exists(root + "/in_accompaniment.wav")) << "nothing is written before every place is checked";
    fs::remove(root + "/in_vocals.wav");
    fs::create_symlink(root + "/victim.txt", root + "/in_vocals.wav");
    EXPECT_NE(refused(call, with(args, {{"overwrite", true}})), "");
    fs::remove(root + "/in_vocals.wav");
    EXPECT_NE(refused(call, with(args, {{"output_dir", "../../.."}})), "");
    call(with(args, {{"output_dir", "stems"}}));
    EXPECT_TRUE(fs::exists(root + "/stems/in_vocals.wav"));
    call(args);
    EXPECT_TRUE(fs::exists(root + "/in_vocals.wav"));
}

TEST_F(OutputPlaces, SoundMakeWritesIntoTheDataFolderNeverTheWorkingFolder) {
    const SoundMakeTool tool;
    const Call call = [&](const JSONValue::Object& a) { return tool.call(a); };
    const JSONValue::Object args{{"prompt", "beep"}, {"seconds", 1}};
    // The reproducers: RIFF bytes into victim.txt, and a link followed to victim2.wav.
    write("victim.wav", "IMPORTANT");
    write("victim2.wav", "IMPORTANT");
    fs::create_symlink(root + "/victim2.wav", root + "/link.wav");
    for (const bool overwrite : {false, true}) {
        EXPECT_NE(refused(call, with(args, {{"output", root + "/victim.txt"}, {"overwrite", overwrite}})), "");
        EXPECT_NE(refused(call, with(args, {{"output", root + "/link.wav"}, {"overwrite", overwrite}})), "");
        EXPECT_NE(refused(call, with(args, {{"output", "../../../../etc/passwd.wav"}, {"overwrite", overwrite}})), "");
    }
    EXPECT_EQ(refused(call, with(args, {{"output", root + "/victim.wav"}})), root + "/victim.wav: File exists");

    const fs::path before = fs::current_path();
    fs::current_path(root);
    const MCPToolResult made = call(args);
    fs::current_path(before);
    const std::string expected = root + "/data/sounds/yelto-sound-beep.wav";
    EXPECT_NE(made.content.find(expected), std::string::npos) << made.content;
    EXPECT_EQ(test::readFile(expected).substr(0, 4), "RIFF");
    EXPECT_FALSE(fs::exists(root + "/yelto-sound-beep.wav"));
    struct stat st {};
    ASSERT_EQ(::stat((root + "/data/sounds").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(refused(call, args), "") << "the default is not replaced either";
}

TEST_F(OutputPlaces, LiveInterpretRefusesTakenNamesAndWritesNothingWithoutLines) {
    const LiveInterpretTool tool(speech, nullptr);
    const Call call = [&](const JSONValue::Object& a) { return tool.call(a); };
    const JSONValue::Object args{{"locale", "en-US"}};
    write("victim.srt", "IMPORTANT");
    write("victim2.srt", "IMPORTANT");
    fs::create_symlink(root + "/victim2.srt", root + "/link.srt");
    EXPECT_EQ(refused(call, with(args, {{"output", root + "/victim.srt"}})), root + "/victim.srt: File exists");
    for (const bool overwrite : {false, true}) {
        EXPECT_NE(refused(call, with(args, {{"output", root + "/link.srt"}, {"overwrite", overwrite}})), "");
        EXPECT_NE(refused(call, with(args, {{"output", root + "/victim.txt"}, {"overwrite", overwrite}})), "");
        EXPECT_NE(refused(call, with(args, {{"output", "../../etc/passwd.srt"}, {"overwrite", overwrite}})), "");
    }
    const MCPToolResult made = call(with(args, {{"output", "talk.srt"}}));
    EXPECT_NE(made.content.find("저장: " + root + "/data/live_interpret/talk.srt"), std::string::npos) << made.content;
    speech->partials.clear();
    const auto before = snapshot(root);
    EXPECT_NE(call(with(args, {{"output", "none.srt"}})).content.find("자막이 없어 파일을 만들지 않았습니다"),
              std::string::npos);
    EXPECT_EQ(snapshot(root), before);
}

TEST_F(OutputPlaces, VideoAutoCutRefusesTheSourceEveryWay) {
    if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    const std::string talk = root + "/talk.mp4";
    ASSERT_EQ(test::runProcess({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i", "sine=d=1", "-shortest",
                                "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", talk})
                  .status,
              0);
    const VideoAutoCutTool tool(speech);
    const Call call = [&](const JSONValue::Object& a) { return tool.call(a); };
    const JSONValue::Object args{{"path", talk}, {"locale", "en-US"}};
    hostileOutputs("video_autocut", call, args, talk, ".mp4");
    for (const char* key : {"output", "highlights_output"})
        EXPECT_EQ(refused(call, with(args, {{key, talk}, {"overwrite", true}})), "출력 경로가 원본과 같습니다.");
}

}  // namespace
}  // namespace yelto
