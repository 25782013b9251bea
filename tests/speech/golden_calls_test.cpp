#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "speech/live_subtitle_tool.h"
#include "speech/subtitle_tools.h"
#include "speech/talk_review_tool.h"
#include "speech/video_cut_tool.h"
#include "support/test_support.h"

namespace yelto {
namespace {

TEST(SpeechGoldenCalls, File) {
    test::TempDir dir;
    dir.write("cues.srt", "\xEF\xBB\xBF" "1\r\n00:00:01,000 --> 00:00:02,000\r\n파일\r\n");
    ToolList tools = SubtitleKit::tools();
    tools.push_back(std::make_shared<LiveSubtitleTool>());
    tools.push_back(std::make_shared<TalkReviewTool>());
    tools.push_back(std::make_shared<VideoCutTool>());
    test::GoldenCalls::run(test::goldenCallsFile("speech"), std::move(tools), {{"DIR", dir.path()}});
}

}  // namespace
}  // namespace yelto
