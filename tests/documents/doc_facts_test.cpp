#include "documents/doc_conflicts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yelto {
namespace {

using namespace DocConflicts;

// (subject, attribute, value, unit, polarity) of a fact.
struct Record {
    std::string subject;
    std::string attribute;
    std::string value;
    std::string unit;
    bool polarity = true;
    friend bool operator==(const Record&, const Record&) = default;
};

void PrintTo(const Record& r, std::ostream* os) {
    *os << "(" << r.subject << ", " << r.attribute << ", " << r.value << ", " << r.unit << ", " << r.polarity << ")";
}

std::vector<Record> records(std::string_view text) {
    std::vector<Record> out;
    for (const Fact& f : extract({"d", std::string(text)}))
        out.push_back({f.subject, f.attribute, f.value, f.unit, f.polarity});
    return out;
}

TEST(DocFacts, ClauseToRecords) {
    struct Case {
        const char* text;
        std::vector<Record> records;
    };
    const std::vector<Case> cases = {
        {"납품 기한은 2025년 3월 31일까지입니다.", {{"", "delivery", "2025-03-31", "date"}}},
        {"참가비는 1인당 5만원입니다.", {{"", "참가비", "50000", "KRW"}}},
        {"2024년 예산", {}},
        {"기간은 3년", {{"", "기간", "1095", "day"}}},
        {"계약 기간은 반년으로 한다", {{"계약", "기간", "180", "day"}}},
        {"대상은 20~30대", {}},
        {"총 수량은 20~30대", {{"총", "quantity", "20", ""}}},
        {"The price is $5 million", {{"", "price", "5000000", "USD"}}},
        {"The price is 5 million dollars", {{"", "price", "5", ""}}},
        {"장소: 그랜드 호텔 3층", {{"", "location", "그랜드 호텔 3층", "name"}}},
        {"외부 음식 반입은 금지됩니다.", {{"음식 반입", "permission", "may", "modal", false}}},
        {"금액은 100만원이며 VAT 별도", {{"", "price", "1000000", "KRW"}, {"vat", "include", "include", "boolean", false}}},
        {"VAT를 포함한 금액은 별도",
         {{"vat", "include", "include", "boolean", true}, {"포함한 금액", "include", "include", "boolean", false}}},
        {"The vendor must not deliver on weekends", {{"vendor", "deliver weekend", "must", "modal", false}}},
        {"운영 시간(이하 “시간”)은 3시간", {{"시간", "definition", "운영 시간", "name"}}},
        {"“서비스”란 회사의 상담을 말한다", {{"서비스", "definition", "회사의 상담", "name"}}},
        {"담당자는 김민수입니다", {{"", "assignee", "김민수", "name"}}},
        {"마케팅 담당은 박지영 과장입니다", {{"마케팅", "assignee", "박지영", "name"}}},
        {"행사 담당은 박지영 과장입니다", {{"", "assignee", "박지영", "name"}}},
        {"담당자는 미정입니다", {{"", "assignee", "미정", "name"}}},
        {"담당자는 Kim", {}},
        {"직원은 주차를 할 수 있다", {{"직원", "주차", "may", "modal", true}}},
        {"참가비는 전액 무료", {{"", "참가비", "0", "KRW"}}},
        {"세미나는 본사 강당에서 개최됩니다", {{"", "location", "본사 강당", "name"}}},
        {"신제품 발표회는 본사 강당에서 개최됩니다", {{"신제품 발표회", "location", "본사 강당", "name"}}},
        {"1OOOOO원을 지급", {{"", "amount", "100000", "KRW"}}},
        // A comma before a letter separates clauses before any repair.
        {"1,OOO,OOO원을 지급", {}},
        {"March 5th, 2025 deadline", {{"", "date", "2025-03-05", "date"}}},
        {"세 명이 참석", {{"", "amount", "3", "person"}}},
        {"할인율은 10%", {{"", "discount", "10", "%"}}},
        {"상품 10% 할인", {{"상품", "discount", "10", "%"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(records(c.text), c.records) << c.text;
}

// Forms of real contracts: a period's two dates, a blank form label, article headings and items.
TEST(DocFacts, ContractForms) {
    struct Case {
        const char* text;
        std::vector<Record> records;
    };
    const std::vector<Case> cases = {
        {"계약기간은 2026년 1월 1일부터 2026년 12월 31일까지로 한다.",
         {{"계약", "start", "2026-01-01", "date"}, {"계약", "deadline", "2026-12-31", "date"}}},
        {"계약기간 : 2026. 1. 1.부터 2026. 12. 31.까지",
         {{"계약", "start", "2026-01-01", "date"}, {"계약", "deadline", "2026-12-31", "date"}}},
        {"공연 기간: 2026-05-01 ~ 2026-05-10", {{"공연", "start", "2026-05-01", "date"}, {"공연", "deadline", "2026-05-10", "date"}}},
        // Two dates that are no period keep their own labels.
        {"신청은 3월 2일, 발표는 3월 9일", {{"신청", "deadline", "03-02", "date"}, {"발표", "deadline", "03-09", "date"}}},
        {"계약 종료일은 2026년 11월 30일로 한다.", {{"계약", "deadline", "2026-11-30", "date"}}},
        {"공연장소 :", {}},
        {"장소: -", {}},
        {"제4조(출연료) ① 출연료 총액은 5,000,000원으로 한다.", {{"출연료", "total", "5000000", "KRW"}}},
        {"갑은 을에게 총 사례 5,500,000원을 지급한다.", {{"출연료", "total", "5500000", "KRW"}}},
        {"2. 중도금 : 1,500,000원", {{"", "중도금", "1500000", "KRW"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(records(c.text), c.records) << c.text;
}

TEST(DocFacts, LinesSentencesAndMentions) {
    const std::vector<Fact> facts = extract({"계약서", "머리말\n\n납품 기한은 3월 5일. 수량은 30개!"});
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[0].line, 3);
    EXPECT_EQ(facts[0].sentence, "납품 기한은 3월 5일.");
    EXPECT_EQ(facts[0].value, "03-05");
    EXPECT_EQ(facts[0].document, "계약서");
    EXPECT_EQ(facts[1].sentence, "수량은 30개!");
    EXPECT_EQ(facts[1].attribute, "quantity");
    // Every kind of line break counts, a CR LF once.
    const std::vector<Fact> breaks = extract({"d", "a\r\nb\rc\u2028수량은 3개"});
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_EQ(breaks[0].line, 4);

    const Mention fee = mention({}, "참가비는 1인당 ", "입니다");
    EXPECT_EQ(fee.weights, (std::map<std::string, int, std::less<>>{{"참가", 5}}));
    const Mention ranked = mention({}, "alpha beta gamma delta epsilon 총 ", "zeta eta theta iota");
    EXPECT_EQ(ranked.weights, (std::map<std::string, int, std::less<>>{{"alpha", 1},
                                                                       {"beta", 3},
                                                                       {"gamma", 3},
                                                                       {"delta", 3},
                                                                       {"epsilon", 5},
                                                                       {"zeta", 3},
                                                                       {"eta", 3},
                                                                       {"theta", 3},
                                                                       {"iota", 1}}));
    EXPECT_TRUE(ranked.isTotal);
    const Mention scoped = mention({}, "평일 오전 VIP 2차 ", "");
    EXPECT_EQ(scoped.scopes[0], (std::set<std::string, std::less<>>{"평일"}));
    EXPECT_EQ(scoped.scopes[2], (std::set<std::string, std::less<>>{"오전"}));
    EXPECT_EQ(scoped.scopes[4], (std::set<std::string, std::less<>>{"vip"}));
    EXPECT_EQ(scoped.scopes[7], (std::set<std::string, std::less<>>{"2차"}));
    EXPECT_TRUE(scoped.scopes[1].empty());
}

TEST(DocNumbers, Numeral) {
    const std::vector<std::pair<const char*, std::optional<double>>> cases = {
        {"1,234", 1234},  {"한", 1},          {"삼", 3},          {"3 000", 3000},     {"만", 10000},
        {"영십", 0},      {"1.5억3천", std::nullopt}, {"십", 10}, {"이십삼", 23},     {"삼만", 30000},
        {"백만", 1e6},    {"오천만", 5e7},    {"일억오천만", 1.5e8}, {"3천5백", 3500}, {"1만2천", 12000},
        {"3만 5천", 35000}, {"3만", 30000},   {"1.5억", 1.5e8},   {"2.5천", 2500},     {"-2.5", -2.5},
        {"x", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(numeral(text), value) << text;
}

TEST(DocNumbers, NormalizeDateValueQuantity) {
    using P = std::pair<std::string, double>;
    EXPECT_EQ(normalize("Days", 3), (P{"day", 3}));
    EXPECT_EQ(normalize("개월", 6), (P{"day", 180}));
    EXPECT_EQ(normalize("months", 18), (P{"day", 545}));
    EXPECT_EQ(normalize("달", 12), (P{"day", 365}));
    EXPECT_EQ(normalize("hours", 36), (P{"day", 1.5}));
    EXPECT_EQ(normalize("주", 2), (P{"day", 14}));
    EXPECT_EQ(normalize("USD", 1), (P{"USD", 1}));
    EXPECT_EQ(normalize("KRW", 1), (P{"KRW", 1}));
    EXPECT_EQ(normalize("영업일", 5), (P{"영업일", 5}));
    EXPECT_EQ(normalize("TB", 2), (P{"tb", 2}));
    EXPECT_EQ(normalize("", 2), (P{"", 2}));

    using C = std::vector<std::string>;
    EXPECT_EQ(dateValue(C{"", "2025", "3", "5", "", "", ""}), "2025-03-05");
    EXPECT_EQ(dateValue(C{"", "", "3", "5", "", "", ""}), "03-05");
    EXPECT_EQ(dateValue(C{"", "", "", "", "March", "5", "2025"}), "2025-03-05");
    EXPECT_EQ(dateValue(C{"", "", "2", "31", "", "", ""}), "02-31");
    EXPECT_EQ(dateValue(C{"", "2025", "13", "01", "", "", ""}), std::nullopt);
    EXPECT_EQ(dateValue(C{"", "", "0", "1", "", "", ""}), std::nullopt);
    EXPECT_EQ(dateValue(C{"", "", "1", "32", "", "", ""}), std::nullopt);

    EXPECT_EQ(quantity("반년 후 3개월"), (Quantity{"day", 180}));
    EXPECT_EQ(quantity("약 3주"), (Quantity{"day", 21}));
    EXPECT_EQ(quantity("3개월"), (Quantity{"day", 90}));
    EXPECT_EQ(quantity("₩5,000"), (Quantity{"KRW", 5000}));
    EXPECT_EQ(quantity("5천원"), (Quantity{"KRW", 5000}));
    EXPECT_EQ(quantity("USD 12"), (Quantity{"USD", 12}));
    EXPECT_EQ(quantity("20%"), (Quantity{"%", 20}));
    EXPECT_EQ(quantity("세 명"), (Quantity{"person", 3}));
    EXPECT_EQ(quantity("42"), (Quantity{"", 42}));
    EXPECT_EQ(quantity("$5 million"), (Quantity{"USD", 5}));
    EXPECT_EQ(quantity("없음"), std::nullopt);

    EXPECT_EQ(repairMoney("1,OOO,OOO원"), "1,000,000원");
    EXPECT_EQ(repairMoney("OO원"), "OO원");
    EXPECT_EQ(repairMoney("LOO 원"), "LOO 원");
    EXPECT_EQ(repairMoney("5O 만 원, 1o달러, 2O USD, 1O items"), "50 만 원, 10달러, 20 USD, 1O items");
    EXPECT_EQ(repairMoney("no letter"), "no letter");
}

TEST(DocLabels, CleanLabelContext) {
    EXPECT_EQ(clean("The Delivery Dates:"), "delivery date");
    EXPECT_EQ(clean("계약금액은"), "계약금액");
    EXPECT_EQ(clean("참가비가"), "참가비");
    EXPECT_EQ(clean("단가"), "단가");
    EXPECT_EQ(clean("class"), "class");
    EXPECT_EQ(clean("the"), "");

    const std::vector<std::tuple<const char*, bool, Label>> labels = {
        {"발주 수량", false, {"", "quantity"}}, {"납품 수량", false, {"납품", "quantity"}},
        {"총 금액", false, {"", "total"}},      {"금액", false, {"", "price"}},
        {"납품 마감일", false, {"", "delivery"}}, {"마감일", false, {"", "deadline"}},
        {"결제 기한", false, {"", "payment"}},  {"참가비", false, {"", "참가비"}},
        {"워크숍 참가비", false, {"워크숍", "참가비"}}, {"", false, {"", "amount"}},
        {"", true, {"", "date"}},               {"행사일", true, {"행사일", "deadline"}},
        {":", false, {"", "amount"}},           {"Person In Charge", false, {"person in", "charge"}},
    };
    for (const auto& [text, date, expected] : labels) EXPECT_EQ(label(text, date), expected) << text;

    const std::vector<std::tuple<const char*, const char*, const char*, Label>> contexts = {
        {"아무거나 ", "까지 납품합니다", "date", {"", "delivery"}},
        {"참가 신청 마감 ", "", "date", {"참가", "접수 마감"}},
        {"서류 제출 기한 ", "", "date", {"서류", "제출 마감"}},
        {"", "의 수수료", "%", {"", "수수료"}},
        {"총 계약금액은 ", "", "KRW", {"", "total"}},
        {"계약금액은 약 ", "", "KRW", {"", "total"}},
        {"목표 달성률 ", "", "%", {"", "목표 달성률"}},
        {"평균 달성률 ", "", "%", {"평균", "달성률"}},
        {"", "를 계약금으로", "%", {"", "계약금"}},
        {"", "간 무상 보증", "day", {"", "warranty"}},
        {"주말 참가비는 ", "", "KRW", {"주말", "참가비"}},
        {"행사장에서 주말 참가비는 ", "", "KRW", {"주말", "참가비"}},
    };
    for (const auto& [b, a, unit, expected] : contexts) EXPECT_EQ(contextualLabel(b, a, unit), expected) << b << a;

    EXPECT_EQ(policySubject("주차는 기본으로"), "주차");
    EXPECT_EQ(policySubject("모든 음료를 전면"), "음료");
    EXPECT_EQ(policySubject("외부 음식 반입은"), "음식 반입");
}

}  // namespace
}  // namespace yelto
