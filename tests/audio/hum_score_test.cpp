#include <gtest/gtest.h>

#include "audio/hum_score.h"
#include "support/audio_signals.h"
#include "core/error.h"
#include "support/test_support.h"

namespace yelto {
namespace {

std::string transcribeError(const AudioBuffer& buffer, std::optional<double> bpm = std::nullopt, int transpose = 0) {
    try {
        HumScore::transcribe(buffer, bpm, transpose);
    } catch (const YeltoError& e) {
        return e.message();
    }
    return "";
}

TEST(HumScore, SteadyHumIsOneNoteInA) {
    const HumScore score = HumScore::transcribe(AudioBuffer{44100, {test::sine(440, 1, 44100)}}, std::nullopt, 0);
    ASSERT_EQ(score.notes.size(), 1u);
    EXPECT_EQ(score.notes[0].midi, 69);
    EXPECT_NEAR(score.notes[0].cents, 0, 5);
    EXPECT_EQ(score.key(), "A");
    EXPECT_EQ(score.fifths, 3);
    EXPECT_EQ(score.bpm, 120);
    EXPECT_EQ(score.musicXML().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    EXPECT_NE(score.musicXML().find("<sound tempo=\"120.0\"/>"), std::string::npos);
    EXPECT_EQ(score.musicXML().back(), '>');
    const HumScore at22 = HumScore::transcribe(AudioBuffer{22050, {test::sine(440, 1, 22050)}}, std::nullopt, 2);
    ASSERT_EQ(at22.notes.size(), 1u);
    EXPECT_EQ(at22.notes[0].midi, 71);
}

TEST(HumScore, Refusals) {
    const AudioBuffer hum{44100, {test::sine(440, 1, 44100)}};
    EXPECT_EQ(transcribeError(AudioBuffer{16000, {test::sine(440, 1, 16000)}}), "표본 주파수는 22050~48000 Hz여야 합니다.");
    EXPECT_EQ(transcribeError(AudioBuffer{44100, {std::vector<float>(44100, 0.0f)}}), "음높이를 찾지 못했습니다.");
    EXPECT_EQ(transcribeError(hum, 3.5), "빠르기는 4~1000 BPM이어야 합니다.");
    EXPECT_EQ(transcribeError(hum, std::nullopt, 128), "이조 범위를 확인하세요.");
    EXPECT_EQ(transcribeError(hum, std::nullopt, 70), "이조 후 MIDI 음역을 벗어납니다.");
}

TEST(HumScore, TiedNotesAcrossTheBarInEveryFormat) {
    HumScore score;
    score.bpm = 120;
    score.end = 32;
    score.notes.push_back({60, 0, 0, 0, 14, 4});
    EXPECT_EQ(score.abc(), "X:1\nT:Melody\nM:4/4\nL:1/16\nQ:1/4=120\nK:C\nz14 =C2- | =C2 z14 |]\n");
    const std::string xml = score.musicXML();
    EXPECT_NE(xml.find("<note><rest/><duration>14</duration></note><note><pitch><step>C</step><alter>0</alter><octave>4"
                       "</octave></pitch><duration>2</duration><tie type=\"start\"/><notations><tied type=\"start\"/>"
                       "</notations></note></measure><measure number=\"2\"><note><pitch><step>C</step><alter>0</alter>"
                       "<octave>4</octave></pitch><duration>2</duration><tie type=\"stop\"/><notations><tied type=\"stop\"/>"
                       "</notations></note><note><rest/><duration>14</duration></note></measure></part></score-partwise>"),
              std::string::npos)
        << xml;
    const std::string midi = score.midi();
    EXPECT_EQ(midi.substr(0, 14), std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14));
    EXPECT_NE(midi.find(std::string("\x00\xFF\x59\x02\x00\x00", 6)), std::string::npos);
    // delta 24*14 = 336 (82 50), note 60 on, delta 96 (60), off, delta 24*14 (82 50) to the end.
    EXPECT_NE(midi.find(std::string("\x82\x50\x90\x3C\x5A\x60\x80\x3C\x00\x82\x50\xFF\x2F\x00", 14)), std::string::npos);

    score.fifths = -3;
    score.notes = {{63, 0, 0, 0, 0, 8}};
    score.end = 8;
    EXPECT_NE(score.abc().find("_E8 |]"), std::string::npos);
    score.fifths = 0;
    EXPECT_NE(score.abc().find("^D8 |]"), std::string::npos);
    EXPECT_EQ(shortestDecimal(120), "120.0");
    EXPECT_EQ(shortestDecimal(97.5), "97.5");
}

TEST(HumScore, SnapsDoubtfulPitchesToTheScale) {
    // C, E, G and C set the key of C major; a last hum 45 cents above C# moves up to D.
    std::vector<float> x;
    for (const double pitch : {60.0, 64.0, 67.0, 60.0, 61.45}) {
        const std::vector<float> tone = test::sine(440 * std::pow(2.0, (pitch - 69) / 12), 0.4, 44100);
        x.insert(x.end(), tone.begin(), tone.end());
        x.insert(x.end(), 4410, 0.0f);
    }
    const HumScore score = HumScore::transcribe(AudioBuffer{44100, {x}}, 120, 0);
    ASSERT_EQ(score.notes.size(), 5u);
    EXPECT_EQ(score.key(), "C");
    EXPECT_EQ(score.notes[3].midi, 60);
    EXPECT_EQ(score.notes[4].midi, 62);
    EXPECT_NEAR(score.notes[4].cents, -55, 5);
    for (std::size_t i = 1; i < score.notes.size(); ++i)
        EXPECT_GE(score.notes[i].start, score.notes[i - 1].start + score.notes[i - 1].length);
}

// The written files pass the peers' readers.
TEST(HumScore, PeersReadTheFiles) {
    const HumScore score = HumScore::transcribe(AudioBuffer{44100, {test::sine(440, 1, 44100)}}, std::nullopt, 0);
    test::TempDir dir;
    const std::string xml = dir.write("a.musicxml", score.musicXML());
    const std::string abc = dir.write("a.abc", score.abc());
    const std::string mid = dir.write("a.mid", score.midi());
    const auto have = [](const char* tool) { return test::runProcess({"/bin/sh", "-c", std::string("command -v ") + tool}).status == 0; };
    if (have("xmllint")) {
        EXPECT_EQ(test::runProcess({"/usr/bin/env", "xmllint", "--noout", xml}).status, 0);
    }
    if (!have("abc2midi") || !have("midicsv")) GTEST_SKIP() << "abcmidi or midicsv is not installed";
    const auto abcOut = test::runProcess({"/usr/bin/env", "abc2midi", abc, "-o", dir.file("b.mid")});
    EXPECT_EQ(abcOut.status, 0) << abcOut.out << abcOut.err;
    EXPECT_EQ(abcOut.err.find("Error"), std::string::npos) << abcOut.err;
    const auto csv = test::runProcess({"/usr/bin/env", "midicsv", mid});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find("Note_on_c, 0, 69, 90"), std::string::npos) << csv.out;
}

}  // namespace
}  // namespace yelto
