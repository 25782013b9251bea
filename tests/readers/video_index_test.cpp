#include "readers/video_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "readers/video_ask_tool.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using VideoIndex::Keyframe;

std::vector<double> starts(const std::vector<Moment>& moments) {
    std::vector<double> out;
    for (const auto& m : moments) out.push_back(m.time);
    return out;
}

TranscriptSegment said(double start, double end, std::string text) { return {start, end, std::move(text), std::nullopt}; }

TEST(VideoIndexMoments, ScenesAndTheirTimes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Keyframe> keyframes;
        std::vector<TranscriptSegment> speech;
        double maximum;
        std::vector<double> starts;
    } cases[] = {
        {"nothing", {}, {}, 90, {0}},
        {"opening added", {{3, "a"}, {10, "b"}}, {said(0, 12, "x")}, 90, {0, 3, 10}},
        {"long span split", {{0, "a", "/f/0.png"}, {200, "b"}}, {}, 90, {0, 90, 180, 200}},
        {"first at 0.5", {{0.5, "a"}}, {}, 90, {0.5}},
        {"first at 0.6", {{0.6, "a"}}, {}, 90, {0, 0.6}},
        {"equal times", {{0, "a"}, {0, "b"}}, {}, 90, {0, 0}},
        {"out of order", {{10, "b"}, {3, "a"}}, {}, 90, {0, 3, 10}},
        {"end from speech", {{0, "a"}}, {said(0, 200, "x")}, 90, {0, 90, 180}},
        {"end from the last keyframe as given", {{300, "c"}, {0, "a"}}, {}, 90, {0, 90, 180, 270, 300}},
        {"zero maximum", {{0, "a"}, {500, "b"}}, {}, 0, {0, 500}},
        {"negative maximum", {{0, "a"}, {500, "b"}}, {}, -5, {0, 500}},
        {"NaN maximum", {{0, "a"}, {500, "b"}}, {}, nan, {0, 500}},
        {"infinite maximum", {{0, "a"}, {500, "b"}}, {}, std::numeric_limits<double>::infinity(), {0, 500}},
    };
    for (const auto& c : cases) {
        const auto moments = VideoIndex::moments("v.mp4", c.keyframes, c.speech, c.maximum);
        EXPECT_EQ(starts(moments), c.starts) << c.name;
    }
    const auto split = VideoIndex::moments("v.mp4", {{0, "a", "/f/0.png"}, {200, "b"}}, {}, 90);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(split[i].text, "화면: a");
        EXPECT_EQ(split[i].image, "/f/0.png");
    }
    EXPECT_EQ(split[1].label, "00:01:30");
    EXPECT_EQ(split[3].image, std::nullopt);
}

TEST(VideoIndexMoments, NaNTimesSortLastAndNothingLoops) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto m = VideoIndex::moments("v", {{nan, "n"}, {5, "b"}, {0, "a"}}, {}, 90);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].text, "화면: a");
    EXPECT_EQ(m[1].text, "화면: b");
    EXPECT_EQ(m[2].text, "화면: n");
    EXPECT_EQ(m[2].label, "00:00:00");
    // Infinite times and ends give one scene per keyframe.
    EXPECT_EQ(VideoIndex::moments("v", {{-inf, "a"}, {inf, "b"}}, {said(0, inf, "x")}, 90).size(), 2u);
    // A span of a billion seconds stops at the scene bound.
    EXPECT_EQ(VideoIndex::moments("v", {{0, "a"}}, {said(0, 1e9, "x")}, 1).size(), VideoIndex::kMaxScenes);
}

TEST(VideoIndexMoments, SpeechWindowsAndText) {
    const auto m = VideoIndex::moments(
        "~/talk.mp4", {{3, "메뉴\n저장"}, {10, ""}},
        {said(1, 2, "처음"), said(9.8, 10.5, "겹침"), said(9.7, 9.75, "앞"), said(11, 12, "끝")}, 90);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].text, "말: 처음");
    EXPECT_EQ(m[1].text, "화면: 메뉴 / 저장\n말: 겹침 앞");
    EXPECT_EQ(m[2].text, "말: 겹침 끝");
    EXPECT_EQ(m[1].source, "~/talk.mp4");
    EXPECT_EQ(m[1].label, "00:00:03");
    EXPECT_FALSE(m[1].app || m[1].window || m[1].caption);
    EXPECT_EQ(VideoIndex::moments("v", {}, {}, 90)[0].text, "(빈 장면)");
    EXPECT_EQ(VideoIndex::moments("v", {{0, "화면 글"}}, {}, 90)[0].text, "화면: 화면 글");
}

