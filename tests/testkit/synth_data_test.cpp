#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "testkit/synth_data.h"
#include "testkit/synth_data_tool.h"

namespace yelto {
namespace {

JSONValue json(std::string_view text) {
    std::optional<JSONValue> value = parseJSON(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(JSONValue());
}

std::vector<JSONValue> list(std::string_view text) { return *json(text).arrayValue(); }

std::string renderError(std::string_view records, std::string_view format) {
    return test::errorOf([&] { SynthData::render(list(records), format); }).message();
}

TEST(SynthDataTest, GenerateChecksCountAndLocaleFirst) {
    const JSONValue broken = json(R"({"type": "date"})");
    EXPECT_EQ(test::errorOf([&] { SynthData::generate(broken, -1, 1, SynthMode::realistic, "ko"); }).message(),
              "개수는 0 이상이어야 합니다.");
    EXPECT_EQ(test::errorOf([&] { SynthData::generate(json("{}"), 1, 1, SynthMode::realistic, "ja"); }).message(),
              "언어는 ko 또는 en을 쓰세요.");
    EXPECT_EQ(test::errorOf([&] { SynthData::generate(broken, 0, 1, SynthMode::realistic, "ko"); }).message(),
              "지원하지 않는 자료형입니다.");
    EXPECT_TRUE(SynthData::generate(json("{}"), 0, 1, SynthMode::realistic, "en").empty());
    EXPECT_EQ(SynthData::validate(json("1"), broken), std::vector<std::string>{"지원하지 않는 자료형입니다."});
    EXPECT_EQ(SynthData::validate(json("\"x\""), json(R"({"type": "integer"})")),
              std::vector<std::string>{"$ 자료형이 맞지 않습니다."});
}

TEST(SynthDataTest, RecordsMeetAllOfAndItemLists) {
    // The shapes of real schemas: a definition pulled in through allOf, a pair of typed elements.
    const JSONValue schema = json(R"({
        "$defs": {"base": {"type": "object", "required": ["id"],
                           "properties": {"id": {"type": "integer", "minimum": 1, "maximum": 9}}}},
        "allOf": [{"$ref": "#/$defs/base"}, {"properties": {"id": {"multipleOf": 3}}}],
        "properties": {"pair": {"type": "array", "minItems": 2, "maxItems": 2,
                                "items": [{"type": "string", "format": "date"}, {"type": "boolean"}]}},
        "required": ["pair"]})");
    for (const SynthMode mode : {SynthMode::realistic, SynthMode::edge, SynthMode::mixed}) {
        const std::vector<JSONValue> records = SynthData::generate(schema, 20, 4, mode, "ko");
        ASSERT_EQ(records.size(), 20u);
        for (const JSONValue& record : records) {
            EXPECT_EQ(SynthData::validate(record, schema), std::vector<std::string>{}) << *writeJSON(record);
            const JSONValue* id = record.get("id");
            ASSERT_TRUE(id && id->numberValue()) << *writeJSON(record);
            EXPECT_EQ(static_cast<int>(*id->numberValue()) % 3, 0);
            const JSONValue* pair = record.get("pair");
            ASSERT_TRUE(pair && pair->arrayValue() && pair->arrayValue()->size() == 2) << *writeJSON(record);
            EXPECT_TRUE((*pair->arrayValue())[0].isString());
            EXPECT_TRUE((*pair->arrayValue())[1].isBool());
        }
    }
}

TEST(SynthDataTest, ChoicesThatCannotBeMetGiveWayToTheOthers) {
    const struct {
        const char* why;
        const char* schema;
        bool (*fits)(const JSONValue&);
    } cases[] = {
        {"one branch of anyOf is impossible (a const of the wrong type, as real schemas carry)",
         R"({"anyOf": [{"const": ["auto"], "type": "string"}, {"type": "boolean"}]})",
         [](const JSONValue& v) { return v.isBool(); }},
        {"oneOf branches told apart by what they require: each record holds exactly one of the two",
         R"({"type": "object", "properties": {"dir": {"type": "string"}, "dirs": {"type": "array"}, "n": {"type": "integer"}},
             "oneOf": [{"required": ["dir"]}, {"required": ["dirs"]}]})",
         [](const JSONValue& v) { return (v.get("dir") != nullptr) != (v.get("dirs") != nullptr); }},
        {"a member the node itself requires is never left out, even by a branch that only refers",
         R"({"type": "object", "required": ["id"], "properties": {"id": {"type": "integer"}, "b": {"type": "string"}},
             "$defs": {"x": {"properties": {"id": {"type": "integer"}}}},
             "oneOf": [{"$ref": "#/$defs/x"}, {"required": ["b"]}]})",
         [](const JSONValue& v) { return v.get("id") && !v.get("b"); }},
        {"the same through allOf, as the schemas of real config files write it",
         R"({"type": "object", "properties": {"dir": {"type": "string"}, "dirs": {"type": "array"}},
             "allOf": [{"oneOf": [{"required": ["dir"]}, {"required": ["dirs"]}]}]})",
         [](const JSONValue& v) { return (v.get("dir") != nullptr) != (v.get("dirs") != nullptr); }},
    };
    for (const auto& c : cases) {
        const JSONValue schema = json(c.schema);
        for (const SynthMode mode : {SynthMode::realistic, SynthMode::edge, SynthMode::mixed}) {
            std::vector<JSONValue> records;
            ASSERT_NO_THROW(records = SynthData::generate(schema, 12, 3, mode, "en")) << c.why;
            for (const JSONValue& record : records) {
                EXPECT_EQ(SynthData::validate(record, schema), std::vector<std::string>{}) << c.why;
                EXPECT_TRUE(c.fits(record)) << c.why << ": " << *writeJSON(record);
            }
        }
    }
    // With every branch impossible the call still fails, and says so.
    const JSONValue impossible = json(R"({"anyOf": [{"const": ["x"], "type": "string"}, {"const": 1, "type": "string"}]})");
    EXPECT_EQ(test::errorOf([&] { SynthData::generate(impossible, 1, 1, SynthMode::realistic, "ko"); }).message(),
              " 필드의 제약이나 고유값 조건을 만족할 수 없습니다.");
}

