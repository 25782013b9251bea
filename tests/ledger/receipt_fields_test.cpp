#include "ledger/receipt_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger/receipt_ledger.h"

namespace yelto {
namespace {

using namespace ReceiptLedger;
using Fields::Pattern;

std::string money(const std::optional<Decimal>& d) { return d ? d->toString() : "none"; }

TEST(ReceiptBusinessNumber, CheckDigitAndForms) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"123-45-67891", true},  {"123 45 67891", true},  {"1234567891", true},
        {"123-45-67890", false},  // wrong check digit
        {"123.45.67891", false},  // dots
        {"123-45-6789", false},   // nine digits
        {"000-00-00000", false},  {"12345678911", false}, {"１２３４５６７８９１", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validBusinessNumber(c.text), c.valid) << c.text;
}

TEST(ReceiptFields, Digits) {
    EXPECT_EQ(Fields::digits("1o,ooo"), "10000");
    EXPECT_EQ(Fields::digits("l2I-3O"), "12130");
    EXPECT_EQ(Fields::digits("١٢3"), "3");  // other scripts' digits are dropped
}

TEST(ReceiptFields, Decimal) {
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"12,345", "12345"},   {"1,234.56", "1234.56"}, {"1.234,56", "1234.56"},
        {"12,5", "12.5"},      {"-3,000", "-3000"},     {"1o,ooo", "10000"},
        {"10.00", "10"},       {"9000", "9000"},        {"abc", "none"},
        {",", "none"},         {"", "none"},            {"1,2,3", "12.3"},
        {"12345678901234567890123456789012", "12345678901234567890123456789012"},
        {"123456789012345678901234567890123", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(money(Fields::decimal(c.text)), c.value) << c.text;
}

