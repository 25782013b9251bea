#include "logic/logic_tools.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "core/output.h"
#include "manifest/tool_manifest.h"
#include "support/area_tools.h"
#include "support/stated_defaults.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

TEST(LogicRender, LabelsBriefAndClipping) {
    struct Row {
        JSONValue value;
        std::string text;
    };
    JSONValue::Object fifteen;
    for (char c = 'a'; c < 'a' + 15; ++c) fifteen[std::string(1, c)] = 1;
    for (const Row& row : std::vector<Row>{
             {JSONValue::object({{"ok", true}, {"rows", 3}}), "일치 예\n행 수 3"},
             {JSONValue::object(), ""},
             {JSONValue::array({1}), ""},
             {JSONValue::object({{"files", JSONValue::array({"a", "b", "c", "d", "e", "f"})}}), "파일 6건 a · b · c · d"},
             {JSONValue::object({{"moves", JSONValue::array()}}), "이동 0건 "},
             {JSONValue::object({{"x", JSONValue(fifteen)}}), "x a 1, b 1, c 1, d 1, e 1, f 1, g 1, h 1, i 1, j 1, k 1, l 1"},
             {JSONValue::object({{"dryRun", false}, {"file", nullptr}, {"value", 0.5}, {"n", 1e20}}),
              "미리보기 아니요\n파일 없음\nn 1e+20\n값 0.5"},
             {JSONValue::object({{"claim", JSONValue::object({{"exists", true}, {"unknownKey", "v"}})}}),
              "검사 대상 존재 예, unknownKey v"},
         }) {
        EXPECT_EQ(LogicTools::render(row.value), row.text) << *writeJSON(row.value);
    }
    const std::string longText(500, 'x');
    EXPECT_EQ(LogicTools::render(JSONValue::object({{"text", longText}})), "본문 " + std::string(250, 'x'));
    const JSONValue many = JSONValue::object(
        {{"x", JSONValue::array({longText.substr(0, 200), longText.substr(0, 200), longText.substr(0, 200)})}});
    const std::string line = LogicTools::render(many);
    EXPECT_EQ(line, "x 3건 " + std::string(200, 'x') + " · " + std::string(144, 'x') + "\n…(199자 생략)…\n" +
                        std::string(200 - 140, 'x'));
}

class LogicToolCalls : public ::testing::Test {
protected:
    std::shared_ptr<const MCPTool> tool(const std::string& name) {
        auto built = test::areaTool("logic", name, nullptr, DediZivaroz{.dataDirectory = data_.path()});
        EXPECT_TRUE(built) << name;
        return built;
    }
    MCPToolResult call(const std::string& name, JSONValue::Object arguments) { return tool(name)->call(arguments); }
    std::string error(const std::string& name, JSONValue::Object arguments) {
        return test::callError(*tool(name), arguments).message();
    }
    test::TempDir data_;
};

TEST_F(LogicToolCalls, ArgumentErrors) {
    struct Row {
        std::string tool;
        JSONValue::Object arguments;
        std::string message;
    };
    for (const Row& row : std::vector<Row>{
             {"butler_scan", {{"folder", "/x"}, {"timeout", 1.5}}, "정수 범위 오류"},
             {"butler_scan", {{"folder", "/x"}, {"timeout", "30"}}, "timeout은 정수여야 합니다."},
             {"butler_scan", {{"folder", ""}}, "folder 필요"},
             {"butler_scan", {{"folder", 3}}, "folder는 문자열이어야 합니다."},
             {"butler_scan", {{"since", "yesterday"}}, "since 날짜 오류"},
             {"butler_apply", {{"folder", "/x"}}, "plan 배열 필요"},
             {"butler_apply", {{"folder", "/x"}, {"plan", nullptr}}, "plan 배열 필요"},
             {"butler_apply", {{"folder", "/x"}, {"plan", JSONValue::array({JSONValue::object({{"source", 1}})})}},
              "plan의 각 항목은 값이 모두 문자열인 객체여야 합니다."},
             {"butler_undo", {{"dryRun", "false"}, {"id", "x"}}, "dryRun은 true/false여야 합니다."},
             {"bisect_pack", {{"project", "/p"}, {"good", "a"}, {"bad", "b"}}, "command 필요"},
             {"app_hand_plan", {{"tree", JSONValue::array()}}, "fields 배열 필요"},
             {"app_hand_verify", {{"tree", "x"}, {"plan", JSONValue::array()}}, "tree 배열 필요"},
             {"answer_check", {{"project", "/p"}}, "answer 필요"},
         }) {
        EXPECT_EQ(error(row.tool, row.arguments), row.message) << row.tool << " " << *writeJSON(JSONValue(row.arguments));
    }
}

