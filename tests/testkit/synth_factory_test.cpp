#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "testkit/synth_data.h"
#include "testkit/synth_factory.h"

namespace yelto {
namespace {

JSONValue json(std::string_view text) {
    std::optional<JSONValue> value = parseJSON(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(JSONValue());
}

std::vector<JSONValue> make(std::string_view schema, int count, SynthMode mode = SynthMode::realistic,
                            std::uint64_t seed = 1, std::string_view locale = "ko") {
    return SynthData::generate(json(schema), count, seed, mode, locale);
}

std::string makeError(std::string_view schema, int count, SynthMode mode = SynthMode::realistic) {
    return test::errorOf([&] { make(schema, count, mode); }).message();
}

double number(const JSONValue& value) {
    EXPECT_TRUE(value.isNumber()) << encoded(value);
    return value.numberValue() ? *value.numberValue() : 0;
}

std::string text(const JSONValue& value) {
    EXPECT_TRUE(value.isString()) << encoded(value);
    return value.stringValue() ? *value.stringValue() : "";
}

TEST(SynthModeTest, Names) {
    EXPECT_EQ(synthModeNamed("mixed"), SynthMode::mixed);
    EXPECT_EQ(synthModeNamed("Edge"), std::nullopt);
    EXPECT_EQ(synthModeNamed(""), std::nullopt);
    EXPECT_TRUE(Factory(1, SynthMode::edge, "ko").korean);
    EXPECT_FALSE(Factory(1, SynthMode::edge, "en").korean);
}

constexpr const char* kPeople = R"({"type": "object", "required": ["id", "name", "email"], "properties": {
    "id": {"type": "integer", "minimum": 1, "maximum": 1000000, "x-unique": true},
    "name": {"type": "string"}, "email": {"type": "string", "format": "email"},
    "age": {"type": "integer", "minimum": 1, "maximum": 99}, "score": {"type": "number", "multipleOf": 0.01},
    "tags": {"type": "array", "items": {"enum": ["a", "b", "c"]}, "uniqueItems": true, "maxItems": 3},
    "active": {"type": "boolean"}, "nick": {"type": ["string", "null"], "pattern": "^[a-z]{2,6}$"}}})";

TEST(FactoryTest, SameArgumentsGiveSameRecords) {
    for (const SynthMode mode : {SynthMode::realistic, SynthMode::edge, SynthMode::mixed}) {
        const std::string first = encoded(JSONValue(make(kPeople, 40, mode, 7)));
        EXPECT_EQ(first, encoded(JSONValue(make(kPeople, 40, mode, 7))));
        EXPECT_NE(first, encoded(JSONValue(make(kPeople, 40, mode, 8))));
        // The same schema in English differs only in its sample texts.
        EXPECT_NE(first, encoded(JSONValue(make(kPeople, 40, mode, 7, "en"))));
    }
    // Every record satisfies its own schema.
    const JSONValue schema = json(kPeople);
    for (const JSONValue& record : make(kPeople, 200, SynthMode::mixed, 3))
        EXPECT_EQ(SynthData::validate(record, schema), std::vector<std::string>{}) << encoded(record);
}

TEST(FactoryTest, EmailSamplesKeepTheirDomain) {
    for (const JSONValue& record : make(R"({"properties": {"email": {}}, "required": ["email"]})", 20)) {
        const std::string email = text(*record.get("email"));
        EXPECT_TRUE(email.starts_with("test")) << email;
        const std::string domain = email.substr(email.size() - 12);
        EXPECT_TRUE(domain == "@example.com" || domain == "@example.org" || domain == "@example.net") << email;
    }
    // With 15 characters at most the local part keeps its last three characters.
    SeededRandom replay(1);
    const std::string full = "test" + std::to_string(replay.next() % 1000000000);
    const auto short15 = make(R"({"properties": {"email": {"maxLength": 15}}, "required": ["email"]})", 1);
    const std::string email = text(*short15[0].get("email"));
    EXPECT_EQ(email.size(), 15u);
    EXPECT_EQ(email.substr(0, 3), full.substr(full.size() - 3));
}

