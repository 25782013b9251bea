#include "platform/linux_audio_codec.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_tools.h"
#include "core/error.h"
#include "support/audio_signals.h"
#include "support/golden_calls.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

bool haveFFmpeg() {
    if (!fs::exists("/usr/bin/ffprobe") || !fs::exists("/usr/bin/ffmpeg")) return false;
    return test::runProcess({"/usr/bin/ffprobe", "-version"}).status == 0 && test::runProcess({"/usr/bin/ffmpeg", "-version"}).status == 0;
}

#define REQUIRE_FFMPEG() \
    if (!haveFFmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe (package ffmpeg) are not installed"

// ffprobe's key=value lines of the first audio stream and the container.
std::map<std::string, std::string> probe(const std::string& path) {
    const test::ProcessOutput out =
        test::runProcess({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=codec_name,sample_rate,channels,bit_rate:format=format_name", "-of",
                          "default=noprint_wrappers=1", path});
    EXPECT_EQ(out.status, 0) << out.err;
    std::map<std::string, std::string> values;
    std::size_t at = 0;
    while (at < out.out.size()) {
        const std::size_t end = out.out.find('\n', at);
        const std::string line = out.out.substr(at, end - at);
        if (const std::size_t equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return values;
}

void makeWithFFmpeg(const std::vector<std::string>& arguments, const std::string& output) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(output);
    const test::ProcessOutput out = test::runProcess(argv);
    ASSERT_EQ(out.status, 0) << out.err;
}

AudioBuffer stereo(double rate, double seconds) {
    return AudioBuffer{rate, {test::sine(440, seconds, rate, 0.5), test::noise(static_cast<std::size_t>(seconds * rate), 0.3)}};
}

double rmsOf(const std::vector<float>& samples) {
    double sum = 0;
    for (const float s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Every extension the codec writes, checked by ffprobe, then read back by the codec.
TEST(LinuxAudioCodec, WritesEachFormatAndReadsItBack) {
    REQUIRE_FFMPEG();
    struct Case {
        std::string name;
        std::string codec;
        std::string formatName;
        bool exact;  // lossless: the samples come back bit for bit
    };
    const std::vector<Case> cases = {
        {"out.m4a", "aac", "mov,mp4,m4a,3gp,3g2,mj2", false},
        {"out.MP4", "aac", "mov,mp4,m4a,3gp,3g2,mj2", false},
        {"out.aac", "aac", "aac", false},
        {"out.caf", "pcm_f32le", "caf", true},
        {"out.aif", "pcm_f32be", "aiff", true},
        {"out.AIFF", "pcm_f32be", "aiff", true},
        {"out.WAV", "pcm_f32le", "wav", true},
        {"noextension", "pcm_f32le", "wav", true},
    };
    test::TempDir dir;
    const LinuxAudioCodec codec;
    const AudioBuffer input = stereo(48000, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        codec.write(input, path);
        const auto probed = probe(path);
        EXPECT_EQ(probed.at("codec_name"), c.codec);
        EXPECT_EQ(probed.at("format_name"), c.formatName);
        EXPECT_EQ(probed.at("sample_rate"), "48000");
        EXPECT_EQ(probed.at("channels"), "2");
        if (c.codec == "aac" && c.formatName != "aac") {
            const double bitRate = std::stod(probed.at("bit_rate"));
            EXPECT_GT(bitRate, 150000);
            EXPECT_LT(bitRate, 230000);
        }
        const AudioBuffer back = codec.read(path);
        EXPECT_EQ(back.sampleRate, 48000);
        ASSERT_EQ(back.channels.size(), 2u);
        if (c.exact) {
            EXPECT_EQ(back.channels, input.channels);
        } else {
            // AAC adds priming and padding of under two frames of 1024 and keeps the levels.
            EXPECT_NEAR(static_cast<double>(back.frameCount()), 48000, 2048);
            EXPECT_NEAR(rmsOf(back.channels[0]), rmsOf(input.channels[0]), 0.02);
            EXPECT_NEAR(rmsOf(back.channels[1]), rmsOf(input.channels[1]), 0.03);
        }
    }
    // The CAF is little-endian float, the AIFF an AIFF-C file of big-endian float.
    EXPECT_EQ(test::readFile(dir.file("out.aif")).substr(8, 4), "AIFC");
    EXPECT_EQ(test::readFile(dir.file("out.caf")).substr(0, 4), "caff");
}

// A mono file keeps one channel; a file without channels writes one silent channel.
TEST(LinuxAudioCodec, ChannelCounts) {
    REQUIRE_FFMPEG();
    test::TempDir dir;
    const LinuxAudioCodec codec;
    codec.write(AudioBuffer{22050, {test::sine(300, 0.5, 22050)}}, dir.file("mono.caf"));
    EXPECT_EQ(probe(dir.file("mono.caf")).at("channels"), "1");
    EXPECT_EQ(codec.read(dir.file("mono.caf")).channels.size(), 1u);
    codec.write(AudioBuffer{22050, {}}, dir.file("none.aiff"));
    EXPECT_EQ(probe(dir.file("none.aiff")).at("channels"), "1");
}

TEST(LinuxAudioCodec, ReadsWhatFFmpegMakes) {
    REQUIRE_FFMPEG();
    test::TempDir dir;
    const LinuxAudioCodec codec;
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        double rate;
        std::size_t channels;
    };
    // lavfi's sine has amplitude 1/8 (RMS 0.088); ffmpeg spreads mono over two channels at -3 dB.
    const double monoRMS = 0.125 / std::sqrt(2.0), stereoRMS = 0.0625;
    const std::vector<Case> cases = {
        {"talk.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100", "-ac", "2"}, 44100, 2},
        {"talk.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100"}, 44100, 1},
        {"talk.flac", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=32000", "-ac", "2"}, 32000, 2},
        {"talk.ogg", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=48000", "-c:a", "libvorbis"}, 48000, 1},
        // 16-bit PCM goes through the converter; a video's audio track is found beside the picture.
        {"talk16.aiff", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=8000"}, 8000, 1},
        {"clip.mp4",
         {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=2", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=2:sample_rate=48000", "-shortest", "-c:v", "mpeg4"},
         48000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeWithFFmpeg(c.arguments, dir.file(c.name));
        if (::testing::Test::HasFatalFailure()) return;
        const AudioBuffer buffer = codec.read(dir.file(c.name));
        EXPECT_EQ(buffer.sampleRate, c.rate);
        ASSERT_EQ(buffer.channels.size(), c.channels);
        EXPECT_NEAR(static_cast<double>(buffer.frameCount()) / c.rate, 2.0, 0.1);
        EXPECT_NEAR(rmsOf(buffer.channels[0]), c.channels == 2 ? stereoRMS : monoRMS, 0.01);
    }
}

// hum_to_score reads what the codec reads: sox's default 32-bit integer WAV and a phone's m4a.
TEST(LinuxAudioCodec, HumToScoreReadsThroughTheCodec) {
    REQUIRE_FFMPEG();
    test::TempDir dir;
    const HumToScoreTool tool(std::make_shared<LinuxAudioCodec>());
    const std::vector<std::pair<std::string, std::vector<std::string>>> takes = {
        {"hum.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100", "-c:a", "pcm_s32le"}},
        {"hum.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=48000", "-c:a", "aac"}},
    };
    for (const auto& [name, arguments] : takes) {
        SCOPED_TRACE(name);
        makeWithFFmpeg(arguments, dir.file(name));
        if (::testing::Test::HasFatalFailure()) return;
        const std::string stem = fs::path(name).extension() == ".wav" ? "wav" : "m4a";
        const MCPToolResult result = tool.call(JSONValue::Object{
            {"input", dir.file(name)}, {"output", dir.file(stem)}, {"format", "json"}});
        ASSERT_FALSE(result.isError) << result.content;
        ASSERT_TRUE(result.structured);
        const JSONValue* key = result.structured->get("key");
        const JSONValue* notes = result.structured->get("note_count");
        ASSERT_TRUE(key && key->stringValue() && notes && notes->numberValue());
        EXPECT_EQ(*key->stringValue(), "A");
        EXPECT_EQ(*notes->numberValue(), 1);
        EXPECT_TRUE(fs::exists(dir.file(stem + ".mid")));
    }
}

// Piece by piece, the very samples of a whole read, each piece no larger than a decoded frame.
TEST(LinuxAudioCodec, ReadsInPiecesWhatAWholeReadGives) {
    REQUIRE_FFMPEG();
    test::TempDir dir;
    const LinuxAudioCodec codec;
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        AudioReadFormat format;
    };
    const std::vector<Case> cases = {
        {"talk.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=44100", "-ac", "2"}, {}},
        {"talk16.wav", {"-f", "lavfi", "-i", "anoisesrc=duration=3:sample_rate=16000", "-c:a", "pcm_s16le"}, {}},
        {"talk.flac", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=32000", "-ac", "2"}, {16000, true}},
        {"talk.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=44100"}, {16000, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeWithFFmpeg(c.arguments, dir.file(c.name));
        if (::testing::Test::HasFatalFailure()) return;
        const AudioBuffer whole = c.format.sampleRate == 0 ? codec.read(dir.file(c.name)) : codec.readAs(dir.file(c.name), c.format);
        AudioBuffer joined{0, std::vector<std::vector<float>>(whole.channels.size())};
        std::size_t pieces = 0, largest = 0;
        codec.readChunks(dir.file(c.name), c.format, [&](const AudioBuffer& piece) {
            ++pieces;
            ASSERT_EQ(piece.channels.size(), whole.channels.size());
            EXPECT_EQ(piece.sampleRate, whole.sampleRate);
            largest = std::max(largest, piece.frameCount());
            for (std::size_t ch = 0; ch < piece.channels.size(); ++ch) {
                EXPECT_EQ(piece.channels[ch].size(), piece.frameCount());
                joined.channels[ch].insert(joined.channels[ch].end(), piece.channels[ch].begin(), piece.channels[ch].end());
            }
        });
        EXPECT_GT(pieces, 10u);
        EXPECT_LE(largest, 16384u);
        EXPECT_TRUE(joined.channels == whole.channels);
    }
    // An exception of the sink ends the read and passes as it is.
    int calls = 0;
    EXPECT_THROW(codec.readChunks(dir.file("talk.m4a"), {}, [&](const AudioBuffer&) {
        ++calls;
        throw std::runtime_error("enough");
    }), std::runtime_error);
    EXPECT_EQ(calls, 1);
}

// Converted while decoding: the rate and channel count asked for, the tone's level kept.
TEST(LinuxAudioCodec, ReadsAsSixteenKilohertzMono) {
    REQUIRE_FFMPEG();
    test::TempDir dir;
    makeWithFFmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=44100", "-ac", "2"},
                   dir.file("talk.m4a"));
    const AudioBuffer buffer = LinuxAudioCodec().readAs(dir.file("talk.m4a"), {16000, true});
    EXPECT_EQ(buffer.sampleRate, 16000);
    ASSERT_EQ(buffer.channels.size(), 1u);
    EXPECT_NEAR(static_cast<double>(buffer.frameCount()), 48000, 1000);
    // The two equal channels (RMS 0.0625 each) are averaged, not summed.
    EXPECT_NEAR(rmsOf(buffer.channels[0]), 0.0625, 0.005);
}

// The contract's own readAs, for codecs that decode whole files: averaged and resampled.
TEST(AudioCodecReadAs, AveragesAndResamples) {
    test::TempDir dir;
    const WAVCodec codec;
    codec.write(AudioBuffer{48000, {std::vector<float>(4800, 0.5f), std::vector<float>(4800, -0.25f)}}, dir.file("a.wav"));
    const AudioBuffer same = codec.readAs(dir.file("a.wav"), {});
    EXPECT_EQ(same.channels.size(), 2u);
    const AudioBuffer mono = codec.readAs(dir.file("a.wav"), {16000, true});
    EXPECT_EQ(mono.sampleRate, 16000);
    ASSERT_EQ(mono.channels.size(), 1u);
    EXPECT_EQ(mono.frameCount(), 1600u);
    for (const float s : mono.channels[0]) ASSERT_FLOAT_EQ(s, 0.125f);
}

TEST(LinuxAudioCodec, ReadErrors) {
    test::TempDir dir;
    const LinuxAudioCodec codec;
    dir.write("notes.txt", "not audio at all\n");
    fs::create_directory(dir.file("folder.wav"));
    WAVCodec().write(AudioBuffer{16000, {{}}}, dir.file("empty.wav"));
    struct Case {
        std::string path;
        YeltoError::Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {dir.file("missing.m4a"), YeltoError::Kind::NotFound, "음원을 열 수 없습니다: " + dir.file("missing.m4a")},
        {dir.file("notes.txt"), YeltoError::Kind::NotFound, "음원을 열 수 없습니다: " + dir.file("notes.txt")},
        {dir.file("folder.wav"), YeltoError::Kind::NotFound, "음원을 열 수 없습니다: " + dir.file("folder.wav")},
        {"/dev/zero", YeltoError::Kind::NotFound, "음원을 열 수 없습니다: /dev/zero"},
        {dir.file("empty.wav"), YeltoError::Kind::Usage, "빈 음원입니다: " + dir.file("empty.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const YeltoError e = test::errorOf([&] { codec.read(c.path); });
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.message(), c.message);
        int pieces = 0;
        const YeltoError inPieces = test::errorOf([&] { codec.readChunks(c.path, {}, [&](const AudioBuffer&) { ++pieces; }); });
        EXPECT_EQ(inPieces.kind(), c.kind);
        EXPECT_EQ(inPieces.message(), c.message);
        EXPECT_EQ(pieces, 0);
    }
}

// Refusals leave the file already at the path as it was.
TEST(LinuxAudioCodec, WriteErrorsKeepTheOldFile) {
    test::TempDir dir;
    const LinuxAudioCodec codec;
    const AudioBuffer good = stereo(48000, 0.2);
    AudioBuffer unequal = good;
    unequal.channels[1].pop_back();
    struct Case {
        std::string name;
        AudioBuffer buffer;
        std::string message;  // "{path}" stands for the path
    };
    const std::vector<Case> cases = {
        {"old.mp3", good, "저장할 수 없는 형식입니다: .mp3 (wav·m4a·caf·aiff 가능)"},
        {"old.Opus", good, "저장할 수 없는 형식입니다: .opus (wav·m4a·caf·aiff 가능)"},
        {"old.caf", unequal, "출력 형식을 만들 수 없습니다."},
        {"old.wav", unequal, "출력 형식을 만들 수 없습니다."},
        {"old.aiff", AudioBuffer{0, good.channels}, "출력 형식을 만들 수 없습니다."},
        {"old.caf", AudioBuffer{std::nan(""), good.channels}, "출력 형식을 만들 수 없습니다."},
        // AAC has no 12,345 Hz: the encoder refuses after the temp file was made.
        {"old.m4a", AudioBuffer{12345, good.channels}, "음원을 저장할 수 없습니다: {path}"},
        {"missing/old.caf", good, "음원을 저장할 수 없습니다: {path}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (fs::exists(fs::path(path).parent_path())) dir.write(c.name, "the old file");
        const YeltoError e = test::errorOf([&] { codec.write(c.buffer, path); });
        EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
        std::string message = c.message;
        if (const auto at = message.find("{path}"); at != std::string::npos) message.replace(at, 6, path);
        EXPECT_EQ(e.message(), message);
        if (fs::exists(fs::path(path).parent_path())) {
            EXPECT_EQ(test::readFile(path), "the old file");
        }
    }
    // No temp file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.Opus", "old.aiff", "old.caf", "old.m4a", "old.mp3", "old.wav"}));
}

// The portable WAV codec refuses channels of unequal length instead of reading past the end.
TEST(WAVCodec, RefusesUnequalChannels) {
    test::TempDir dir;
    const YeltoError e =
        test::errorOf([&] { WAVCodec().write(AudioBuffer{8000, {{0.1f, 0.2f}, {0.3f}}}, dir.file("a.wav")); });
    EXPECT_EQ(e.message(), "출력 형식을 만들 수 없습니다.");
    EXPECT_FALSE(fs::exists(dir.file("a.wav")));
}

// The platform rows of the audio tools over this codec, through the server's line handling.
TEST(LinuxAudioCodec, GoldenCalls) {
    REQUIRE_FFMPEG();
    test::TempDir dir;
    makeWithFFmpeg({"-f", "lavfi", "-i", "anoisesrc=duration=2:sample_rate=48000:amplitude=0.1:seed=3", "-f",
                    "lavfi", "-i", "sine=frequency=60:duration=2:sample_rate=48000", "-filter_complex",
                    "amix=inputs=2,aformat=channel_layouts=stereo"},
                   dir.file("talk.m4a"));
    const std::string folder = fs::canonical(dir.path()).string();
    test::GoldenCalls::run(test::goldenCallsFile("platform"),
                           AudioTools::codecTools(std::make_shared<LinuxAudioCodec>(), ToolBlock::platform),
                           {{"dir", folder}});
    const auto probed = probe(folder + "/talk_clean.caf");
    EXPECT_EQ(probed.at("codec_name"), "pcm_f32le");
    EXPECT_EQ(probed.at("sample_rate"), "48000");
    EXPECT_EQ(probed.at("channels"), "2");
    EXPECT_EQ(LinuxAudioCodec().read(folder + "/talk_vocals.wav").channels.size(), 2u);
}

}  // namespace
}  // namespace yelto
