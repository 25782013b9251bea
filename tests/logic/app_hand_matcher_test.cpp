#include "logic/app_hand_matcher.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"

namespace yelto {
namespace {

JSONValue element(JSONValue id, std::string title, std::string role = "AXTextField") {
    return JSONValue::object({{"id", std::move(id)}, {"title", std::move(title)}, {"role", std::move(role)}});
}

JSONValue field(std::string label, JSONValue value = "v") {
    return JSONValue::object({{"label", std::move(label)}, {"value", std::move(value)}});
}

JSONValue step(std::string action, JSONValue id, JSONValue value = "v") {
    return JSONValue::object({{"action", std::move(action)}, {"element", std::move(id)}, {"value", std::move(value)}});
}

TEST(AppHandMatcher, Scores) {
    struct Row {
        std::string a, b;
        double score;
    };
    for (const Row& row : {
             Row{"Company name", "Name", 0.3},
             Row{"Company name", "Company", 0.85},
             Row{"받는 사람", "수령인", 0.98},
             Row{"email", "E-mail", 1.0},
             Row{"phone", "Mobile number", 0.98},
             Row{"alpha beta", "beta gamma", 1.0 / 3.0},
             Row{"street", "street address", 0.99},
             Row{"city town", "town city", 1.0 - 0.05},
             Row{"", "x", 0},
             Row{"A-B", "a b", 1.0},
         }) {
        EXPECT_DOUBLE_EQ(AppHandMatcher::score(row.a, row.b), row.score) << row.a << " / " << row.b;
    }
    EXPECT_EQ(AppHandMatcher::terms("zipCode"), (std::set<std::string>{"postal"}));
    EXPECT_EQ(AppHandMatcher::terms("우편번호"), (std::set<std::string>{"postal"}));
    EXPECT_EQ(AppHandMatcher::terms("ordername"), (std::set<std::string>{}));  // ASCII synonyms are whole words
    EXPECT_TRUE(AppHandMatcher::risky("결제하기"));
    EXPECT_TRUE(AppHandMatcher::risky("PLACE ORDER now"));
    EXPECT_FALSE(AppHandMatcher::risky("다음"));
}

TEST(AppHandMatcher, Plans) {
    struct Row {
        const char* name;
        JSONValue::Array tree, fields;
        JSONValue expected;
    };
    const JSONValue none = JSONValue::array();
    for (const Row& row : std::vector<Row>{
             {"recipientNeverToBuyer",
              {element(1, "주문자 이름"), element(2, "수령인")},
              {field("받는 사람")},
              JSONValue::object({{"plan", JSONValue::array({step("setValue", 2)})}, {"blocked", none}, {"missing", none}})},
             {"companyOverName",
              {element("n", "Name"), element("c", "Company")},
              {field("Company name")},
              JSONValue::object({{"plan", JSONValue::array({step("setValue", "c")})}, {"blocked", none}, {"missing", none}})},
             {"riskyButtonBlocked",
              {element("pay", "결제하기", "AXButton"), element("next", "다음", "AXButton")},
              {field("결제", nullptr), field("다음", nullptr)},
              JSONValue::object({{"plan", JSONValue::array({step("press", "next", nullptr)})},
                                 {"blocked", JSONValue::array({"pay"})},
                                 {"missing", none}})},
             {"disabledAndUsedSkipped",
              {JSONValue::object({{"id", "off"}, {"title", "Email"}, {"enabled", false}}), element("on", "Email")},
              {field("email"), field("email")},
              JSONValue::object({{"plan", JSONValue::array({step("setValue", "on")})},
                                 {"blocked", none},
                                 {"missing", JSONValue::array({"email"})}})},
             {"belowThresholdMissing",
              {element("x", "beta gamma")},
              {field("alpha beta")},
              JSONValue::object({{"plan", none}, {"blocked", none}, {"missing", JSONValue::array({"alpha beta"})}})},
             {"identifierAndIdsAsJSON",
              {JSONValue::object({{"id", JSONValue::array({1, 2})}, {"identifier", "zipCode"}}), element(nullptr, "우편번호")},
              {field("우편번호", 12345)},
              JSONValue::object({{"plan", JSONValue::array({step("setValue", JSONValue::array({1, 2}), 12345)})},
                                 {"blocked", none},
                                 {"missing", none}})},
             {"noFields", {element(1, "a")}, {}, JSONValue::object({{"plan", none}, {"blocked", none}, {"missing", none}})},
         }) {
        EXPECT_EQ(AppHandMatcher::plan(row.tree, row.fields), row.expected) << row.name;
    }
}

TEST(AppHandMatcher, Verifies) {
    const JSONValue::Array tree = {JSONValue::object({{"id", 1}, {"value", "kim"}}),
                                   JSONValue::object({{"id", 2}, {"value", nullptr}}), JSONValue::object({{"title", "x"}})};
    auto results = [](std::initializer_list<std::pair<JSONValue, bool>> r, bool ok) {
        JSONValue::Array out;
        for (const auto& [e, m] : r) out.push_back(JSONValue::object({{"element", e}, {"match", m}}));
        return JSONValue::object({{"results", JSONValue(out)}, {"ok", ok}});
    };
    EXPECT_EQ(AppHandMatcher::verify(tree, {step("setValue", 1, "kim")}), results({{1, true}}, true));
    EXPECT_EQ(AppHandMatcher::verify(tree, {step("setValue", 1, "lee")}), results({{1, false}}, false));
    EXPECT_EQ(AppHandMatcher::verify(tree, {step("setValue", 9, "kim")}), results({{9, false}}, false));
    EXPECT_EQ(AppHandMatcher::verify(tree, {step("press", 2, nullptr)}), results({{2, true}}, true));
    EXPECT_EQ(AppHandMatcher::verify(tree, {JSONValue::object({{"value", "x"}})}), results({{nullptr, false}}, false));
    EXPECT_EQ(AppHandMatcher::verify(tree, {}), results({}, true));
}

}  // namespace
}  // namespace yelto
