#include "core/reply_bound.h"

#include <gtest/gtest.h>

#include "core/tool.h"
#include "core/utf8.h"

namespace yelto {
namespace {

TEST(ReplyBoundTest, TextsPastTheCapKeepWholeLinesOrACodePointPrefixAndSayWhatWasLeftOut) {
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    const std::string note3 = omittedLinesNote(3, 200);
    const Case cases[] = {
        // Short enough: untouched, also exactly at the cap.
        {"a\nb\n", 200, "a\nb\n"},
        {std::string(200, 'x'), 200, std::string(200, 'x')},
        // Whole lines that fit, then the count of lines left (a final line feed ends, not starts, one).
        {std::string(50, 'a') + "\n" + std::string(150, 'b') + "\nc\nd\n", 200,
         std::string(50, 'a') + "\n" + note3},
        // One line with no line feed at all (a file that is one huge line): its start.
        {std::string(1000, 'z'), 200, std::string(104, 'z') + "\n" + omittedLinesNote(1, 200)},
        // The cut never splits a character.
        {"a" + [] { std::string s; for (int i = 0; i < 100; ++i) s += "가"; return s; }(), 200,
         "a" + [] { std::string s; for (int i = 0; i < 34; ++i) s += "가"; return s; }() + "\n" +
             omittedLinesNote(1, 200)},
    };
    for (const Case& c : cases) {
        const std::string bounded = boundReplyContent(c.text, c.maxBytes);
        EXPECT_EQ(bounded, c.expected);
        EXPECT_LE(bounded.size(), c.maxBytes);
        EXPECT_TRUE(utf8::isValid(bounded));
    }
}

TEST(ReplyBoundTest, EveryToolResultTextIsBoundedAtTheServersCap) {
    // A model that answered 64 MiB made tools reply that much; the result itself is capped.
    const std::string huge(std::size_t{64} << 20, 'x');
    for (const MCPToolResult& result :
         {MCPToolResult::text(huge), MCPToolResult::json(huge, JSONValue::object({})), MCPToolResult::error(huge)}) {
        EXPECT_LE(result.content.size(), kMaxReplyContentBytes);
        EXPECT_TRUE(result.content.ends_with(omittedLinesNote(1, kMaxReplyContentBytes)));
    }
    EXPECT_EQ(MCPToolResult::text("짧은 답").content, "짧은 답");
}

}  // namespace
}  // namespace yelto
