#include "speech/video_cut.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "speech/video_cut_tool.h"
#include "support/stated_defaults.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using Words = std::vector<SubtitleWord>;
using Runs = std::vector<std::pair<std::size_t, std::size_t>>;

Words evenly(const std::vector<std::string>& texts) {
    Words out;
    for (std::size_t i = 0; i < texts.size(); ++i) out.push_back({texts[i], i * 0.5, i * 0.5 + 0.4});
    return out;
}

TEST(VideoCut, RetakeRuns) {
    const std::pair<std::vector<std::string>, Runs> cases[] = {
        {{"I", "went", "to", "the", "sto", "I", "went", "to", "the", "store"}, {{0, 5}}},
        {{"the", "the"}, {{0, 1}}},
        {{"a", "a"}, {}},
        {{"a", "b", "a", "b", "a", "b"}, {{0, 2}, {2, 4}}},
        {{"The,", "the"}, {{0, 1}}},
        {{"x"}, {}},
    };
    for (const auto& [texts, runs] : cases) EXPECT_EQ(VideoCut::retakeIndices(texts), runs) << texts[0];
}

TEST(VideoCut, NoWordsAndFillers) {
    CutPlan plan = VideoCut::plan({}, std::nullopt);
    EXPECT_TRUE(plan.keep.empty() && plan.removed.empty() && plan.highlights.empty());
    EXPECT_EQ(plan.sourceDuration, 0);
    plan = VideoCut::plan({}, 10.0);
    ASSERT_EQ(plan.removed.size(), 1u);
    EXPECT_EQ(plan.removed[0], (CutRange{0, 10, "pause", std::nullopt}));
    EXPECT_EQ(plan.removedByReason, (std::map<std::string, std::int64_t>{{"pause", 1}}));
    EXPECT_EQ(plan.savedSeconds, 10);

    // The latest start decides the source duration, not the largest end.
    EXPECT_EQ(VideoCut::plan({{"a", 0, 9}, {"b", 1, 2}}, std::nullopt).sourceDuration, 2);

    for (const auto& [text, filler] : std::vector<std::pair<std::string, bool>>{
             {"음.", true}, {"음~", true}, {"Um", true}, {"음악", false}, {"ㅡ어ㅡ", true}, {"...", false}}) {
        const CutPlan one = VideoCut::plan({{"시작", 0, 1}, {text, 3, 3.5}, {"끝", 6, 7}}, std::nullopt);
        const bool removedAsFiller = one.removedByReason.contains("filler");
        EXPECT_EQ(removedAsFiller, filler) << text;
    }
}

TEST(VideoCut, PausesSplitAndShortFillersMerge) {
    CutPlan plan = VideoCut::plan({{"a", 0, 1}, {"b", 1.7, 2}}, std::nullopt);
    EXPECT_EQ(plan.keep.size(), 1u);  // a gap equal to maxPause does not split
    plan = VideoCut::plan({{"a", 0, 1}, {"b", 1.71, 2.5}}, std::nullopt);
    ASSERT_EQ(plan.keep.size(), 2u);
    EXPECT_EQ(plan.removed[0].reason, "pause");

    plan = VideoCut::plan({{"하나", 0, 1}, {"음", 1.05, 1.2}, {"둘", 1.25, 2}}, std::nullopt);
    ASSERT_EQ(plan.keep.size(), 1u);
    EXPECT_EQ(plan.keep[0].text, "하나 둘");
    EXPECT_TRUE(plan.removed.empty());

    plan = VideoCut::plan({{"시작", 2, 3}}, std::nullopt);
    EXPECT_NEAR(plan.removed.at(0).end, 1.88, 1e-12);
    EXPECT_EQ(plan.removed[0].reason, "pause");

    // Energy: a quiet stretch between two words splits them although the gap is short.
    CutOptions quiet;
    quiet.energy = std::vector<double>(30, 0.5);
    for (int i = 10; i < 16; ++i) (*quiet.energy)[i] = 0.01;
    EXPECT_EQ(VideoCut::plan({{"a", 0, 1}, {"b", 1.6, 2}}, std::nullopt, quiet).keep.size(), 2u);
    EXPECT_TRUE(VideoCut::quietBetween(1.05, 1.5, quiet));
    EXPECT_FALSE(VideoCut::quietBetween(1.05, 1.3, quiet));
    EXPECT_FALSE(VideoCut::quietBetween(-1, 1.5, quiet));
    EXPECT_FALSE(VideoCut::quietBetween(1, 1e300, quiet));
}

