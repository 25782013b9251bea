#include "table/table_question.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yelto {

void PrintTo(const ColumnMention& m, std::ostream* os) { *os << m.col << "@" << m.pos; }

namespace {

Table table(std::vector<std::string> header, std::vector<TableRow> rows = {}) {
    return Table(std::move(header), std::move(rows));
}

TEST(TableQuestionTest, CanonicalizeRewritesIntoTheTablesWords) {
    struct Case {
        std::string question;
        Table table;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Month names whatever the table holds; the short form may carry a dot.
        {"sales in Mar. and march", table({"x"}), "sales in 3월 and 3월"},
        {"December total", table({"x"}), "12월 total"},
        // A cell word only when the cell exists.
        {"seoul revenue", table({"지역"}, {{"서울"}}), "서울 revenue"},
        {"seoul revenue", table({"지역"}, {{"부산"}}), "seoul revenue"},
        {"Seouls", table({"지역"}, {{"서울"}}), "서울"},
        // Synonyms become the column, longest first, column names protected.
        {"revenue by region", table({"매출", "지역"}), "매출 by 지역"},
        {"매출 합계", table({"매출액"}), "매출액 합계"},
        {"매출액 합계", table({"매출액"}), "매출액 합계"},
        {"매출액 합계", table({"매출"}), "매출액 합계"},
        {"SALES total", table({"Sales"}), "Sales total"},
        // An alias that is itself a cell stays.
        {"area of city", table({"region"}, {{"area"}}), "area of region"},
        // Quantity and who-questions.
        {"몇 개 팔았나", table({"수량"}), "수량 합계 팔았나"},
        {"how many units", table({"Qty"}), "total Qty"},
        {"누가 가장 많이 팔았나", table({"담당자", "매출"}), "담당자 가장 많이 팔았나"},
        {"담당자 중 누가", table({"담당자"}), "담당자 중 누가"},
        // Names holding pattern syntax match literally.
        {"a.b 합계 axb", table({"a.b"}), "a.b 합계 axb"},
        {"x\\E 합계", table({"x\\E", "y"}), "x\\E 합계"},
        // An empty column name is skipped.
        {"질문", table({"", "값"}), "질문"},
        {"  \t ", table({"x"}), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TableAsk::canonicalize(c.question, c.table), c.expected) << c.question;
}

TEST(TableQuestionTest, MentionsClaimLongNamesFirst) {
    struct Case {
        std::string text;
        std::vector<std::string> header;
        std::vector<ColumnMention> expected;
    };
    const std::vector<Case> cases = {
        {"매출액 합계", {"매출", "매출액"}, {{"매출액", 0}}},
        // The stem of 매출액 is 매출, so the longer column claims both.
        {"매출 그리고 매출액", {"매출", "매출액"}, {{"매출액", 0}}},
        {"매출 그리고 단가", {"매출", "단가"}, {{"매출", 0}, {"단가", 7}}},
        {"배송일수", {"배송일수"}, {{"배송일수", 0}}},
        {"평균 배송일", {"배송일수"}, {{"배송일수", 3}}},
        {"배송 기간", {"배송일수"}, {{"배송일수", 0}}},
        {"order date by Region", {"order_date", "region"}, {{"order_date", 0}, {"region", 14}}},
        {"orderdate", {"order_date"}, {{"order_date", 0}}},
        // A single Latin letter is a mention only as a word of its own (never inside "max"), and
        // "a" before an English word is the article; a single Hangul syllable is a mention.
        {"x and y", {"x"}, {{"x", 0}}},
        {"max of y", {"x"}, {}},
        {"a sum of b", {"a", "b"}, {{"b", 9}}},
        {"sum of a", {"a", "b"}, {{"a", 7}}},
        {"a가 2 이상", {"a"}, {{"a", 0}}},
        // ASCII names do not match inside longer words; a plural ending may follow.
        {"average age", {"age"}, {{"age", 8}}},
        {"sum of prices", {"price"}, {{"price", 7}}},
        {"priceless", {"price"}, {}},
        {"월 합계", {"월"}, {{"월", 0}}},
        // A stem does not take the start of another column's longer name.
        {"거래처별 금액 합계", {"거래일자", "거래처", "금액"}, {{"거래처", 0}, {"금액", 5}}},
        {"거래일 기준 거래처", {"거래일자", "거래처"}, {{"거래일자", 0}, {"거래처", 7}}},
        {"", {""}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(TableAsk::mentions(c.text, c.header), c.expected) << c.text;
}

TEST(TableQuestionTest, EscapedWordsMatchLiterally) {
    EXPECT_EQ(TableAsk::escapePattern("a.b(c)\\E$"), "a\\.b\\(c\\)\\\\E\\$");
    EXPECT_EQ(TableAsk::escapePattern("매출 합계"), "매출 합계");
    EXPECT_EQ(TableAsk::literalReplacement("$1\\x"), "\\$1\\\\x");
}

}  // namespace
}  // namespace yelto