TEST(FactoryTest, UniqueValuesAndTheirExhaustion) {
    const char* schema = R"({"properties": {"n": {"type": "integer", "minimum": 1, "maximum": 3, "x-unique": true}},
                             "required": ["n"]})";
    std::set<double> seen;
    for (const JSONValue& record : make(schema, 3)) seen.insert(number(*record.get("n")));
    EXPECT_EQ(seen, (std::set<double>{1, 2, 3}));
    EXPECT_EQ(makeError(schema, 4), "n 필드의 제약이나 고유값 조건을 만족할 수 없습니다.");
    // A unique enumeration walks its values without repeating them.
    std::set<std::string> colors;
    for (const JSONValue& v : make(R"({"enum": ["r", "g", "b", "k"], "x-unique": true})", 4, SynthMode::edge))
        colors.insert(text(v));
    EXPECT_EQ(colors.size(), 4u);
    EXPECT_EQ(makeError(R"({"enum": ["r"], "x-unique": true})", 2), " 필드의 제약이나 고유값 조건을 만족할 수 없습니다.");
}

TEST(FactoryTest, EdgeModeWalksTheExtremes) {
    std::vector<double> ints;
    for (const JSONValue& v : make(R"({"type": "integer", "minimum": 0, "maximum": 100})", 4, SynthMode::edge))
        ints.push_back(number(v));
    EXPECT_EQ(ints, (std::vector<double>{0, 100, 0, 100}));

    const auto strings = make(R"({"type": "string"})", 6, SynthMode::edge);
    EXPECT_EQ(text(strings[0]), "");
    EXPECT_EQ(text(strings[1]), std::string(256, 'Z'));
    EXPECT_EQ(text(strings[2]), "    ");
    EXPECT_EQ(text(strings[3]), "\U0001F642\U0001F642\U0001F642\U0001F642");
    EXPECT_EQ(text(strings[4]), "\uAC00\uAC00\u1100\u1161");
    EXPECT_TRUE(text(strings[5]).starts_with("샘플")) << text(strings[5]);

    const auto either = make(R"({"type": ["string", "null"], "maxLength": 3})", 4, SynthMode::edge);
    EXPECT_TRUE(either[0].isString());
    EXPECT_TRUE(either[1].isNull());
    EXPECT_TRUE(either[2].isString());

    // Odd turns reach the longest array, capped at a million elements.
    const auto arrays = make(R"({"type": "array", "maxItems": 2000000})", 2, SynthMode::edge);
    EXPECT_EQ(arrays[0].arrayValue()->size(), 0u);
    EXPECT_EQ(arrays[1].arrayValue()->size(), 1000000u);

    // One record in eleven leaves out the optional fields.
    const auto records = make(R"({"properties": {"a": {"type": "null"}, "b": {"type": "null"}}, "required": ["a"]})", 11,
                              SynthMode::edge);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(records[static_cast<std::size_t>(i)].get("b") == nullptr, i == 10) << i;
}