TEST(VideoCut, ReasonsOfMixedCuts) {
    const Words words = {{"시작", 0, 1}, {"음", 2, 2.3}, {"다시", 2.5, 2.9}, {"다시", 3.0, 3.4}, {"끝", 4.5, 5}};
    const CutPlan plan = VideoCut::plan(words, std::nullopt);
    EXPECT_EQ(plan.removedByReason, (std::map<std::string, std::int64_t>{{"filler+retake", 1}, {"pause", 1}}));
    EXPECT_EQ(plan.removed.at(0).reason, "filler+retake");

    // The run 그래서 음 is said twice: its 음 keeps the filler mark, so the first cut holds both kinds.
    const CutPlan retakeFirst = VideoCut::plan(
        {{"시작", 0, 1}, {"그래서", 1.5, 1.9}, {"음", 2.0, 2.2}, {"그래서", 2.5, 2.9}, {"음", 3.0, 3.2}, {"끝", 4.5, 5}},
        std::nullopt);
    EXPECT_EQ(retakeFirst.removedByReason, (std::map<std::string, std::int64_t>{{"filler", 1}, {"retake+filler", 1}}));
}

TEST(VideoCut, WordsBeyondTheDurationGiveNoBackwardRange) {
    const CutPlan plan = VideoCut::plan({{"a", 0, 1}, {"b", 5, 6}, {"c", 9, 10}}, 4.0);
    for (const CutRange& range : plan.keep) EXPECT_GT(range.end, range.start);
    ASSERT_EQ(plan.keep.size(), 1u);
    EXPECT_EQ(plan.keep[0].end, 1.12);
    EXPECT_DOUBLE_EQ(plan.keptDuration, 1.12);
    EXPECT_NEAR(plan.savedSeconds, 4 - 1.12, 1e-12);
    EXPECT_EQ(plan.removed.back().end, 4);
}

TEST(VideoCut, Highlights) {
    CutOptions none;
    none.highlightCount = 0;
    EXPECT_TRUE(VideoCut::plan(evenly({"a.", "b"}), std::nullopt, none).highlights.empty());

    // Two equal sentences far apart: the earlier wins the only place.
    CutOptions one;
    one.highlightCount = 1;
    const Words twins = {{"good", 0, 1}, {"morning.", 1, 2}, {"nice", 20, 21}, {"evening.", 21, 22}};
    const CutPlan plan = VideoCut::plan(twins, std::nullopt, one);
    ASSERT_EQ(plan.highlights.size(), 1u);
    EXPECT_EQ(plan.highlights[0].start, 0);

    const CutPlan question = VideoCut::plan({{"정말", 0, 1}, {"중요한가요?", 1, 2}}, std::nullopt);
    ASSERT_EQ(question.highlights.size(), 1u);
    EXPECT_EQ(question.highlights[0].why, (std::vector<std::string>{"강조어: 중요", "질문·감탄", "군말 없음"}));
    EXPECT_DOUBLE_EQ(question.highlights[0].score, 1.23);  // 2 words / 2 s / 3 + 0.6 + 0.3

    EXPECT_TRUE(VideoCut::plan({{"음", 0, 1}, {"어", 1, 2}}, std::nullopt).highlights.empty());
}