TEST_F(LogicToolCalls, PreviewUnlessDryRunIsFalseAndBothForms) {
    const test::TempDir folder;
    folder.write("a.txt", "a");
    const JSONValue plan = JSONValue::array({JSONValue::object({{"source", "a.txt"}, {"date", "2024-05"}, {"category", "c"}})});
    // Absent, null and true all preview.
    for (const std::optional<JSONValue>& dryRun : {std::optional<JSONValue>(), std::optional<JSONValue>(nullptr),
                                                   std::optional<JSONValue>(true)}) {
        JSONValue::Object arguments{{"folder", folder.path()}, {"plan", plan}};
        if (dryRun) arguments["dryRun"] = *dryRun;
        const MCPToolResult r = call("butler_apply", arguments);
        EXPECT_EQ(*r.structured->get("dryRun"), JSONValue(true));
    }
    EXPECT_TRUE(std::filesystem::exists(folder.file("a.txt")));
    const MCPToolResult json =
        call("app_hand_verify", {{"tree", JSONValue::array()}, {"plan", JSONValue::array()}, {"format", "json"}});
    EXPECT_EQ(json.content, Output::json(*json.structured));
    EXPECT_EQ(call("app_hand_verify", {{"tree", JSONValue::array()}, {"plan", JSONValue::array()}}).content,
              "일치 예\n검증 0건 ");
    EXPECT_EQ(call("butler_scan", {{"folder", folder.path()}, {"since", "2024-05-01"}}).structured->get("files")->arrayValue()->size(), 1u);
}

