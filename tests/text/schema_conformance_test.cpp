#include "text/schema_conformance.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "json_literal.h"

using namespace yelto;

namespace {

using test::J;

struct ConformCase {
    const char* name;
    const char* value;
    const char* schema;
    const char* expected;  // the value after conformance
    std::vector<std::string> fixes;
    std::vector<std::string> errors;
};

const std::vector<ConformCase> kCases = {
    // Type checks and conversions
    {"numeric string to integer", R"("42")", R"({"type":"integer"})", "42", {"$: integer 타입으로 변환"}, {}},
    {"padded numeric string",
     "\" \\n 7.5\\t\"",
     R"({"type":"number"})",
     "7.5",
     {"$: number 타입으로 변환"},
     {}},
    {"fraction is no integer", R"("4.5")", R"({"type":"integer"})", R"("4.5")", {}, {"$: integer 타입 필요"}},
    {"whole double matches integer", "4.0", R"({"type":"integer"})", "4", {}, {}},
    {"first convertible name wins",
     "4.5",
     R"({"type":["integer","string"]})",
     R"("4.5")",
     {"$: string 타입으로 변환"},
     {}},
    {"names joined when none converts",
     "4.5",
     R"({"type":["integer","boolean"]})",
     "4.5",
     {},
     {"$: integer 또는 boolean 타입 필요"}},
    {"hexadecimal and signed numbers",
     R"(["0x1A","+5","-2e1"])",
     R"({"items":{"type":"number"}})",
     "[26,5,-20]",
     {"$[0]: number 타입으로 변환", "$[1]: number 타입으로 변환", "$[2]: number 타입으로 변환"},
     {}},
    {"infinite or partial numbers stay",
     R"(["1e400","inf","1_0",""])",
     R"({"items":{"type":"number"}})",
     R"(["1e400","inf","1_0",""])",
     {},
     {"$[0]: number 타입 필요", "$[1]: number 타입 필요", "$[2]: number 타입 필요",
      "$[3]: number 타입 필요"}},
    {"numbers to strings in the house form",
     "[3,2.5,1e20]",
     R"({"items":{"type":"string"}})",
     R"(["3","2.5","1e+20"])",
     {"$[0]: string 타입으로 변환", "$[1]: string 타입으로 변환", "$[2]: string 타입으로 변환"},
     {}},
    {"booleans are never strings", "true", R"({"type":"string"})", "true", {}, {"$: string 타입 필요"}},
    {"words and 0/1 to booleans",
     R"([" Yes","NO","TRUE",1,0])",
     R"({"items":{"type":"boolean"}})",
     "[true,false,true,true,false]",
     {"$[0]: boolean 타입으로 변환", "$[1]: boolean 타입으로 변환", "$[2]: boolean 타입으로 변환",
      "$[3]: boolean 타입으로 변환", "$[4]: boolean 타입으로 변환"},
     {}},
    {"other numbers are no booleans", "2", R"({"type":"boolean"})", "2", {}, {"$: boolean 타입 필요"}},
    {"number wrapped in an array", "7", R"({"type":"array"})", "[7]", {"$: array 타입으로 변환"}, {}},
    {"array text read as an array",
     R"("[1,2]")",
     R"({"type":"array"})",
     "[1,2]",
     {"$: array 타입으로 변환"},
     {}},
    {"object text wrapped untrimmed",
     R"(" {}")",
     R"({"type":"array"})",
     R"([" {}"])",
     {"$: array 타입으로 변환"},
     {}},
    {"object text read as an object",
     R"(" {\"a\":1} ")",
     R"({"type":"object"})",
     R"({"a":1})",
     {"$: object 타입으로 변환"},
     {}},
    {"other text is no object", R"("x")", R"({"type":"object"})", R"("x")", {}, {"$: object 타입 필요"}},
    {"unknown type name", "5", R"({"type":"text"})", "5", {}, {"$: text 타입 필요"}},
    {"non-text type entries skipped",
     "5",
     R"({"type":[1,"string"]})",
     R"("5")",
     {"$: string 타입으로 변환"},
     {}},
    {"empty type list checks nothing", "5", R"({"type":[]})", "5", {}, {}},
    {"null type", "null", R"({"type":"null"})", "null", {}, {}},

    // Objects
    {"default for a missing member",
     "{}",
     R"({"required":["name"],"properties":{"name":{"default":"x"}}})",
     R"({"name":"x"})",
     {"$.name: 기본값 추가"},
     {}},
    {"missing member without default",
     "{}",
     R"({"required":["name",3],"properties":{"name":{}}})",
     "{}",
     {},
     {"$.name: 필수 항목 누락"}},
    {"default is conformed too",
     "{}",
     R"({"required":["n"],"properties":{"n":{"type":"integer","default":"5"}}})",
     R"({"n":5})",
     {"$.n: 기본값 추가", "$.n: integer 타입으로 변환"},
     {}},
    {"closed object without properties",
     R"({"b":1,"a":2})",
     R"({"additionalProperties":false})",
     "{}",
     {"$.a: 알 수 없는 키 제거", "$.b: 알 수 없는 키 제거"},
     {}},
    {"properties of another kind count as none",
     R"({"a":1})",
     R"({"properties":[],"additionalProperties":false})",
     "{}",
     {"$.a: 알 수 없는 키 제거"},
     {}},
    {"open object keeps unknown members",
     R"({"a":1})",
     R"({"additionalProperties":true,"properties":{}})",
     R"({"a":1})",
     {},
     {}},
    {"members visited in key order",
     R"({"z":"1","a":"2","m":3})",
     R"({"properties":{"z":{"type":"integer"},"a":{"type":"integer"}},"additionalProperties":false})",
     R"({"a":2,"z":1})",
     {"$.a: integer 타입으로 변환", "$.m: 알 수 없는 키 제거", "$.z: integer 타입으로 변환"},
     {}},
    {"nested locations",
     R"({"items":[{"name":1},{"name":"b"},{"name":2}]})",
     R"({"properties":{"items":{"items":{"properties":{"name":{"type":"string"}}}}}})",
     R"({"items":[{"name":"1"},{"name":"b"},{"name":"2"}]})",
     {"$.items[0].name: string 타입으로 변환", "$.items[2].name: string 타입으로 변환"},
     {}},
    {"keys are written as they are",
     R"({"a.b":"x"})",
     R"({"properties":{"a.b":{"type":"integer"}}})",
     R"({"a.b":"x"})",
     {},
     {"$.a.b: integer 타입 필요"}},

    // Arrays
    {"items of another kind check nothing", R"(["1"])", R"({"items":"integer"})", R"(["1"])", {}, {}},

    // Bounds
    {"equal to the bounds", "10", R"({"minimum":10,"maximum":10})", "10", {}, {}},
    {"below the minimum", "9", R"({"minimum":10})", "9", {}, {"$: 최솟값 10.0 미만"}},
    {"above the maximum", "3", R"({"maximum":2.5})", "3", {}, {"$: 최댓값 2.5 초과"}},
    {"bounds of another kind", "3", R"({"minimum":"5","maximum":null})", "3", {}, {}},
    {"whole bound of fifteen digits",
     "0",
     R"({"minimum":1e15})",
     "0",
     {},
     {"$: 최솟값 1000000000000000.0 미만"}},
    {"large and small bounds",
     "[1e17,-1,0]",
     R"({"items":{"maximum":1e16,"minimum":0.0001}})",
     "[1e17,-1,0]",
     {},
     {"$[0]: 최댓값 1e+16 초과", "$[1]: 최솟값 0.0001 미만", "$[2]: 최솟값 0.0001 미만"}},
    {"bound below 1e-4", "0", R"({"minimum":0.00001})", "0", {}, {"$: 최솟값 1e-05 미만"}},
    {"negative whole bound", "-5", R"({"minimum":-3})", "-5", {}, {"$: 최솟값 -3.0 미만"}},

    // Enumerations
    {"case of an enumeration value",
     R"("RED")",
     R"({"enum":["red","green"]})",
     R"("red")",
     {"$: 대소문자 수정"},
     {}},
    {"number outside the enumeration", "3", R"({"enum":[1,2]})", "3", {}, {"$: 허용된 값이 아님"}},
    {"text outside the enumeration",
     R"("blue")",
     R"({"enum":["red",1]})",
     R"("blue")",
     {},
     {"$: 허용된 값이 아님"}},
    {"enumeration holds the value", R"({"a":1})", R"({"enum":[{"a":1.0}]})", R"({"a":1})", {}, {}},

    // A failed type check does not stop the other checks
    {"type error and required",
     R"({"b":1})",
     R"({"type":"string","required":["a"]})",
     R"({"b":1})",
     {},
     {"$: string 타입 필요", "$.a: 필수 항목 누락"}},
    {"type error and minimum",
     "5",
     R"({"type":"boolean","minimum":10})",
     "5",
     {},
     {"$: boolean 타입 필요", "$: 최솟값 10.0 미만"}},
    {"type error and enumeration",
     R"("abc")",
     R"({"type":"integer","enum":[1,2]})",
     R"("abc")",
     {},
     {"$: integer 타입 필요", "$: 허용된 값이 아님"}},
    {"type error and items",
     R"([1])",
     R"({"type":"object","items":{"type":"string"}})",
     R"(["1"])",
     {"$[0]: string 타입으로 변환"},
     {"$: object 타입 필요"}},

    // Schemas that are not objects
    {"list schema", R"("x")", R"(["integer"])", R"("x")", {}, {}},
    {"text schema", "1", R"("string")", "1", {}, {}},
};

class ConformTable : public ::testing::TestWithParam<ConformCase> {};

TEST_P(ConformTable, ValueFixesAndErrors) {
    const ConformCase& c = GetParam();
    const ConformResult r = SchemaRepair::conform(J(c.value), J(c.schema));
    EXPECT_EQ(writeJSON(r.value), writeJSON(J(c.expected)));
    EXPECT_EQ(r.value.kind(), J(c.expected).kind());
    EXPECT_EQ(r.fixes, c.fixes);
    EXPECT_EQ(r.errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(SchemaRepair, ConformTable, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(SchemaRepair, EnumerationIgnoresCaseBeyondASCII) {
    const ConformResult r = SchemaRepair::conform(J(R"("STRASSE")"), J(R"({"enum":["straße"]})"));
    EXPECT_EQ(r.value, J(R"("straße")"));
    EXPECT_EQ(r.fixes, std::vector<std::string>{"$: 대소문자 수정"});
}

std::string joined(std::string_view item, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ',';
        out += item;
    }
    return out;
}

std::string jsonString(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The usage error conform throws, or an empty text when it throws none.
std::string conformError(const JSONValue& value, const JSONValue& schema) {
    try {
        SchemaRepair::conform(value, schema);
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
        return e.message();
    }
    return "";
}

// Each level's default is ten objects whose own default is ten more: 10^8 values from a
// schema of under 1 KB.
std::string nestedDefaults(int levels) {
    std::string schema = "{}";
    for (int i = 0; i < levels; ++i)
        schema = R"({"type":"object","required":["a"],"properties":{"a":{"default":[)" + joined("{}", 10) +
                 R"(],"items":)" + schema + "}}}";
    return schema;
}

// A chain of objects under long keys, so that every location below it is long.
std::pair<std::string, std::string> deepLongKeys(int levels, std::size_t keyBytes, const std::string& value,
                                                 const std::string& schema) {
    const std::string key(keyBytes, 'k');
    std::pair<std::string, std::string> out{value, schema};
    for (int i = 0; i < levels; ++i) {
        out.first = "{" + jsonString(key) + ":" + out.first + "}";
        out.second = R"({"properties":{)" + jsonString(key) + ":" + out.second + "}}";
    }
    return out;
}

TEST(SchemaRepair, HostileSchemasStopAtTheirBound) {
    const std::string longText(10000, 'a');
    const auto [deepValue, deepSchema] =
        deepLongKeys(100, 1000, "[" + joined(R"("x")", 100) + "]", R"({"items":{"type":"integer"}})");
    const struct {
        const char* name;
        std::string value;
        std::string schema;
        std::string_view message;
    } cases[] = {
        {"defaults multiplied by nesting", "{}", nestedDefaults(8), SchemaRepair::kDefaultsTooLarge},
        {"a modest default in every element", "[" + joined("{}", 2000) + "]",
         R"({"items":{"required":["a"],"properties":{"a":{"default":)" + jsonString(std::string(1000, 'd')) + "}}}}",
         SchemaRepair::kDefaultsTooLarge},
        {"enumeration of long texts times elements", "[" + joined(jsonString(longText), 100) + "]",
         R"({"items":{"enum":[)" + joined(jsonString(std::string(10000, 'b')), 100) + "]}}",
         SchemaRepair::kTooMuchWork},
        {"type list times elements", "[" + joined(jsonString(longText), 100) + "]",
         R"({"items":{"type":[)" + joined(R"("object")", 10000) + "]}}", SchemaRepair::kTooMuchWork},
        {"joined type names in every error", "[" + joined("1", 20) + "]",
         R"({"items":{"type":[)" + joined(R"("t")", 100000) + "]}}", SchemaRepair::kOutputTooLarge},
        {"long required name missing everywhere", "[" + joined("{}", 1000) + "]",
         R"({"items":{"required":[)" + jsonString(std::string(10000, 'r')) + "]}}", SchemaRepair::kOutputTooLarge},
        {"long locations", deepValue, deepSchema, SchemaRepair::kOutputTooLarge},
    };
    for (const auto& c : cases) EXPECT_EQ(conformError(J(c.value), J(c.schema)), c.message) << c.name;
}

TEST(SchemaRepair, DefaultsAreCountedToTheByte) {
    // Name, quotes and colon, then the value with its quotes: exactly the bound.
    const std::size_t fits = SchemaRepair::kMaxDefaultBytes - 6;
    for (const std::size_t size : {fits, fits + 1}) {
        const JSONValue schema =
            J(R"({"required":["a"],"properties":{"a":{"default":)" + jsonString(std::string(size, 'x')) + "}}}");
        if (size == fits) {
            const ConformResult r = SchemaRepair::conform(J("{}"), schema);
            EXPECT_EQ(r.fixes, std::vector<std::string>{"$.a: 기본값 추가"});
            EXPECT_EQ(r.value.get("a")->stringValue()->size(), size);
        } else {
            EXPECT_EQ(conformError(J("{}"), schema), SchemaRepair::kDefaultsTooLarge);
        }
    }
}

TEST(SchemaRepair, OrdinaryLargeInputsStayWithinTheBounds) {
    const ConformResult r = SchemaRepair::conform(
        J("[" + joined(R"({"n":"7","c":"RED"})", 20000) + "]"),
        J(R"({"items":{"required":["n","c","d"],"properties":{"n":{"type":"integer","enum":[1,2,3,4,5,6,7]},)"
          R"("c":{"enum":["red","green","blue"]},"d":{"default":[1,2,3]}}}})"));
    EXPECT_EQ(r.fixes.size(), 60000u);
    EXPECT_EQ(r.fixes[0], "$[0].d: 기본값 추가");
    EXPECT_EQ(r.fixes[1], "$[0].c: 대소문자 수정");
    EXPECT_EQ(r.fixes[2], "$[0].n: integer 타입으로 변환");
    EXPECT_EQ((*r.value.arrayValue())[19999], J(R"({"n":7,"c":"red","d":[1,2,3]})"));
    EXPECT_TRUE(r.errors.empty());
}

TEST(SchemaRepair, CompactSizeIsTheWrittenLength) {
    for (const char* text : {"null", "true", "false", "0", "-1.5e-7", "1e300", R"("")", R"("a\"b\\c\n\t\u0001\u001f/é")",
                             "[]", "{}", "[1]", R"([1,[2,[]],{"k\n":{}}])", R"({"a":1,"b":[null,"x"]})"}) {
        const JSONValue value = J(text);
        EXPECT_EQ(SchemaRepair::compactSize(value, SIZE_MAX), writeJSON(value)->size()) << text;
    }
    // Counting stops soon after the limit.
    const JSONValue big = J("[" + joined("12345", 100000) + "]");
    const std::size_t counted = SchemaRepair::compactSize(big, 1000);
    EXPECT_GT(counted, 1000u);
    EXPECT_LT(counted, writeJSON(big)->size());
}

TEST(ConformResult, SerialisedFormNeedsAllThreeKeys) {
    const ConformResult r{J("[1]"), {"$: array 타입으로 변환"}, {}};
    EXPECT_EQ(writeJSON(r.toJSON()), R"({"errors":[],"fixes":["$: array 타입으로 변환"],"value":[1]})");
    EXPECT_EQ(ConformResult::fromJSON(r.toJSON()), r);
    EXPECT_EQ(ConformResult::fromJSON(J(R"({"value":null,"fixes":[],"errors":[]})")),
              (ConformResult{JSONValue(), {}, {}}));
    EXPECT_FALSE(ConformResult::fromJSON(J(R"({"fixes":[],"errors":[]})")));
    EXPECT_FALSE(ConformResult::fromJSON(J(R"({"value":1,"errors":[]})")));
    EXPECT_FALSE(ConformResult::fromJSON(J(R"({"value":1,"fixes":[],"errors":[2]})")));
}

}  // namespace
