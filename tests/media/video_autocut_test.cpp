#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/process.h"
#include "media/media_cut.h"
#include "media/video_autocut_tool.h"
#include "platform/linux_audio_codec.h"
#include "platform/pocketsphinx_engine.h"
#include "support/golden_calls.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

constexpr const char* kGoForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

bool haveModel() { return std::filesystem::is_directory(std::string(PocketSphinxEngine::kDebianModel) + "/en-us"); }

#define REQUIRE_FFMPEG()                                                                                     \
    do {                                                                                                     \
        if (!std::filesystem::exists("/usr/bin/ffmpeg") || !std::filesystem::exists("/usr/bin/ffprobe"))\
            GTEST_SKIP() << "ffmpeg and ffprobe (package ffmpeg) are not installed";                         \
    } while (0)

#define REQUIRE_SPEECH_FIXTURES()                                                                                  \
    do {                                                                                                           \
        REQUIRE_FFMPEG();                                                                                          \
        if (!haveModel()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";                                   \
        if (!std::filesystem::is_regular_file(kGoForward)) GTEST_SKIP() << "pocketsphinx-testdata is not installed"; \
    } while (0)

void ffmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
    const test::ProcessOutput out = test::runProcess(arguments);
    ASSERT_EQ(out.status, 0) << out.err;
}

// A 160x120 grey clip of 7.57 s whose sound is goforward, 2 s of silence and goforward again;
// rotated gives its video track a display matrix of 90 degrees (ffmpeg 5 writes one only when
// copying streams).
void makeTalk(const std::string& file, bool rotated = false) {
    const std::string plain = rotated ? file + ".plain.mp4" : file;
    ffmpeg({"-f", "s16le", "-ar", "16000", "-ac", "1", "-i", kGoForward, "-f", "s16le", "-ar", "16000", "-ac", "1", "-i",
            kGoForward, "-f", "lavfi", "-i", "color=c=gray:s=160x120:r=30", "-filter_complex",
            "[0:a]apad=pad_dur=2[p];[p][1:a]concat=n=2:v=0:a=1[a]", "-map", "2:v", "-map", "[a]", "-t", "7.57",
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", plain});
    if (!rotated) return;
    ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", file});
    std::filesystem::remove(plain);
}

JSONValue probe(const std::string& file) {
    const test::ProcessOutput out = test::runProcess(
        {"/usr/bin/ffprobe", "-v", "error", "-show_entries",
         "format=duration:format_tags=major_brand:stream=codec_type,width,height:stream_side_data=rotation", "-of",
         "json", file});
    EXPECT_EQ(out.status, 0) << out.err;
    return parseJSON(out.out).value_or(JSONValue());
}

double durationOf(const JSONValue& report) {
    const std::string* text = report.get("format")->get("duration")->stringValue();
    return text ? std::atof(text->c_str()) : -1;
}

const JSONValue* videoStream(const JSONValue& report) {
    for (const JSONValue& stream : *report.get("streams")->arrayValue())
        if (*stream.get("codec_type")->stringValue() == "video") return &stream;
    return nullptr;
}

bool hasAudio(const JSONValue& report) {
    for (const JSONValue& stream : *report.get("streams")->arrayValue())
        if (*stream.get("codec_type")->stringValue() == "audio") return true;
    return false;
}

std::shared_ptr<const SpeechEngine> engine(const std::string& dataDirectory) {
    return std::make_shared<const PocketSphinxEngine>(std::make_shared<const LinuxAudioCodec>(), dataDirectory);
}

TEST(VideoAutoCut, CutsTheSilenceOutAndAnswersWithTheEDL) {
    REQUIRE_SPEECH_FIXTURES();
    test::TempDir dir;
    const std::string talk = dir.file("talk.mp4");
    makeTalk(talk);
    const VideoAutoCutTool tool(engine(dir.path()));
    const MCPToolResult result = tool.call(JSONValue::Object{{"path", JSONValue(talk)},
                                                             {"locale", JSONValue("en-US")},
                                                             {"output", JSONValue(dir.file("cut.mp4"))},
                                                             {"highlights_output", JSONValue(dir.file("best.mov"))},
                                                             {"export", JSONValue("edl")}});
    EXPECT_TRUE(result.content.starts_with("원본 7.6초 → ")) << result.content;
    EXPECT_NE(result.content.find("go forward ten meters"), std::string::npos) << result.content;
    EXPECT_NE(result.content.find("\n\nTITLE: YELTO CUT"), std::string::npos) << result.content;
    EXPECT_EQ(result.content.back(), '\n') << "ends in the EDL";

    // The first saying is a retake of the second and goes with the pause; the movie holds what
    // the plan keeps.
    ASSERT_TRUE(result.structured);
    const double kept = *result.structured->get("kept_duration")->numberValue();
    const JSONValue cut = probe(dir.file("cut.mp4"));
    EXPECT_LT(durationOf(cut), durationOf(probe(talk)) - 2);
    EXPECT_NEAR(durationOf(cut), kept, 0.15);
    const JSONValue& highlight = result.structured->get("highlights")->arrayValue()->at(0);
    EXPECT_NEAR(durationOf(probe(dir.file("best.mov"))),
                *highlight.get("end")->numberValue() - *highlight.get("start")->numberValue(), 0.15);
    EXPECT_TRUE(hasAudio(cut));
    EXPECT_EQ(*cut.get("format")->get("tags")->get("major_brand")->stringValue(), "isom");
    // Nothing but the movie is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"best.mov", "cut.mp4", "talk.mp4"}));
}

TEST(VideoAutoCut, KeepsARotatedRecordingUpright) {
    REQUIRE_SPEECH_FIXTURES();
    test::TempDir dir;
    const std::string talk = dir.file("portrait.mp4");
    makeTalk(talk, true);
    const VideoAutoCutTool tool(engine(dir.path()));
    tool.call(JSONValue::Object{{"path", JSONValue(talk)},
                                {"locale", JSONValue("en_US")},
                                {"output", JSONValue(dir.file("cut.MOV"))}});
    const JSONValue cut = probe(dir.file("cut.MOV"));
    const JSONValue* video = videoStream(cut);
    ASSERT_NE(video, nullptr);
    // Upright pixels: the frame itself is turned, and no display matrix is left to turn it again.
    EXPECT_EQ(video->get("width")->numberValue() ? *video->get("width")->numberValue() : 0, 120);
    EXPECT_EQ(video->get("height")->numberValue() ? *video->get("height")->numberValue() : 0, 160);
    EXPECT_EQ(video->get("side_data_list"), nullptr);
    EXPECT_EQ(*cut.get("format")->get("tags")->get("major_brand")->stringValue(), "qt  ");
    EXPECT_LT(durationOf(cut), durationOf(probe(talk)) - 2);
}

TEST(VideoAutoCut, RefusesToWriteOverTheSourceOrAFolder) {
    REQUIRE_SPEECH_FIXTURES();
    test::TempDir dir;
    const std::string talk = dir.file("talk.mp4");
    makeTalk(talk);
    const std::string before = test::readFile(talk);
    std::filesystem::create_directory(dir.file("folder"));
    std::filesystem::create_symlink(talk, dir.file("link.mp4"));
    const VideoAutoCutTool tool(engine(dir.path()));
    struct Case {
        std::string output, message;
    };
    // The refusal of every writer: the output helper's own words.
    for (const Case& c : std::vector<Case>{{talk, "출력 경로가 원본과 같습니다."},
                                           {dir.file("link.mp4"), "출력 경로가 원본과 같습니다."},
                                           {dir.file("folder"), "저장 경로가 폴더입니다: " + dir.file("folder")}}) {
        for (const char* key : {"output", "highlights_output"}) {
            const YeltoError error = test::callError(
                tool, {{"path", JSONValue(talk)}, {"locale", JSONValue("en-US")}, {key, JSONValue(c.output)}});
            EXPECT_EQ(error.kind(), YeltoError::Kind::Usage) << key << " " << c.output;
            EXPECT_EQ(error.message(), c.message);
        }
    }
    EXPECT_EQ(test::readFile(talk), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder")));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 3u) << "no temporary file is left";
}

TEST(VideoAutoCut, ExportsAMovieWithoutSoundAndReplacesAnEarlierOne) {
    REQUIRE_FFMPEG();
    test::TempDir dir;
    const std::string silent = dir.file("silent.mkv");
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=6", "-c:v", "libx264", "-pix_fmt", "yuv420p",
            silent});
    const Media::MovieInfo info = Media::probeMovie(silent);
    EXPECT_TRUE(info.hasVideo);
    EXPECT_FALSE(info.hasAudio);
    EXPECT_NEAR(info.duration, 6.0, 0.05);
    const std::string out = dir.file("joined");
    Media::exportCut(silent, info, {{0.0, 1.0}}, out);
    Media::exportCut(silent, info, {{4.0, 5.0}, {1.0, 2.5}}, out);
    const JSONValue cut = probe(out);
    EXPECT_NEAR(durationOf(cut), 2.5, 0.1);
    EXPECT_FALSE(hasAudio(cut));
    EXPECT_EQ(*cut.get("format")->get("tags")->get("major_brand")->stringValue(), "qt  ") << "no extension: QuickTime";

    EXPECT_EQ(test::errorOf([&] { Media::exportCut(silent, info, {}, dir.file("none.mov")); }).message(),
              "남길 구간이 없어 영상을 만들 수 없습니다.");
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.mov")));
    const YeltoError missing = test::errorOf([&] { Media::probeMovie(dir.file("none.mov")); });
    EXPECT_EQ(missing.kind(), YeltoError::Kind::NotFound);
    const YeltoError unreadable = test::errorOf([&] { Media::probeMovie(test::TempDir().write("x.mp4", "not a movie")); });
    EXPECT_EQ(unreadable.kind(), YeltoError::Kind::Failed);
}

TEST(VideoAutoCut, RefusesAFifoBeforeAnyDecoderOpensIt) {
    test::TempDir dir;
    const std::string fifo = dir.file("talk.mp4");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const VideoAutoCutTool tool(engine(dir.path()));
    // Nobody ever writes the FIFO: a decoder that opened it would wait for ever.
    const YeltoError error = test::callError(tool, {{"path", JSONValue(fifo)}, {"locale", JSONValue("en-US")}});
    EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
    EXPECT_EQ(error.message(), "영상을 열 수 없습니다: " + fifo);
}

TEST(VideoAutoCut, FilterAndURL) {
    const Media::MovieInfo both{10, true, true};
    EXPECT_EQ(Media::cutFilter({{0.5, 1.25}, {3, 4}}, both),
              "[0:v]trim=start=0.500000:end=1.250000,setpts=PTS-STARTPTS[v0];\n"
              "[0:a]atrim=start=0.500000:end=1.250000,asetpts=PTS-STARTPTS[a0];\n"
              "[0:v]trim=start=3.000000:end=4.000000,setpts=PTS-STARTPTS[v1];\n"
              "[0:a]atrim=start=3.000000:end=4.000000,asetpts=PTS-STARTPTS[a1];\n"
              "[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]\n");
    EXPECT_EQ(Media::cutFilter({{0, 1}}, {10, true, false}),
              "[0:v]trim=start=0.000000:end=1.000000,setpts=PTS-STARTPTS[v0];\n[v0]concat=n=1:v=1:a=0[v]\n");
    EXPECT_EQ(Media::fileURL("/tmp/내 영상 #1.mov"), "file:///tmp/%EB%82%B4%20%EC%98%81%EC%83%81%20%231.mov");
}

// The tool through the server's line handling, over clips generated in {{dir}}.
TEST(VideoAutoCutGoldenCalls, File) {
    REQUIRE_SPEECH_FIXTURES();
    test::TempDir dir;
    makeTalk(dir.file("talk.mp4"));
    const ToolList tools = {std::make_shared<VideoAutoCutTool>(engine(dir.path()))};
    test::GoldenCalls::run(test::goldenCallsFile("media", "video_autocut_calls"), tools,
                           {{"dir", std::filesystem::canonical(dir.path()).string()}});
}

}  // namespace
}  // namespace yelto
