#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include "core/args.h"
#include "core/error.h"
#include "fake_tools.h"
#include "support/call_tool_result.h"

namespace yelto {
namespace {

// A tool with a declared schema that answers with the arguments it was given, and counts its calls.
// Its definition names the argument it checks itself, as a manifest row does.
class SchemaTool final : public MCPTool {
public:
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override {
        ++calls;
        const Args args(arguments);
        if (!args.string("label")) throw YeltoError::usage("label을 주세요.");
        return MCPToolResult::text(*writeJSON(JSONValue(arguments)));
    }
    mutable std::atomic<int> calls{0};

private:
    static constexpr OwnCheck kOwnChecks[] = {{"label", SchemaRule::Required}};
    MCPToolDefinition definition_{"schema_tool", "schema tool",
                                  [] {
                                      JSONValue count = prop("integer", "개수");
                                      count["minimum"] = 1;
                                      return schema({{"set", prop("string", "on 또는 off", {"on", "off"})},
                                                     {"count", count},
                                                     {"names", stringArray("이름")},
                                                     {"label", prop("string", "이름표")},
                                                     {"format", formatProp()}},
                                                    {"label"});
                                  }(),
                                  kOwnChecks};
};

TEST(GoldenCalls, PlaceholdersMatchWithinOneStringAndBindTheirNames) {
    std::map<std::string, std::string> values{{"dir", "/tmp/x"}};
    EXPECT_TRUE(test::GoldenCalls::matches(R"({"a":"{{*}}"})", R"({"a":"any text"})", values));
    EXPECT_FALSE(test::GoldenCalls::matches(R"({"a":"{{*}}"})", R"({"a":"x","b":"y"})", values));
    EXPECT_TRUE(test::GoldenCalls::matches(R"({"s":"{{session}}","t":"{{session}}"})",
                                           R"({"s":"ps-1","t":"ps-1"})", values));
    EXPECT_EQ(values["session"], "ps-1");
    // once bound, a name stands for its value
    EXPECT_FALSE(test::GoldenCalls::matches(R"({"s":"{{session}}"})", R"({"s":"ps-2"})", values));
    EXPECT_TRUE(test::GoldenCalls::matches(R"({"p":"{{dir}}/a.txt"})", R"({"p":"/tmp/x/a.txt"})", values));
    // everything else is literal, regex characters included
    EXPECT_FALSE(test::GoldenCalls::matches(R"({"n":1.5})", R"({"n":105})", values));
    EXPECT_EQ(test::GoldenCalls::substitute(R"({"s":"{{session}}","u":"{{unbound}}"})", values),
              R"({"s":"ps-1","u":"{{unbound}}"})");
}

TEST(GoldenCalls, CallToolResultShape) {
    struct Case {
        const char* result;
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases = {
        {R"({"content":[{"type":"text","text":"a"}],"isError":false})", std::nullopt},
        {R"({"content":[{"type":"text","text":"a"}],"structuredContent":{"rows":[]}})", std::nullopt},
        {R"({"content":[{"type":"image","data":"AA==","mimeType":"image/png"}]})", std::nullopt},
        {R"({"content":[{"type":"text","text":"a"}],"structuredContent":[1]})", "structuredContent is not an object"},
        {R"({"content":[{"type":"text","text":"a"}],"structuredContent":"x"})", "structuredContent is not an object"},
        {R"({"content":{"type":"text","text":"a"}})", "content is not an array"},
        {R"({"isError":true})", "content is not an array"},
        {R"({"content":[{"text":"a"}]})", "a content block has no type"},
        {R"({"content":[{"type":"text"}]})", "a text block has no text"},
        {R"({"content":[{"type":"video","text":"a"}]})", "a content block of unknown type video"},
        {R"({"content":[],"isError":"no"})", "isError is not a boolean"},
        {R"([])", "the result is not an object"},
    };
    for (const Case& c : cases) EXPECT_EQ(test::callToolResultProblem(*parseJSON(c.result)), c.problem) << c.result;
}

TEST(GoldenCalls, ServerCases) {
    auto tool = std::make_shared<SchemaTool>();
    test::GoldenCalls::run(test::goldenCallsFile("server"), {tool, test::echoTool()});
    // Of the file's calls, only those that passed the schema check reached the tool.
    EXPECT_EQ(tool->calls, 3);
}

}  // namespace
}  // namespace yelto
