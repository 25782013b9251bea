#include "logic/data_traps.h"

#include <gtest/gtest.h>

#include <string>

#include "logic/k_anon.h"
#include "logic/logic_tools.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

TEST(DataTraps, TheJoinExample) {
    const test::TempDir dir;
    dir.write("left.csv", "user_id,v\na,1\na,2\nb,3\n,4\n");
    dir.write("right.csv", "user_id,w\na,1\na,2\na,3\nc,4\n");
    const JSONValue r = DataTraps::run(dir.file("left.csv"), dir.file("right.csv"), std::nullopt);
    EXPECT_EQ(*r.get("rows"), JSONValue(4));
    EXPECT_EQ(*r.get("key"), JSONValue("user_id"));
    EXPECT_EQ(*r.get("join"), JSONValue::object({{"leftMax", 2}, {"rightMax", 3}, {"maxProduct", 6}, {"unmatched", 2},
                                                 {"innerRows", 6}, {"leftRows", 8}}));
    EXPECT_EQ(*r.get("duplicates"), JSONValue::object({{"a", 3}}));
    EXPECT_EQ(*r.get("duplicateKey"), JSONValue::array({"a"}));
    EXPECT_EQ(*r.get("columnMeaning"), JSONValue::object({{"user_id", "식별자"}}));

    dir.write("nokey.csv", "name,v\nx,1\n");
    EXPECT_EQ(test::errorOf([&] { DataTraps::run(dir.file("nokey.csv"), dir.file("right.csv"), std::nullopt); }).message(),
              "on 필요");
    EXPECT_EQ(test::errorOf([&] { DataTraps::run(dir.file("nokey.csv"), std::nullopt, "missing"); }).message(),
              "키 열 없음");
    EXPECT_EQ(test::errorOf([&] { DataTraps::run(dir.file("left.csv"), dir.file("nokey.csv"), std::nullopt); }).message(),
              "오른쪽 키 열 없음");
    dir.write("empty.csv", "");
    EXPECT_EQ(test::errorOf([&] { DataTraps::run(dir.file("empty.csv"), std::nullopt, std::nullopt); }).message(),
              "빈 CSV");
}

TEST(DataTraps, ColumnReports) {
    const test::TempDir dir;
    dir.write("t.csv",
              "n,d,money,city,share,fee_pct,price_usd,weight,paid\n"
              "\"1,234\",2024-1-5,₩1000,Seoul,10%,0.5,₩5,5 lbs,1\n"
              "2,03/05/2024,1000원,seoul,0.5,0.25,₩6,6 lbs,2\n"
              "3,2024-03-05,1000 KRW, Seoul,0.1,0.1,₩7,7 lbs,3\n"
              "4,N/A,20240305,,0.2,0.2,₩8,8 lbs,4\n"
              "100,,,,,,,,\n");
    const JSONValue r = DataTraps::run(dir.file("t.csv"), std::nullopt, std::nullopt);
    const JSONValue& columns = *r.get("columns");
    const JSONValue& n = *columns.get("n");
    EXPECT_EQ(*n.get("outliers"), JSONValue(1));
    EXPECT_EQ(*n.get("examples"), JSONValue::array({1234}));
    EXPECT_EQ(*n.get("mixedTypes"), JSONValue(false));
    const JSONValue& d = *columns.get("d");
    EXPECT_EQ(*d.get("mixedDates"), JSONValue::array({"MM/DD/YYYY", "YYYY-MM-DD"}));
    EXPECT_EQ(*d.get("missing"), JSONValue(1));
    EXPECT_EQ(*d.get("typeRatios"), JSONValue::object({{"date", 0.75}, {"text", 0.25}}));
    EXPECT_EQ(*d.get("mixedTypes"), JSONValue(true));
    EXPECT_EQ(*columns.get("city")->get("variants"), JSONValue::array({JSONValue::array({" Seoul", "Seoul", "seoul"})}));
    EXPECT_EQ(*columns.get("share")->get("mixedUnits"), JSONValue::array({"%", "ratio"}));
    EXPECT_EQ(*columns.get("price_usd")->get("mixedUnits"), JSONValue::array({"KRW", "USD"}));
    const JSONValue& units = *r.get("columnUnits");
    EXPECT_EQ(*units.get("money"), JSONValue("KRW"));
    EXPECT_EQ(*units.get("fee_pct"), JSONValue("%"));
    EXPECT_EQ(*units.get("weight"), JSONValue("lbs"));
    EXPECT_EQ(units.get("share"), nullptr);
    EXPECT_EQ(*r.get("columnMeaning"), JSONValue::object({{"price_usd", "가격"}, {"weight", "무게"}}));
    EXPECT_EQ(*r.get("key"), JSONValue());  // "paid" is no key, "PAID" would be

    dir.write("h.csv", "PAID,userId\n");
    const JSONValue h = DataTraps::run(dir.file("h.csv"), std::nullopt, std::nullopt);
    EXPECT_EQ(*h.get("key"), JSONValue("PAID"));
    EXPECT_EQ(*h.get("rows"), JSONValue(0));
    EXPECT_EQ(*h.get("columns")->get("userId"),
              JSONValue::object({{"missing", 0}, {"typeRatios", JSONValue::object()}, {"mixedTypes", false},
                                 {"mixedUnits", JSONValue::array()}, {"mixedDates", JSONValue::array()},
                                 {"variants", JSONValue::array()}, {"outliers", 0}, {"examples", JSONValue::array()}}));
}

