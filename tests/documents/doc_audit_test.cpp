#include "documents/doc_conflicts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace yelto {
namespace {

using namespace DocConflicts;

Fact fact(std::string attribute, std::string value, std::string unit, bool polarity = true, std::string subject = "") {
    return {std::move(subject), std::move(attribute), std::move(value), std::move(unit), polarity, "d", 1, "s"};
}

TEST(DocAudit, Disagreement) {
    struct Case {
        Fact a;
        Fact b;
        double tolerance;
        std::optional<double> confidence;
    };
    const std::vector<Case> cases = {
        {fact("quantity", "4000000", "count"), fact("quantity", "4000000.0", "count"), 0, std::nullopt},
        {fact("price", "5", "KRW"), fact("price", "5", "KRW", false), 0, 0.99},
        {fact("date", "2024-03-05", "date"), fact("date", "2024-03-07", "date"), 2, std::nullopt},
        {fact("date", "2024-03-05", "date"), fact("date", "2024-03-07", "date"), 1, 0.98},
        {fact("date", "03-05", "date"), fact("date", "2024-03-09", "date"), 0, 0.84},
        {fact("date", "03-05", "date"), fact("date", "2024-03-05", "date"), 0, std::nullopt},
        {fact("date", "02-29", "date"), fact("date", "2023-03-01", "date"), 0, 0.84},
        {fact("price", "100", "KRW"), fact("price", "103", "KRW"), 3, std::nullopt},
        {fact("price", "100", "KRW"), fact("price", "103", "KRW"), 2.5, 0.97},
        {fact("price", "0.1", "KRW"), fact("price", "0.30000000000000004", "KRW"), 0.2, std::nullopt},
        {fact("location", "a홀", "name"), fact("location", "b홀", "name"), 0, 0.93},
        {fact("permission", "may", "modal"), fact("permission", "must", "modal"), 0, std::nullopt},
        {fact("x", "abc", "day"), fact("x", "12", "day"), 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(disagreement(c.a, c.b, c.tolerance), c.confidence) << c.a.value << " " << c.b.value;
}

TEST(DocAudit, Similarity) {
    Mention a = mention(fact("참가비", "1", "KRW"), "워크숍 참가비는 ", "");
    Mention b = mention(fact("참가비", "2", "KRW"), "워크숍 참가비는 ", "");
    EXPECT_EQ(similarity(a, b), 100);  // same attribute and subject
    Mention c = mention(fact("price", "1", "USD"), "", "");
    EXPECT_EQ(similarity(a, c), 0);  // units differ
    // The worked example: one shared word of weight 3, weight sums 10 and 7.
    Mention x = mention(fact("p", "1", "KRW"), "", "");
    Mention y = mention(fact("q", "1", "KRW"), "", "");
    x.weights = {{"w", 3}, {"a", 5}, {"b", 2}};
    y.weights = {{"w", 3}, {"c", 4}};
    EXPECT_EQ(similarity(x, y), 25);
    // A shared context but different scopes on one position.
    Mention day = mention(fact("p", "1", "KRW"), "평일 요금 기준 정가 ", "");
    Mention end = mention(fact("q", "1", "KRW"), "주말 요금 기준 정가 ", "");
    EXPECT_GT(similarity(day, mention(fact("q", "1", "KRW"), "평일 요금 기준 정가 ", "")), 0);
    EXPECT_EQ(similarity(day, end), 0);
    // Quantities of two named subjects never pair; a named and an unnamed one score 20.
    Mention q1 = mention(fact("quantity", "3", "count", true, "사과"), "", "");
    Mention q2 = mention(fact("quantity", "4", "count", true, "배"), "", "");
    Mention q3 = mention(fact("quantity", "4", "count"), "", "");
    EXPECT_EQ(similarity(q1, q2), 0);
    EXPECT_EQ(similarity(q1, q3), 20);
    EXPECT_EQ(similarity(mention(fact("definition", "a", "name", true, "x"), "", ""),
                         mention(fact("definition", "b", "name", true, "y"), "", "")),
              0);
}

// Random mentions over the units, attributes and subjects similarity singles out: numbered ones
// must score every pair exactly as their string forms do.
TEST(DocAudit, NumberedSimilarityEqualsTheStringForm) {
    const std::vector<std::string> units = {"KRW", "count", "person", "대", "name", "modal", "boolean", "date", "day"};
    const std::vector<std::string> attributes = {"date", "amount", "definition", "quantity", "price", "maximum",
                                                 "warranty", "discount", "location", "assignee", "delivery",
                                                 "penalty", "total", "참가비", "minimum"};
    const std::vector<std::string> subjects = {"", "사과", "배", "a b", "c b", "a c", "a b c", "워크숍", " b", "a  b"};
    const std::vector<std::string> words = {"w", "a", "b", "c", "d", "e", "f", "g"};
    const std::vector<std::string> scopeWords = {"평일", "주말", "성인"};
    std::mt19937 rng(4404);
    const auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
    std::vector<Mention> plain;
    for (int i = 0; i < 400; ++i) {
        Mention m;
        m.fact = fact(pick(attributes), "1", pick(units), true, pick(subjects));
        const std::size_t n = rng() % 9;
        for (std::size_t k = 0; k < n; ++k) m.weights[pick(words)] = std::vector<int>{1, 3, 5}[rng() % 3];
        m.isTotal = rng() % 3 == 0;
        for (auto& scope : m.scopes)
            if (rng() % 8 == 0) scope.insert(pick(scopeWords));
        plain.push_back(std::move(m));
    }
    std::vector<Mention> numbered = plain;
    numberMentions(numbered);
    std::size_t scored = 0;
    for (std::size_t i = 0; i < plain.size(); ++i)
        for (std::size_t j = 0; j < plain.size(); ++j) {
            const int want = similarity(plain[i], plain[j]);
            ASSERT_EQ(similarity(numbered[i], numbered[j]), want) << i << " " << j;
            if (want > 0) ++scored;
        }
    EXPECT_GT(scored, 1000u);  // the cases reach the scoring tests, not only the early zeros
}

TEST(DocAudit, EmptyAndCrossDocumentRules) {
    EXPECT_EQ(audit({}, 0), Report{});
    EXPECT_EQ(audit({{"A", "아무 사실 없음"}, {"B", ""}}, 0), Report{});
    // Facts inside one of several documents pair as when it is read alone: a second document
    // once hid the first one's contradictions.
    const Report inside = audit({{"A", "참가비는 3만원입니다.\n참가비는 5만원입니다."}, {"B", "안내"}}, 0);
    EXPECT_EQ(inside.facts.size(), 2u);
    EXPECT_EQ(inside.conflicts.size(), 1u);
    const Report amounts = audit({{"a", "총 공사금액은 40,000,000원으로 한다.\n총 공사금액은 42,000,000원으로 한다.\n"},
                                  {"b", "메모\n"}},
                                 0);
    EXPECT_EQ(amounts.conflicts.size(), 1u);
    // Two documents of one name are one document.
    EXPECT_EQ(audit({{"A", "참가비는 3만원입니다."}, {"A", "참가비는 5만원입니다."}}, 0).conflicts.size(), 1u);
    // A single document is audited within itself.
    const Report single = audit({{"A", "참가비는 3만원입니다.\n참가비는 5만원입니다."}}, 0);
    ASSERT_EQ(single.conflicts.size(), 1u);
    EXPECT_EQ(single.conflicts[0].confidence, 0.97);
    EXPECT_EQ(single.conflicts[0].first.line, 1);
    EXPECT_EQ(single.conflicts[0].second.line, 2);
    // One document with two subjects' quantities: never paired.
    EXPECT_TRUE(audit({{"A", "사과 수량은 3개. 배 수량은 4개."}}, 0).conflicts.empty());
    // Negative and NaN tolerances count as 0.
    for (double t : {-5.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(audit({{"A", "참가비는 3만원입니다."}, {"B", "참가비는 3만 1원입니다."}}, t).conflicts.size(), 1u);
}

TEST(DocAudit, OneConflictPerClusterHighestMatchFirst) {
    // Three statements of one fee across three documents, pairwise different: one cluster.
    const Report report =
        audit({{"A", "참가비는 3만원입니다."}, {"B", "참가비는 4만원입니다."}, {"C", "참가비는 5만원입니다."}}, 0);
    ASSERT_EQ(report.conflicts.size(), 1u);
    EXPECT_EQ(report.conflicts[0].first.document, "A");
    EXPECT_EQ(report.conflicts[0].second.document, "B");
    // Conflicts sorted by confidence: the polarity conflict (0.99) before the date (0.98).
    const Report two = audit({{"A", "납품 기한은 2025년 3월 31일까지입니다.\n외부 음식 반입은 허용됩니다."},
                              {"B", "납품 기한은 2025년 4월 15일까지입니다.\n외부 음식 반입은 금지됩니다."}},
                             0);
    ASSERT_EQ(two.conflicts.size(), 2u);
    EXPECT_EQ(two.conflicts[0].confidence, 0.99);
    EXPECT_EQ(two.conflicts[0].first.attribute, "permission");
    EXPECT_EQ(two.conflicts[1].confidence, 0.98);
}

TEST(DocAudit, ReportJSON) {
    EXPECT_EQ(encoded(toJSON(Report{})), R"({"conflicts":[],"facts":[]})");
    EXPECT_EQ(encoded(toJSON(fact("a", "1", "KRW"))),
              R"({"attribute":"a","document":"d","line":1,"polarity":true,"sentence":"s","subject":"","unit":"KRW","value":"1"})");
}

}  // namespace
}  // namespace yelto
