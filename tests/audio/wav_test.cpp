#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "audio/audio_buffer.h"
#include "support/audio_signals.h"
#include "core/error.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using test::dataChunk;
using test::fmtChunk;
using test::le16;
using test::le32;
using test::riff;

std::string errorOf(const std::string& bytes) {
    try {
        WAV::read(bytes);
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
        return e.message();
    }
    return "";
}

std::string floatBytes(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return le32(u);
}

TEST(WAVRead, RefusalsInOrder) {
    const std::string damaged(WAV::kDamaged), unsupported(WAV::kUnsupported);
    const std::string pcm = fmtChunk(1, 2, 44100, 16);
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"too short", "RIFF1234WAV", damaged},
        {"wrong magic", "RIFX" + le32(4) + "WAVE", damaged},
        {"RIFF size below 20", riff(pcm + dataChunk(std::string(4, 0)), 11), damaged},
        {"RIFF size past the data", riff(pcm + dataChunk(std::string(4, 0)), 1000), damaged},
        {"chunk past the RIFF end", riff(pcm + "data" + le32(400) + std::string(4, 0)), damaged},
        {"fmt body below 16", riff("fmt " + le32(14) + std::string(14, 0) + dataChunk("")), damaged},
        {"no data chunk", riff(pcm), damaged},
        {"no fmt chunk", riff(dataChunk(std::string(4, 0))), damaged},
        {"8-bit PCM", riff(fmtChunk(1, 1, 8000, 8) + dataChunk("ab")), unsupported},
        {"32-bit PCM", riff(fmtChunk(1, 1, 8000, 32) + dataChunk("abcd")), unsupported},
        {"64-bit float", riff(fmtChunk(3, 1, 8000, 64) + dataChunk(std::string(8, 0))), unsupported},
        {"extensible without its extension", riff(fmtChunk(65534, 2, 48000, 16) + dataChunk(std::string(4, 0))), unsupported},
        {"zero channels", riff(fmtChunk(1, 0, 8000, 16, 2) + dataChunk("ab")), damaged},
        {"zero rate", riff(fmtChunk(1, 1, 0, 16) + dataChunk("ab")), damaged},
        {"block align inconsistent", riff(fmtChunk(1, 2, 8000, 16, 2) + dataChunk("ab")), damaged},
        {"data not a multiple of the block", riff(pcm + dataChunk(std::string(6, 0))), damaged},
        {"infinite float", riff(fmtChunk(3, 1, 8000, 32) + dataChunk(floatBytes(0.5f) + floatBytes(INFINITY))), damaged},
        {"NaN float", riff(fmtChunk(3, 1, 8000, 32) + dataChunk(floatBytes(NAN))), damaged},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.bytes), c.message) << c.name;
}

TEST(WAVRead, AcceptedForms) {
    // A LIST chunk of odd size and its pad byte between fmt and data; bytes after the RIFF end.
    const std::string list = "LIST" + le32(3) + "abc" + std::string(1, 0);
    const std::string samples = le16(0x8000) + le16(0x7FFF) + le16(0x0000) + le16(0x4000);
    const AudioBuffer stereo = WAV::read(riff(fmtChunk(1, 2, 44100, 16) + list + dataChunk(samples)) + "junk");
    ASSERT_EQ(stereo.channels.size(), 2u);
    EXPECT_EQ(stereo.sampleRate, 44100);
    EXPECT_EQ(stereo.channels[0], (std::vector<float>{-1.0f, 0.0f}));
    EXPECT_EQ(stereo.channels[1], (std::vector<float>{32767 / 32768.0f, 0.5f}));

    const std::string wide = std::string("\xFF\xFF\x7F", 3) + std::string("\x00\x00\x80", 3) + std::string("\xFF\xFF\xFF", 3);
    const AudioBuffer edges = WAV::read(riff(fmtChunk(1, 1, 48000, 24) + dataChunk(wide)));
    EXPECT_EQ(edges.channels[0], (std::vector<float>{8388607 / 8388608.0f, -1.0f, -1 / 8388608.0f}));

    const AudioBuffer empty = WAV::read(riff(fmtChunk(3, 2, 8000, 32) + dataChunk("")));
    EXPECT_EQ(empty.channels.size(), 2u);
    EXPECT_EQ(empty.frameCount(), 0u);

    // The last of repeated chunks wins.
    const AudioBuffer last = WAV::read(riff(fmtChunk(1, 1, 8000, 16) + dataChunk(le16(1)) + dataChunk(le16(0x4000))));
    EXPECT_EQ(last.channels[0], std::vector<float>{0.5f});
}

