#include "logic/money_match.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using namespace std::chrono;

TEST(MoneyMatchAmount, Examples) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1,234,500원", "1234500"}, {"₩ 12,000", "12000"}, {"-3,300", "-3300"}, {"3천5백만", "35000000"},
        {"1억2천만", "120000000"},  {"1억5000", "100005000"}, {"1.5만", "15000"}, {"$19.99", "19.99"},
        {"0", "0"},                 {"5십만", "500000"},      {"1.5천", "1500"},  {"12000.0", "12000"},
        {"12,000 KRW", ""},         {"(1,000)", ""},          {"만", ""},         {"-", ""},
        {"원", ""},                 {"", ""},                 {"천만원", ""},     {"+5", ""},
        {"5-", ""},
    };
    for (const auto& [text, want] : cases) {
        const auto got = MoneyMatch::amount(text);
        EXPECT_EQ(got ? got->toString() : "", want) << text;
    }
    // A JSON number converts through its shortest text: 19.99 is the ledger's 19.99.
    EXPECT_EQ(MoneyMatch::amount(19.99), MoneyMatch::amount("19.99"));
    EXPECT_EQ(MoneyMatch::amount(12000.0)->toString(), "12000");
}

TEST(MoneyMatchDate, Examples) {
    const std::vector<std::pair<std::string, std::optional<sys_days>>> cases = {
        {"2024-03-05", 2024y / 3 / 5},        {"20240305", 2024y / 3 / 5},
        {"2024년 3월 5일", 2024y / 3 / 5},    {"03/05/2024", 2024y / 3 / 5},
        {"05.03.2024", 2024y / 3 / 5},        {"13/05/2024", 2024y / 5 / 13},
        {"2024-03-05 14:30:00", 2024y / 3 / 5}, {"24-03-05", year(24) / 3 / 5},
        {"31.12.2023", 2023y / 12 / 31},      {"12/31/2023", 2023y / 12 / 31},
        {"2023-02-29", std::nullopt},         {"2024-03", std::nullopt},
        {"20240230", std::nullopt},           {"2024/13/01", std::nullopt},
        {"5 March 2024", std::nullopt},       {"99999999999999999999-1-1", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(MoneyMatch::date(text), want) << text;
}

TEST(MoneyMatchRun, PairsSuspectsAndLeftovers) {
    const test::TempDir dir;
    dir.write("ledger.csv",
              "거래일,가맹점,이용금액,비고\n"
              "2024-03-05,Cafe Mori,\"5,500\",\n"
              "2024-03-06,Book Shop,\"1,000원\",\n"
              "2024-03-08,Taxi Co,\"12,000\",\n"
              "2024-03-09,Lunch Place,\"19.99\",\n");
    const std::vector<JSONValue> evidence = {
        JSONValue::object({{"vendor", "cafe"}, {"date", "2024-03-07"}, {"total", 5500}}),
        JSONValue::object({{"vendor", "cafe mori"}, {"date", "2024-03-05"}, {"total", "5,500원"}}),
        JSONValue::object({{"vendor", "books"}, {"date", "2024-03-06"}, {"total", -1000}}),
        JSONValue::object({{"vendor", " TAXI CO "}, {"date", "2024-03-08"}, {"total", 13000}}),
        JSONValue::object({{"vendor", "x"}, {"date", "2024-03-09"}, {"total", 19.99}}),
        JSONValue("not a record"),
    };
    const JSONValue r = MoneyMatch::run(dir.file("ledger.csv"), evidence, 3);
    const auto& pairs = *r.get("pairs")->arrayValue();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], JSONValue::object({{"ledger", JSONValue::object({{"vendor", "Cafe Mori"}, {"date", "2024-03-05"}, {"total", "5,500"}})},
                                           {"evidence", evidence[1]},
                                           {"days", 0}}));
    EXPECT_EQ(*pairs[1].get("evidence"), evidence[4]);
    const auto& suspects = *r.get("suspects")->arrayValue();
    ASSERT_EQ(suspects.size(), 1u);
    EXPECT_EQ(*suspects[0].get("evidence"), evidence[3]);
    EXPECT_EQ(r.get("ledgerOnly")->arrayValue()->size(), 1u);  // the book shop: the signs differ
    EXPECT_EQ(*r.get("evidenceOnly"), JSONValue::array({evidence[0], evidence[2], evidence[5]}));

    // window 0 drops a receipt one day apart; a negative window is refused before reading.
    dir.write("one.csv", "date,vendor,total\n2024-03-05,a,100\n");
    const std::vector<JSONValue> nextDay = {JSONValue::object({{"date", "2024-03-06"}, {"total", 100}})};
    EXPECT_EQ(MoneyMatch::run(dir.file("one.csv"), nextDay, 0).get("pairs")->arrayValue()->size(), 0u);
    EXPECT_EQ(MoneyMatch::run(dir.file("one.csv"), nextDay, 1).get("pairs")->arrayValue()->size(), 1u);
    EXPECT_EQ(test::errorOf([&] { MoneyMatch::run(dir.file("missing.csv"), {}, -1); }).message(),
              "날짜 허용 차이는 0 이상");

    dir.write("nocols.csv", "when,who\n");
    EXPECT_EQ(MoneyMatch::run(dir.file("nocols.csv"), {}, 3).get("ledgerOnly")->arrayValue()->size(), 0u);
    dir.write("nocols2.csv", "when,who\n1,2\n");
    EXPECT_EQ(test::errorOf([&] { MoneyMatch::run(dir.file("nocols2.csv"), {}, 3); }).message(), "장부 열 확인 필요");
}

TEST(MoneyMatchRun, TiesGoToTheCloserVendorThenTheEarlierReceipt) {
    const test::TempDir dir;
    dir.write("l.csv", "Merchant Name,DATE,TOTAL\nBlue Cafe Seoul,2024-01-02,700\n");
    const JSONValue a = JSONValue::object({{"vendor", "red"}, {"date", "2024-01-02"}, {"total", 700}});
    const JSONValue b = JSONValue::object({{"vendor", "blue cafe"}, {"date", "2024-01-02"}, {"total", 700}});
    EXPECT_EQ(*MoneyMatch::run(dir.file("l.csv"), {a, b}, 3).get("pairs")->arrayValue()->at(0).get("evidence"), b);
    EXPECT_EQ(*MoneyMatch::run(dir.file("l.csv"), {a, a}, 3).get("evidenceOnly"), JSONValue::array({a}));
}

}  // namespace
}  // namespace yelto