TEST(ReceiptFields, Dates) {
    struct Case {
        const char* text;
        const char* date;
        bool guessed;
        bool ambiguous = false;  // day and month could change places
    } cases[] = {
        {"2024.3.5", "2024-03-05", false},      {"24/03/05", "2024-03-05", false},
        {"20240305", "2024-03-05", false},      {"2024년 3월 5일", "2024-03-05", false},
        {"03/05/2024", "2024-03-05", false, true}, {"Mar 5, 2024", "2024-03-05", false},
        {"5 March 2024", "2024-03-05", false},  {"25/12/2024", "2024-12-25", false},
        {"2024.02.30", "none", false},          {"3월 5일", "2025-03-05", true},
        {"2월 30일", "none", true},             {"2o24.o3.o5", "2024-03-05", false},
        {"영수증", "none", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        EXPECT_EQ(Fields::readDate(c.text, 2025, warnings).value_or("none"), c.date) << c.text;
        std::vector<std::string> expected;
        if (c.guessed) expected.push_back("연도 추정: 2025");
        if (c.ambiguous) expected.push_back(std::string("날짜의 일·월 순서 확인 필요: ") + c.text);
        EXPECT_EQ(warnings, expected) << c.text;
    }
}

TEST(ReceiptFields, Times) {
    struct Case {
        const char* text;
        const char* time;
    } cases[] = {
        {"오후 3:05", "15:05:00"},      {"12:30 AM", "00:30:00"},        {"오전 12시 10분", "00:10:00"},
        {"13:45:20", "13:45:20"},       {"PM 13:00", "none"},            {"2024-03-05T09:15", "09:15:00"},
        {"12:00 PM", "12:00:00"},       {"24:00", "none"},               {"09:61", "none"},
        {"PM 3:00 PM", "03:00:00"},     {"no time", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fields::readTime(c.text).value_or("none"), c.time) << c.text;
}

TEST(ReceiptFields, AmountLevelsAndGuards) {
    struct Case {
        const char* text;
        const char* total;
        const char* supply;
        const char* vat;
    } cases[] = {
        {"합계 10,000원\n결제금액 9,000원", "9000", "none", "none"},
        {"결제금액 9,000원\n합계 10,000원", "9000", "none", "none"},
        {"총액 5,000\n청구금액 4,000\n합계 6,000", "4000", "none", "none"},
        {"할인 합계 2,000", "none", "none", "none"},
        {"합계 3개", "none", "none", "none"},
        {"공급가액 10,000\n부가세 1,000", "none", "10000", "1000"},
        {"합계 1,000\n합계 2,000", "2000", "none", "none"},
        {"Total: $12.50\nVAT 1.14", "12.5", "none", "1.14"},
        {"합계(원) 9,000", "9000", "none", "none"},
    };
    for (const auto& c : cases) {
        const Fields::Amounts a = Fields::readAmounts(c.text);
        EXPECT_EQ(money(a.total), c.total) << c.text;
        EXPECT_EQ(money(a.supply), c.supply) << c.text;
        EXPECT_EQ(money(a.vat), c.vat) << c.text;
    }
}

TEST(ReceiptFields, Categories) {
    const Rules rules = {{"스타", "커피"}, {"스타벅스", "회의비"}};
    EXPECT_EQ(Fields::category("스타벅스 역삼점", std::nullopt, rules), "회의비");
    EXPECT_EQ(Fields::category("호텔 카페", std::string("호텔 카페"), {}), "카페");
    EXPECT_EQ(Fields::category("Uber trip receipt", std::nullopt, {}), "교통");
    EXPECT_EQ(Fields::category("SKT 요금", std::nullopt, {}), "통신");
    EXPECT_EQ(Fields::category("askt", std::nullopt, {}), "기타");
    EXPECT_EQ(Fields::category("소나무분식", std::string("소나무분식"), {}), "식비");
    // The store is tried before the text.
    EXPECT_EQ(Fields::category("아메리카노", std::string("그랜드 호텔"), {}), "숙박");
    EXPECT_EQ(Fields::category("", std::nullopt, {{"", "빈칸"}}), "기타");
}

// The item lines read, as "name/qty/unit price/amount;" each.
std::string items(const std::vector<std::string>& lines) {
    std::string out;
    for (const Item& item : Fields::readItems(lines))
        out += item.name + "/" + std::to_string(item.qty) + "/" + item.unitPrice.toString() + "/" +
               item.amount.toString() + ";";
    return out;
}

TEST(ReceiptFields, ItemsWithAndWithoutHeading) {
    EXPECT_EQ(items({"품명 단가 수량 금액", "아메리카노 4,500 2 9,000", "아이스티 2 3,000 6,000"}),
              "아메리카노/2/4500/9000;아이스티/3000/2/6000;");
    EXPECT_EQ(items({"아메리카노 4,500 2 9,000", "쿠키 2 1,500 3,000"}), "아메리카노/2/4500/9000;쿠키/2/1500/3000;");
    EXPECT_EQ(items({"빵 1.5 2,000 3,000"}), "");
    EXPECT_EQ(items({"합계 3 10,000 30,000"}), "");
    EXPECT_EQ(items({"카드 1234 5678 9012 3456"}), "");
    // A later heading without the price first resets the order.
    EXPECT_EQ(items({"단가 수량", "품명 수량 단가", "쿠키 2 1,500 3,000"}), "쿠키/2/1500/3000;");
    EXPECT_EQ(items({"라떼 x 2 5,000원 = 10,000원"}), "라떼/2/5000/10000;");
}

// Rows of name, quantity and amount, as a monospaced receipt prints them; a volume is part of
// the name, not a digit of the quantity.
TEST(ReceiptFields, ItemsOfQuantityAndAmount) {
    struct Case {
        const char* line;
        const char* items;
    } cases[] = {
        {"신라면 멀티 2 9,800", "신라면 멀티/2/4900/9800;"},
        {"서울우유 1L 1 2,980", "서울우유 1L/1/2980/2980;"},
        {"서울우유 IL 1 2,980", "서울우유 IL/1/2980/2980;"},
        {"서울우유 1L 2 2,980 5,960", "서울우유 1L/2/2980/5960;"},
        {"생수 1.5L 3 2,400", "생수 1.5L/3/800/2400;"},
        {"Coffee 2 7.00", "Coffee/2/3.5/7;"},
        {"바나나 3 1,000", "바나나/3/333.33/1000;"},
        {"쿠키 2개 3,000원", "쿠키/2/1500/3000;"},
        // Not item rows: small bare numbers, a heading, labelled amounts, a card, one number.
        {"테이블 3 12", ""},
        {"주문번호 12 3456", ""},
        {"합계 2 9,800", ""},
        {"부가세 1 891", ""},
        {"카드 1234 5678", ""},
        {"서울우유 1L 2,980", ""},
        {"빵 1.5 2,000 3,000", ""},
        {"olive oil 2,980", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(items({c.line}), c.items) << c.line;
}

TEST(ReceiptFields, LinesAreNormalised) {
    EXPECT_EQ(Fields::lines("  a \t b \r\n\r\nc\u2028d\x0b"), (std::vector<std::string>{"a b", "c", "d"}));
    EXPECT_TRUE(Fields::lines(" \n\n ").empty());
}

TEST(ReceiptFields, PatternsHoldTheNamedCharacters) {
    EXPECT_NE(Fields::pattern(Pattern::business).pattern().find("\uFF1A"), std::string::npos);
    EXPECT_NE(Fields::pattern(Pattern::card).pattern().find("\u2022\u25CF"), std::string::npos);
    EXPECT_NE(Fields::pattern(Pattern::itemRow).pattern().find("\u00D7"), std::string::npos);
    EXPECT_NE(Fields::pattern(Pattern::amounts).pattern().find("\u20A9|\uFFE6"), std::string::npos);
    EXPECT_EQ(Fields::pattern(Pattern::amounts).groupNumber("paid"), 3u);
}

// A line that makes a pattern run past its limit yields no field, and the status says why.
TEST(ReceiptFields, LimitStoppedMatchIsNoMatch) {
    // Every "jan" starts a month name whose letters run to the end of the line.
    std::string hostile;
    for (int i = 0; i < 100000; ++i) hostile += "jan";
    RegexStatus status = RegexStatus::Complete;
    EXPECT_FALSE(Fields::captures(Pattern::englishDate, hostile + " 5", &status));
    EXPECT_EQ(status, RegexStatus::TimedOut);
    std::vector<std::string> warnings;
    EXPECT_FALSE(Fields::readDate(hostile + " 5", 2025, warnings));
    // Without the hostile run the same date reads.
    EXPECT_EQ(Fields::readDate("jan 5 2024", 2025, warnings), "2024-01-05");
    // In a receipt the hostile line is neither the store nor a date; the other lines still read.
    const Entry entry = parse(hostile + " 5\n합계 9,000", std::nullopt, {}, 2025);
    EXPECT_FALSE(entry.store);
    EXPECT_FALSE(entry.date);
    ASSERT_TRUE(entry.total);
    EXPECT_EQ(entry.total->toString(), "9000");
}

}  // namespace
}  // namespace yelto
