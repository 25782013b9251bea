#include "eval/local_judge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "eval_support.h"
#include "support/chosen_embedder.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

const EvalDate kDate = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 9h + 30min;

test::ScriptedJudge passingJudge() {
    return test::ScriptedJudge([](std::string_view, std::string_view) {
        return JudgeVerdict{true, 0.2, "좋음"};
    });
}

EvalCaseResult scoreOne(const EvalCase& c, std::string_view output, double threshold = 0.7,
                        const Embedder* embedder = nullptr) {
    const test::ScriptedJudge judge = passingJudge();
    return LocalJudge::scoreCase(c, output, judge, embedder, threshold);
}

EvalCase caseWith(std::function<void(EvalCase&)> fill) {
    EvalCase c{.id = "a", .prompt = "질문"};
    fill(c);
    return c;
}

TEST(LocalJudgeCase, NoExpectationScoresByWhetherThereIsOutput) {
    const EvalCase bare{.id = "a", .prompt = "p"};
    EXPECT_EQ(scoreOne(bare, " ").score, 1);
    EXPECT_TRUE(scoreOne(bare, " ").passed);
    EXPECT_EQ(scoreOne(bare, "").score, 0);
    EXPECT_FALSE(scoreOne(bare, "").passed);
}

TEST(LocalJudgeCase, HardChecksFailTheCaseAndNeverRaiseItsScore) {
    const EvalCase c = caseWith([](EvalCase& c) {
        c.mustInclude = {{"환불"}};
        c.regex = {{"\\d+일"}};
        c.mustNotInclude = {{"REFUND"}};
    });
    const EvalCaseResult low = scoreOne(c, "환불은 7일, refund", 0.5);
    EXPECT_FALSE(low.passed);
    EXPECT_DOUBLE_EQ(low.score, 0.49);
    ASSERT_EQ(low.checks.size(), 3u);
    EXPECT_EQ(low.checks[0], (EvalCheck{"포함", true, 1, "환불", false}));
    EXPECT_EQ(low.checks[1], (EvalCheck{"금지어", false, 0, "REFUND", true}));
    EXPECT_EQ(low.checks[2], (EvalCheck{"정규식", true, 1, "\\d+일", false}));
    const EvalCaseResult high = scoreOne(c, "환불은 7일, refund", 0.9);
    EXPECT_NEAR(high.score, 2.0 / 3, 1e-12);
    EXPECT_FALSE(high.passed);
}

TEST(LocalJudgeCase, ContainmentFoldsCaseAndNormalises) {
    const EvalCase c = caseWith([](EvalCase& c) {
        c.mustInclude = {{"Refund-Policy", "İSTANBUL", "", "!!"}};
    });
    const EvalCaseResult r = scoreOne(c, "our refund policy, istanbul!!");
    ASSERT_EQ(r.checks.size(), 4u);
    EXPECT_TRUE(r.checks[0].pass);
    EXPECT_FALSE(r.checks[2].pass);  // empty phrase
    EXPECT_TRUE(r.checks[3].pass);   // found as written though it normalises to nothing
}

TEST(LocalJudgeCase, LengthCap) {
    struct Row {
        std::int64_t cap;
        std::size_t length;
        bool pass;
        double score;
        std::string detail;
    };
    for (const Row& row : {Row{100, 100, true, 1, "100/100자"}, Row{100, 150, false, 0.5, "150/100자"},
                           Row{100, 250, false, 0, "250/100자"}, Row{0, 1, false, 0, "1/0자"}}) {
        const EvalCase c = caseWith([&](EvalCase& c) { c.maxChars = row.cap; });
        std::string out;
        for (std::size_t i = 0; i < row.length; ++i) out += "가";
        const EvalCheck check = scoreOne(c, out).checks.at(0);
        EXPECT_EQ(check, (EvalCheck{"길이", row.pass, row.score, row.detail, false})) << row.length;
    }
    // Characters are grapheme clusters.
    const EvalCase c = caseWith([](EvalCase& c) { c.maxChars = 2; });
    EXPECT_TRUE(scoreOne(c, "e\u0301\r\n").checks.at(0).pass);
}

TEST(LocalJudgeCase, RegexFromTheSuiteIsBounded) {
    const EvalCase c = caseWith([](EvalCase& c) { c.regex = {{"(a+)+$", "([", "Abc"}}; });
    const EvalCaseResult r = scoreOne(c, std::string(40, 'a') + "b abc");
    ASSERT_EQ(r.checks.size(), 3u);
    EXPECT_EQ(r.checks[0], (EvalCheck{"정규식", false, 0, "(a+)+$", false}));
    EXPECT_EQ(r.checks[1], (EvalCheck{"정규식", false, 0, "([", false}));
    EXPECT_FALSE(r.checks[2].pass);  // case-sensitive
}

