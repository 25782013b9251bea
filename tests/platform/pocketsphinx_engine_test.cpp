#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/audio_buffer.h"
#include "core/error.h"
#include "platform/pocketsphinx_engine.h"
#include "speech/transcription.h"
#include "support/speech_fakes.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

constexpr const char* kGoForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

bool haveModel() { return std::filesystem::is_directory(std::string(PocketSphinxEngine::kDebianModel) + "/en-us"); }

#define REQUIRE_SPEECH_FIXTURES()                                                                                  \
    do {                                                                                                           \
        if (!haveModel()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";                                   \
        if (!std::filesystem::is_regular_file(kGoForward)) GTEST_SKIP() << "pocketsphinx-testdata is not installed"; \
    } while (0)

std::vector<std::int16_t> goForwardSamples() { return test::rawSamples(kGoForward); }

AudioBuffer bufferOf(const std::vector<std::int16_t>& samples) {
    AudioBuffer buffer{16000, {std::vector<float>(samples.size())}};
    for (std::size_t i = 0; i < samples.size(); ++i) buffer.channels[0][i] = static_cast<float>(samples[i]) / 32768.0f;
    return buffer;
}

std::shared_ptr<const AudioCodec> wavCodec() { return std::make_shared<WAVCodec>(); }

struct CLIWord {
    std::string text;
    double start, end;
};

// pocketsphinx_continuous's word times for a raw 16 kHz file.
std::vector<CLIWord> cliWords(const std::string& raw) {
    const auto out = test::runProcess({"/usr/bin/pocketsphinx_continuous", "-infile", raw, "-time", "yes", "-logfn", "/dev/null"});
    std::vector<CLIWord> words;
    std::istringstream lines(out.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        CLIWord w;
        double confidence = 0;
        if (!(fields >> w.text >> w.start >> w.end >> confidence)) continue;
        if (!PocketSphinxEngine::runText(w.text).empty()) words.push_back(w);
    }
    return words;
}

TEST(PocketSphinxEngine, TranscribesGoForwardLikeTheCommandLine) {
    REQUIRE_SPEECH_FIXTURES();
    test::TempDir dir;
    WAVCodec().write(bufferOf(goForwardSamples()), dir.file("goforward.wav"));
    const PocketSphinxEngine engine(wavCodec(), dir.path());
    const auto segments = Transcription::transcribe(engine, dir.file("goforward.wav"), "en-US");
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].text, "go forward ten meters");
    const auto& words = *segments[0].words;
    const auto cli = cliWords(kGoForward);
    ASSERT_EQ(words.size(), cli.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, cli[i].text);
        EXPECT_NEAR(words[i].start, cli[i].start, 0.02) << words[i].text;
        EXPECT_NEAR(words[i].end, cli[i].end, 0.02) << words[i].text;
    }
}

// A stop asked for before the first block leaves nothing heard; an unasked one changes nothing.
TEST(PocketSphinxEngine, RecognitionEndsWhenStopped) {
    REQUIRE_SPEECH_FIXTURES();
    test::TempDir dir;
    WAVCodec().write(bufferOf(goForwardSamples()), dir.file("goforward.wav"));
    const PocketSphinxEngine engine(wavCodec(), dir.path());
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_TRUE(engine.recognizeUntil(dir.file("goforward.wav"), "en-US", stopped.get_token()).empty());
    EXPECT_TRUE(Transcription::transcribe(engine, dir.file("goforward.wav"), "en-US", stopped.get_token()).empty());
    const std::stop_source running;
    EXPECT_EQ(engine.recognizeUntil(dir.file("goforward.wav"), "en-US", running.get_token()).size(),
              engine.recognize(dir.file("goforward.wav"), "en-US").size());
}

TEST(PocketSphinxEngine, UtterancesKeepTheirPlaceInTheFile) {
    REQUIRE_SPEECH_FIXTURES();
    auto samples = goForwardSamples();
    const std::size_t gap = samples.size() + 32000;  // 2 s of near silence between two copies
    std::vector<std::int16_t> two = samples;
    for (std::size_t i = 0; i < 32000; ++i) two.push_back(static_cast<std::int16_t>((i * 7919) % 5) - 2);
    two.insert(two.end(), samples.begin(), samples.end());
    test::TempDir dir;
    WAVCodec().write(bufferOf(two), dir.file("two.wav"));
    const PocketSphinxEngine engine(wavCodec(), dir.path());
    const auto results = engine.recognize(dir.file("two.wav"), "en-US");
    ASSERT_EQ(results.size(), 2u);
    const auto first = Transcription::words(results[0]);
    const auto second = Transcription::words(results[1]);
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(second.size(), 4u);
    const double offset = static_cast<double>(gap) / 16000.0;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(first[i].text, second[i].text);
        EXPECT_NEAR(second[i].start - first[i].start, offset, 0.1) << first[i].text;
    }
}

