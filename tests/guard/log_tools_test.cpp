#include "guard/log_tools.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/json.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

const std::string kServiceLog =
    "2024-05-01 10:00:00 INFO service up\n"
    "java.lang.IllegalStateException: boom\n"
    "\tat com.example.App.run(App.java:10)\n"
    "\tat com.example.Main.main(Main.java:5)\n"
    "2024-05-01 10:00:01 INFO retrying\n"
    "java.lang.IllegalStateException: boom\n"
    "\tat com.example.App.run(App.java:12)\n"
    "\tat com.example.Main.main(Main.java:7)\n"
    "Traceback (most recent call last):\n"
    "  File \"job.py\", line 4, in <module>\n"
    "ValueError: bad\n";

JSONValue::Object args(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return *JSONValue::object(members).objectValue();
}

struct Fixture : ::testing::Test {
    test::TempDir dir;
    ToolList tools = logTools(dir.path());
    const MCPTool& digest = *tools[0];
    const MCPTool& fingerprint = *tools[1];
    fs::path book() const { return fs::path(dir.path()) / "logs" / "errors.json"; }
};

using LogTools = Fixture;

TEST_F(LogTools, SecondDigestKnowsTheErrors) {
    const MCPToolResult first = digest.call(args({{"text", kServiceLog}}));
    EXPECT_FALSE(first.structured);
    EXPECT_TRUE(first.content.starts_with("줄 11, 형태 "));
    EXPECT_NE(first.content.find(", 오류 2(새 2)\n새 오류 "), std::string::npos) << first.content;
    EXPECT_NE(
        first.content.find(" ×2 2줄 java.lang.IllegalStateException boom com.example.App.run(App.java)\n"),
        std::string::npos)
        << first.content;

    const auto saved = parseJSON(test::readFile(book()));
    ASSERT_TRUE(saved && saved->objectValue());
    ASSERT_EQ(saved->objectValue()->size(), 2u);

    const MCPToolResult second = digest.call(args({{"text", kServiceLog}}));
    EXPECT_NE(second.content.find(", 오류 2(새 0)\n오류 "), std::string::npos) << second.content;
    EXPECT_EQ(second.content.find("새 오류"), std::string::npos);

    const auto again = parseJSON(test::readFile(book()));
    ASSERT_TRUE(again);
    for (const auto& [id, entry] : *again->objectValue()) {
        const double count = *entry.get("count")->numberValue();
        EXPECT_TRUE(count == 4 || count == 2) << id;
        const double firstSeen = *saved->get(id)->get("firstSeen")->numberValue();
        EXPECT_EQ(*entry.get("firstSeen")->numberValue(), firstSeen);
        EXPECT_GE(*entry.get("lastSeen")->numberValue(), firstSeen);
        EXPECT_GT(firstSeen, 7e8);  // seconds since 2001, not since 1970
    }

    const MCPToolResult json =
        digest.call(args({{"text", kServiceLog}, {"format", "json"}, {"max_templates", 2}}));
    EXPECT_FALSE(json.structured);
    const auto parsed = parseJSON(json.content);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->get("templates")->arrayValue()->size(), 2u);
    EXPECT_EQ(parsed->get("known_errors")->arrayValue()->size(), 2u);
    EXPECT_TRUE(parsed->get("new_errors")->arrayValue()->empty());
    EXPECT_TRUE(parsed->get("errors")->arrayValue()->at(0).get("first_line"));
}

TEST_F(LogTools, RememberFalseLeavesTheBookAlone) {
    const MCPToolResult result = digest.call(args({{"text", kServiceLog}, {"remember", false}}));
    EXPECT_NE(result.content.find("(새 2)"), std::string::npos);
    EXPECT_FALSE(fs::exists(book()));

    digest.call(args({{"text", kServiceLog}}));
    const std::string before = test::readFile(book());
    const MCPToolResult json =
        digest.call(args({{"text", kServiceLog}, {"remember", false}, {"format", "json"}}));
    EXPECT_EQ(test::readFile(book()), before);
    const auto parsed = parseJSON(json.content);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->get("known_errors")->arrayValue()->empty());
}