TEST(DataTraps, CodesOfDigitsAndCapitalsAreNoUnits) {
    const test::TempDir dir;
    dir.write("t.csv",
              "airport,faa,weight,current,lid,mass\n"
              "00M,19A,5kg,10A,10G,10G\n"
              "01G,12NY,500g,20A,16S,16S\n"
              "KJFK,3M,2kg,5V,1A7,5kg\n"
              ",,,,JFK,\n"
              ",,,,4N1,\n");
    const JSONValue r = DataTraps::run(dir.file("t.csv"), std::nullopt, std::nullopt);
    const JSONValue& columns = *r.get("columns");
    struct Case {
        std::string column;
        JSONValue mixedUnits;
        JSONValue typeRatios;
    };
    const std::vector<Case> cases = {
        // A leading zero marks a code even before a known unit letter (01G is no gram).
        {"airport", JSONValue::array(), JSONValue::object({{"text", 1}})},
        // Three different capital suffixes: codes.
        {"faa", JSONValue::array(), JSONValue::object({{"text", 1}})},
        // Real units stay units, known or not.
        {"weight", JSONValue::array({"g", "kg"}), JSONValue::object({{"number", 1}})},
        {"current", JSONValue::array({"A", "V"}), JSONValue::object({{"number", 1}})},
        // A column almost all short codes, some only a code is written as (1A7, JFK): 10G and
        // 16S are airport codes too, not grams and seconds.
        {"lid", JSONValue::array(), JSONValue::object({{"text", 1}})},
        // Without such codes a capital G and S still read as units.
        {"mass", JSONValue::array({"g", "kg", "s"}), JSONValue::object({{"number", 1}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(*columns.get(c.column)->get("mixedUnits"), c.mixedUnits) << c.column;
        EXPECT_EQ(*columns.get(c.column)->get("typeRatios"), c.typeRatios) << c.column;
    }
}

TEST(DataTraps, TextAnswerNamesColumnsAsWrittenOneLineEach) {
    const test::TempDir dir;
    dir.write("t.csv", "destination,date,text\nSeoul,2024-01-01,a\nBusan,2024-01-02,b\n");
    const std::string text =
        LogicTools::renderDataTraps(DataTraps::run(dir.file("t.csv"), std::nullopt, std::nullopt));
    std::vector<std::string> columnLines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.starts_with("열 ")) columnLines.push_back(line.substr(0, line.find(':')));
        start = end + 1;
    }
    EXPECT_EQ(columnLines, (std::vector<std::string>{"열 date", "열 destination", "열 text"})) << text;
    EXPECT_EQ(text.find("목적지"), std::string::npos) << text;
    // Type names inside a report are the file's words too.
    EXPECT_NE(text.find("타입 비율 text 1"), std::string::npos) << text;
    EXPECT_NE(text.find("columnMeaning date 날짜"), std::string::npos) << text;
}

TEST(KAnon, ProfileFoldsRareValuesAndHidesIdentifiers) {
    const test::TempDir dir;
    std::string csv = "email,cust,x,grade,idea\n";
    const char* grades = "AAAAAAABBBCC";
    for (int i = 0; i < 12; ++i)
        csv += "u" + std::to_string(i) + "@ex.com,c" + std::to_string(i) + "@ex.com," +
               (i == 0 ? std::string("1.234") : i == 1 ? std::string("56.78") : i == 2 ? std::string("910.1") : std::string()) +
               "," + std::string(1, grades[i]) + ",z\n";
    dir.write("p.csv", csv);
    const JSONValue r = KAnon::profile(dir.file("p.csv"), 5);
    const JSONValue& columns = *r.get("columns");
    EXPECT_EQ(*columns.get("email"), JSONValue::object({{"type", "identifier"}}));
    EXPECT_EQ(*columns.get("cust"), JSONValue::object({{"type", "identifier"}}));
    // Three numbers cannot be summarised for k = 5 without showing one of them.
    EXPECT_EQ(*columns.get("x"), JSONValue::object({{"type", "number"}, {"suppressed", true}}));
    EXPECT_EQ(*columns.get("grade"), JSONValue::object({{"type", "category"}, {"frequencies", JSONValue::object({{"A", 7}, {"기타", 5}})}}));
    EXPECT_EQ(*columns.get("idea")->get("type"), JSONValue("category"));
    const auto& sample = *r.get("sample")->arrayValue();
    ASSERT_EQ(sample.size(), 5u);
    EXPECT_EQ(*sample[0].get("email"), JSONValue("■"));
    EXPECT_EQ(*sample[3].get("x"), JSONValue());
    EXPECT_EQ(test::errorOf([&] { KAnon::profile(dir.file("missing.csv"), 1); }).message(), "k는 2 이상");
    EXPECT_EQ(KAnon::coarse(56.78), 57);
}

TEST(KAnon, RunDropsSmallGroups) {
    const test::TempDir dir;
    std::string csv = "team,v,phone\n";
    for (int i = 0; i < 6; ++i) csv += "a," + std::string(i < 4 ? std::to_string(i + 1) : "x") + ",010\n";
    for (int i = 0; i < 5; ++i) csv += "b," + std::to_string(10 * (i + 1)) + ",010\n";
    csv += "c,1,010\n";
    dir.write("g.csv", csv);
    EXPECT_EQ(KAnon::run(dir.file("g.csv"), "team", "count", "ignored", 5),
              JSONValue::object({{"groups", JSONValue::object({{"a", 6}, {"b", 5}})}}));
    EXPECT_EQ(KAnon::run(dir.file("g.csv"), "team", "avg", "v", 5),
              JSONValue::object({{"groups", JSONValue::object({{"b", 30}})}}));
    // The k-th largest, never a group's own maximum.
    EXPECT_EQ(KAnon::run(dir.file("g.csv"), "team", "max", "v", 2),
              JSONValue::object({{"groups", JSONValue::object({{"a", 3}, {"b", 40}})}}));
    for (const auto& [group, aggregate, k] : std::vector<std::tuple<std::string, std::string, int>>{
             {"team", "AVG", 5}, {"nope", "sum", 5}, {"phone", "count", 5}, {"team", "count", 1}})
        EXPECT_EQ(test::errorOf([&] { KAnon::run(dir.file("g.csv"), group, aggregate, "v", k); }).message(),
                  "그룹 열·집계·k 확인 필요")
            << group << aggregate;
    EXPECT_EQ(test::errorOf([&] { KAnon::run(dir.file("g.csv"), "team", "sum", "phone", 5); }).message(),
              "비식별 수치 열 필요");
    EXPECT_EQ(KAnon::run(dir.file("g.csv"), "team", "sum", std::nullopt, 50),
              JSONValue::object({{"groups", JSONValue::object()}}));
}

}  // namespace
}  // namespace yelto