TEST(FactoryTest, NumberRanges) {
    struct Case {
        const char* schema;
        double lo;
        double hi;
    };
    const Case cases[] = {
        {R"({"minimum": 5})", 5, 10005},
        {R"({"maximum": -20})", -10020, -20},
        {R"({"type": "number"})", 0, 10000},
        {R"({"type": "integer", "exclusiveMinimum": 0, "exclusiveMaximum": 3})", 1, 2},
    };
    for (const Case& c : cases) {
        for (const JSONValue& v : make(c.schema, 50)) {
            EXPECT_GE(number(v), c.lo) << c.schema;
            EXPECT_LE(number(v), c.hi) << c.schema;
        }
    }
    for (const JSONValue& v : make(R"({"type": "integer", "multipleOf": 0.3, "maximum": 100})", 50))
        EXPECT_EQ(static_cast<long>(number(v)) % 3, 0) << number(v);
    for (const JSONValue& v : make(R"({"type": "integer", "multipleOf": 0.5, "minimum": 0, "maximum": 3})", 50))
        EXPECT_EQ(number(v), static_cast<long>(number(v)));
    // Fractional steps are decimal: three tenths is 0.3, never 0.30000000000000004.
    for (const JSONValue& v : make(R"({"type": "number", "multipleOf": 0.1, "minimum": 0, "maximum": 2})", 100)) {
        const std::string written = encoded(v);
        EXPECT_LE(written.size(), 3u) << written;
    }
    const auto walk = make(R"({"type": "number", "multipleOf": 0.1, "minimum": 0, "maximum": 0.5, "x-unique": true})", 6);
    std::set<std::string> tenths;
    for (const JSONValue& v : walk) tenths.insert(encoded(v));
    EXPECT_EQ(tenths, (std::set<std::string>{"0", "0.1", "0.2", "0.3", "0.4", "0.5"}));

    const char* refused[] = {R"({"minimum": 3, "maximum": 2})", R"({"type": "number", "multipleOf": "x"})",
                             R"({"type": "integer", "multipleOf": -1})", R"({"type": "integer", "multipleOf": 1e-300})",
                             R"({"type": "integer", "minimum": 0.2, "maximum": 0.8})"};
    for (const char* schema : refused) EXPECT_EQ(makeError(schema, 1), "숫자 범위와 배수를 확인하세요.") << schema;
}

TEST(FactoryTest, ArraysAndStrings) {
    EXPECT_EQ(makeError(R"({"uniqueItems": true, "minItems": 5, "items": {"enum": [1, 2, 3]}})", 1),
              "배열에 넣을 고유값이 부족합니다.");
    for (const JSONValue& v : make(R"({"uniqueItems": true, "minItems": 2, "maxItems": 5, "items": {"enum": [1, 2, 3]}})", 30)) {
        const auto& items = *v.arrayValue();
        EXPECT_TRUE(items.size() == 2 || items.size() == 3) << encoded(v);
        EXPECT_EQ(std::set<std::string>({encoded(items[0]), encoded(items[1])}).size(), 2u);
    }
    EXPECT_EQ(makeError(R"({"minItems": 1000001})", 1), "배열이 너무 깁니다.");
    EXPECT_EQ(makeError(R"({"minItems": 3, "maxItems": 2})", 1), "배열 길이 범위가 잘못됐습니다.");
    EXPECT_EQ(makeError(R"({"type": "string", "minLength": 3, "maxLength": 2})", 1), "문자열 길이 범위를 확인하세요.");
    EXPECT_EQ(makeError(R"({"type": "string", "pattern": "[a-z]{5}", "maxLength": 4})", 1), "패턴이 최대 길이보다 깁니다.");
    for (const JSONValue& v : make(R"({"type": "string", "pattern": "^[A-Z]{2}-[0-9]{3}$"})", 20)) {
        const std::string s = text(v);
        EXPECT_EQ(s.size(), 6u) << s;
        EXPECT_EQ(s[2], '-') << s;
    }
    for (const JSONValue& v : make(R"({"type": "string", "minLength": 12, "maxLength": 14})", 20)) {
        const std::string s = text(v);
        EXPECT_TRUE(s.starts_with("샘플")) << s;
    }
}