TEST_F(LogTools, LogWithoutErrorsWritesNoBook) {
    EXPECT_TRUE(digest.call(args({{"text", "INFO fine\nINFO fine\n"}}))
                    .content.starts_with("줄 2, 형태 1, 오류 0(새 0)"));
    EXPECT_FALSE(fs::exists(book()));
    EXPECT_EQ(fingerprint.call(args({{"text", "INFO fine"}})).content, "오류 없음");
}

TEST_F(LogTools, BookThatDoesNotDecodeIsMovedAside) {
    const std::string bad = R"({"0000abcd":{"count":3,"firstSeen":1.5}})";
    dir.write("logs/errors.json", bad);
    const MCPToolResult result = digest.call(args({{"text", kServiceLog}}));
    EXPECT_NE(result.content.find("(새 2)"), std::string::npos);
    const auto saved = parseJSON(test::readFile(book()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->objectValue()->size(), 2u);
    EXPECT_FALSE(saved->get("0000abcd"));
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(book().parent_path())) {
        if (entry.path().filename().string().starts_with("errors.json.bad-")) {
            ++aside;
            EXPECT_EQ(test::readFile(entry.path()), bad);
        }
    }
    EXPECT_EQ(aside, 1);
}

TEST_F(LogTools, SaveFailureFailsTheDigest) {
    dir.write("logs", "a file where the folder should be");
    EXPECT_THROW(digest.call(args({{"text", kServiceLog}})), YeltoError);
}

TEST_F(LogTools, TwoProcessesKeepBothCounts) {
    constexpr int kRounds = 40;
    const std::vector<ErrorFingerprint> one = {{"00000001", "Error", "x", {}, 1, 1}};
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ErrorBook own(dir.path());
            for (int i = 0; i < kRounds; ++i) own.remember(one, ErrorBook::now());
            _exit(0);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto saved = parseJSON(test::readFile(book()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved->get("00000001")->get("count")->numberValue(), 2 * kRounds);
    EXPECT_EQ(ErrorBook(dir.path()).seen({"00000001", "00000002"}),
              (std::set<std::string, std::less<>>{"00000001"}));
}

TEST_F(LogTools, FingerprintsAlone) {
    const MCPToolResult text = fingerprint.call(args({{"text", kServiceLog}}));
    EXPECT_FALSE(text.structured);
    EXPECT_EQ(std::count(text.content.begin(), text.content.end(), '\n'), 1);
    EXPECT_NE(text.content.find(" ×1 9줄 ValueError bad File \"job.py\", in <module>"), std::string::npos)
        << text.content;
    const MCPToolResult json = fingerprint.call(args({{"text", kServiceLog}, {"format", "json"}}));
    EXPECT_FALSE(json.structured);
    const auto parsed = parseJSON(json.content);
    ASSERT_TRUE(parsed && parsed->arrayValue());
    EXPECT_EQ(parsed->arrayValue()->size(), 2u);
    EXPECT_FALSE(fs::exists(book()));
}

TEST_F(LogTools, ArgumentErrors) {
    EXPECT_EQ(test::callError(fingerprint, args({{"text", "x"}, {"max_templates", "ten"}})).message(),
              "max_templates는 정수여야 합니다.");
    EXPECT_EQ(test::callError(digest, args({{"text", "x"}, {"remember", "yes"}})).message(),
              "remember는 true/false여야 합니다.");
    EXPECT_EQ(test::callError(digest, args({})).message(), "text 또는 path가 필요합니다.");
    const std::string log = dir.write("app.log", "ERROR from file\n");
    EXPECT_TRUE(fingerprint.call(args({{"path", log}})).content.find("Error from file") != std::string::npos);
    EXPECT_EQ(fingerprint.call(args({{"path", log}, {"text", ""}})).content, "오류 없음");
}

}  // namespace
}  // namespace yelto
