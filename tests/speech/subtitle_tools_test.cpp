#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/reply_bound.h"
#include "speech/subtitle_tools.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

JSONValue::Object arguments(std::string_view json) { return *parseJSON(json)->objectValue(); }

TEST(SubtitleTools, ListIsMakeThenConvert) {
    const ToolList tools = SubtitleKit::tools();
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0]->definition().name, "subtitle_make");
    EXPECT_EQ(tools[1]->definition().name, "subtitle_convert");
}

TEST(SubtitleTools, MakeRewrapsAndRenumbersSubtitleText) {
    const MakeSubtitles make;
    const MCPToolResult result = make.call(arguments(
        R"({"text":"7\n00:00:01,000 --> 00:00:04,000\nthe first line of a cue that is much too long\nfor one line of text\n","format":"vtt"})"));
    EXPECT_EQ(result.content,
              "WEBVTT\n\n1\n00:00:01.000 --> 00:00:04.000\nthe first line of a cue that is\nmuch too long for one line of text\n"
              "\n자막 1개 · 주의 1건");
    EXPECT_FALSE(result.structured);
}

TEST(SubtitleTools, ConvertNamesTheFileOnlyByFile) {
    const ConvertSubtitles convert;
    // "path" alone is not a file argument: the call asks for text or a file.
    EXPECT_EQ(test::callError(convert, arguments(R"({"path":"/etc/hostname"})")).message(),
              "text 또는 path가 필요합니다.");
    const YeltoError folder = test::callError(convert, arguments(R"({"file":"/tmp"})"));
    EXPECT_EQ(folder.kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(folder.message(), "파일이 없습니다: /tmp");
}

TEST(SubtitleTools, MakeRefusesBadWidthsAndCheckFormat) {
    const MakeSubtitles make;
    for (const char* json : {R"({"text":"[0:00 - 0:01] a","max_chars":0})", R"({"text":"[0:00 - 0:01] a","format":"check"})",
                             R"({"text":"[0:00 - 0:01] a","max_lines":0})"})
        EXPECT_EQ(test::callError(make, arguments(json)).message(), "줄 길이, 줄 수 또는 출력 형식을 확인하세요.") << json;
    EXPECT_EQ(test::callError(make, arguments(R"({"text":"[0:00 - 0:01] a","max_chars":1e300})")).message(),
              "max_chars는 정수여야 합니다.");
    EXPECT_EQ(test::callError(make, arguments(R"({"segments":[{"start":0,"end":1}]})")).message(),
              "segments의 시작·종료 시각과 내용을 확인하세요.");
    EXPECT_EQ(test::callError(make, arguments(R"({"text":5})")).message(), "text는 문자열이어야 합니다.");
}

TEST(SubtitleTools, JSONPastTheReplyBoundKeepsWholeLeadingCues) {
    // 100 cues of 100 KB: about 10 MB of JSON, past the 8 MiB reply bound.
    std::vector<SubtitleCue> cues;
    for (std::int64_t i = 1; i <= 100; ++i)
        cues.push_back({i, static_cast<double>(i), i + 0.5, {std::string(100'000, 'a')}});
    const MCPToolResult result = SubtitleKit::output(cues, "json", SubtitleOptions{}, false);
    const JSONValue::Array& kept = *result.structured->get("cues")->arrayValue();
    ASSERT_GT(kept.size(), 50u);
    ASSERT_LT(kept.size(), 100u);
    EXPECT_LE(result.content.size(), kMaxReplyContentBytes);
    const std::size_t note = result.content.rfind("\n… 자막이 길어 나머지 ");
    ASSERT_NE(note, std::string::npos);
    EXPECT_TRUE(result.content.substr(note).starts_with("\n… 자막이 길어 나머지 " + std::to_string(100 - kept.size()) + "개 생략"));
    // The text above the note is the same list, whole.
    EXPECT_EQ(*parseJSON(result.content.substr(0, note)), JSONValue(kept));
}

}  // namespace
}  // namespace yelto
