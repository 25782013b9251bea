#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "speech/subtitle_kit.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// Debian's python3-srt and python3-webvtt, read and written through Debian's own interpreter.
constexpr const char* kPython = "/usr/bin/python3";

bool havePeer(const char* module) {
    if (!std::filesystem::exists(kPython)) return false;
    return test::runProcess({kPython, "-c", std::string("import ") + module}).status == 0;
}

// Prints [[index, start, end, [lines]], ...] of the subtitles on standard input.
constexpr const char* kReadSRT = R"(
import json, srt, sys
out = [[s.index, s.start.total_seconds(), s.end.total_seconds(), s.content.split("\n")]
       for s in srt.parse(sys.stdin.read())]
print(json.dumps(out))
)";
constexpr const char* kReadVTT = R"(
import io, json, sys, webvtt
out = [[c.identifier, c.start_in_seconds, c.end_in_seconds, c.lines]
       for c in webvtt.read_buffer(io.StringIO(sys.stdin.read()))]
print(json.dumps(out))
)";
constexpr const char* kWriteSRT = R"(
import datetime, srt
subs = [srt.Subtitle(1, datetime.timedelta(seconds=0.5), datetime.timedelta(seconds=2.25), "가\n나"),
        srt.Subtitle(2, datetime.timedelta(hours=25, milliseconds=1), datetime.timedelta(hours=25, seconds=2), "long hours")]
print(srt.compose(subs), end="")
)";
constexpr const char* kWriteVTT = R"(
import webvtt
v = webvtt.WebVTT()
v.captions.append(webvtt.Caption("00:00:00.500", "00:00:02.250", "가\n나"))
v.captions.append(webvtt.Caption("01:02:03.457", "01:02:04.000", "둘째 줄"))
print(v.content, end="")
)";

const std::vector<SubtitleCue> kCues = {
    {1, 0.5, 2.25, {"가", "나"}},
    {2, 3723.457, 3724.0, {"Hello, world", "둘째 줄"}},
    {3, 90000.001, 90002.5, {"hours past a day"}},
};

void expectSameCues(const std::string& json, const std::vector<SubtitleCue>& cues, bool identifiers) {
    const std::optional<JSONValue> read = parseJSON(json);
    ASSERT_TRUE(read && read->arrayValue()) << json;
    const JSONValue::Array& items = *read->arrayValue();
    ASSERT_EQ(items.size(), cues.size()) << json;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const JSONValue::Array& item = *items[i].arrayValue();
        if (identifiers) {
            const JSONValue& id = item[0];
            const std::string text = id.isString() ? *id.stringValue() : std::to_string(std::llround(*id.numberValue()));
            EXPECT_EQ(text, std::to_string(cues[i].index));
        }
        EXPECT_NEAR(*item[1].numberValue(), cues[i].start, 1e-6);
        EXPECT_NEAR(*item[2].numberValue(), cues[i].end, 1e-6);
        std::vector<std::string> lines;
        for (const JSONValue& line : *item[3].arrayValue()) lines.push_back(*line.stringValue());
        EXPECT_EQ(lines, cues[i].lines);
    }
}

TEST(SubtitlePeers, PythonSRTReadsOurSRTAndWeReadItsOwn) {
    if (!havePeer("srt")) GTEST_SKIP() << "python3-srt is not installed (scripts/setup installs it)";
    const test::ProcessOutput read =
        test::runProcess({kPython, "-c", kReadSRT}, SubtitleKit::render(kCues, SubtitleKit::Format::srt));
    ASSERT_EQ(read.status, 0) << read.err;
    expectSameCues(read.out, kCues, true);

    const test::ProcessOutput written = test::runProcess({kPython, "-c", kWriteSRT});
    ASSERT_EQ(written.status, 0) << written.err;
    const std::vector<SubtitleCue> expected = {{1, 0.5, 2.25, {"가", "나"}}, {2, 90000.001, 90002, {"long hours"}}};
    EXPECT_EQ(SubtitleKit::render(SubtitleKit::parse(written.out), SubtitleKit::Format::srt),
              SubtitleKit::render(expected, SubtitleKit::Format::srt));
}

TEST(SubtitlePeers, PythonWebVTTReadsOurVTTAndWeReadItsOwn) {
    if (!havePeer("webvtt")) GTEST_SKIP() << "python3-webvtt is not installed (scripts/setup installs it)";
    const test::ProcessOutput read =
        test::runProcess({kPython, "-c", kReadVTT}, SubtitleKit::render(kCues, SubtitleKit::Format::vtt));
    ASSERT_EQ(read.status, 0) << read.err;
    expectSameCues(read.out, kCues, true);

    const test::ProcessOutput written = test::runProcess({kPython, "-c", kWriteVTT});
    ASSERT_EQ(written.status, 0) << written.err;
    // Its cues carry no identifier, so they are numbered as read.
    const std::vector<SubtitleCue> expected = {{1, 0.5, 2.25, {"가", "나"}}, {2, 3723.457, 3724, {"둘째 줄"}}};
    EXPECT_EQ(SubtitleKit::render(SubtitleKit::parse(written.out), SubtitleKit::Format::vtt),
              SubtitleKit::render(expected, SubtitleKit::Format::vtt));
}

}  // namespace
}  // namespace yelto