TEST(PocketSphinxEngine, ResamplesOtherRatesAndChannels) {
    REQUIRE_SPEECH_FIXTURES();
    test::TempDir dir;
    const auto made = test::runProcess({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "s16le", "-ar", "16000", "-ac",
                                        "1", "-i", kGoForward, "-ar", "44100", "-ac", "2", dir.file("cd.wav")});
    if (made.status != 0) GTEST_SKIP() << "ffmpeg cannot make the 44.1 kHz copy: " << made.err;
    const PocketSphinxEngine engine(wavCodec(), dir.path());
    const auto segments = Transcription::transcribe(engine, dir.file("cd.wav"), "en_US");
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].text, "go forward ten meters");
    EXPECT_NEAR(segments[0].start, 0.46, 0.05);
}

TEST(PocketSphinxEngine, Failures) {
    test::TempDir dir;
    const PocketSphinxEngine engine(wavCodec(), dir.path());
    const auto text = dir.write("notes.wav", "not audio");
    auto e = test::errorOf([&] { Transcription::transcribe(engine, text, "ko-KR"); });
    EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
    EXPECT_EQ(e.message(), "ko-KR 기기 안 음성 인식을 지원하지 않습니다.");
    if (!haveModel()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    e = test::errorOf([&] { Transcription::transcribe(engine, text, "en-US"); });
    EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
    EXPECT_EQ(e.message(), "음성 파일을 열 수 없습니다: " + std::string(WAV::kDamaged));
    e = test::errorOf([&] { Transcription::transcribe(engine, text, "en"); });
    EXPECT_EQ(e.message(), "en 기기 안 음성 인식을 지원하지 않습니다.");
}

// A WAV of a hundred bytes may declare any rate; one of many MHz is read without a table of
// gigabytes.
TEST(PocketSphinxEngine, TinyFileOfAHugeOddRateEnds) {
    if (!haveModel()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    test::TempDir dir;
    const std::string wav = dir.write("odd.wav", WAV::write(AudioBuffer{99'999'989, {std::vector<float>(28, 0.25f)}}, 16));
    ASSERT_LE(test::readFile(wav).size(), 100u);
    const PocketSphinxEngine engine(wavCodec(), dir.path());
    EXPECT_TRUE(engine.recognize(wav, "en-US").empty());
}

TEST(PocketSphinxEngine, LocalesAreTheInstalledModels) {
    test::TempDir data;
    const auto model = [&](const std::string& folder, bool complete) {
        data.write("speech/" + folder + "/acoustic/mdef", "");
        data.write("speech/" + folder + "/words.dict", "");
        if (complete) data.write("speech/" + folder + "/language.lm.bin", "");
    };
    model("fr-FR", true);
    model("de-DE", false);
    model("ko_KR", true);
    data.write("speech/README.txt", "");
    const PocketSphinxEngine engine(wavCodec(), data.path());
    std::vector<std::string> expected{"fr-FR", "ko_KR"};
    if (haveModel()) expected.push_back("en-US");
    EXPECT_EQ(engine.supportedLocales(), expected);
    const auto models = engine.models();
    ASSERT_GE(models.size(), 2u);
    EXPECT_EQ(models[0].acoustic, std::filesystem::path(data.file("speech/fr-FR/acoustic")));
    EXPECT_EQ(models[0].language, std::filesystem::path(data.file("speech/fr-FR/language.lm.bin")));
    EXPECT_EQ(models[0].dictionary, std::filesystem::path(data.file("speech/fr-FR/words.dict")));
    // A folder of the data directory takes the place of Debian's English model.
    model("en_US", true);
    EXPECT_EQ(engine.supportedLocales(), (std::vector<std::string>{"en_US", "fr-FR", "ko_KR"}));
    // A model that PocketSphinx cannot load fails by name.
    data.write("x.wav", WAV::write(AudioBuffer{16000, {std::vector<float>(16000)}}, 16));
    const auto e = test::errorOf([&] { engine.recognize(data.file("x.wav"), "fr-FR"); });
    EXPECT_EQ(e.message(), "음성 모델을 읽을 수 없습니다: " + data.file("speech/fr-FR"));
}

TEST(PocketSphinxEngine, RunTexts) {
    const struct {
        const char* word;
        const char* run;
    } cases[] = {{"go", " go"},     {"read(2)", " read"}, {"<s>", ""},        {"</s>", ""},
                 {"<sil>", ""},     {"[NOISE]", ""},      {"[SPEECH]", ""},   {"++UM++", ""},
                 {"(2)", " (2)"},   {"a(b)", " a(b)"},    {"x()", " x()"},    {"don't", " don't"}};
    for (const auto& c : cases) EXPECT_EQ(PocketSphinxEngine::runText(c.word), c.run) << c.word;
}

TEST(Resampling, SixteenKilohertzPassesExactly) {
    const std::vector<std::int16_t> samples{0, 1, -1, 32767, -32768, 1234, -4321};
    std::vector<std::int16_t> out;
    std::vector<std::size_t> sizes;
    forEach16kBlock(bufferOf(samples), 3, [&](std::span<const std::int16_t> block) {
        out.insert(out.end(), block.begin(), block.end());
        sizes.push_back(block.size());
    });
    EXPECT_EQ(out, samples);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 1}));
    // Channels are averaged.
    AudioBuffer stereo{16000, {{0.5f, 1.0f}, {0.0f, -1.0f}}};
    out.clear();
    forEach16kBlock(stereo, 8, [&](std::span<const std::int16_t> block) { out.assign(block.begin(), block.end()); });
    EXPECT_EQ(out, (std::vector<std::int16_t>{8192, 0}));
    // Nothing to give.
    int calls = 0;
    forEach16kBlock(AudioBuffer{16000, {}}, 8, [&](auto) { ++calls; });
    forEach16kBlock(AudioBuffer{std::nan(""), {{0.5f}}}, 8, [&](auto) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// Fed in pieces of any size, the same blocks as the whole buffer at once, at 16 kHz and through
// the resampler.
TEST(Resampling, PiecesGiveTheBlocksOfTheWhole) {
    for (const double rate : {16000.0, 44100.0, 48000.0, 8000.0, 22050.0}) {
        SCOPED_TRACE(rate);
        const auto frames = static_cast<std::size_t>(rate * 0.7) + 3;
        AudioBuffer whole{rate, {std::vector<float>(frames), std::vector<float>(frames)}};
        for (std::size_t i = 0; i < frames; ++i) {
            whole.channels[0][i] = static_cast<float>(0.6 * std::sin(0.01 * static_cast<double>(i * i % 9973)));
            whole.channels[1][i] = static_cast<float>(0.3 * std::cos(0.37 * static_cast<double>(i)));
        }
        std::vector<std::vector<std::int16_t>> expected, got;
        forEach16kBlock(whole, 1000, [&](std::span<const std::int16_t> b) { expected.emplace_back(b.begin(), b.end()); });
        SpeechBlocks blocks(1000, [&](std::span<const std::int16_t> b) { got.emplace_back(b.begin(), b.end()); });
        const std::size_t sizes[] = {1, 7, 4096, 333, 0, 12000, 2};
        for (std::size_t at = 0, n = 0; at < frames; ++n) {
            const std::size_t count = std::min(sizes[n % std::size(sizes)], frames - at);
            AudioBuffer piece{rate, {}};
            for (const auto& channel : whole.channels)
                piece.channels.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(at),
                                            channel.begin() + static_cast<std::ptrdiff_t>(at + count));
            blocks.add(piece);
            at += count;
        }
        blocks.finish();
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(got == expected);
    }
}