TEST(VideoCutExports, TimecodesEDLFCPXMLAndFilter) {
    EXPECT_EQ(VideoCut::tc(1.88, 30), "00:00:01:26");
    EXPECT_EQ(VideoCut::tc(5.12, 30), "00:00:05:04");
    CutPlan plan;
    plan.sourceDuration = 10;
    plan.keep = {{1.88, 5.12, std::nullopt, "a"}, {6.0, 8.5, std::nullopt, "b"}};
    EXPECT_EQ(VideoCut::edl(plan, "YELTO CUT", "AX", 30),
              "TITLE: YELTO CUT\nFCM: NON-DROP FRAME\n\n"
              "001  AX V     C        00:00:01:26 00:00:05:04 00:00:00:00 00:00:03:08\n"
              "001  AX A     C        00:00:01:26 00:00:05:04 00:00:00:00 00:00:03:08\n"
              "002  AX V     C        00:00:06:00 00:00:08:15 00:00:03:08 00:00:05:23\n"
              "002  AX A     C        00:00:06:00 00:00:08:15 00:00:03:08 00:00:05:23\n");
    const std::string xml = VideoCut::fcpxml(plan, "file:///a&b\"<c>.mov", 30);
    EXPECT_NE(xml.find("<sequence format=\"r1\" duration=\"172/30s\"><spine>"), std::string::npos);
    EXPECT_NE(xml.find("src=\"file:///a&amp;b&quot;&lt;c&gt;.mov\""), std::string::npos);
    EXPECT_NE(xml.find("\n          <asset-clip ref=\"r2\" offset=\"97/30s\" start=\"180/30s\" duration=\"75/30s\"/>\n"),
              std::string::npos);
    EXPECT_TRUE(xml.ends_with("  </project></event></library>\n</fcpxml>"));
    EXPECT_EQ(VideoCut::ffmpegFilter(plan),
              "[0:v]trim=1.880:5.120,setpts=PTS-STARTPTS[v0];[0:a]atrim=1.880:5.120,asetpts=PTS-STARTPTS[a0];\n"
              "[0:v]trim=6.000:8.500,setpts=PTS-STARTPTS[v1];[0:a]atrim=6.000:8.500,asetpts=PTS-STARTPTS[a1];\n"
              "[v0][a0][v1][a1]concat=n=2:v=1:a=1[outv][outa]");

    const CutPlan empty;
    EXPECT_EQ(VideoCut::edl(empty, "T", "AX", 30), "TITLE: T\nFCM: NON-DROP FRAME\n\n");
    EXPECT_NE(VideoCut::fcpxml(empty, "file:///x", 30).find("duration=\"0/30s\"><spine>\n    </spine>"), std::string::npos);
    EXPECT_EQ(VideoCut::ffmpegFilter(empty), "concat=n=0:v=1:a=1[outv][outa]");
    EXPECT_EQ(VideoCut::tc(1e300, 30).empty(), false);
}

// Frames of an EDL timecode "HH:MM:SS:FF".
std::int64_t framesOf(const std::string& code, std::int64_t fps) {
    return ((std::stoll(code.substr(0, 2)) * 60 + std::stoll(code.substr(3, 2))) * 60 + std::stoll(code.substr(6, 2))) *
               fps +
           std::stoll(code.substr(9, 2));
}

// Each event's record length equals its source length, and each record in is the last record
// out, for boundaries that fall between frames (a 0.47 s stretch was 14 source frames but 13
// record frames).
TEST(VideoCutExports, EDLRecordLengthsFollowTheRoundedSource) {
    for (const std::int64_t fps : {24, 25, 30}) {
        SCOPED_TRACE(fps);
        CutPlan plan;
        plan.sourceDuration = 20;
        plan.keep = {{0.51, 0.98, std::nullopt, "a"}, {1.88, 5.12, std::nullopt, "b"}, {6.02, 6.49, std::nullopt, "c"},
                     {7.3333, 9.0166, std::nullopt, "d"}, {12.019, 12.021, std::nullopt, "e"}};
        const std::string text = VideoCut::edl(plan, "T", "AX", fps);
        std::int64_t lastRecordOut = 0;
        std::size_t events = 0;
        for (std::size_t at = text.find("  AX V "); at != std::string::npos; at = text.find("  AX V ", at + 1)) {
            const std::string times = text.substr(at + 20, 47);
            const std::int64_t sourceIn = framesOf(times.substr(0, 11), fps);
            const std::int64_t sourceOut = framesOf(times.substr(12, 11), fps);
            const std::int64_t recordIn = framesOf(times.substr(24, 11), fps);
            const std::int64_t recordOut = framesOf(times.substr(36, 11), fps);
            EXPECT_EQ(sourceOut - sourceIn, recordOut - recordIn) << times;
            EXPECT_EQ(recordIn, lastRecordOut) << times;
            lastRecordOut = recordOut;
            ++events;
        }
        EXPECT_EQ(events, plan.keep.size());
    }
}

// The program's path, or empty when it is not installed.
std::string onPath(const std::string& program) {
    const test::ProcessOutput found = test::runProcess({"/bin/sh", "-c", "command -v " + program});
    return found.status == 0 ? found.out.substr(0, found.out.find('\n')) : "";
}

TEST(VideoCutPeers, XmllintReadsTheFCPXML) {
    const std::string xmllint = onPath("xmllint");
    if (xmllint.empty()) GTEST_SKIP() << "xmllint is not installed (scripts/setup installs libxml2-utils)";
    const CutPlan plan = VideoCut::plan(evenly({"하나", "음", "둘", "셋", "셋", "넷"}), 20.0);
    test::TempDir dir;
    const std::string path = dir.write("cut.fcpxml", VideoCut::fcpxml(plan, "file:///tmp/a&b<c>.mov", 30));
    const test::ProcessOutput lint = test::runProcess({xmllint, "--noout", path});
    EXPECT_EQ(lint.status, 0) << lint.err;
}

