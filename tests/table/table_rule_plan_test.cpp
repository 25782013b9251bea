#include "table/table_rule_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yelto {
namespace {

std::string opsText(const std::vector<TableOp>& ops) {
    JSONValue list = JSONValue::array();
    for (const TableOp& op : ops) list.push(TableOps::write(op));
    return writeJSON(list).value_or("?");
}

// Operations, then the limit ("-" for none), then the notes, one line each.
std::string planText(const RulePlan& plan) {
    std::string out = opsText(plan.ops) + "\n" + (plan.limit ? std::to_string(*plan.limit) : "-");
    for (const std::string& note : plan.notes) out += "\n" + note;
    return out;
}

// Twelve days of sales over three regions, four rows each.
Table sales() {
    std::vector<TableRow> rows;
    const char* regions[] = {"서울", "부산", "대구"};
    for (int i = 0; i < 12; ++i)
        rows.push_back({"2024-0" + std::to_string(1 + i % 3) + "-1" + std::to_string(i % 10), regions[i % 3],
                        std::to_string(100 * (i + 1)), std::to_string(i + 1)});
    return Table({"날짜", "지역", "매출", "수량"}, std::move(rows));
}

// More distinct comments than the bound of value filters.
Table comments() {
    std::vector<TableRow> rows;
    for (int i = 0; i < 210; ++i) rows.push_back({"메모" + std::to_string(i), std::to_string(i)});
    rows.push_back({"서울 지점", "1"});
    return Table({"메모", "값"}, std::move(rows));
}

// The same comments beside a region column that names 서울 only in its last row: one column
// stopping at the bound leaves the other counting.
Table commentsAndRegions() {
    std::vector<TableRow> rows;
    for (int i = 0; i < 210; ++i) rows.push_back({"메모" + std::to_string(i), "부산", std::to_string(i)});
    rows.push_back({"서울 지점", "서울", "1"});
    return Table({"메모", "지역", "값"}, std::move(rows));
}

// One sale per region: too few rows to total per region.
Table fewPerRegion() {
    return Table({"지역", "날짜", "매출"},
                 {{"서울", "2024-01-01", "10"}, {"부산", "2024-01-02", "20"}, {"대구", "2024-01-03", "30"}});
}

Table regionsOnly() {
    return Table({"지역", "매출"}, {{"서울", "100"}, {"부산", "200"}, {"서울", "50"}});
}

TEST(TableRulePlanTest, QuestionsBecomeOperations) {
    struct Case {
        std::string question;
        Table table;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"서울 매출 합계", regionsOnly(),
         R"([{"cmp":"=","column":"지역","op":"filter","value":"서울"},{"aggregates":[{"column":"매출","function":"sum","name":"매출 합계"}],"columns":[],"op":"groupBy"}])"
         "\n-\n지역 = 서울"},
        {"2023 이후 매출", sales(),
         R"([{"cmp":">=","column":"날짜","op":"filter","value":"2023-01-01"},{"columns":["지역","매출"],"op":"select"}])"
         "\n-\n날짜 ≥ 2023년"},
        {"2023년까지 매출", sales(),
         R"([{"cmp":"<","column":"날짜","op":"filter","value":"2024-01-01"},{"columns":["지역","매출"],"op":"select"}])"
         "\n-\n날짜 < 2023년"},
        {"2023년 이후 2024년 이전", sales(),
         R"([{"cmp":">=","column":"날짜","op":"filter","value":"2023-01-01"},{"cmp":"<","column":"날짜","op":"filter","value":"2024-01-01"}])"
         "\n-\n날짜 ≥ 2023년\n날짜 < 2024년"},
        {"2024년 3월 매출", sales(),
         R"([{"cmp":"startsWith","column":"날짜","op":"filter","value":"2024-03"},{"columns":["지역","매출"],"op":"select"}])"
         "\n-\n날짜: 2024년 3월"},
        {"3월 매출", sales(),
         R"([{"cmp":"contains","column":"날짜","op":"filter","value":"-03-"},{"columns":["지역","매출"],"op":"select"}])"
         "\n-\n날짜: 3월 (모든 해)"},
        {"월별 매출", sales(),
         R"([{"column":"날짜","delimiter":"-","names":["_연","_월","_일"],"op":"split"},{"columns":["_연","_월"],"delimiter":"-","name":"월","op":"merge"},{"aggregates":[{"column":"매출","function":"sum","name":"매출 합계"}],"columns":["월"],"op":"groupBy"},{"keys":[{"column":"월","descending":false}],"op":"sort"}])"
         "\n-"},
        {"매출 100만원 이상", sales(),
         R"([{"cmp":">=","column":"매출","op":"filter","value":"100"},{"columns":["지역","매출"],"op":"select"}])"
         "\n-\n매출 단위를 표에 맞춤\n매출 >= 100"},
        {"over 100", sales(),
         R"([{"cmp":">","column":"매출","op":"filter","value":"100"}])"
         "\n-\n매출 > 100"},
        {"5 or more 수량", sales(),
         R"([{"cmp":">=","column":"수량","op":"filter","value":"5"},{"columns":["지역","수량"],"op":"select"}])"
         "\n-\n수량 >= 5"},
        {"매출 3천 미만", sales(),
         R"([{"cmp":"<","column":"매출","op":"filter","value":"3000"},{"columns":["지역","매출"],"op":"select"}])"
         "\n-\n매출 < 3000"},
        {"수량 2 이상 매출 500 이상", sales(),
         R"([{"cmp":">=","column":"수량","op":"filter","value":"2"},{"cmp":">=","column":"매출","op":"filter","value":"500"},{"columns":["지역","수량","매출"],"op":"select"}])"
         "\n-\n수량 >= 2\n매출 >= 500"},
        {"매출 상위 3개 지역", sales(),
         R"([{"aggregates":[{"column":"매출","function":"sum","name":"매출 합계"}],"columns":["지역"],"op":"groupBy"},{"keys":[{"column":"매출 합계","descending":true}],"op":"sort"}])"
         "\n3\n지역별 매출 합계로 비교"},
        {"매출 하위 3 지역", sales(),
         R"([{"aggregates":[{"column":"매출","function":"sum","name":"매출 합계"}],"columns":["지역"],"op":"groupBy"},{"keys":[{"column":"매출 합계","descending":false}],"op":"sort"}])"
         "\n3\n지역별 매출 합계로 비교"},
        {"지역이 몇 개", sales(),
         R"([{"aggregates":[{"column":"지역","function":"distinct","name":"지역 수"}],"columns":[],"op":"groupBy"}])"
         "\n-"},
        {"지역별 매출이 가장 높은 곳", sales(),
         R"([{"aggregates":[{"column":"매출","function":"sum","name":"매출 합계"}],"columns":["지역"],"op":"groupBy"},{"keys":[{"column":"매출 합계","descending":true}],"op":"sort"}])"
         "\n1"},
        {"지역별 합계", sales(),
         R"([{"aggregates":[{"column":"매출","function":"sum","name":"매출 합계"}],"columns":["지역"],"op":"groupBy"},{"keys":[{"column":"매출 합계","descending":true}],"op":"sort"}])"
         "\n-\n측정 열을 매출(으)로 가정"},
        {"매출 가장 큰 거래", sales(),
         R"([{"aggregates":[{"column":"매출","function":"max","name":"매출 최대"}],"columns":[],"op":"groupBy"}])"
         "\n-"},
        {"매출 순위", sales(),
         R"([{"keys":[{"column":"매출","descending":true}],"op":"sort"},{"columns":["지역","매출"],"op":"select"}])"
         "\n-"},
        {"2024-01-12 이후", sales(),
         R"([{"cmp":"startsWith","column":"날짜","op":"filter","value":"2024-01"},{"cmp":">=","column":"날짜","op":"filter","value":"2024-01-12"}])"
         "\n-\n날짜: 2024년 1월"},
        {"after 2023", sales(), R"([{"cmp":">=","column":"날짜","op":"filter","value":"2024-01-01"}])"
                                "\n-\n날짜 ≥ 2023년"},
        {"서울 지점 값", comments(), R"([{"columns":["메모","값"],"op":"select"}])" "\n-"},
        {"서울 지점 값", commentsAndRegions(),
         R"([{"cmp":"=","column":"지역","op":"filter","value":"서울"},{"columns":["메모","값"],"op":"select"}])"
         "\n-\n지역 = 서울"},
        {"매출 상위 2개 지역", fewPerRegion(),
         R"([{"keys":[{"column":"매출","descending":true}],"op":"sort"},{"columns":["지역","매출","날짜"],"op":"select"}])"
         "\n2"},
        {"매출 100만원 이상", Table({"지역", "매출"}, {{"서울", "5000000"}}),
         R"([{"cmp":">=","column":"매출","op":"filter","value":"1000000"},{"columns":["지역","매출"],"op":"select"}])"
         "\n-\n매출 >= 1000000"},
        // A time of day (or a stray cell) adds parts; the split names them all.
        {"월별 건수", Table({"시각", "값"}, {{"2024-01-05T10:00:00-05:00", "1"}, {"2024-02-01T09:30:00-05:00", "2"}}),
         R"([{"column":"시각","delimiter":"-","names":["_연","_월","_일","_4"],"op":"split"},{"columns":["_연","_월"],"delimiter":"-","name":"월","op":"merge"},{"aggregates":[{"function":"count","name":"개수"}],"columns":["월"],"op":"groupBy"},{"keys":[{"column":"월","descending":false}],"op":"sort"}])"
         "\n-"},
        // A total per group over a column that is no number counts rows, and says so.
        {"지역별 금액 합계", Table({"지역", "금액"}, {{"A", "1000"}, {"B", "N/A"}, {"A", "300"}, {"B", "5"}}),
         R"([{"aggregates":[{"function":"count","name":"개수"}],"columns":["지역"],"op":"groupBy"},{"keys":[{"column":"개수","descending":true}],"op":"sort"}])"
         "\n-\n집계할 숫자 열을 찾지 못해 개수를 셉니다"},
        // 거래처 beside 거래일자 (whose stem is 거래) is still the group column.
        {"거래처별 금액 합계",
         Table({"거래일자", "거래처", "금액"}, {{"2024-03-01", "A", "1"}, {"2024-03-02", "B", "2"}, {"2024-03-02", "A", "3"}}),
         R"([{"aggregates":[{"column":"금액","function":"sum","name":"금액 합계"}],"columns":["거래처"],"op":"groupBy"},{"keys":[{"column":"금액 합계","descending":true}],"op":"sort"}])"
         "\n-"},
    };
    for (const Case& c : cases) EXPECT_EQ(planText(TableAsk::rulePlan(c.question, c.table)), c.expected) << c.question;
}

TEST(TableRulePlanTest, NumberAndNameHelpers) {
    EXPECT_EQ(TableAsk::decimal(5000000), "5000000");
    EXPECT_EQ(TableAsk::decimal(-3), "-3");
    EXPECT_EQ(TableAsk::decimal(2.5), "2.5");
    EXPECT_EQ(TableAsk::decimal(1e15), "1e+15");
    EXPECT_EQ(TableAsk::aggName("sum", std::string("매출")), "매출 합계");
    EXPECT_EQ(TableAsk::aggName("distinct", std::nullopt), "고유 개수");
    EXPECT_EQ(TableAsk::aggName("median", std::nullopt), "median");
    EXPECT_EQ(TableAsk::firstMatch("(20\\d{2})년", "2024년"), "2024");
    EXPECT_EQ(TableAsk::firstMatch("20\\d{2}", "2024"), std::nullopt);
    EXPECT_EQ(TableAsk::firstMatch("(", "x"), std::nullopt);
    EXPECT_EQ(TableAsk::firstMatch("(a)|(b)", "b"), std::nullopt);
}

}  // namespace
}  // namespace yelto