TEST(LocalJudge, ParsesAsJSON) {
    struct Row {
        std::string text;
        bool reads;
    };
    for (const Row& row : {Row{"```json\n{\"a\": 1}\n```", true}, Row{"42", true}, Row{"  \"x\"\n", true},
                           Row{"```{\"a\": 1}```", false}, Row{"```json\r\n{\"a\": 1}\r\n```", true},
                           Row{"{\"a\":", false}, Row{"", false}, Row{"```\n[1]\n``` trailing", true}})
        EXPECT_EQ(LocalJudge::parsesAsJSON(row.text), row.reads) << row.text;
}

TEST(LocalJudgeCase, ReferenceSimilarityFromTheCosine) {
    struct Row {
        float cos;
        bool pass;
        double score;
        std::string detail;
    };
    for (const Row& row :
         {Row{0.6f, true, (0.6f - 0.3) / 0.55, "cos 0.60"}, Row{0.5f, false, (0.5f - 0.3) / 0.55, "cos 0.50"},
          Row{0.2f, false, 0, "cos 0.20"}, Row{0.9f, true, 1, "cos 0.90"}}) {
        test::ChosenEmbedder embedder("fixed", {{"기준 답", test::ChosenEmbedder::query()},
                                                {"출력", test::ChosenEmbedder::at(row.cos)}});
        const EvalCase c = caseWith([](EvalCase& c) { c.reference = "기준 답"; });
        const EvalCheck check = scoreOne(c, "출력", 0.7, &embedder).checks.at(0);
        EXPECT_EQ(check.name, "기준 답 유사도");
        EXPECT_EQ(check.pass, row.pass) << row.cos;
        EXPECT_NEAR(check.score, row.score, 1e-6) << row.cos;
        EXPECT_EQ(check.detail, row.detail);
    }
}

// A case whose only check passes is passed, though that check's score is under the threshold;
// with a second check that fails, the average decides again.
TEST(LocalJudgeCase, ACaseWhoseChecksAllPassIsPassed) {
    test::ChosenEmbedder embedder("fixed", {{"기준 답", test::ChosenEmbedder::query()},
                                            {"출력", test::ChosenEmbedder::at(0.6f)}});
    const EvalCase alone = caseWith([](EvalCase& c) { c.reference = "기준 답"; });
    const EvalCaseResult passed = scoreOne(alone, "출력", 0.7, &embedder);
    EXPECT_TRUE(passed.checks.at(0).pass);
    EXPECT_LT(passed.score, 0.7);
    EXPECT_TRUE(passed.passed);
    const EvalCase withFailure = caseWith([](EvalCase& c) {
        c.reference = "기준 답";
        c.mustInclude = std::vector<std::string>{"없는 말"};
    });
    EXPECT_FALSE(scoreOne(withFailure, "출력", 0.7, &embedder).passed);
}

TEST(LocalJudgeCase, AnEmbedderGivingTooFewVectorsIsAnError) {
    test::ChosenEmbedder embedder;
    embedder.setMissing(1);
    const EvalCase c = caseWith([](EvalCase& c) { c.reference = "r"; });
    try {
        scoreOne(c, "o", 0.7, &embedder);
        FAIL();
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
        EXPECT_STREQ(e.what(), "임베딩 결과가 글 수보다 적습니다.");
    }
}

TEST(LocalJudgeCase, RubricUsesPassAndReasonOnly) {
    const test::ScriptedJudge judge([](std::string_view, std::string_view criterion) {
        return criterion == "출처를 밝힌다" ? JudgeVerdict{false, 0.99, "출처 없음"}
                                            : JudgeVerdict{true, 0.01, "있음"};
    });
    const EvalCase c = caseWith([](EvalCase& c) { c.rubric = {{"출처를 밝힌다", "짧다"}}; });
    const EvalCaseResult r = LocalJudge::scoreCase(c, "글", judge, nullptr, 0.7);
    ASSERT_EQ(r.checks.size(), 2u);
    EXPECT_EQ(r.checks[0], (EvalCheck{"기준", false, 0, "출처를 밝힌다 → 출처 없음", false}));
    EXPECT_EQ(r.checks[1], (EvalCheck{"기준", true, 1, "짧다 → 있음", false}));
    EXPECT_DOUBLE_EQ(r.score, 0.5);
}

EvalSuite twoCaseSuite() {
    EvalSuite suite{.name = "s", .cases = {}};
    suite.cases.push_back({.id = "A", .prompt = "p", .mustInclude = {{"x"}}, .weight = 2});
    suite.cases.push_back({.id = "B", .prompt = "p", .maxChars = 10});
    return suite;
}