TEST_F(LogicToolCalls, AHugeFileWithoutALineBreakIsRefusedAtTheRecordCapBeforeMemoryFills) {
    // `truncate -s 2G big`: two gigabytes of zero bytes and no line feed are one record.
    const std::string big = data_.file("big");
    test::makeSparseFile(big, std::uint64_t{2} << 30);
    const std::string tooLong = "CSV 행이 너무 깁니다(최대 4MiB).";
    EXPECT_EQ(error("data_traps", {{"path", big}}), tooLong);
    EXPECT_EQ(error("blind_profile", {{"path", big}}), tooLong);
    EXPECT_EQ(error("blind_run", {{"path", big}, {"groupBy", "a"}, {"aggregate", "count"}}), tooLong);
    // A file of separators only and one long quoted field are bounded the same way.
    data_.write("commas.csv", "a\n" + std::string((std::size_t{5} << 20), ','));
    EXPECT_EQ(error("data_traps", {{"path", data_.file("commas.csv")}}), tooLong);
    data_.write("quoted.csv", "a\n\"" + std::string((std::size_t{5} << 20), 'q') + "\"\n");
    EXPECT_EQ(error("blind_profile", {{"path", data_.file("quoted.csv")}}), tooLong);
    // Rows are summarised all at once: what they would hold in memory is capped too.
    std::string many = "a,b,c,d,e,f,g,h\n";
    many.reserve(std::size_t{9} << 20);
    for (int i = 0; i < 550'000; ++i) many += "1,2,3,4,5,6,7,8\n";
    data_.write("many.csv", many);
    EXPECT_EQ(error("blind_profile", {{"path", data_.file("many.csv")}}), "CSV가 너무 큽니다(한 번에 128MiB까지 읽습니다).");
    // A record just below the cap is read.
    data_.write("wide.csv", "a,b\n" + std::string((std::size_t{4} << 20) - 16, 'w') + ",1\n");
    EXPECT_EQ(*call("data_traps", {{"path", data_.file("wide.csv")}}).structured->get("rows")->numberValue(), 1.0);
}

// Every tool of the area is its judged manifest row (evidence_match and app_hand_plan have a boost
// row of the same name before it), checks all its arguments but format itself, and reads the
// shared arguments before its own: a fraction where a whole number belongs is refused first.
TEST_F(LogicToolCalls, EachToolIsItsRowAndReadsTheSharedArgumentsFirst) {
    const ToolList tools = test::areaTools("logic", nullptr, DediZivaroz{.dataDirectory = data_.path()});
    ASSERT_EQ(tools.size(), 15u);
    for (const auto& tool : tools) {
        const std::string& name = tool->definition().name;
        SCOPED_TRACE(name);
        EXPECT_EQ(tool->definition(), ToolManifest::definition(name, ToolBlock::judged));
        std::set<std::string> own, declared;
        for (const OwnCheck& check : tool->ownChecks()) own.insert(std::string(check.argument));
        for (const auto& [argument, _] : *tool->definition().inputSchema.get("properties")->objectValue())
            if (argument != "format") declared.insert(argument);
        EXPECT_EQ(own, declared);
        for (const char* key : {"timeout", "k", "window"})
            EXPECT_EQ(test::callError(*tool, {{key, 0.5}}).message(), "정수 범위 오류") << key;
        EXPECT_EQ(test::callError(*tool, {{"dryRun", "no"}}).message(), "dryRun은 true/false여야 합니다.");
    }
}

// The text lists every claim the JSON holds, the missing ones first: six wrong paths are six lines.
TEST_F(LogicToolCalls, AnswerCheckTextListsEveryClaim) {
    test::TempDir project;
    project.write("src/app.py", "def load_config():\n    pass\n");
    const std::string answer =
        "Edit src/app.py, src/a1.py, src/a2.py, src/a3.py, src/a4.py, src/a5.py and src/a6.py; the I/O layer, "
        "TCP/IP and and/or stay as they are.";
    const MCPToolResult r = call("answer_check", {{"project", project.path()}, {"answer", answer}});
    const MCPToolResult json =
        call("answer_check", {{"project", project.path()}, {"answer", answer}, {"format", "json"}});
    ASSERT_TRUE(json.structured.has_value());
    const auto& claims = *json.structured->get("claims")->arrayValue();
    EXPECT_EQ(claims.size(), 7u) << r.content;
    std::size_t lines = 0;
    for (std::size_t at = r.content.find('\n'); at != std::string::npos; at = r.content.find('\n', at + 1)) ++lines;
    EXPECT_EQ(lines, claims.size()) << r.content;
    EXPECT_TRUE(r.content.starts_with("주장 7건, 없음 6건\n✗ path src/a1.py")) << r.content;
    for (int i = 1; i <= 6; ++i)
        EXPECT_NE(r.content.find("✗ path src/a" + std::to_string(i) + ".py"), std::string::npos) << r.content;
    EXPECT_NE(r.content.find("✓ path src/app.py"), std::string::npos);
    EXPECT_EQ(r.content.find("I/O"), std::string::npos);
    EXPECT_EQ(r.content.find("TCP/IP"), std::string::npos);
    EXPECT_EQ(r.content.find("and/or"), std::string::npos);
}

// The shared reader leaves "k" unset; each tool fills it with the default its description states.
TEST_F(LogicToolCalls, AbsentKIsTheStatedDefault) {
    std::string csv = "city,age,pay\n";
    for (int i = 0; i < 12; ++i)
        csv += std::string(i < 3   ? "Seoul"
                           : i < 7 ? "Busan"
                                   : "Daegu") +
               ",3" + std::to_string(i % 2) + "," + std::to_string(100 + i) + "\n";
    const std::string path = data_.write("people.csv", csv);
    test::expectAbsentIsStatedDefault(*tool("blind_profile"), {{"path", path}}, "k", JSONValue(2));
    test::expectAbsentIsStatedDefault(
        *tool("blind_run"), {{"path", path}, {"groupBy", "city"}, {"aggregate", "count"}}, "k", JSONValue(2));
}

}  // namespace
}  // namespace yelto