TEST(SynthDataTest, InfersSchemas) {
    struct Case {
        const char* examples;
        const char* schema;
    };
    const Case cases[] = {
        {"[]", "{}"},
        {"[1, 2.5]", R"({"type": "number", "minimum": 1, "maximum": 2.5})"},
        {"[1, 2]", R"({"type": "integer", "minimum": 1, "maximum": 2})"},
        {R"([true, null, "x"])", R"({"type": ["boolean", "null", "string"]})"},
        {R"([{"a": 1, "b": null}, {"a": 2}])",
         R"({"type": "object", "properties": {"a": {"type": "integer", "minimum": 1, "maximum": 2},
             "b": {"type": "null"}}, "required": ["a"]})"},
        {R"([[1], [], [2, 3]])",
         R"({"type": "array", "minItems": 0, "maxItems": 2, "items": {"type": "integer", "minimum": 1, "maximum": 3}})"},
        {"[[], []]", R"({"type": "array", "minItems": 0, "maxItems": 0, "items": {}})"},
        {R"(["2024-01-02", "2024-03-04", "2024-01-02", "2024-01-02", "2024-01-02"])",
         R"({"type": "string", "format": "date"})"},
        {R"(["192.0.2.1"])", R"({"type": "string", "format": "ipv4"})"},
        {R"(["b", "a", "b", "c", null, "a"])", R"({"type": ["null", "string"], "enum": ["a", "b", "c", null]})"},
        {R"(["b", "a", "b", "c"])", R"({"type": "string"})"},
        {R"(["a", "b", "c", "d", "e", "f", "g", "h", "i"])", R"({"type": "string"})"},
        {R"(["a", "a", 1, "a", "a", "a"])", R"({"type": ["integer", "string"], "minimum": 1, "maximum": 1})"},
    };
    for (const Case& c : cases) EXPECT_EQ(SynthData::inferSchema(list(c.examples)), json(c.schema)) << c.examples;

    // Six records whose status takes three values get an enum; a field named email never does.
    const auto six = list(R"([{"status": "on", "Email": "x"}, {"status": "off", "Email": "x"},
        {"status": "on", "Email": "x"}, {"status": "idle", "Email": "y"}, {"status": "on", "Email": "y"},
        {"status": "on", "Email": "y"}])");
    const JSONValue schema = SynthData::inferSchema(six);
    EXPECT_EQ(*schema.get("properties")->get("status"), json(R"({"type": "string", "enum": ["idle", "off", "on"]})"));
    EXPECT_EQ(*schema.get("properties")->get("Email"), json(R"({"type": "string"})"));
}