TEST(LocalJudgeSuite, WeightsMissingAndPassRate) {
    const test::ScriptedJudge judge = passingJudge();
    const EvalSuite suite = twoCaseSuite();
    // B: 16 characters against a cap of 10 scores 0.4.
    const EvalReport report = LocalJudge::score(suite, {{"A", "x"}, {"B", "0123456789abcdef"}, {"Z", "?"}},
                                                judge, nullptr, nullptr, 4, kDate);
    EXPECT_NEAR(report.mean, 0.8, 1e-12);
    EXPECT_DOUBLE_EQ(report.passRate, 0.5);
    EXPECT_TRUE(report.missing.empty());
    const EvalReport empty = LocalJudge::score(suite, {}, judge, nullptr, nullptr, 0, kDate);
    EXPECT_TRUE(empty.cases.empty());
    EXPECT_EQ(empty.missing, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(empty.mean, 0);
    EXPECT_EQ(empty.passRate, 0);
    EvalSuite zero = suite;
    zero.cases[0].weight = 0;
    zero.cases[1].weight = 0;
    EXPECT_EQ(LocalJudge::score(zero, {{"A", "x"}}, judge, nullptr, nullptr, 1, kDate).mean, 0);
}

TEST(LocalJudgeSuite, RegressionsAndImprovements) {
    const auto result = [](std::string id, double score, bool passed) {
        return EvalCaseResult{std::move(id), score, passed, {}};
    };
    struct Row {
        EvalCaseResult before;
        double nowScore;
        bool nowPassed;
        bool regression;
        bool improvement;
    };
    for (const Row& row : {Row{result("a", 0.9, true), 0.85, true, false, false},
                           Row{result("a", 0.9, true), 0.75, true, true, false},
                           Row{result("a", 0.5, false), 0.55, true, false, true},
                           Row{result("a", 0.8, true), 0.8, false, true, false},
                           Row{result("a", 0.2, false), 0.35, false, false, true}}) {
        // A length check over a cap of 100 sets the score; the threshold sets the pass flag.
        EvalSuite suite{.name = "s", .cases = {{.id = "a", .prompt = "p", .maxChars = 100}}};
        suite.threshold = row.nowPassed ? row.nowScore - 0.001 : row.nowScore + 0.001;
        const auto length = static_cast<std::size_t>(100 + (1 - row.nowScore) * 100 + 0.5);
        const EvalReport baseline{.suite = "s", .cases = {row.before}};
        const test::ScriptedJudge judge = passingJudge();
        const EvalReport report =
            LocalJudge::score(suite, {{"a", std::string(length, 'x')}}, judge, nullptr, &baseline, 4, kDate);
        ASSERT_NEAR(report.cases.at(0).score, row.nowScore, 1e-9);
        EXPECT_EQ(report.regressions.size(), row.regression ? 1u : 0u)
            << row.before.score << " → " << row.nowScore;
        EXPECT_EQ(report.improvements.size(), row.improvement ? 1u : 0u)
            << row.before.score << " → " << row.nowScore;
    }
}

TEST(LocalJudgeSuite, AtMostFourCasesAtOnceInSuiteOrder) {
    EvalSuite suite{.name = "s", .cases = {}};
    EvalOutputs outputs;
    for (int i = 0; i < 9; ++i) {
        const std::string id = "c" + std::to_string(i);
        suite.cases.push_back({.id = id, .prompt = "p", .rubric = {{"r"}}});
        outputs[id] = id;
    }
    const test::BlockingJudge judge;
    auto done = std::async(std::launch::async, [&] {
        return LocalJudge::score(suite, outputs, judge, nullptr, nullptr, 4, kDate);
    });
    judge.waitInFlight(4);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(judge.inFlight(), 4);
    const std::vector<std::string> first = judge.started();
    EXPECT_EQ(first.size(), 4u);
    // Cases finish out of order; their results still come back in suite order.
    judge.release(9);
    const EvalReport report = done.get();
    EXPECT_EQ(judge.maxInFlight(), 4);
    ASSERT_EQ(report.cases.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(report.cases[i].id, "c" + std::to_string(i));
}

TEST(LocalJudgeSuite, TheFirstErrorEndsTheScoringAndNoCaseStartsAfterIt) {
    EvalSuite suite{.name = "s", .cases = {}};
    EvalOutputs outputs;
    for (int i = 0; i < 6; ++i) {
        const std::string id = "c" + std::to_string(i);
        suite.cases.push_back({.id = id, .prompt = "p", .rubric = {{"r"}}});
        outputs[id] = id;
    }
    const test::ScriptedJudge judge([](std::string_view output, std::string_view) -> JudgeVerdict {
        if (output == "c0") throw YeltoError::failed("심판 고장");
        return {true, 1, ""};
    });
    EXPECT_THROW(LocalJudge::score(suite, outputs, judge, nullptr, nullptr, 1, kDate), YeltoError);
    EXPECT_EQ(judge.asked().size(), 1u);
}

TEST(LocalJudge, Render) {
    EvalReport report{.suite = "demo", .judge = "rules+keywords"};
    report.cases = {{"a", 0, false, {{"포함", false, 0, "환불", false}, {"길이", true, 1, "1/9자", false}}},
                    {"b", 0.5, false, {}},
                    {"c", 1, true, {}}};
    report.mean = 0.5;
    report.regressions = {"a"};
    report.improvements = {"c"};
    report.missing = {"d", "e"};
    EXPECT_EQ(LocalJudge::render(report, 20),
              "demo: 평균 0.50, 통과 1/3 (심판 rules+keywords)\n회귀: a\n개선: c\n출력 없음: d, e\n"
              "✗ a 0.00: 포함(환불)\n✗ b 0.50: ");
    EXPECT_EQ(LocalJudge::render(report, 0),
              "demo: 평균 0.50, 통과 1/3 (심판 rules+keywords)\n회귀: a\n개선: c\n출력 없음: d, e");
}

TEST(LocalJudgeBaseline, FileNamesAndRoundTrip) {
    EXPECT_EQ(LocalJudge::baselineURL("/d", "제품 QA/2차"),
              std::filesystem::path("/d/judge/제품_QA_2차.json"));
    EXPECT_EQ(LocalJudge::baselineURL("/d", ""), std::filesystem::path("/d/judge/.json"));
    EXPECT_EQ(LocalJudge::baselineURL("/d", "../é-x_1"), std::filesystem::path("/d/judge/___é-x_1.json"));

    const test::TempDir dir;
    EvalReport report{.suite = "a/b",
                      .judge = "j",
                      .embedder = "e",
                      .cases = {{"x", 0.5, false, {{"포함", false, 0, "http://x", false}}}},
                      .mean = 0.5,
                      .passRate = 0,
                      .date = kDate};
    LocalJudge::saveBaseline(report, dir.path());
    const std::string text = test::readFile(dir.file("judge/a_b.json"));
    EXPECT_NE(text.find("\"date\": \"2025-03-01T09:30:00Z\""), std::string::npos) << text;
    EXPECT_NE(text.find("http:\\/\\/x"), std::string::npos);
    EXPECT_EQ(LocalJudge::loadBaseline(dir.path(), "a/b"), report);

    // One that does not decode is ignored, and moved aside before a save replaces it.
    dir.write("judge/a_b.json", R"({"suite":"a/b","date":"yesterday"})");
    EXPECT_EQ(LocalJudge::loadBaseline(dir.path(), "a/b"), std::nullopt);
    LocalJudge::saveBaseline(report, dir.path());
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("judge")))
        if (entry.path().filename().string().starts_with("a_b.json.bad-")) ++aside;
    EXPECT_EQ(aside, 1);

    // A name too long for the file system is a clear failure.
    report.suite = std::string(300, 'n');
    EXPECT_THROW(LocalJudge::saveBaseline(report, dir.path()), YeltoError);
}

