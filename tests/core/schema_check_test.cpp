#include "core/schema_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "core/args.h"
#include "core/error.h"

using namespace yelto;

namespace {

JSONValue sampleSchema() {
    JSONValue region = prop("object", "영역");
    JSONValue count = prop("integer", "개수");
    count["minimum"] = 1;
    count["maximum"] = 10;
    JSONValue examples = JSONValue::object(
        {{"type", "array"}, {"items", JSONValue::object({{"type", "object"}})}, {"description", "예시"}});
    return schema({{"session", prop("string", "세션")},
                   {"text", prop("string", "글")},
                   {"count", count},
                   {"ratio", prop("number", "비율")},
                   {"fast", prop("boolean", "빠르게")},
                   {"names", stringArray("이름")},
                   {"lines", prop("array", "줄")},
                   {"examples", examples},
                   {"region", region},
                   {"mode", prop("string", "방식", {"on", "off"})},
                   {"format", formatProp()}},
                  {"session", "text"});
}

// The message the check fails with, or "ok".
std::string verdict(std::string_view arguments, std::span<const OwnCheck> own = {}) {
    static const JSONValue s = sampleSchema();
    auto parsed = parseJSON(arguments);
    EXPECT_TRUE(parsed && parsed->isObject()) << arguments;
    try {
        SchemaCheck::check(s, *parsed->objectValue(), own);
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.exitCode(), 1) << arguments;
        return e.message();
    }
    return "ok";
}

struct Case {
    std::string_view arguments;
    std::string_view expected;
};

TEST(SchemaCheck, TableOfCases) {
    const Case cases[] = {
        // well-formed, with the leniencies of the readers
        {R"({"session":"s","text":""})", "ok"},
        {R"({"session":"s","text":"a","count":3.0,"ratio":2,"fast":false,"names":"solo"})", "ok"},
        {R"({"session":"s","text":"a","names":[],"lines":[1,"x"],"examples":[{}],"region":{}})", "ok"},
        {R"({"session":"s","text":"a","mode":"off","format":"json","count":10})", "ok"},
        // null counts as not given: passes a type check, fails required
        {R"({"session":"s","text":"a","count":null,"mode":null,"names":null})", "ok"},
        {R"({"session":"s","text":null})", "text가 필요합니다."},
        // required, in the listed order
        {R"({})", "session이 필요합니다."},
        {R"({"session":"s"})", "text가 필요합니다."},
        // each type mismatch in the readers' words
        {R"({"session":"s","text":5})", "text는 문자열이어야 합니다."},
        {R"({"session":"s","text":"a","count":"3"})", "count는 정수여야 합니다."},
        {R"({"session":"s","text":"a","count":3.5})", "count는 정수여야 합니다."},
        {R"({"session":"s","text":"a","count":1e19})", "count는 정수여야 합니다."},
        {R"({"session":"s","text":"a","ratio":"2"})", "ratio는 숫자여야 합니다."},
        {R"({"session":"s","text":"a","fast":1})", "fast는 true/false여야 합니다."},
        {R"({"session":"s","text":"a","fast":"true"})", "fast는 true/false여야 합니다."},
        {R"({"session":"s","text":"a","names":["a",2]})", "names는 문자열 배열이어야 합니다."},
        {R"({"session":"s","text":"a","names":{}})", "names는 문자열 배열이어야 합니다."},
        {R"({"session":"s","text":"a","lines":"x"})", "lines는 배열이어야 합니다."},
        {R"({"session":"s","text":"a","examples":[{},3]})", "examples는 객체 배열이어야 합니다."},
        {R"({"session":"s","text":"a","region":[]})", "region은 객체여야 합니다."},
        // enum, exact and case-sensitive
        {R"({"session":"s","text":"a","mode":"maybe"})", "mode는 다음 중 하나여야 합니다: on, off"},
        {R"({"session":"s","text":"a","mode":"ON"})", "mode는 다음 중 하나여야 합니다: on, off"},
        {R"({"session":"s","text":"a","format":"xml"})", "format은 다음 중 하나여야 합니다: text, json"},
        {R"({"session":"s","text":"a","mode":1})", "mode는 문자열이어야 합니다."},
        // bounds, equal values pass
        {R"({"session":"s","text":"a","count":0})", "count는 1 이상이어야 합니다."},
        {R"({"session":"s","text":"a","count":11})", "count는 10 이하여야 합니다."},
        // unknown arguments come first, even beside a missing required one
        {R"({"txt":"a"})", "txt는 알 수 없는 인수입니다."},
        {R"({"session":"s","text":"a","extra":null})", "extra는 알 수 없는 인수입니다."},
        // required arguments are checked before the others, the others by name
        {R"({"session":"s","text":5,"count":"x"})", "text는 문자열이어야 합니다."},
        {R"({"session":"s","text":"a","ratio":"x","count":"x"})", "count는 정수여야 합니다."},
    };
    for (const Case& c : cases) EXPECT_EQ(verdict(c.arguments), c.expected) << c.arguments;
}