TEST(SynthDataTest, RendersEachFormat) {
    const char* records = R"([{"ok": true, "user": {"name": "Kim", "tags": ["a"]}, "meta": {}},
                             {"ok": false, "note": "a,b", "quote": "it's", "user": {"name": "O\"Neil"}}])";
    EXPECT_EQ(SynthData::render(list(records), "csv"),
              "meta,note,ok,quote,user.name,user.tags\n"
              "{},,true,,Kim,\"[\"\"a\"\"]\"\n"
              ",\"a,b\",false,it's,\"O\"\"Neil\",");
    EXPECT_EQ(SynthData::render(list(records), "sql", "my\"table"),
              "INSERT INTO \"my\"\"table\" (\"meta\", \"note\", \"ok\", \"quote\", \"user.name\", \"user.tags\") "
              "VALUES ('{}', NULL, TRUE, NULL, 'Kim', '[\"a\"]');\n"
              "INSERT INTO \"my\"\"table\" (\"meta\", \"note\", \"ok\", \"quote\", \"user.name\", \"user.tags\") "
              "VALUES (NULL, 'a,b', FALSE, 'it''s', 'O\"Neil', NULL);");
    EXPECT_EQ(SynthData::render(list(R"([{"b": 1, "a": "x/y"}, 2.5])"), "ndjson"), "{\"a\":\"x/y\",\"b\":1}\n2.5");
    EXPECT_EQ(SynthData::render(list(R"([{"b": [1], "a": {}}])"), "json"),
              "[\n  {\n    \"a\" : {},\n    \"b\" : [\n      1\n    ]\n  }\n]");
    EXPECT_EQ(SynthData::render({}, "json"), "[]");
    EXPECT_EQ(SynthData::render(list(R"(["x", "y"])"), "csv"), "value\nx\ny");
    EXPECT_EQ(SynthData::render(list("[7]"), "sql"), "INSERT INTO \"data\" (\"value\") VALUES (7);");
    EXPECT_EQ(renderError(R"([{"a.b": 1, "a": {"b": 2}}])", "csv"), "열 이름이 중복됩니다. a.b");
    EXPECT_EQ(renderError("[1]", "CSV"), "출력 형식을 확인하세요.");
}

TEST(SynthDataTest, ColumnsFollowCanonicalTextOrder) {
    // A decomposed e-acute sorts as its composed form (after "f"), not by its raw first byte.
    const char* records = "[{\"e\u0301\": 1, \"f\": 2, \"Z\": 3}]";
    EXPECT_EQ(SynthData::render(list(records), "csv"), "Z,f,e\u0301\n3,2,1");
    EXPECT_EQ(SynthData::render(list(records), "sql", "t"),
              "INSERT INTO \"t\" (\"Z\", \"f\", \"e\u0301\") VALUES (3, 2, 1);");
}

TEST(SynthDataTest, CSVLeavesAnEmptySoleFieldBare) {
    // Unlike the table engine's writer, a line whose only field is empty is written as nothing.
    EXPECT_EQ(SynthData::render(list(R"([{"a": ""}, {"a": null}, {"a": "x"}])"), "csv"), "a\n\n\nx");
    EXPECT_EQ(SynthData::render(list(R"([{"a": "line\nbreak", "b": "say \"hi\""}])"), "csv"),
              "a,b\n\"line\nbreak\",\"say \"\"hi\"\"\"");
    EXPECT_EQ(renderError(R"([{"x": {"y": 1}}, {"x.y": 2, "z": {"x.y": 3}}, {"x.y": 4, "x": {"y": 5}}])", "sql"),
              "열 이름이 중복됩니다. x.y");
}