double rmsOf16k(double rate, double frequency) {
    const auto frames = static_cast<std::size_t>(rate);  // one second
    AudioBuffer buffer{rate, {std::vector<float>(frames)}};
    for (std::size_t i = 0; i < frames; ++i)
        buffer.channels[0][i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * i / rate));
    std::vector<double> out;
    forEach16kBlock(buffer, 1024, [&](std::span<const std::int16_t> block) {
        for (auto s : block) out.push_back(s / 32768.0);
    });
    EXPECT_NEAR(static_cast<double>(out.size()), 16000, 1) << rate;
    double sum = 0;
    for (std::size_t i = 1000; i + 1000 < out.size(); ++i) sum += out[i] * out[i];  // away from the edges
    return std::sqrt(sum / static_cast<double>(out.size() - 2000));
}

TEST(Resampling, KeepsSpeechBandAndRemovesWhatWouldAlias) {
    const double full = 0.5 / std::sqrt(2.0);
    for (const double rate : {48000.0, 44100.0, 22050.0, 8000.0}) EXPECT_NEAR(rmsOf16k(rate, 1000), full, 0.01) << rate;
    // 12 kHz would fold to 4 kHz at 16 kHz.
    EXPECT_LT(rmsOf16k(48000, 12000), 0.01);
    EXPECT_LT(rmsOf16k(44100, 12000), 0.01);
}

