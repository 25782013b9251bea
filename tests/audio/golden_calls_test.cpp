#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "audio/audio_tools.h"
#include "support/audio_signals.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The five tools over generated WAV files, through the server's line handling.
TEST(AudioGoldenCalls, File) {
    test::TempDir dir;
    const WAVCodec codec;
    std::vector<float> talk = test::noise(3 * 48000, 0.05);
    const std::vector<float> hum = test::sine(60, 3, 48000, 0.1);
    for (std::size_t i = 0; i < talk.size(); ++i) talk[i] += hum[i];
    codec.write(AudioBuffer{48000, {talk}}, dir.file("talk.wav"));
    codec.write(AudioBuffer{48000, {talk, test::noise(3 * 48000, 0.2, 9)}}, dir.file("mix.wav"));
    codec.write(AudioBuffer{16000, {test::noise(6400, 0.1)}}, dir.file("short.wav"));
    codec.write(AudioBuffer{16000, {test::sine(440, 1, 16000)}}, dir.file("talk16k.wav"));
    codec.write(AudioBuffer{44100, {test::sine(440, 1, 44100)}}, dir.file("a440.wav"));
    ToolList tools = AudioTools::codecTools(std::make_shared<WAVCodec>());
    tools.push_back(std::make_shared<HumToScoreTool>());
    tools.push_back(std::make_shared<SoundMakeTool>());
    test::GoldenCalls::run(test::goldenCallsFile("audio"), std::move(tools),
                           {{"dir", std::filesystem::canonical(dir.path()).string()}});
    EXPECT_FALSE(std::filesystem::exists(dir.file("song.MID")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("song.mid")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("coin_midi.mid")));
    const std::string coin = test::readFile(dir.file("coin.wav"));
    EXPECT_EQ(coin.substr(34, 2), std::string("\x10\x00", 2));  // 16-bit
    // The bands add up to the input.
    const AudioBuffer mix = codec.read(dir.file("mix.wav"));
    const AudioBuffer bass = codec.read(dir.file("mix_bass.wav")), mid = codec.read(dir.file("mix_mid.wav")),
                      high = codec.read(dir.file("mix_high.wav"));
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < mix.frameCount(); i += 97)
            ASSERT_NEAR(bass.channels[c][i] + mid.channels[c][i] + high.channels[c][i], mix.channels[c][i], 1e-6);
}

}  // namespace
}  // namespace yelto