TEST(SynthDataToolTest, ArgumentErrors) {
    const SynthDataTool tool;
    EXPECT_EQ(tool.definition().name, "synth_data");
    const test::TempDir dir;
    dir.write("bad.json", "{nope");
    struct Case {
        const char* arguments;
        const char* message;
    };
    const std::string missing = R"({"schema_path": ")" + dir.file("none.json") + R"("})";
    const std::string bad = R"({"schema_path": ")" + dir.file("bad.json") + R"("})";
    const std::string folder = R"({"schema_path": ")" + dir.path() + R"("})";
    const Case cases[] = {
        {"{}", "schema, schema_path, examples 중 하나를 주세요."},
        {R"({"schema": {}, "examples": [1]})", "schema, schema_path, examples 중 하나를 주세요."},
        {R"({"schema": null, "examples": [1]})", "schema, schema_path, examples 중 하나를 주세요."},
        {missing.c_str(), "스키마 파일을 읽을 수 없습니다."},
        {bad.c_str(), "스키마 파일을 읽을 수 없습니다."},
        {folder.c_str(), "스키마 파일을 읽을 수 없습니다."},
        {R"({"schema_path": null})", "예시 배열을 주세요."},
        {R"({"examples": []})", "예시 배열을 주세요."},
        {R"({"examples": {"a": 1}})", "예시 배열을 주세요."},
        {R"({"schema": {}, "count": 0})", "개수(1~10000), 시드, 생성 방식을 확인하세요."},
        {R"({"schema": {}, "count": 10001})", "개수(1~10000), 시드, 생성 방식을 확인하세요."},
        {R"({"schema": {}, "count": 2.5})", "개수(1~10000), 시드, 생성 방식을 확인하세요."},
        {R"({"schema": {}, "seed": -1})", "개수(1~10000), 시드, 생성 방식을 확인하세요."},
        {R"({"schema": {}, "seed": 18446744073709551616})", "개수(1~10000), 시드, 생성 방식을 확인하세요."},
        {R"({"schema": {}, "mode": "Edge"})", "개수(1~10000), 시드, 생성 방식을 확인하세요."},
        {R"({"schema": {}, "locale": "ja"})", "언어는 ko 또는 en을 쓰세요."},
        {R"({"schema": {}, "format": "CSV"})", "출력 형식을 확인하세요."},
        {R"({"schema": {}, "count": "3"})", "count는 숫자여야 합니다."},
        {R"({"schema": 5})", "스키마 구조나 깊이를 확인하세요."},
        {R"({"schema": {}, "count": 10000.5})", "개수(1~10000), 시드, 생성 방식을 확인하세요."},
        {R"({"schema": {}, "seed": 18446744073709549568, "format": "CSV"})", "출력 형식을 확인하세요."},
        {R"({"schema": {}, "mode": 3})", "mode는 문자열이어야 합니다."},
        {R"({"schema": {}, "table": 3, "format": "csv"})", "table은 문자열이어야 합니다."},
        {R"({"schema": {}, "bogus": 1})", "bogus는 알 수 없는 인수입니다."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::servedCallError(tool, *json(c.arguments).objectValue()).message(), c.message) << c.arguments;
}

TEST(SynthDataToolTest, CallsAreReproducible) {
    const SynthDataTool tool;
    const auto call = [&](std::string_view arguments) { return tool.call(*json(arguments).objectValue()); };
    const char* csv = R"({"schema": {"type": "object", "properties": {"email": {"type": "string", "format": "email"},
        "age": {"type": "integer", "minimum": 1, "maximum": 99}}, "required": ["email"]}, "count": 3, "seed": 7,
        "format": "csv"})";
    const MCPToolResult first = call(csv);
    EXPECT_FALSE(first.isError);
    EXPECT_FALSE(first.structured);
    EXPECT_TRUE(first.content.starts_with("age,email\n")) << first.content;
    EXPECT_EQ(std::count(first.content.begin(), first.content.end(), '\n'), 3);
    EXPECT_NE(first.content.find("@example."), std::string::npos);
    EXPECT_EQ(call(csv).content, first.content);
    std::string other = csv;
    other.replace(other.find("\"seed\": 7"), 9, "\"seed\": 8");
    EXPECT_NE(call(other).content, first.content);

    // A schema file gives the same rows as the same schema inline.
    const test::TempDir dir;
    const std::string path = dir.write("s.json", R"({"type": "integer", "minimum": 3, "maximum": 9})");
    const std::string inline_ = call(R"({"schema": {"type": "integer", "minimum": 3, "maximum": 9}, "format": "ndjson"})").content;
    EXPECT_EQ(call(R"({"schema_path": ")" + path + R"(", "format": "ndjson"})").content, inline_);
    EXPECT_EQ(std::count(inline_.begin(), inline_.end(), '\n'), 9);
    const std::string examples = call(R"({"examples": [{"n": 1}, {"n": 5}], "count": 2, "format": "sql", "table": "t"})").content;
    EXPECT_TRUE(examples.starts_with("INSERT INTO \"t\" (\"n\") VALUES (")) << examples;
}

}  // namespace
}  // namespace yelto
