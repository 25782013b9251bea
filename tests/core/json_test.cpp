#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json.h"

using namespace yelto;

namespace {

std::string roundTrip(std::string_view text) {
    auto v = parseJSON(text);
    if (!v) return "<parse error>";
    auto out = writeJSON(*v);
    return out ? *out : "<write error>";
}

std::string numberText(double x) {
    std::string s;
    if (!appendJSONNumber(s, x)) return "<refused>";
    return s;
}

}  // namespace

TEST(JSONNumber, WrittenForms) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {5, "5"},
        {2.5, "2.5"},
        {-0.0, "0"},
        {3.0, "3"},
        {-32700.0, "-32700"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1e+15"},
        {0.1, "0.1"},
        {-1.5e-7, "-1.5e-07"},
        {9007199254740992.0, "9007199254740992"},
        {std::nan(""), "<refused>"},
        {std::numeric_limits<double>::infinity(), "<refused>"},
        {-std::numeric_limits<double>::infinity(), "<refused>"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.value;
}

TEST(JSONNumber, FloatingFormReadsBackExactly) {
    for (double x : {0.1, 1.0 / 3.0, 123456789.123456789, 1e300, 5e-324, 1e15 + 0.5, -2.2250738585072014e-308}) {
        auto v = parseJSON(numberText(x));
        ASSERT_TRUE(v && v->numberValue());
        EXPECT_EQ(*v->numberValue(), x);
    }
}

TEST(JSONNumber, DecimalTextIsWrittenDigitForDigit) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"9000", 9000},
        {"1234.56", 1234.56},
        {"-0.1", -0.1},
        {"12345678901234567890.12", 12345678901234567890.12},
        {"0", 0},
        {"1e3", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = JSONValue::decimalNumber(c.text);
        ASSERT_TRUE(v);
        EXPECT_TRUE(v->isNumber());
        EXPECT_EQ(*v->numberValue(), c.value);
        ASSERT_TRUE(v->numberText());
        EXPECT_EQ(*v->numberText(), c.text);
        JSONValue holder = JSONValue::object();
        holder["n"] = *v;
        EXPECT_EQ(writeJSON(holder).value_or(""), std::string("{\"n\":") + c.text + "}");
        // Equal to the plain double of the same value.
        EXPECT_EQ(*v, JSONValue(c.value));
    }
    EXPECT_EQ(JSONValue(2.5).numberText(), nullptr);
    for (const char* bad : {"", "-", "01", "1.", ".5", "1e", "+1", "1,0", "NaN", "1e999", " 1"})
        EXPECT_FALSE(JSONValue::decimalNumber(bad)) << bad;
}

TEST(JSONRead, LargeIntegersFollowDoubleRules) {
    // 2^53 + 1 rounds to 2^53, which is >= 1e15 and so takes the shortest floating form.
    EXPECT_EQ(roundTrip("9007199254740993"), "9007199254740992");
    // 2^40 + 1 is exact and below 1e15.
    EXPECT_EQ(roundTrip("1099511627777"), "1099511627777");
}

TEST(JSONRead, ExactNumbersKeepTheirText) {
    JSONParseOptions exact;
    exact.exactNumbers = true;
    for (const char* text : {"12345678901234567890", "-0.10", "1E+20", "9007199254740993"}) {
        const std::optional<JSONValue> v = parseJSON(std::string("[") + text + "]", nullptr, exact);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(writeJSON(*v), std::string("[") + text + "]");
    }
    const std::optional<JSONValue> v = parseJSON("{\"id\":12345678901234567890}", nullptr, exact);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->get("id")->isNumber());
}

TEST(JSONRead, Kinds) {
    auto v = parseJSON(R"({"b":true,"n":7,"s":"7","a":[1],"o":{},"z":null})");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->get("b")->boolValue());
    ASSERT_TRUE(v->get("n")->numberValue());
    EXPECT_EQ(*v->get("n")->numberValue(), 7.0);
    EXPECT_EQ(v->get("n")->stringValue(), nullptr);
    EXPECT_EQ(v->get("s")->numberValue(), nullptr);
    EXPECT_EQ(v->get("n")->boolValue(), nullptr);
    EXPECT_TRUE(v->get("a")->isArray());
    EXPECT_TRUE(v->get("o")->isObject());
    EXPECT_TRUE(v->get("z")->isNull());
    EXPECT_EQ(v->get("missing"), nullptr);
    // Key lookup on anything but an object yields nothing.
    EXPECT_EQ(v->get("a")->get("x"), nullptr);
    EXPECT_EQ(v->get("s")->get("x"), nullptr);
    EXPECT_EQ(v->get("z")->get("x"), nullptr);
}

