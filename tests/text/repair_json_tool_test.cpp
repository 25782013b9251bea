#include "text/repair_json_tool.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/json.h"
#include "json_literal.h"
#include "text/schema_conformance.h"

using namespace yelto;

namespace {

using test::J;

JSONValue::Object args(std::string_view json) { return *J(json).objectValue(); }

const RepairJSONTool& tool() {
    static const RepairJSONTool instance;
    return instance;
}

std::string usageMessage(const RepairJSONTool& tool, const JSONValue::Object& arguments) {
    try {
        tool.call(arguments);
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
        return e.message();
    }
    ADD_FAILURE() << "no error";
    return "";
}

TEST(RepairJSONTool, RepairsAndConformsWithNotesInOrder) {
    const RepairJSONTool tool;
    const auto call = args(R"({"text":"Sure! {a: '1',}",)"
                           R"("schema":{"type":"object","properties":{"a":{"type":"integer"}}}})");
    const MCPToolResult r = tool.call(call);
    EXPECT_EQ(r.content,
              "{\"a\":1}\n"
              "고친 것: 앞 설명 제거\n"
              "고친 것: 키에 따옴표 추가\n"
              "고친 것: 작은따옴표 변환\n"
              "고친 것: 끝 쉼표 제거\n"
              "고친 것: $.a: integer 타입으로 변환");
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(r.structured,
              J(R"({"value":{"a":1},"fixes":["앞 설명 제거","키에 따옴표 추가","작은따옴표 변환",)"
                R"("끝 쉼표 제거","$.a: integer 타입으로 변환"],"errors":[]})"));

    auto asJSON = call;
    asJSON["format"] = "json";
    const MCPToolResult j = tool.call(asJSON);
    EXPECT_EQ(j.content,
              R"({"errors":[],"fixes":["앞 설명 제거","키에 따옴표 추가","작은따옴표 변환","끝 쉼표 제거",)"
              R"("$.a: integer 타입으로 변환"],"value":{"a":1}})");
    EXPECT_EQ(j.structured, r.structured);
}

TEST(RepairJSONTool, RemainingErrorsAreNotAnErrorResult) {
    const RepairJSONTool tool;
    const MCPToolResult r = tool.call(args(
        R"({"text":"{\"n\": 3, \"x\": \"y\"}","schema":{"required":["id"],"properties":{"n":{"maximum":2}}}})"));
    EXPECT_EQ(r.content,
              "{\"n\":3,\"x\":\"y\"}\n남은 오류: $.id: 필수 항목 누락\n남은 오류: $.n: 최댓값 2.0 초과");
    EXPECT_FALSE(r.isError);
}

TEST(RepairJSONTool, WellFormedTextWithoutSchemaGivesItsCompactForm) {
    const RepairJSONTool tool;
    const MCPToolResult r = tool.call(args(R"({"text":" {\"b\": [1.0, 2.5e0, 1e2], \"a\": \"x/y\"} "})"));
    EXPECT_EQ(r.content, R"({"a":"x/y","b":[1,2.5,100]})");
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(r.structured, J(R"({"value":{"a":"x/y","b":[1,2.5,100]},"fixes":[],"errors":[]})"));
}

TEST(RepairJSONTool, UnreadableTextIsAnErrorResultAndSkipsTheSchema) {
    const RepairJSONTool tool;
    for (const char* call : {R"({"text":""})", R"({"text":"no json here","schema":{"required":["a"]}})"}) {
        const MCPToolResult r = tool.call(args(call));
        EXPECT_EQ(r.content, "null\n남은 오류: $: JSON을 복구할 수 없습니다.") << call;
        EXPECT_TRUE(r.isError);
        EXPECT_EQ(r.structured, J(R"({"value":null,"fixes":[],"errors":["$: JSON을 복구할 수 없습니다."]})"));
    }
    const MCPToolResult j = tool.call(args(R"({"text":"[1 2]","format":"json"})"));
    EXPECT_EQ(j.content, R"({"errors":["$: JSON을 복구할 수 없습니다."],"fixes":[],"value":null})");
    EXPECT_TRUE(j.isError);
}

TEST(RepairJSONTool, BadArguments) {
    const RepairJSONTool tool;
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"{}", "text가 필요합니다."},
        {R"({"text":null})", "text가 필요합니다."},
        {R"({"text":5})", "text는 문자열이어야 합니다."},
        {R"({"text":"[1]","schema":[]})", "schema는 객체여야 합니다."},
        {R"({"text":"[1]","schema":"integer"})", "schema는 객체여야 합니다."},
    };
    for (const auto& c : cases) EXPECT_EQ(usageMessage(tool, args(c.arguments)), c.message) << c.arguments;
}

TEST(RepairJSONTool, NullSchemaCountsAsNotGiven) {
    const RepairJSONTool tool;
    EXPECT_EQ(tool.call(args(R"({"text":"'1'","schema":null})")).content, "\"1\"\n고친 것: 작은따옴표 변환");
}

TEST(RepairJSONTool, TextIsCappedAtTwoMebibytes) {
    const RepairJSONTool tool;
    std::string text = "[1]" + std::string(RepairJSONTool::kMaxTextBytes - 3, ' ');
    JSONValue::Object call{{"text", JSONValue(text)}};
    EXPECT_EQ(tool.call(call).content, "[1]");
    text += ' ';
    call["text"] = JSONValue(text);
    EXPECT_EQ(usageMessage(tool, call), "text는 2MiB 이하여야 합니다.");
}

TEST(RepairJSONTool, NestedDefaultsAreAUsageErrorNotAnExhaustedMemory) {
    // Ten objects per level, each level's default holding the next: 10^8 values from 700 bytes.
    std::string schema = "{}";
    for (int level = 0; level < 8; ++level)
        schema = R"({"type":"object","required":["a"],"properties":{"a":{"default":[{},{},{},{},{},{},{},{},{},{}],)"
                 R"("items":)" + schema + "}}}";
    JSONValue::Object call{{"text", JSONValue("{}")}, {"schema", J(schema)}};
    EXPECT_EQ(usageMessage(tool(), call), SchemaRepair::kDefaultsTooLarge);
}

TEST(RepairJSONTool, RepairAndSchemaNotesTogetherAreBounded) {
    // Each element holds a raw line feed (one repair note) and becomes an integer (one more).
    std::string text = "[";
    for (int i = 0; i < 120000; ++i) text += i ? ",\"1\n\"" : "\"1\n\"";
    text += "]";
    JSONValue::Object call{{"text", JSONValue(text)}};
    const MCPToolResult repaired = tool().call(call);
    EXPECT_EQ(repaired.structured->get("fixes")->arrayValue()->size(), 120000u);

    call["schema"] = J(R"({"items":{"type":"integer"}})");
    EXPECT_EQ(usageMessage(tool(), call), SchemaRepair::kOutputTooLarge);

    // Repair notes alone: one per raw line feed of a single string.
    call = {{"text", JSONValue("\"" + std::string(250000, '\n') + "\"")}};
    EXPECT_EQ(usageMessage(tool(), call), SchemaRepair::kOutputTooLarge);
}

}  // namespace
