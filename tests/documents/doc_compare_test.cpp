#include "documents/doc_compare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/tool_errors.h"
#include "text/text_features.h"

namespace yelto {
namespace {

struct ClauseCase {
    const char* text;
    std::vector<DocClause> clauses;
};

DocClause clause(std::optional<std::string> number, std::optional<std::string> title, std::string text,
                 std::int64_t index) {
    return {std::move(number), std::move(title), std::move(text), index};
}

TEST(DocCompareClauses, Table) {
    const std::vector<ClauseCase> cases = {
        {"", {}},
        {" \n\t\n", {}},
        {"제3조(목적)\n본문", {clause("제3조", "목적", "제3조(목적)\n본문", 0)}},
        {"제3조（목적）", {clause("제3조", "목적", "제3조（목적）", 0)}},
        {"제 3 조 의 2 내용", {clause("제3조의2", std::nullopt, "제 3 조 의 2 내용", 0)}},
        {"제5조", {clause("제5조", std::nullopt, "제5조", 0)}},
        {"Article 5. Payment", {clause("article5", "Payment", "Article 5. Payment", 0)}},
        {"SECTION 2.3", {clause("section2.3", std::nullopt, "SECTION 2.3", 0)}},
        {"## 2.1. Scope", {clause("2.1", "Scope", "## 2.1. Scope", 0)}},
        {"# Overview\ntext", {clause(std::nullopt, "Overview", "# Overview\ntext", 0)}},
        {"2.1 Fees", {clause("2.1", "Fees", "2.1 Fees", 0)}},
        {"서문\n\n1. 목적\n내용\n  1. the Seller shall pay",
         {clause(std::nullopt, std::nullopt, "서문", 0), clause("1", "목적", "1. 목적\n내용", 1),
          clause("1", "the Seller shall pay", "1. the Seller shall pay", 2)}},
        {"100. Fees\n\n2024. 3. 1. 시행",
         {clause(std::nullopt, std::nullopt, "100. Fees", 0), clause(std::nullopt, std::nullopt, "2024. 3. 1. 시행", 1)}},
        {"한 문단", {clause(std::nullopt, std::nullopt, "한 문단", 0)}},
        // Without headings, CR LF blank lines do not separate paragraphs.
        {"가\r\n\r\n나", {clause(std::nullopt, std::nullopt, "가\r\n\r\n나", 0)}},
        // With a heading, CR LF lines are joined with LF.
        {"제1조\r\n본문\r\n", {clause("제1조", std::nullopt, "제1조\n본문", 0)}},
        // Headings after any leading space, in either case; lines opening with a syllable, a
        // circled number or other words continue the clause.
        {"\u3000제1조 가\n① 나\n갑은 다\nsection 2 라\n\tclause 3\n  # 마\nthe end\n⑳ 끝",
         {clause("제1조", std::nullopt, "제1조 가\n① 나\n갑은 다", 0),
          clause("section2", "라", "section 2 라", 1), clause("clause3", std::nullopt, "clause 3", 2),
          clause(std::nullopt, "마", "# 마\nthe end\n⑳ 끝", 3)}},
    };
    for (const ClauseCase& c : cases) EXPECT_EQ(DocCompare::clauses(c.text), c.clauses) << c.text;
}

TEST(DocCompareFacts, Table) {
    struct Case {
        const char* text;
        DocCompare::Facts facts;
    };
    using Facts = DocCompare::Facts;
    const std::vector<Case> cases = {
        {"금 1,000,000원", Facts{.money = {"1,000,000원"}}},
        {"USD 5,000", Facts{}},
        {"$100 USD", Facts{.money = {"$100usd"}}},
        {"5 백만 원 그리고 5 백만 원", Facts{.money = {"5백만원", "5백만원"}}},
        {"30일, 30 days, 2 business days", Facts{.durations = {"30일", "30days", "2businessdays"}}},
        {"2024년 3월 1일", Facts{.dates = {"2024년3월1일"}}},
        {"1년3개월", Facts{.durations = {"3개월"}}},
        // English dates as terms of service write them (OpenTermsArchive), one form for one date
        {"Effective: August 10, 2026 (previous-2026-07-02)", Facts{.dates = {"2026-08-10", "2026-07-02"}}},
        {"Last updated: 30 July 2026; from Aug. 1st, 2026 or the 2nd of Sept 2026",
         Facts{.dates = {"2026-07-30", "2026-08-01", "2026-09-02"}}},
        {"within 30 days of March 5, 2027", Facts{.durations = {"30days"}, .dates = {"2027-03-05"}}},
        {"the Mayor 10, 2026 and June 2026 and 45 March 2026", Facts{}},
        {"이자 5.5% 또는 3 percent", Facts{.percents = {"5.5%", "3percent"}}},
        {"The Seller shall not assign", Facts{.obligations = {"금지"}, .negations = 1}},
        {"The Mayor may", Facts{.obligations = {"재량"}}},
        {"mayor", Facts{}},
        {"지급하여야 한다. 통지하여야 하며 할 수 있다", Facts{.obligations = {"의무", "의무", "재량"}}},
        {"하지 않는다", Facts{.negations = 1}},
        {"할 수 없다", Facts{.obligations = {"금지"}, .negations = 1}},
        {"Not here, no", Facts{}},
        {"갑은 을에게 지급한다", Facts{.parties = {"갑", "을"}}},
        {"병", Facts{}},
        {"“병”과 \"을\"", Facts{.parties = {"을", "병"}}},
    };
    for (const Case& c : cases) {
        const Facts f = DocCompare::facts(c.text);
        EXPECT_EQ(f.money, c.facts.money) << c.text;
        EXPECT_EQ(f.durations, c.facts.durations) << c.text;
        EXPECT_EQ(f.percents, c.facts.percents) << c.text;
        EXPECT_EQ(f.dates, c.facts.dates) << c.text;
        EXPECT_EQ(f.obligations, c.facts.obligations) << c.text;
        EXPECT_EQ(f.negations, c.facts.negations) << c.text;
        EXPECT_EQ(f.parties, c.facts.parties) << c.text;
    }
}

TEST(DocCompareSensitive, Table) {
    EXPECT_TRUE(DocCompare::sensitive("Termination for convenience"));
    EXPECT_TRUE(DocCompare::sensitive("대금 지급"));
    EXPECT_TRUE(DocCompare::sensitive("a PENALTY clause"));
    EXPECT_FALSE(DocCompare::sensitive("The parties agree"));
}

TEST(DocCompareDiffList, Table) {
    using L = std::vector<std::string>;
    EXPECT_EQ(DocCompare::diffList("금액", L{"1원"}, L{"1원"}), std::nullopt);
    EXPECT_EQ(DocCompare::diffList("금액", L{"1원", "2원"}, L{"2원", "1원"}), std::nullopt);
    EXPECT_EQ(DocCompare::diffList("금액", L{"1원", "1원"}, L{"1원"}), std::nullopt);
    EXPECT_EQ(DocCompare::diffList("금액", L{"1원", "3원"}, L{"2원", "4원"}), "금액 1원, 3원 → 2원, 4원");
    EXPECT_EQ(DocCompare::diffList("기간", L{"3일", "4일"}, L{"4일"}), "기간 삭제: 3일");
    EXPECT_EQ(DocCompare::diffList("기간", L{}, L{"4일", "4일"}), "기간 추가: 4일, 4일");
}

TEST(DocCompareExplain, Table) {
    struct Case {
        const char* before;
        const char* after;
        const char* risk;
        std::vector<std::string> details;
    };
    const std::vector<Case> cases = {
        {"대금 1,000,000원을 준다", "대금 2,000,000원을 준다", "high",
         {"금액 1,000,000원 → 2,000,000원", "낱말 −[1] +[2]"}},
        {"물품 1,000,000원을 준다", "물품 2,000,000원을 준다", "medium",
         {"금액 1,000,000원 → 2,000,000원", "낱말 −[1] +[2]"}},
        {"을은 통지한다", "을은 통지하지 않는다", "medium",
         {"부정 표현 수 0 → 1 (뜻이 뒤집혔을 수 있음)", "낱말 −[통지한다] +[통지하지 않는다]"}},
        {"가 나 다", "다 나 가", "low", {"띄어쓰기·문장부호만 다름"}},
        {"책임 가 나", "책임 나 가", "medium", {"띄어쓰기·문장부호만 다름"}},
        // A duty turned into a discretion of the other party.
        {"갑은 30일 안에 3% 2024.1.2 shall", "을은 60일 안에 5% 2024.1.3 may", "high",
         {"기간 30일 → 60일", "비율 3% → 5%", "날짜 2024.1.2 → 2024.1.3", "의무 표현 의무 → 재량",
          "당사자 갑 → 을", "낱말 −[갑은 30일 2 shall] +[을은 60일 5 may]"}},
        {"a b c d e f g h", "i j k l m n o p", "low", {"낱말 −[a b c d e f] +[i j k l m n]"}},
        // A penalty's fraction, a cost moved to the other party, a prohibition made a permission
        // and a warranty's term shortened.
        {"지체일수 1일당 계약금액의 1/1,000을 지체상금으로 지급한다", "지체일수 1일당 계약금액의 1/3,000을 지체상금으로 지급한다",
         "high", {"분수 비율 1/1000 → 1/3000", "낱말 −[] +[3]"}},
        {"폐기물 처리 비용은 을이 부담한다", "폐기물 처리 비용은 갑이 부담한다", "high",
         {"당사자 을 → 갑", "낱말 −[을이] +[갑이]"}},
    };
    for (const Case& c : cases) {
        const auto [risk, details] = DocCompare::explain(c.before, c.after);
        EXPECT_EQ(risk, c.risk) << c.before;
        EXPECT_EQ(details, c.details) << c.before;
    }
}

TEST(DocCompareLabel, Table) {
    EXPECT_EQ(DocCompare::label(clause("제2조", "대금", "x", 0)), "제2조 대금");
    EXPECT_EQ(DocCompare::label(clause("제2조", std::nullopt, "x", 0)), "제2조");
    EXPECT_EQ(DocCompare::label(clause(std::nullopt, "Overview", "short\ntext", 0)), "short text");
    const std::string exactly24 = "가나다라마바사아자차카타파하가나다라마바사아자차";
    EXPECT_EQ(DocCompare::label(clause(std::nullopt, std::nullopt, exactly24, 0)), exactly24);
    EXPECT_EQ(DocCompare::label(clause(std::nullopt, std::nullopt, exactly24 + "끝", 0)), exactly24 + "…");
    // Characters are grapheme clusters: a flag is one.
    const std::string flags(24, 'a');
    EXPECT_EQ(DocCompare::label(clause(std::nullopt, std::nullopt, "🇰🇷" + flags, 0)), "🇰🇷" + flags.substr(1) + "…");
}

// An embedder that counts its calls and can break the one-vector-per-text contract.
class CountingEmbedder final : public Embedder {
public:
    explicit CountingEmbedder(int extra = 0, bool zero = false) : extra_(extra), zero_(zero) {}
    std::string id() const override { return "counting"; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        sizes.push_back(texts.size());
        std::vector<std::vector<float>> out;
        for (const std::string& t : texts) out.push_back(zero_ ? std::vector<float>{0} : hash_.vector(t));
        if (extra_ < 0 && !out.empty()) out.pop_back();
        for (int i = 0; i < extra_; ++i) out.push_back({1});
        return out;
    }
    mutable std::vector<std::size_t> sizes;

private:
    HashEmbedder hash_;
    int extra_;
    bool zero_;
};

const char* const kContract =
    "제1조(목적) 이 계약은 용역의 조건을 정한다.\n"
    "제2조(대금) 갑은 을에게 용역 대금 1,000,000원을 지급한다.\n"
    "제3조(기간) 계약 기간은 1년으로 한다.";

TEST(DocCompareCompare, IdenticalTextsAndEmbedderCalls) {
    const CountingEmbedder embedder;
    const std::string five = std::string(kContract) + "\n제4조(해지) 해지한다.\n제5조(관할) 서울.";
    const DocCompareReport report = DocCompare::compare(five, five, embedder);
    EXPECT_EQ(report.unchanged, 5);
    EXPECT_TRUE(report.changes.empty());
    EXPECT_EQ(DocCompare::render(report, 30), "조항 5 → 5, 그대로 5, 변경 0 (높음 0, 중간 0, 낮음 0)");
    EXPECT_EQ(embedder.sizes, (std::vector<std::size_t>{5, 5}));

    const CountingEmbedder empty;
    const DocCompareReport none = DocCompare::compare("", "제1조 가\n제2조 나\n제3조 다", empty);
    EXPECT_EQ(empty.sizes, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(none.clausesBefore, 0);
    EXPECT_EQ(none.unchanged, 0);
    ASSERT_EQ(none.changes.size(), 3u);
    for (const ClauseChange& c : none.changes) {
        EXPECT_EQ(c.kind, "added");
        EXPECT_EQ(c.risk, "medium");
        EXPECT_EQ(c.before, std::nullopt);
        EXPECT_EQ(c.details, std::vector<std::string>{"조항 추가"});
    }
}

TEST(DocCompareCompare, AmountChanged) {
    std::string after = kContract;
    after.replace(after.find("1,000,000"), 9, "2,000,000");
    const DocCompareReport report = DocCompare::compare(kContract, after, HashEmbedder());
    const std::string text = DocCompare::render(report, 30);
    EXPECT_EQ(text,
              "조항 3 → 3, 그대로 2, 변경 1 (높음 1, 중간 0, 낮음 0)\n"
              "‼ [변경] 제2조 대금: 금액 1,000,000원 → 2,000,000원; 낱말 −[1] +[2]");
}

TEST(DocCompareCompare, RenumberedInsertRemovedAndOrder) {
    const std::string before = "제1조(목적) 목적이다.\n제2조(비밀) 비밀을 지킨다.\n제3조(손해배상) 손해배상 책임을 진다.";
    const std::string after =
        "제1조(목적) 목적이다.\n제2조(신설) 새로운 안내 사항을 둔다.\n제3조(비밀) 비밀을 지킨다.";
    const DocCompareReport report = DocCompare::compare(before, after, HashEmbedder());
    EXPECT_EQ(report.unchanged, 2);
    ASSERT_EQ(report.changes.size(), 3u);
    EXPECT_EQ(report.changes[0].kind, "removed");
    EXPECT_EQ(report.changes[0].risk, "high");
    EXPECT_EQ(report.changes[0].label, "제3조 손해배상");
    EXPECT_EQ(report.changes[0].details, std::vector<std::string>{"조항 삭제"});
    EXPECT_EQ(report.changes[1].kind, "added");
    EXPECT_EQ(report.changes[1].risk, "medium");
    EXPECT_EQ(report.changes[2].kind, "moved");
    EXPECT_EQ(report.changes[2].risk, "low");
    EXPECT_EQ(report.changes[2].before, "제2조");
    EXPECT_EQ(report.changes[2].after, "제3조");
    EXPECT_EQ(report.changes[2].label, "제3조 비밀");
    EXPECT_EQ(report.changes[2].details, std::vector<std::string>{"번호 변경 제2조 → 제3조"});
}

TEST(DocCompareCompare, LabelsInCodePointOrder) {
    std::string before;
    std::string after;
    for (int n : {2, 10}) {
        before += "제" + std::to_string(n) + "조 물품 " + std::to_string(n) + "개를 보낸다.\n";
        after += "제" + std::to_string(n) + "조 물품 " + std::to_string(n + 1) + "개를 보낸다.\n";
    }
    const DocCompareReport report = DocCompare::compare(before, after, HashEmbedder());
    ASSERT_EQ(report.changes.size(), 2u);
    EXPECT_EQ(report.changes[0].label, "제10조");
    EXPECT_EQ(report.changes[1].label, "제2조");
}

TEST(DocCompareCompare, ScoreBelowThresholdIsNoPair) {
    // Zero vectors and no title: the score is 0.1 for equal numbers plus 0.4 x Jaccard.
    const CountingEmbedder zero(0, true);
    // Jaccard 1/3 + 0.1 = 0.233: below the bar.
    const DocCompareReport apart = DocCompare::compare("제1조 가 나", "제1조 가 다", zero);
    ASSERT_EQ(apart.changes.size(), 2u);
    EXPECT_EQ(apart.changes[0].kind, "removed");
    EXPECT_EQ(apart.changes[1].kind, "added");
    // 0.1 + 0.4 x 9/10 = 0.46, still below; with an equal title +0.25 it is 0.71.
    const DocCompareReport titled =
        DocCompare::compare("제1조(가) a b c d e f g h i", "제1조(가) a b c d e f g h i j", zero);
    ASSERT_EQ(titled.changes.size(), 1u);
    EXPECT_EQ(titled.changes[0].kind, "changed");
}

TEST(DocCompareCompare, EmbedderCountMismatchFails) {
    for (int extra : {-1, 1}) {
        const CountingEmbedder broken(extra);
        const YeltoError e = test::errorOf([&] { DocCompare::compare("가\n\n나", "다", broken); });
        EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
        EXPECT_EQ(e.message(), "임베딩 결과 수가 맞지 않습니다.");
    }
}

TEST(DocCompareCompare, TooManyClausesIsAUsageError) {
    std::string big;
    for (int i = 0; i < 5001; ++i) big += "p" + std::to_string(i) + "\n\n";
    const YeltoError e = test::errorOf([&] { DocCompare::compare(big, "x", HashEmbedder()); });
    EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
    EXPECT_NE(e.message().find("5000"), std::string::npos);
}

TEST(DocCompareRender, Limits) {
    DocCompareReport report;
    report.clausesBefore = 2;
    report.clausesAfter = 3;
    for (const char* risk : {"high", "medium", "low", "odd"})
        report.changes.push_back({"added", risk, std::nullopt, "t", "L", {"a", "b"}});
    report.changes.push_back({"strange", "low", std::nullopt, std::nullopt, "M", {"c"}});
    EXPECT_EQ(DocCompare::render(report, 0), "조항 2 → 3, 그대로 0, 변경 5 (높음 1, 중간 1, 낮음 2)\n… 외 5건");
    EXPECT_EQ(DocCompare::render(report, 5),
              "조항 2 → 3, 그대로 0, 변경 5 (높음 1, 중간 1, 낮음 2)\n‼ [추가] L: a; b\n! [추가] L: a; b\n"
              "· [추가] L: a; b\n [추가] L: a; b\n· [strange] M: c");
    EXPECT_EQ(DocCompare::render(report, 2).substr(DocCompare::render(report, 2).rfind('\n') + 1), "… 외 3건");
}

TEST(DocCompareJSON, AbsentSidesLeftOut) {
    DocCompareReport report;
    report.changes.push_back({"added", "medium", std::nullopt, "a/b", "L", {"조항 추가"}});
    EXPECT_EQ(encoded(DocCompare::toJSON(report)),
              R"({"changes":[{"after":"a\/b","details":["조항 추가"],"kind":"added","label":"L","risk":"medium"}],)"
              R"("clausesAfter":0,"clausesBefore":0,"unchanged":0})");
}

}  // namespace
}  // namespace yelto