TEST(SchemaCheck, OwnChecksLeaveTheirRulesToTheTool) {
    const OwnCheck own[] = {
        {"session", SchemaRule::Required}, {"mode", SchemaRule::Enum}, {"names", SchemaRule::All}};
    EXPECT_EQ(verdict(R"({"text":"a"})", own), "ok");
    EXPECT_EQ(verdict(R"({"session":"s"})", own), "text가 필요합니다.");
    EXPECT_EQ(verdict(R"({"text":"a","mode":"maybe"})", own), "ok");
    // only the named rule is left out
    EXPECT_EQ(verdict(R"({"text":"a","mode":1})", own), "mode는 문자열이어야 합니다.");
    EXPECT_EQ(verdict(R"({"text":"a","session":3})", own), "session은 문자열이어야 합니다.");
    EXPECT_EQ(verdict(R"({"text":"a","names":7})", own), "ok");
    // an unknown argument is never the tool's own
    EXPECT_EQ(verdict(R"({"text":"a","other":1})", own), "other는 알 수 없는 인수입니다.");
}

TEST(SchemaCheck, ASchemaWithoutRulesAcceptsAnything) {
    const auto arguments = *parseJSON(R"({"a":1,"b":[null]})")->objectValue();
    EXPECT_NO_THROW(SchemaCheck::check(JSONValue::object({{"type", "object"}}), arguments));
    EXPECT_NO_THROW(SchemaCheck::check(JSONValue(), arguments));
    JSONValue open = schema({{"a", prop("integer", "")}});
    open["additionalProperties"] = true;
    EXPECT_NO_THROW(SchemaCheck::check(open, arguments));
}

// The check and the readers say the same words about the same value.
TEST(SchemaCheck, TypeMessagesAreTheReaders) {
    const JSONValue s = sampleSchema();
    const std::pair<std::string_view, std::function<void(const Args&)>> readers[] = {
        {R"({"session":"s","text":5})", [](const Args& a) { a.string("text"); }},
        {R"({"session":"s","text":"a","count":0.5})", [](const Args& a) { a.integer("count"); }},
        {R"({"session":"s","text":"a","ratio":true})", [](const Args& a) { a.number("ratio"); }},
        {R"({"session":"s","text":"a","fast":"no"})", [](const Args& a) { a.boolean("fast"); }},
        {R"({"session":"s","text":"a","names":[1]})", [](const Args& a) { a.strings("names"); }},
    };
    for (const auto& [json, read] : readers) {
        const auto arguments = *parseJSON(json)->objectValue();
        std::string fromCheck, fromReader;
        try {
            SchemaCheck::check(s, arguments);
        } catch (const YeltoError& e) {
            fromCheck = e.message();
        }
        try {
            read(Args(arguments));
        } catch (const YeltoError& e) {
            fromReader = e.message();
        }
        EXPECT_FALSE(fromCheck.empty()) << json;
        EXPECT_EQ(fromCheck, fromReader) << json;
    }
}

}  // namespace