TEST(EvalCoding, RepeatedIdsAndDates) {
    EvalCoding::DecodeError error;
    const auto suite = parseJSON(R"({"name":"s","cases":[{"id":"a","prompt":"p"},{"id":"a","prompt":"q"}]})");
    EXPECT_EQ(EvalCoding::suite(*suite, error), std::nullopt);
    EXPECT_EQ(error.description, "문항 id가 겹칩니다: a");
    const auto bad = parseJSON(R"({"name":"s","cases":[{"id":"a"}]})");
    EXPECT_EQ(EvalCoding::suite(*bad, error), std::nullopt);
    EXPECT_EQ(error.description, "cases[0].prompt: 값이 없습니다");

    EXPECT_EQ(EvalCoding::parseISODate("2025-03-01T18:30:00+09:00"), kDate);
    EXPECT_EQ(EvalCoding::parseISODate("2025-02-30T00:00:00Z"), std::nullopt);
    EXPECT_EQ(EvalCoding::parseISODate("2025-03-01T09:30:00.5Z"), std::nullopt);

    // In a stored baseline the first of repeated ids wins.
    const auto stored = parseJSON(
        R"({"suite":"s","judge":"j","embedder":"e","mean":1,"passRate":1,"missing":[],"regressions":[],"improvements":[],)"
        R"("date":"2025-03-01T09:30:00Z","cases":[{"id":"a","score":1,"passed":true,"checks":[]},{"id":"a","score":0,"passed":false,"checks":[]}]})");
    const auto report = EvalCoding::report(*stored);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->cases.size(), 1u);
    EXPECT_EQ(report->cases[0].score, 1);
}

}  // namespace
}  // namespace yelto