TEST(FactoryTest, SamplesUseReservedForms) {
    const char* schema = R"({"properties": {"phone": {}, "rrn": {}, "card": {}, "ip": {"format": "ipv4"},
        "ip6": {"format": "ipv6"}, "url": {}, "id": {}, "when": {"format": "date-time"}}, "required": ["phone", "rrn",
        "card", "ip", "ip6", "url", "id", "when"]})";
    for (const JSONValue& record : make(schema, 30)) {
        const std::string phone = text(*record.get("phone"));
        EXPECT_TRUE(phone.starts_with("010-0000-") && phone.size() == 13) << phone;
        EXPECT_TRUE(text(*record.get("ip")).starts_with("192.0.2."));
        EXPECT_TRUE(text(*record.get("ip6")).starts_with("2001:db8::"));
        EXPECT_TRUE(text(*record.get("url")).starts_with("https://example.com/"));
        EXPECT_TRUE(Formats::matches(text(*record.get("id")), "uuid"));
        EXPECT_TRUE(Formats::matches(text(*record.get("when")), "date-time"));

        // The resident number's check digit is never the valid one.
        const std::string rrn = text(*record.get("rrn"));
        ASSERT_EQ(rrn.size(), 14u);
        EXPECT_TRUE(rrn.starts_with("000000-"));
        static constexpr int kWeights[] = {2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5};
        const std::string digits = rrn.substr(0, 6) + rrn.substr(7);
        int sum = 0;
        for (int i = 0; i < 12; ++i) sum += (digits[static_cast<std::size_t>(i)] - '0') * kWeights[i];
        EXPECT_NE(digits[12] - '0', (11 - sum % 11) % 10) << rrn;

        // Card numbers start with 0 and fail the Luhn check.
        const std::string card = text(*record.get("card"));
        ASSERT_EQ(card.size(), 16u);
        EXPECT_EQ(card[0], '0');
        int luhn = 0;
        for (std::size_t i = 0; i < 16; ++i) {
            int d = card[i] - '0';
            if (i % 2 == 0 && (d *= 2) > 9) d -= 9;
            luhn += d;
        }
        EXPECT_NE(luhn % 10, 0) << card;
    }
}

TEST(FactoryTest, RunsBeyondTheOutputCapAreRefused) {
    EXPECT_EQ(makeError(R"({"type": "array", "minItems": 100000, "items": {"type": "string", "minLength": 1000}})", 1),
              "만들 데이터가 너무 큽니다.");
}

TEST(FactoryTest, RecordsPassAnIndependentValidator) {
    const char* schema = R"({"type": "object", "required": ["id", "email", "ip", "day", "kind"], "properties": {
        "id": {"type": "string", "format": "uuid", "x-unique": true}, "email": {"type": "string", "format": "email"},
        "ip": {"type": "string", "format": "ipv4"}, "day": {"type": "string", "format": "date"},
        "kind": {"enum": ["a", "b", null]}, "count": {"type": "integer", "minimum": -5, "maximum": 5, "multipleOf": 2},
        "ratio": {"type": "number", "exclusiveMinimum": 0, "exclusiveMaximum": 1},
        "code": {"type": "string", "pattern": "^[A-F0-9]{4}(?:-[A-F0-9]{4}){1,3}$"},
        "tags": {"type": "array", "minItems": 1, "maxItems": 4, "uniqueItems": true,
                 "items": {"type": "string", "minLength": 1, "maxLength": 8}},
        "pick": {"oneOf": [{"type": "integer", "maximum": -1}, {"type": "string", "maxLength": 3}]},
        "nested": {"$ref": "#/$defs/box"}},
        "$defs": {"box": {"type": "object", "properties": {"w": {"type": "integer", "minimum": 1}}, "required": ["w"]}}})";
    const test::TempDir dir;
    const std::string schemaPath = dir.write("schema.json", schema);
    for (const SynthMode mode : {SynthMode::realistic, SynthMode::edge, SynthMode::mixed}) {
        const std::string records = dir.write("records.json", encoded(JSONValue(make(schema, 300, mode, 11))));
        const test::ProcessOutput out = test::runProcess(
            {"/usr/bin/python3", "-c",
             "import json, sys, jsonschema\n"
             "schema = json.load(open(sys.argv[1]))\n"
             "checker = jsonschema.Draft202012Validator(schema, format_checker=jsonschema.FormatChecker())\n"
             "bad = [e.message for r in json.load(open(sys.argv[2])) for e in checker.iter_errors(r)]\n"
             "print('\\n'.join(bad[:5])); sys.exit(1 if bad else 0)\n",
             schemaPath, records});
        EXPECT_EQ(out.status, 0) << synthModeName(mode) << "\n" << out.out << out.err;
    }
}

}  // namespace
}  // namespace yelto