// A rate of many MHz sharing no factor with 16 kHz has 16,000 phases of 100,000 taps each: too
// many to tabulate, so each tap is worked out where it is used, with the same weights.
TEST(Resampling, HugeOddRateWorksTapsOutWithoutATable) {
    constexpr double kRate = 99'999'989;
    AudioBuffer buffer{kRate, {std::vector<float>(300'000, 0.5f)}};
    std::vector<std::int16_t> out;
    forEach16kBlock(buffer, 1024, [&](std::span<const std::int16_t> block) { out.insert(out.end(), block.begin(), block.end()); });
    ASSERT_EQ(out.size(), 48u);
    // Away from the edges the low-pass keeps a constant as it is.
    EXPECT_NEAR(out[24], 16384, 16);
    EXPECT_LT(out.front(), out[24]);
    // The tiny file of such a rate gives nothing and ends.
    int calls = 0;
    forEach16kBlock(AudioBuffer{kRate, {std::vector<float>(40, 0.5f)}}, 8, [&](auto) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// The first piece fixes the channel count; a later piece with another is refused, never read
// past its channels.
TEST(Resampling, PieceWithAnotherChannelCountIsRefused) {
    for (const double rate : {16000.0, 44100.0}) {
        SpeechBlocks blocks(8, [](auto) {});
        blocks.add(AudioBuffer{rate, {{0.1f, 0.2f}, {0.3f, 0.4f}}});
        for (const std::size_t channels : {1u, 3u}) {
            AudioBuffer piece{rate, std::vector<std::vector<float>>(channels, std::vector<float>{0.5f})};
            const auto e = test::errorOf([&] { blocks.add(piece); });
            EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
            EXPECT_EQ(e.message(), "음성 파일을 열 수 없습니다: 채널 수가 도중에 바뀝니다");
        }
        EXPECT_NO_THROW(blocks.add(AudioBuffer{rate, {{0.1f}, {0.2f}}}));
    }
}

struct LiveRig {
    test::TempDir data;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<int> opened = std::make_shared<int>(0);
    PocketSphinxEngine engine;

    explicit LiveRig(std::vector<std::int16_t> samples)
        : engine(wavCodec(), data.path(),
                 [clock = clock, opened = opened, samples = std::move(samples)] {
                     ++*opened;
                     return std::make_unique<test::FakeMicrophone>(samples, clock);
                 },
                 clock) {}
};

TEST(PocketSphinxLive, HearsGoForwardAtTheFakeClock) {
    REQUIRE_SPEECH_FIXTURES();
    LiveRig rig(goForwardSamples());
    rig.data.write("settings.json", R"({"microphone": true})");
    ASSERT_TRUE(rig.engine.authorize());
    const auto heard = rig.engine.listen("en_US", 5);
    EXPECT_EQ(*rig.opened, 1);
    // Five seconds of 1024-sample blocks at 16 kHz.
    EXPECT_EQ(rig.clock->frames.load(), 79u * 1024u);
    ASSERT_FALSE(heard.empty());
    const auto final = std::find_if(heard.begin(), heard.end(), [](const auto& p) { return p.final; });
    ASSERT_NE(final, heard.end());
    EXPECT_EQ(final->text, "go forward ten meters");
    EXPECT_GT(final->t, 2.0);
    EXPECT_LT(final->t, 4.0);
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [](const auto& p) { return p.final; }), 1);
    EXPECT_FALSE(heard.front().final);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end(), [](const auto& a, const auto& b) { return a.t < b.t; }));
    // One partial per block while the voice is heard, each a prefix-growing hypothesis.
    EXPECT_GT(heard.size(), 10u);
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](const auto& p) { return !p.text.empty(); }));
}

TEST(PocketSphinxLive, ClampsTheListeningTime) {
    if (!haveModel()) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    for (const double seconds : {1.0, std::nan("")}) {
        LiveRig rig({});
        rig.data.write("settings.json", R"({"microphone": true})");
        EXPECT_TRUE(rig.engine.listen("en-US", seconds).empty());
        EXPECT_EQ(rig.clock->frames.load(), 47u * 1024u) << seconds;  // three seconds
    }
}

TEST(PocketSphinxLive, RefusesWithoutTheOptIn) {
    LiveRig rig({});
    if (haveModel()) {
        EXPECT_FALSE(rig.engine.authorize());
        const auto e = test::errorOf([&] { rig.engine.listen("en-US", 3); });
        EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
        EXPECT_EQ(e.message(),
                  "음성 인식 권한이 없습니다. 데이터 폴더의 settings.json에서 \"microphone\"을 true로 바꿔 허용하세요.");
    }
    rig.data.write("settings.json", R"({"microphone": true})");
    const auto e = test::errorOf([&] { rig.engine.listen("ko-KR", 3); });
    EXPECT_EQ(e.message(), "ko-KR 기기 안 음성 인식을 지원하지 않습니다.");
    EXPECT_EQ(*rig.opened, 0);
}

TEST(PulseMicrophone, NoServerNamesPulseAudio) {
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/yelto-test/native", 1);
    const auto e = test::errorOf([] { openPulseMicrophone(); });
    if (old) ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else ::unsetenv("PULSE_SERVER");
    EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
    EXPECT_TRUE(e.message().starts_with("PulseAudio 서버에 연결할 수 없습니다: ")) << e.message();
}

}  // namespace
}  // namespace yelto