TEST(VideoCutPeers, FfmpegRunsTheGraphAndKeepsTheKeptDuration) {
    const std::string ffmpeg = onPath("ffmpeg");
    const std::string ffprobe = onPath("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    const Words words = {{"하나", 0.5, 1.0}, {"음", 1.5, 1.8}, {"둘", 2.4, 3.0}, {"셋", 4.5, 5.2}};
    const CutPlan plan = VideoCut::plan(words, 6.0);
    ASSERT_EQ(plan.keep.size(), 3u);
    test::TempDir dir;
    const std::string clip = dir.file("clip.mkv");
    const test::ProcessOutput make = test::runProcess(
        {ffmpeg, "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=duration=6:size=64x48:rate=30", "-f", "lavfi",
         "-i", "sine=frequency=440:duration=6", "-c:v", "ffv1", "-c:a", "pcm_s16le", "-shortest", clip});
    ASSERT_EQ(make.status, 0) << make.err;
    const std::string out = dir.file("cut.mkv");
    const test::ProcessOutput run =
        test::runProcess({ffmpeg, "-v", "error", "-nostdin", "-i", clip, "-filter_complex", VideoCut::ffmpegFilter(plan),
                          "-map", "[outv]", "-map", "[outa]", "-c:v", "ffv1", "-c:a", "pcm_s16le", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const test::ProcessOutput probe = test::runProcess(
        {ffprobe, "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", out});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_NEAR(std::stod(probe.out), plan.keptDuration, 0.05) << probe.out;
}

JSONValue::Object arguments(std::string_view json) { return *parseJSON(json)->objectValue(); }

TEST(VideoCutTool, TextAnswerWithHighlightsAndExport) {
    const VideoCutTool tool;
    const MCPToolResult result = tool.call(arguments(
        R"({"words":[{"text":"음","start":0.2,"end":0.5},{"text":"안녕하세요","start":2.0,"end":2.8}],"export":"ffmpeg"})"));
    EXPECT_EQ(result.content,
              "원본 2.8초 → 0.9초 (1.9초, 67% 줄임)\n자른 곳: filler 1\n남길 구간 1개\n하이라이트:\n- 2.0~2.8초 (0.42) 안녕하세요\n\n"
              "[0:v]trim=1.880:2.800,setpts=PTS-STARTPTS[v0];[0:a]atrim=1.880:2.800,asetpts=PTS-STARTPTS[a0];\n"
              "[v0][a0]concat=n=1:v=1:a=1[outv][outa]");
    ASSERT_TRUE(result.structured);
    EXPECT_TRUE(result.structured->get("export"));
}

TEST(VideoCutTool, ArgumentsAndWords) {
    const VideoCutTool tool;
    EXPECT_EQ(test::callError(tool, arguments("{}")).message(), "words 또는 transcript_json이 필요합니다.");
    EXPECT_EQ(test::callError(tool, arguments(R"({"words":{},"transcript_json":5})")).message(),
              "words 또는 transcript_json이 필요합니다.");
    EXPECT_EQ(test::callError(tool, arguments(R"({"transcript_json":"[{\"start\":0}]"})")).message(),
              "transcript_json[0].end가 필요합니다.");
    EXPECT_EQ(test::callError(tool, arguments(R"({"words":[{"text":"a","start":0,"end":-2e7}]})")).message(),
              "시각 값은 ±10000000초 이내여야 합니다.");
    // An empty words array wins over the transcript.
    const MCPToolResult empty =
        tool.call(arguments(R"({"words":[],"transcript_json":"[{\"start\":0,\"end\":5,\"text\":\"a b\"}]"})"));
    EXPECT_EQ(empty.content, "원본 0.0초 → 0.0초 (0.0초, 0% 줄임)\n자른 곳: \n남길 구간 0개");
    // An item that is not a whole word is refused, never planned as silence; "word" reads as "text".
    struct Bad {
        const char* words;
        const char* message;
    };
    for (const Bad& b : {Bad{R"([1])", "words[0]는 {text, start, end} 객체여야 합니다."},
                         Bad{R"([{"text":"a","start":0,"end":1},{"text":2,"start":1,"end":2}])", "words[1].text가 필요합니다 (word도 읽습니다)."},
                         Bad{R"([{"start":0,"end":1}])", "words[0].text가 필요합니다 (word도 읽습니다)."},
                         Bad{R"([{"text":"a","end":1}])", "words[0].start가 필요합니다."},
                         Bad{R"([{"text":"a","start":0,"end":"1"}])", "words[0].end가 필요합니다."}})
        EXPECT_EQ(test::callError(tool, arguments(std::string(R"({"words":)") + b.words + "}")).message(), b.message) << b.words;
    const MCPToolResult spoken = tool.call(arguments(
        R"({"words":[{"word":"so","start":0.0,"end":0.3},{"word":"now","start":6.1,"end":6.5}],"duration":8,"format":"json"})"));
    EXPECT_FALSE(spoken.isError);
    EXPECT_EQ(spoken.structured->get("keep")->arrayValue()->size(), 2u);
    // A plan that would cut everything says why instead of succeeding.
    EXPECT_EQ(test::callError(tool, arguments(R"({"words":[],"duration":10})")).message(),
              "남길 구간이 없습니다: 원본 10.0초가 모두 잘립니다 (pause 1). 단어 0개의 시각과 duration, max_pause를 확인하세요.");
    EXPECT_EQ(test::callError(tool, arguments(R"({"words":[{"text":"음","start":0,"end":0.5}],"duration":0.5})")).message(),
              "남길 구간이 없습니다: 원본 0.5초가 모두 잘립니다 (filler 1). 단어 1개의 시각과 duration, max_pause를 확인하세요.");
    const MCPToolResult fromTranscript =
        tool.call(arguments(R"({"transcript_json":"[{\"start\":0,\"end\":5,\"text\":\"a b\"}]","format":"json"})"));
    EXPECT_EQ(fromTranscript.structured->get("source_duration")->numberValue()[0], 5);
    EXPECT_FALSE(fromTranscript.structured->get("export"));

    const std::string words = R"("words":[{"text":"one","start":0,"end":1},{"text":"two.","start":20,"end":21},{"text":"three","start":40,"end":41}])";
    const auto count = [&](const std::string& extra) {
        return tool.call(arguments("{" + words + extra + "}")).structured->get("highlights")->arrayValue()->size();
    };
    EXPECT_EQ(count(R"(,"highlights":2.9)"), 2u);
    EXPECT_EQ(count(R"(,"highlights":-1)"), 0u);
    EXPECT_EQ(count(R"(,"highlights":1e300)"), 3u);
    EXPECT_EQ(count(R"(,"highlights":-1e300)"), 0u);
    EXPECT_EQ(tool.call(arguments("{" + words + R"(,"export":"EDL"})")).content.find("TITLE"), std::string::npos);
    const std::string xml = *tool.call(arguments("{" + words + R"(,"export":"fcpxml","media_path":"/Users/me/a&b.mov"})"))
                                 .structured->get("export")
                                 ->stringValue();
    EXPECT_NE(xml.find("src=\"file:///Users/me/a&amp;b.mov\""), std::string::npos);
    EXPECT_NE(tool.call(arguments("{" + words + R"(,"export":"fcpxml","media_path":"file:///x.mov"})"))
                  .content.find("src=\"file:///x.mov\""),
              std::string::npos);
}

TEST(VideoCutTool, HighlightTextIsCutTo40Characters) {
    const VideoCutTool tool;
    const std::string fifty(50, 'x');
    const MCPToolResult result =
        tool.call(arguments(R"({"words":[{"text":")" + fifty + R"(","start":0,"end":1}]})"));
    EXPECT_NE(result.content.find(") " + std::string(40, 'x') + ""), std::string::npos);
    EXPECT_EQ(result.content.find(std::string(41, 'x')), std::string::npos);
    EXPECT_EQ(*result.structured->get("highlights")->arrayValue()->at(0).get("text"), JSONValue(fifty));
}

// Left out, each cut setting is the one the description states.
TEST(VideoCutTool, AbsentSettingsAreTheStatedDefaults) {
    const VideoCutTool tool;
    const JSONValue::Object base = arguments(
        R"({"words":[{"text":"음","start":0.2,"end":0.5},{"text":"안녕하세요","start":2.0,"end":2.8},)"
        R"({"text":"반갑습니다","start":3.9,"end":4.6},{"text":"오늘은","start":4.7,"end":5.1}]})");
    test::expectAbsentIsStatedDefault(tool, base, "max_pause", JSONValue(5));
    test::expectAbsentIsStatedDefault(tool, base, "padding", JSONValue(0));
    test::expectAbsentIsStatedDefault(tool, base, "highlights", JSONValue(0));
    test::expectAbsentIsStatedDefault(tool, base, "remove_fillers", JSONValue(false));
}

}  // namespace
}  // namespace yelto