TEST(WAVWrite, LayoutAndSixteenBitRounding) {
    const AudioBuffer buffer{44099.5, {{1.0f, -1.0f, 1.5f, 0.5f, NAN, -3.0f}}};
    const std::string bytes = WAV::write(buffer, 16);
    ASSERT_EQ(bytes.size(), 44u + 12u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(4, 4), le32(36 + 12));
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes.substr(20, 2), le16(1));
    EXPECT_EQ(bytes.substr(24, 4), le32(44100));
    EXPECT_EQ(bytes.substr(28, 4), le32(88200));
    EXPECT_EQ(bytes.substr(36, 8), "data" + le32(12));
    EXPECT_EQ(bytes.substr(44), le16(32767) + le16(0x8000) + le16(32767) + le16(16384) + le16(32767) + le16(0x8000));

    const AudioBuffer floats{48000, {{0.25f, 2.0f}, {-0.5f, -2.0f}}};
    const std::string f = WAV::write(floats, 32);
    // Float in the extended fmt chunk (size 18, no further extension), then a fact chunk with
    // the frame count.
    EXPECT_EQ(f.substr(12, 8), "fmt " + le32(18));
    EXPECT_EQ(f.substr(20, 2), le16(3));
    EXPECT_EQ(f.substr(32, 4), le16(8) + le16(32));
    EXPECT_EQ(f.substr(36, 2), le16(0));
    EXPECT_EQ(f.substr(38, 12), "fact" + le32(4) + le32(2));
    EXPECT_EQ(f.substr(50, 8), "data" + le32(16));
    EXPECT_EQ(f.substr(4, 4), le32(static_cast<std::uint32_t>(f.size() - 8)));
    const AudioBuffer back = WAV::read(f);
    EXPECT_EQ(back.channels, floats.channels);

    const std::string none = WAV::write(AudioBuffer{8000, {{}}}, 32);
    EXPECT_EQ(none.size(), 58u);
    EXPECT_EQ(WAV::read(none).frameCount(), 0u);
}

TEST(WAVCodec, ReadWriteAndTheirErrors) {
    test::TempDir dir;
    const WAVCodec codec;
    const std::string path = dir.file("a.wav");
    codec.write(AudioBuffer{16000, {{0.1f, -0.2f}}}, path);
    EXPECT_EQ(test::readFile(path).substr(20, 2), le16(3));  // always 32-bit float
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(codec.read(path).channels[0], (std::vector<float>{0.1f, -0.2f}));

    const auto message = [&](auto f) {
        try {
            f();
        } catch (const YeltoError& e) {
            return e.message();
        }
        return std::string();
    };
    EXPECT_EQ(message([&] { codec.read(dir.file("missing.wav")); }), "파일이 없습니다: " + dir.file("missing.wav"));
    EXPECT_EQ(message([&] { codec.read(dir.path()); }), "파일이 없습니다: " + dir.path());
    EXPECT_EQ(message([&] { codec.read("/dev/zero"); }), "파일이 없습니다: /dev/zero");
    const std::string limit = "출력 음원이 WAV 형식의 크기 제한을 초과합니다.";
    EXPECT_EQ(message([&] { codec.write(AudioBuffer{8000, std::vector<std::vector<float>>(16384)}, dir.file("b.wav")); }), limit);
    EXPECT_EQ(message([&] { codec.write(AudioBuffer{8000, {}}, dir.file("b.wav")); }), limit);
    EXPECT_EQ(message([&] { codec.write(AudioBuffer{4294967295.0, {{0}}}, dir.file("b.wav")); }), limit);
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.wav")));
    EXPECT_EQ(message([&] { codec.write(AudioBuffer{8000, {{0}}}, dir.file("no/such/c.wav")); }),
              "WAV 파일을 저장할 수 없습니다: " + dir.file("no/such/c.wav"));
}

TEST(WAVCodec, ChunkHeadersAreWalkedBeforeTheBodyIsRead) {
    test::TempDir dir;
    const WAVCodec codec;
    const std::string damaged = "WAV 파일이 손상되었거나 형식이 올바르지 않습니다.";
    const auto message = [&](const std::string& path) {
        try {
            codec.read(path);
        } catch (const YeltoError& e) {
            return e.message();
        }
        return std::string("read");
    };
    // `truncate -s 2G big`: no RIFF header at all.
    test::makeSparseFile(dir.file("big"), std::uint64_t{2} << 30);
    EXPECT_EQ(message(dir.file("big")), damaged);
    // A RIFF header over two gigabytes of nothing: the format chunk is there, the data chunk is not.
    const std::string head = test::riff(test::fmtChunk(1, 1, 16000, 16), 0x7FFFFFF0u);
    const std::string hollow = dir.write("hollow.wav", head + "junk" + test::le32(0x7FFFFFF8u - 8 - 36));
    test::makeSparseFile(hollow, 0x7FFFFFF8u);
    EXPECT_EQ(message(hollow), damaged);
    // A header that claims more than the file holds.
    dir.write("short.wav", test::riff(test::fmtChunk(1, 1, 16000, 16), 1000));
    EXPECT_EQ(message(dir.file("short.wav")), damaged);
    // Other chunks before the format and the data are stepped over.
    const std::string body = "LIST" + test::le32(3) + "abc" + std::string(1, '\0') + test::fmtChunk(1, 1, 8000, 16) +
                             test::dataChunk(test::le16(0x4000) + test::le16(0));
    dir.write("list.wav", test::riff(body));
    EXPECT_EQ(codec.read(dir.file("list.wav")).channels[0], (std::vector<float>{0.5f, 0.0f}));
}

