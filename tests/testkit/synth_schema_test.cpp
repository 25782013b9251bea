#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "support/tool_errors.h"
#include "testkit/synth_schema.h"

namespace yelto {
namespace {

JSONValue json(std::string_view text) {
    std::optional<JSONValue> value = parseJSON(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(JSONValue());
}

std::vector<std::string> check(std::string_view schemaText, std::string_view valueText) {
    const JSONValue schema = json(schemaText);
    const Rule rule(schema, schema, "", 0, false);
    return rule.errors(json(valueText), "$");
}

std::string buildError(const JSONValue& schema) {
    return test::errorOf([&] { Rule(schema, schema, "", 0, false); }).message();
}

TEST(FormatsTest, Table) {
    struct Case {
        const char* value;
        const char* format;
        bool matches;
    };
    const Case cases[] = {
        {"192.0.2.1", "ipv4", true},      {"0.0.0.0", "ipv4", true},       {"255.255.255.255", "ipv4", true},
        {"10.0.0.256", "ipv4", false},    {"10.00.0.1", "ipv4", false},    {"10.+1.0.1", "ipv4", false},
        {"10.0.1", "ipv4", false},        {"1.2.3.", "ipv4", false},       {"::", "ipv6", true},
        {"::1", "ipv6", true},            {"fe80::", "ipv6", true},        {"2001:db8:0:0:0:0:0:1", "ipv6", true},
        {"1::2::3", "ipv6", false},       {"12345::", "ipv6", false},      {"::ffff:1.2.3.4", "ipv6", false},
        {"1:2:3:4:5:6:7:8:9", "ipv6", false}, {"1:2:3:4:5:6:7", "ipv6", false}, {"1:::2", "ipv6", false},
        // Fullwidth hexadecimal digits count as digits, one character each.
        {"\uFF46\uFF45\uFF18\uFF10::\uFF11", "ipv6", true}, {"\uFF21\uFF26\uFF10\uFF19::", "ipv6", true},
        {"\uFF11\uFF12\uFF13\uFF14\uFF15::", "ipv6", false}, {"\uFF47::", "ipv6", false},
        {"\uFF1A::", "ipv6", false},
        {"2024-02-29", "date", true},     {"2023-02-29", "date", false},   {"2000-02-29", "date", true},
        {"1900-02-29", "date", false},    {"2024-13-01", "date", false},   {"2024-01-00", "date", false},
        {"2024-1-01", "date", false},     {"0000-02-29", "date", true},
        {"2024-02-30T10:00:00Z", "date-time", false}, {"2024-02-28t23:59:59.5+09:00", "date-time", true},
        {"10:00:00", "time", false},      {"23:59:60Z", "time", false},    {"00:00:00z", "time", true},
        {"010-1234-5678", "phone", true}, {"011-1234-5678", "phone", false},
        {"a@b.co", "email", true},        {"a@b", "email", false},         {"a b@c.d", "email", false},
        {"https://example.com/x", "uri", true}, {"no scheme", "uri", false},
        {"123e4567-e89b-12d3-a456-426614174000", "uuid", true}, {"123e4567e89b12d3a456426614174000", "uuid", false},
        {"example.com", "hostname", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Formats::matches(c.value, c.format), c.matches) << c.value << " " << c.format;
    EXPECT_EQ(Formats::all(), (std::vector<std::string>{"date", "date-time", "email", "phone", "time", "uri", "uuid",
                                                         "ipv4", "ipv6"}));
}

TEST(UniqueKeyTest, EqualityFollowsValuesNotSpelling) {
    const auto key = [](std::string_view text) { return UniqueKey(json(text)); };
    EXPECT_EQ(key("2"), key("2.0"));
    EXPECT_EQ(key("0"), key("-0"));
    EXPECT_EQ(key("0").hash(), key("-0").hash());
    EXPECT_FALSE(key("\"2\"") == key("2"));
    EXPECT_FALSE(key("true") == key("1"));
    EXPECT_EQ(key(R"({"a":1,"b":[true,null]})"), key(R"({"b":[true,null],"a":1})"));
    // Precomposed and decomposed Hangul are one key.
    EXPECT_EQ(UniqueKey(JSONValue("\uAC00")), UniqueKey(JSONValue("\u1100\u1161")));
    EXPECT_EQ(UniqueKey(JSONValue("\uAC00")).hash(), UniqueKey(JSONValue("\u1100\u1161")).hash());
}

TEST(RuleTest, CompilesTheTree) {
    const JSONValue schema = json(R"({
        "$defs": {"tag": {"type": "string", "maxLength": 9}},
        "type": "object",
        "required": ["Zeta", "id"],
        "properties": {"id": {"type": "integer", "x-unique": true}, "tags": {"type": "array", "uniqueItems": true,
                       "items": {"$ref": "#/$defs/tag", "maxLength": 5}}, "pick": {"oneOf": [{"type": "string"},
                       {"$ref": "#/$defs/tag"}], "x-unique": true, "default": "x", "minLength": 2}}})");
    const Rule rule(schema, schema, "", 0, false);
    ASSERT_EQ(rule.fields.size(), 4u);
    EXPECT_EQ(rule.fields[0].first, "Zeta");
    EXPECT_EQ(rule.fields[0].second->name, "zeta");
    EXPECT_TRUE(rule.fields[0].second->raw.empty());
    EXPECT_TRUE(rule.fields[1].second->unique);
    const Rule& tags = *rule.fields[3].second;
    ASSERT_TRUE(tags.item);
    EXPECT_TRUE(tags.item->distinctItem);
    EXPECT_EQ(tags.item->maxLength, 5);  // the sibling wins over the target
    const Rule& pick = *rule.fields[2].second;
    EXPECT_TRUE(pick.exclusive);
    ASSERT_EQ(pick.choices.size(), 2u);
    // The base's keywords reach a choice without its own reference, minus the per-value ones.
    EXPECT_EQ(pick.choices[0]->minLength, 2);
    EXPECT_FALSE(pick.choices[0]->unique);
    EXPECT_FALSE(pick.choices[0]->keyword("default"));
    EXPECT_EQ(pick.choices[1]->minLength, 0);
    EXPECT_EQ(pick.choices[1]->maxLength, 9);
}

TEST(RuleTest, ConstructionErrors) {
    struct Case {
        const char* schema;
        const char* message;
    };
    const Case cases[] = {
        {"true", "스키마 구조나 깊이를 확인하세요."},
        {R"({"items": [{}, 3]})", "스키마 구조나 깊이를 확인하세요."},
        {R"({"allOf": [{"$ref": "#/$defs/gone"}]})", "참조를 찾지 못했습니다. #/$defs/gone"},
        {R"({"properties": {"a": 1}})", "스키마 구조나 깊이를 확인하세요."},
        {R"({"type": "date"})", "지원하지 않는 자료형입니다."},
        {R"({"type": []})", "지원하지 않는 자료형입니다."},
        {R"({"type": 3})", "지원하지 않는 자료형입니다."},
        {R"({"minLength": -1})", "minLength는 0 이상의 정수여야 합니다."},
        {R"({"minLength": 1.5})", "minLength는 0 이상의 정수여야 합니다."},
        {R"({"minLength": "3"})", "minLength는 0 이상의 정수여야 합니다."},
        {R"({"maxItems": 1e300})", "maxItems는 0 이상의 정수여야 합니다."},
        {R"({"$defs": {"a": {"$ref": "#/$defs/a"}}, "$ref": "#/$defs/a"})", "지원하지 않는 참조입니다."},
        {R"({"$ref": "#/$defs/missing"})", "참조를 찾지 못했습니다. #/$defs/missing"},
        {R"({"$ref": "#/properties/a", "properties": {"a": {}}})", "지원하지 않는 참조입니다."},
        {R"({"$ref": 5})", "지원하지 않는 참조입니다."},
        {R"({"$ref": "#/$defs/n", "$defs": {"n": 3}})", "참조를 찾지 못했습니다. #/$defs/n"},
        {R"({"anyOf": [1]})", "선택 조건은 객체여야 합니다."},
        {R"({"format": "hostname"})", "지원하지 않는 문자열 형식입니다. hostname"},
        {R"j({"pattern": "(?=a)"})j", "지원하지 않는 정규식 패턴입니다. 문자 클래스, 그룹, 선택과 반복만 쓸 수 있습니다."},
        {R"j({"pattern": "a)"})j", "지원하지 않는 정규식 패턴입니다. 문자 클래스, 그룹, 선택과 반복만 쓸 수 있습니다."},
        // The first error in build order wins: a child's before the node's own format.
        {R"({"format": "x", "properties": {"a": {"type": "y"}}})", "지원하지 않는 자료형입니다."},
    };
    for (const Case& c : cases) EXPECT_EQ(buildError(json(c.schema)), c.message) << c.schema;

    // References with escaped components, chains and ignored keywords compile.
    const JSONValue escaped = json(R"({"$ref": "#/$defs/a~1b", "$defs": {"a/b": {"$ref": "#/definitions/c~0"}},
                                       "definitions": {"c~": {"type": "string"}}, "allOf": 7, "not": {}})");
    const Rule rule(escaped, escaped, "", 0, false);
    EXPECT_EQ(rule.types, std::vector<std::string>{"string"});
}

std::string nested(int levels) {
    std::string schema;
    for (int i = 0; i < levels; ++i) schema += R"({"items": )";
    schema += "{}";
    for (int i = 0; i < levels; ++i) schema += "}";
    return schema;
}

TEST(RuleTest, DepthAndSizeLimits) {
    EXPECT_NO_THROW(Rule(json(nested(63)), json("{}"), "", 0, false));
    EXPECT_EQ(buildError(json(nested(64))), "스키마 구조나 깊이를 확인하세요.");
    // Each level uses the previous definition twice: 2^20 nodes from a schema of a few lines.
    std::string defs = R"({"$defs": {"d0": {"type": "string"})";
    for (int i = 1; i <= 20; ++i) {
        const std::string previous = "\"#/$defs/d" + std::to_string(i - 1) + "\"";
        defs += ", \"d" + std::to_string(i) + R"(": {"properties": {"a": {"$ref": )" + previous +
                R"(}, "b": {"$ref": )" + previous + "}}}";
    }
    defs += R"(}, "$ref": "#/$defs/d20"})";
    EXPECT_EQ(buildError(json(defs)), "스키마 구조나 깊이를 확인하세요.");
    // 2^15 nodes stay within the limit.
    std::string small = defs;
    small.replace(small.find("\"#/$defs/d20\"}"), 14, "\"#/$defs/d15\"}");
    EXPECT_NO_THROW(Rule(json(small), json(small), "", 0, false));
}

TEST(RuleTest, ValidationMessages) {
    struct Case {
        const char* schema;
        const char* value;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {R"({"properties": {"user": {"properties": {"email": {"format": "email"}}}}})",
         R"({"user": {"email": "nope"}})",
         {"$.user.email email 형식이 아닙니다."}},
        {R"({"properties": {"tags": {"items": {"minLength": 2}}}})", R"({"tags": ["ab", "cd", "e"]})",
         {"$.tags[2] 문자열 길이가 맞지 않습니다."}},
        {R"({"required": ["a"]})", "{}", {"$ a 필드가 없습니다."}},
        {R"({"required": ["a"]})", R"({"a": [1, {}]})", {}},
        {R"({"type": ["integer"]})", "1.5", {"$ 자료형이 맞지 않습니다."}},
        {R"({"type": ["number"]})", "2", {}},
        {R"({"$defs": {"t": {"maximum": 9}}, "$ref": "#/$defs/t", "maximum": 5})", "7",
         {"$ 숫자 범위나 배수가 맞지 않습니다."}},
        {R"({"format": "ipv4"})", "\"10.0.0.256\"", {"$ ipv4 형식이 아닙니다."}},
        {R"({"oneOf": [{"minimum": 0}, {"maximum": 10}]})", "5", {"$ 선택 조건에 맞지 않습니다."}},
        {R"({"anyOf": [{"minimum": 0}, {"maximum": 10}]})", "5", {}},
        {R"({"oneOf": []})", "5", {"$ 선택 조건에 맞지 않습니다."}},
        {R"({"uniqueItems": true})", R"([1, 1.0, "1"])", {"$ 배열에 중복값이 있습니다."}},
        {R"({"uniqueItems": true})", R"([1, 1, 1])", {"$ 배열에 중복값이 있습니다.", "$ 배열에 중복값이 있습니다."}},
        {R"({"multipleOf": 0.1})", "0.3", {}},
        {R"({"multipleOf": 0.1})", "0.35", {"$ 숫자 범위나 배수가 맞지 않습니다."}},
        {R"({"multipleOf": 0})", "0", {"$ 숫자 범위나 배수가 맞지 않습니다."}},
        {R"({"exclusiveMinimum": 1, "exclusiveMaximum": 2})", "1", {"$ 숫자 범위나 배수가 맞지 않습니다."}},
        {R"({"minimum": true})", "-5", {}},
        {R"({"const": {"a": 1}, "enum": [1, 2]})", R"({"a": 1})", {"$ 허용된 값이 아닙니다."}},
        {R"({"const": 1})", "2", {"$ 고정값이 아닙니다."}},
        {R"({"pattern": "^b[0-9]"})", "\"ab1\"", {"$ 정규식에 맞지 않습니다."}},
        {R"({"pattern": "[0-9]"})", "\"ab1\"", {}},
        {R"({"minItems": 2, "maxItems": 3})", "[1]", {"$ 배열 길이가 맞지 않습니다."}},
        // Lengths count scalars: one emoji is one.
        {R"({"maxLength": 1})", "\"\\ud83d\\ude42\"", {}},
        {R"({"type": "string", "minLength": 3, "format": "email"})", "5",
         {"$ 자료형이 맞지 않습니다."}},
        // Every allOf schema holds: its references resolve, its keywords apply where the node has
        // none, properties both name must meet both, required names add up.
        {R"({"allOf": [{"$ref": "#/$defs/n"}], "$defs": {"n": {"type": "integer", "maximum": 5}}})", "7",
         {"$ 숫자 범위나 배수가 맞지 않습니다."}},
        {R"({"allOf": [{"$ref": "#/$defs/n"}], "$defs": {"n": {"type": "integer", "maximum": 5}}})", "\"x\"",
         {"$ 자료형이 맞지 않습니다."}},
        {R"({"properties": {"a": {"minimum": 0}}, "required": ["a"],
             "allOf": [{"properties": {"a": {"maximum": 3}}, "required": ["b"]}]})",
         R"({"a": 4})", {"$.a 숫자 범위나 배수가 맞지 않습니다.", "$ b 필드가 없습니다."}},
        {R"({"properties": {"a": {"minimum": 0}}, "allOf": [{"properties": {"a": {"maximum": 3}}}]})", R"({"a": -1})",
         {"$.a 숫자 범위나 배수가 맞지 않습니다."}},
        {R"({"type": ["string", "null"], "allOf": [{"type": "string"}]})", "null", {"$ 자료형이 맞지 않습니다."}},
        {R"({"type": "number", "allOf": [{"type": "integer"}]})", "1.5", {"$ 자료형이 맞지 않습니다."}},
        {R"({"allOf": [{"allOf": [{"minLength": 2}]}, {"maxLength": 3}]})", "\"abcd\"", {"$ 문자열 길이가 맞지 않습니다."}},
        // An items list checks each leading element by its own rule; later elements are free.
        {R"({"items": [{"type": "string"}, {"type": "integer"}]})", R"(["a", 1.5, true])",
         {"$[1] 자료형이 맞지 않습니다."}},
        {R"({"items": [{"type": "string"}]})", R"([1, 2])", {"$[0] 자료형이 맞지 않습니다."}},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.schema, c.value), c.errors) << c.schema << " " << c.value;
}

}  // namespace
}  // namespace yelto