TEST(VideoIndexFile, HashOfTheExpandedPath) {
    const std::string home = homeDirectory().string();
    EXPECT_EQ(VideoIndex::indexFile("", "/d"), std::filesystem::path("/d/video-index/cbf29ce484222325.json"));
    EXPECT_EQ(VideoIndex::indexFile("a", "/d"), std::filesystem::path("/d/video-index/af63dc4c8601ec8c.json"));
    EXPECT_EQ(VideoIndex::indexFile("~/talk.mp4", "/d"), VideoIndex::indexFile(home + "/talk.mp4", "/d"));
    EXPECT_NE(VideoIndex::indexFile("talk.mp4", "/d"), VideoIndex::indexFile(home + "/talk.mp4", "/d"));
}

TEST(VideoIndexKeyframe, JSONForm) {
    const Keyframe k{1.5, "글", "/f/1.png"};
    EXPECT_EQ(k.json(), JSONValue::object({{"time", 1.5}, {"text", "글"}, {"image", "/f/1.png"}}));
    EXPECT_EQ(Keyframe::fromJSON(k.json()), k);
    EXPECT_EQ(Keyframe::fromJSON(JSONValue::object({{"time", 2}, {"text", ""}, {"image", JSONValue()}})), (Keyframe{2, ""}));
    EXPECT_EQ(Keyframe::fromJSON(JSONValue::object({{"time", "2"}, {"text", ""}})), std::nullopt);
    EXPECT_EQ(Keyframe::fromJSON(JSONValue::object({{"time", 2}, {"text", ""}, {"image", 3}})), std::nullopt);
}

TEST(VideoAskTool, AnswersOverTheIndexOfThePath) {
    test::TempDir data;
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    const VideoAskTool tool(backend, data.path());
    EXPECT_EQ(test::callError(tool, {{"question", "q"}}).message(), "path와 question이 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"path", "~/talk.mp4"}}).message(), "path와 question이 필요합니다.");
    // Not indexed: the message comes before k is read.
    const YeltoError missing = test::callError(tool, {{"path", "~/talk.mp4"}, {"question", "q"}, {"k", "x"}});
    EXPECT_EQ(missing.kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(missing.message(), "먼저 video_index로 이 영상을 색인하세요.");

    MomentIndex(backend, VideoIndex::indexFile("~/talk.mp4", data.path()))
        .add(VideoIndex::moments("~/talk.mp4", {{750, "매출 3억"}, {800, "비용"}}, {}, 1000));
    backend->onRerank([](std::string_view, const std::vector<std::string>& documents) {
        std::vector<double> scores;
        for (const auto& d : documents) scores.push_back(d.find("매출") != std::string::npos ? 3 : d.find("비용") != std::string::npos ? 2 : 1);
        return scores;
    });
    backend->reply({"3억입니다 [00:12:30]"});
    const auto reply = tool.call({{"path", "~/talk.mp4"}, {"question", "매출은?"}});
    EXPECT_EQ(reply.content, "3억입니다 [00:12:30]\n\n근거 장면: 00:12:30, 00:13:20, 00:00:00");
    const auto two = tool.call({{"path", "~/talk.mp4"}, {"question", "매출은?"}, {"k", 1}, {"format", "json"}});
    EXPECT_EQ(two.structured->get("hits")->arrayValue()->size(), 1u);
    EXPECT_NE(two.content.find("\"answer\": \"3억입니다 [00:12:30]\""), std::string::npos) << two.content;
    EXPECT_EQ(test::callError(tool, {{"path", "~/talk.mp4"}, {"question", " "}}).message(), "검색어가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"path", "~/talk.mp4"}, {"question", "q"}, {"k", 0}}).message(), "검색어가 필요합니다.");
}

}  // namespace
}  // namespace yelto