TEST(ReadAudio, InputArgument) {
    const WAVCodec codec;
    for (const JSONValue& value : {JSONValue(""), JSONValue(nullptr)}) {
        JSONValue::Object raw;
        raw["input"] = value;
        try {
            readAudio(Args(raw), codec);
            ADD_FAILURE();
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.message(), "입력 음원 경로가 필요합니다.");
        }
    }
    test::TempDir home;
    codec.write(AudioBuffer{8000, {{0.5f}}}, home.file("x.wav"));
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    ::setenv("HOME", home.path().c_str(), 1);
    JSONValue::Object raw;
    raw["input"] = "~/x.wav";
    const auto [path, buffer] = readAudio(Args(raw), codec);
    ::setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(path, home.file("x.wav"));
    EXPECT_EQ(buffer.channels[0], std::vector<float>{0.5f});
}

TEST(Levels, PeakRMSMedian) {
    const std::vector<std::vector<float>> channels{{0.5f, -0.75f}, {0.25f, 0.0f}};
    EXPECT_EQ(peak(channels), 0.75);
    EXPECT_DOUBLE_EQ(rms(channels), std::sqrt((0.25 + 0.5625 + 0.0625) / 4));
    EXPECT_EQ(rms(std::vector<std::vector<float>>{}), 0);
    EXPECT_EQ(peak(std::vector<std::vector<float>>{{}}), 0);
    EXPECT_EQ(median({3, 1, 2}), 2);
    EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(decibels(0), -180);
}

// Peers read our files and we read theirs.
TEST(WAVPeers, SoxReadsOursAndWeReadSox) {
    if (test::runProcess({"/bin/sh", "-c", "command -v sox"}).status != 0) GTEST_SKIP() << "sox is not installed";
    test::TempDir dir;
    const AudioBuffer buffer{22050, {test::sine(440, 0.1, 22050), test::sine(220, 0.1, 22050)}};
    WAVCodec().write(buffer, dir.file("ours.wav"));
    const auto stat = test::runProcess({"/usr/bin/env", "sox", "--i", dir.file("ours.wav")});
    EXPECT_EQ(stat.status, 0) << stat.err;
    EXPECT_EQ(stat.err, "");  // not "wave header missing extended part of fmt chunk"
    EXPECT_NE(stat.out.find("32-bit Floating Point PCM"), std::string::npos) << stat.out;
    EXPECT_NE(stat.out.find("Channels       : 2"), std::string::npos) << stat.out;
    EXPECT_NE(stat.out.find("Sample Rate    : 22050"), std::string::npos) << stat.out;
    for (const char* bits : {"16", "24"}) {
        const std::string theirs = dir.file(std::string("sox") + bits + ".wav");
        ASSERT_EQ(test::runProcess({"/usr/bin/env", "sox", dir.file("ours.wav"), "-b", bits, "-t", "wavpcm", theirs}).status, 0);
        const AudioBuffer back = WAVCodec().read(theirs);
        ASSERT_EQ(back.channels.size(), 2u);
        ASSERT_EQ(back.frameCount(), buffer.frameCount());
        for (std::size_t i = 0; i < back.frameCount(); ++i) EXPECT_NEAR(back.channels[1][i], buffer.channels[1][i], 1e-4);
    }
    // sox's own 24-bit WAV has the extensible fmt chunk.
    const std::string extensible = dir.file("sox24x.wav");
    ASSERT_EQ(test::runProcess({"/usr/bin/env", "sox", dir.file("ours.wav"), "-b", "24", extensible}).status, 0);
    ASSERT_EQ(test::readFile(extensible).substr(20, 2), le16(0xFFFE));
    const AudioBuffer back = WAVCodec().read(extensible);
    ASSERT_EQ(back.frameCount(), buffer.frameCount());
    for (std::size_t i = 0; i < back.frameCount(); ++i) EXPECT_NEAR(back.channels[0][i], buffer.channels[0][i], 1e-4);
}

}  // namespace
}  // namespace yelto