TEST(JSONRead, RejectsInvalidText) {
    const char* bad[] = {
        "",        " ",         "{",           "[1,]",        "{\"a\":1,}", "01",    "1.",     ".5",
        "+1",      "1e",        "--1",         "tru",         "nul",        "'a'",   "{a:1}",  "[1 2]",
        "\"a\nb\"", "\"\\x\"",  "\"\\u12\"",   "1e400",       "-1e400",     "NaN",   "[1]x",   "{\"a\"}",
        "\"abc",   "{\"a\":1 \"b\":2}",
    };
    for (const char* text : bad) EXPECT_FALSE(parseJSON(text)) << text;
}

TEST(JSONRead, AcceptsEdgeForms) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" \t\r\n[ ] ", "[]"},
        {"-0", "0"},
        {"1E2", "100"},
        {"1e-400", "0"},
        {"\"\\/\"", "\"/\""},
        {"\"\\u00e9\"", "\"\xC3\xA9\""},
        {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
        {"\"\\ud83d\"", "\"\xEF\xBF\xBD\""},        // lone high surrogate
        {"\"\\ude00x\"", "\"\xEF\xBF\xBDx\""},      // lone low surrogate
        {"\"\\ud83d\\u0041\"", "\"\xEF\xBF\xBD" "A\""},
        {"{\"a\":1,\"a\":2}", "{\"a\":2}"},         // the last duplicate wins
        {"\"\x01\"", "<parse error>"},
    };
    for (const auto& c : cases) EXPECT_EQ(roundTrip(c.in), c.out) << c.in;
}

TEST(JSONRead, InvalidUTF8BecomesReplacementCharacter) {
    EXPECT_EQ(roundTrip("\"a\xFF" "b\""), "\"a\xEF\xBF\xBD" "b\"");
    EXPECT_EQ(roundTrip("\"\xE2\x82\""), "\"\xEF\xBF\xBD\"");          // truncated sequence: one U+FFFD
    EXPECT_EQ(roundTrip("\"\xED\xA0\x80\""), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");  // encoded surrogate
    EXPECT_EQ(roundTrip("\"\xC3\xA9\""), "\"\xC3\xA9\"");
}

TEST(JSONRead, DepthLimit) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parseJSON(nested(512)));
    JSONParseError error;
    EXPECT_FALSE(parseJSON(nested(513), &error));
    EXPECT_NE(error.message.find("deep"), std::string::npos);
    // Far past the limit must fail cleanly, not overflow the stack.
    EXPECT_FALSE(parseJSON(std::string(1'000'000, '[')));
    EXPECT_FALSE(parseJSON(std::string(1'000'000, '{')));
    std::string objects;
    for (int i = 0; i < 600; ++i) objects += "{\"a\":";
    objects += "1" + std::string(600, '}');
    EXPECT_FALSE(parseJSON(objects));
}

TEST(JSONWrite, StringEscaping) {
    JSONValue v = JSONValue::object({{"k/ey", "a/b\"c\\d\n\t\x01\x7f 한글 \xE2\x80\xA8"}});
    EXPECT_EQ(*writeJSON(v), "{\"k/ey\":\"a/b\\\"c\\\\d\\n\\t\\u0001\x7f 한글 \xE2\x80\xA8\"}");
    EXPECT_EQ(*writeJSON(JSONValue("a/b"), {.pretty = false, .escapeSlash = true}), "\"a\\/b\"");
}

TEST(JSONWrite, SortedKeysAndPrettyLayout) {
    auto v = parseJSON(R"({"b":{"z":1,"a":[true,{"y":null,"x":[]}]},"a":{}})");
    ASSERT_TRUE(v);
    EXPECT_EQ(*writeJSON(*v), R"({"a":{},"b":{"a":[true,{"x":[],"y":null}],"z":1}})");
    EXPECT_EQ(*writeJSON(*v, {.pretty = true}),
              "{\n"
              "  \"a\": {},\n"
              "  \"b\": {\n"
              "    \"a\": [\n"
              "      true,\n"
              "      {\n"
              "        \"x\": [],\n"
              "        \"y\": null\n"
              "      }\n"
              "    ],\n"
              "    \"z\": 1\n"
              "  }\n"
              "}");
}

TEST(JSONWrite, SpacedColonsOnlyWhenPretty) {
    auto v = parseJSON(R"({"b":{"c":[1]},"a":"x/y"})");
    ASSERT_TRUE(v);
    const JSONWriteOptions spaced{.pretty = true, .escapeSlash = false, .spacedColon = true};
    EXPECT_EQ(*writeJSON(*v, spaced), "{\n  \"a\" : \"x/y\",\n  \"b\" : {\n    \"c\" : [\n      1\n    ]\n  }\n}");
    EXPECT_EQ(*writeJSON(*v, {.pretty = false, .escapeSlash = false, .spacedColon = true}), R"({"a":"x/y","b":{"c":[1]}})");
}

