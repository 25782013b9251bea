#include "logic/clause_kit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace yelto {
namespace {

using namespace std::chrono;

TEST(ClauseKitResolve, FromABaseDate) {
    const sys_days march1 = 2024y / 3 / 1;   // a Friday
    const sys_days saturday = 2024y / 3 / 2;
    const sys_days monday = 2024y / 3 / 4;
    struct Case {
        std::string expression;
        std::optional<sys_days> base;
        std::optional<sys_days> want;
    };
    const std::vector<Case> cases = {
        {"30 일 이내", march1, 2024y / 3 / 31},
        {"계약 종료 3 개월 전", march1, 2023y / 12 / 1},
        {"체결일로부터 1 년", march1, 2025y / 3 / 1},
        {"매월 5 일", march1, 2024y / 3 / 5},
        {"매월 1 일", march1, march1},
        {"매월 31 일", 2024y / 4 / 1, 2024y / 5 / 31},
        {"매년 2 월 29 일", march1, 2028y / 2 / 29},
        {"1 영업일", march1, 2024y / 3 / 4},
        {"1 영업일 이내", saturday, 2024y / 3 / 4},
        {"5 영업일", monday, 2024y / 3 / 11},
        {"0 영업일", saturday, saturday},
        {"6 영업일", march1, 2024y / 3 / 11},
        // Month ends are clamped.
        {"계약 종료 1 개월 전", 2024y / 3 / 31, 2024y / 2 / 29},
        {"체결일로부터 1 년", 2024y / 2 / 29, 2025y / 2 / 28},
        {"2024년 3월 1일", std::nullopt, march1},
        {"2024-02-30", march1, std::nullopt},
        {"30 일 이내", std::nullopt, std::nullopt},
        {"매월 32 일", march1, std::nullopt},
        {"매년 13 월 1 일", march1, std::nullopt},
        {"100001 일 이내", march1, std::nullopt},
        // Past the four-digit years there is no date; the year used to wrap to -29048.
        {"체결일로부터 100000 년", march1, std::nullopt},
        {"계약 종료 100000 개월 전", march1, std::nullopt},
        {"100000 영업일", 9999y / 12 / 1, std::nullopt},
        {"100000 일 이내", 9999y / 12 / 1, std::nullopt},
        {"체결일로부터 7975 년", march1, 9999y / 3 / 1},
        {"계약 종료 1 개월 전", 1y / 1 / 31, std::nullopt},
        {"계약 종료 1 개월 전", 1y / 2 / 28, 1y / 1 / 28},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClauseKit::resolve(c.expression, c.base), c.want) << c.expression;
    }
}

TEST(ClauseKitSplit, LevelsParentsDatesAndRisks) {
    const JSONValue r = ClauseKit::split(
        "전문\n\n제1조(목적)\n1. 30 일 이내 지급한다.\n2. 손해배상 한도 없음\n1) 세부\n가. 자동 갱신된다.\n"
        "1.5% 이자\n제2조\n위약금은 계약금액의 10%로 한다.\n손해배상\n한도 없음",
        "2024-03-01");
    const auto& clauses = *r.get("clauses")->arrayValue();
    ASSERT_EQ(clauses.size(), 7u);
    const std::vector<std::pair<double, JSONValue>> levels = {
        {0, JSONValue()}, {0, JSONValue()}, {1, 1}, {1, 1}, {2, 3}, {3, 4}, {0, JSONValue()}};
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        EXPECT_EQ(*clauses[i].get("level"), JSONValue(levels[i].first)) << i;
        EXPECT_EQ(*clauses[i].get("parent"), levels[i].second) << i;
    }
    EXPECT_EQ(*clauses[0].get("title"), JSONValue(""));
    EXPECT_EQ(*clauses[5].get("text"), JSONValue("가. 자동 갱신된다.\n1.5% 이자"));
    EXPECT_EQ(*clauses[2].get("dates"),
              JSONValue::array({JSONValue::object({{"expression", "30 일 이내"}, {"date", "2024-03-31"}})}));
    EXPECT_EQ(*clauses[3].get("risks"),
              JSONValue::array({JSONValue::object({{"rule", "손해배상 상한 없음"}, {"evidence", "손해배상 한도 없"}})}));
    // The rule reads one line at a time: split across lines it is not flagged.
    EXPECT_EQ(*clauses[6].get("risks"),
              JSONValue::array({JSONValue::object({{"rule", "위약금"}, {"evidence", "위약금은 계약금액의 10%"}})}));
    EXPECT_EQ(ClauseKit::split(" \n\n", std::nullopt), JSONValue::object({{"clauses", JSONValue::array()}}));
    const JSONValue noBase = ClauseKit::split("2024년 3월 1일, 30 일 이내", "not a date");
    EXPECT_EQ(*noBase.get("clauses")->arrayValue()->at(0).get("dates"),
              JSONValue::array({JSONValue::object({{"expression", "2024년 3월 1일"}, {"date", "2024-03-01"}}),
                                JSONValue::object({{"expression", "30 일 이내"}, {"date", JSONValue()}})}));
    EXPECT_EQ(ClauseKit::riskRules().size(), 9u);
}

}  // namespace
}  // namespace yelto