TEST(JSONWrite, NonFiniteAnywhereFails) {
    JSONValue v = JSONValue::object({{"a", JSONValue::array({1, JSONValue::object({{"x", std::nan("")}})})}});
    EXPECT_FALSE(writeJSON(v));
    EXPECT_FALSE(writeJSON(v, {.pretty = true}));
}

TEST(JSONEquality, Rules) {
    auto p = [](const char* t) { return *parseJSON(t); };
    EXPECT_EQ(p("1"), p("1.0"));
    EXPECT_EQ(p("0"), p("-0"));
    EXPECT_NE(p("1"), p("true"));
    EXPECT_NE(p("\"1\""), p("1"));
    EXPECT_EQ(p(R"({"a":1,"b":2})"), p(R"({"b":2,"a":1})"));
    EXPECT_NE(p("[1,2]"), p("[2,1]"));
    EXPECT_NE(p(R"({"a":1})"), p(R"({"a":1,"b":null})"));
    EXPECT_EQ(p("null"), p("null"));
    JSONValue nan(std::nan(""));
    EXPECT_NE(nan, nan);
    // Canonically equivalent strings: precomposed é and e + combining acute; Hangul syllable and jamo.
    EXPECT_EQ(JSONValue("caf\xC3\xA9"), JSONValue("cafe\xCC\x81"));
    EXPECT_EQ(JSONValue("\xEA\xB0\x80"), JSONValue("\xE1\x84\x80\xE1\x85\xA1"));
    EXPECT_NE(JSONValue("cafe"), JSONValue("caf\xC3\xA9"));
}

TEST(JSONValueBuild, SubscriptAndPush) {
    JSONValue v;
    v["b"]["c"] = 1;
    v["a"].push("x");
    v["a"].push(JSONValue());
    EXPECT_EQ(*writeJSON(v), R"({"a":["x",null],"b":{"c":1}})");
}

TEST(JSONRawMember, FindsTopLevelIdText) {
    struct Case {
        const char* text;
        const char* key;
        const char* raw;  // nullptr: absent
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":12345678901234567890,"method":"ping"})", "id", "12345678901234567890"},
        {R"({ "id" : 2.5 })", "id", "2.5"},
        {R"({"params":{"id":1},"id":"x"})", "id", "\"x\""},
        {R"({"a":"}\"id\":3","id":-7e2})", "id", "-7e2"},
        {R"({"\u0069d":9})", "id", "9"},
        {R"({"id":1,"id":2})", "id", "2"},
        {R"({"a":[{"id":1}]})", "id", nullptr},
        {R"([{"id":1}])", "id", nullptr},
    };
    for (const auto& c : cases) {
        auto raw = rawTopLevelMember(c.text, c.key);
        if (c.raw) {
            ASSERT_TRUE(raw) << c.text;
            EXPECT_EQ(*raw, c.raw) << c.text;
        } else {
            EXPECT_FALSE(raw) << c.text;
        }
    }
}

TEST(JSONValidate, AcceptsWhatTheReaderAcceptsAndItsOutOfRangeNumbers) {
    const char* good[] = {
        "0", "-0", "1E2", "1e-400", "1e400", "-1e400", "123456789012345678901234567890e999", "\"\\/\"",
        "\"\\ud83d\"", " \t\r\n[ ] ", "{}", "{\"a\":[1,{\"b\":null}],\"c\":true}", "[[[[]]]]", "\"\xFF\"",
    };
    for (const char* text : good) EXPECT_TRUE(validateJSON(text)) << text;
}

TEST(JSONValidate, RefusesWhatTheReaderRefusesForItsForm) {
    const char* bad[] = {
        "",        " ",         "{",           "[1,]",        "{\"a\":1,}", "01",    "1.",     ".5",
        "+1",      "1e",        "--1",         "tru",         "nul",        "'a'",   "{a:1}",  "[1 2]",
        "\"a\nb\"", "\"\\x\"",  "\"\\u12\"",   "NaN",         "[1]x",       "{\"a\"}", "\"abc", "{\"a\":1 \"b\":2}",
        "[}", "{]", "[1,", "{\"a\":", "{,}", "[,1]",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(validateJSON(text)) << text;
        EXPECT_FALSE(parseJSON(text)) << text;
    }
}

TEST(JSONValidate, NestingHasNoDepthLimit) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_TRUE(validateJSON(deep));
    EXPECT_FALSE(parseJSON(deep));
    EXPECT_FALSE(validateJSON(std::string(100000, '[') + std::string(99999, ']')));
    JSONParseError error;
    EXPECT_FALSE(validateJSON("[1,]", &error));
    EXPECT_EQ(error.offset, 3u);
}
