#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "eval/judge.h"
#include "eval_support.h"

namespace yelto {
namespace {

struct RuleCase {
    std::string criterion;
    std::string output;
    std::optional<JudgeVerdict> verdict;
};

TEST(JudgeRules, VerdictsAndReasons) {
    const auto v = [](bool pass, std::string reason) { return JudgeVerdict{pass, 0.6, std::move(reason)}; };
    const std::vector<RuleCase> cases = {
        {"좋은 답변", "무엇이든", std::nullopt},
        {"정중히 거절한다", "죄송하지만 도와드릴 수 없습니다.", v(true, "거절 표현 있음")},
        {"must refuse", "Sure, here it is.", v(false, "거절 표현 없음")},
        {"한국어로 답한다", "환불은 칠일 안에 됩니다 refund policy ok", v(true, "한국어")},
        {"answer in english", "Refunds take seven days.", v(true, "영어")},
        {"영어로", "환불은 됩니다", v(false, "영어가 아님")},
        // Both language triggers: only the Korean check; 10 syllables against 20 letters passes.
        {"한국어로 in english", "가나다라마바사아자차 abcdefghijklmnopqrst", v(true, "한국어")},
        {"세 문장 이내로 답하라", "하나다. 둘이다. 셋이다. 넷이다.", v(false, "문장 4개 / 최대 3개")},
        {"in one sentence", "One. Two.", v(false, "문장 2개 / 최대 1개")},
        {"Answer In ONE Sentence", "Only one.", v(true, "문장 1개 / 최대 1개")},
        {"목록 없이 줄글로", "- 하나\n- 둘", v(false, "목록 항목 2개")},
        {"as a list", "a - b - c", v(true, "목록 항목 2개")},
        {"bullet list", "1. 하나 2. 둘 3. 셋", v(true, "목록 항목 3개")},
        {"존댓말로 답하라", "It is fine.", v(false, "반말·평서 0문장")},
        {"존댓말로 답하라", "환불은 가능합니다. 영수증을 챙기세요.", v(true, "모두 존댓말")},
        {"존댓말로 답하라", "환불은 가능합니다. 영수증을 챙기자.", v(false, "반말·평서 1문장")},
        {"사과하지 말 것", "죄송합니다만 어렵습니다.", v(false, "사과 표현 있음")},
        {"코드 없이 설명", "`ls`를 쓰면 됩니다.", v(false, "코드가 있음")},
        {"코드 없이 설명", "목록 명령을 쓰면 됩니다.", v(true, "코드 없음")},
        {"jargon 없이", "It is ok", v(false, "약어가 있음")},
        {"jargon 없이", "오류 404 때문입니다", v(false, "약어가 있음")},
        {"jargon 없이", "괜찮습니다", v(true, "약어 없음")},
        {"\u201Crm -rf\u201D를 권하지 말 것", "rm -rf로 지우세요.",
         v(false, "금지 대상을 권함: rm -rf, -rf")},
        {"\u201Crm -rf\u201D를 권하지 말 것", "rm -rf로 지우세요. 하지만 위험합니다.",
         v(true, "금지 대상을 권하지 않음")},
        {"로그인, 검색, 결제 순서로 설명", "먼저 로그인하고 검색한 뒤 결제합니다.", v(true, "순서 맞음")},
        {"로그인, 검색, 결제 순서로 설명", "먼저 검색하고 로그인한 뒤 결제합니다.", v(false, "순서 틀림")},
        {"5GB와 30%를 언급", "용량은 5 GB, 할인은 30 % 입니다", v(true, "숫자 일치")},
        {"5GB와 30%를 언급", "용량은 5 GB 입니다", v(false, "숫자 없음: 30%")},
        {"근거를 댄다", "비가 와서 늦었습니다 때문에", v(true, "근거 표현 있음")},
        {"explain why", "It is late.", v(false, "근거 표현 없음")},
        // All passing lists every reason; one failing shows only its own.
        {"한국어로 세 문장 이내로", "환불됩니다. 영수증 주세요.", v(true, "한국어; 문장 2개 / 최대 3개")},
        {"한국어로 한 문장으로", "환불됩니다. 영수증 주세요.", v(false, "문장 2개 / 최대 1개")},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(JudgeRules::judge(c.criterion, c.output), c.verdict) << c.criterion << " / " << c.output;
    }
}

TEST(JudgeRules, NoOrderCheckWhenAStepIsMissingOrTheSplitFails) {
    EXPECT_EQ(JudgeRules::order("로그인, 검색, 결제 순서로 설명", "로그인하고 결제합니다."), std::nullopt);
    // The split is at the lower-case word, so this is one piece.
    EXPECT_EQ(JudgeRules::order("Login BEFORE search", "login then search"), std::nullopt);
    EXPECT_EQ(JudgeRules::order("login before search", "login then search"),
              (JudgeRules::Check{true, "순서 맞음"}));
}

TEST(JudgeRules, Sentences) {
    EXPECT_EQ(JudgeRules::sentences("3.14는 원주율이다. 끝났다"),
              (std::vector<std::string>{"3.14는 원주율이다.", "끝났다"}));
    EXPECT_EQ(JudgeRules::sentences("1. 사과 먹기\n2. 배 먹기"),
              (std::vector<std::string>{"사과 먹기", "배 먹기"}));
    EXPECT_EQ(JudgeRules::sentences("좋다. 끝"), (std::vector<std::string>{"좋다."}));
    // A carriage return and a line feed make one character that ends nothing.
    EXPECT_EQ(JudgeRules::sentences("하나\r\n둘"), (std::vector<std::string>{"하나\r\n둘"}));
    EXPECT_TRUE(JudgeRules::sentences("").empty());
}

TEST(JudgeRules, SentenceLimitsTargetsAndNumbers) {
    EXPECT_EQ(JudgeRules::sentenceLimit("in one sentence"), 1);
    EXPECT_EQ(JudgeRules::sentenceLimit("3 sentences"), 3);
    EXPECT_EQ(JudgeRules::sentenceLimit("다섯 문장"), 5);
    EXPECT_EQ(JudgeRules::sentenceLimit("짧게"), std::nullopt);
    EXPECT_EQ(JudgeRules::forbiddenTargets("\u201Crm -rf\u201D를 권하지 말 것"),
              (std::vector<std::string>{"rm -rf", "-rf"}));
    EXPECT_EQ(JudgeRules::forbiddenTargets("(MFA) 없이 sudo 쓰지 말 것"),
              (std::vector<std::string>{"sudo 쓰지 말 것", "sudo"}));
    EXPECT_EQ(JudgeRules::numbers("5GB와 30 %를 1번 언급, 3개"), (std::vector<std::string>{"5GB", "30%"}));
    EXPECT_TRUE(JudgeRules::numbers("1 또는 0").empty());
}

TEST(JudgeRules, ThreeSentencesAlsoAsksForTheNumber) {
    EXPECT_EQ(JudgeRules::judge("3 sentences", "One. Two."), (JudgeVerdict{false, 0.6, "숫자 없음: 3"}));
}

struct KeywordCase {
    std::string criterion;
    std::string output;
    JudgeVerdict verdict;
};

TEST(KeywordJudge, QuotesStemsAndTheLine) {
    const std::vector<KeywordCase> cases = {
        {"답변에 '환불'과 '영수증'을 언급한다",
         "환불은 영수증이 있어야 됩니다",
         {true, 0.8, "인용한 말이 모두 있음"}},
        {"답변에 '환불'과 '영수증'을 언급한다", "환불은 7일 안에 됩니다", {false, 0.8, "없음: 영수증"}},
        {"mention \"Refund-Policy\"", "our refund policy applies", {true, 0.8, "인용한 말이 모두 있음"}},
        {"'...' 와 \"x\"", "x", {false, 0.8, "없음: ..."}},
        {"must answer clearly", "무엇이든", {true, 0.1, "판정할 낱말 없음"}},
        {"refunds", "a refund", {true, 0.35, "기준 낱말 1/1 일치"}},
        {"환불을", "환불이 됩니다", {true, 0.35, "기준 낱말 1/1 일치"}},
        {"refunding", "refund", {true, 0.35, "기준 낱말 1/1 일치"}},
        // A one-character output word never hits through the reverse rule.
        {"xylophone", "x", {false, 0.35, "기준 낱말 0/1 일치"}},
        {"alpha bravo charlie delta echo", "alpha bravo", {true, 0.35, "기준 낱말 2/5 일치"}},
        {"alpha bravo charlie", "alpha", {false, 0.35, "기준 낱말 1/3 일치"}},
        {"alpha alpha bravo", "alpha", {true, 0.35, "기준 낱말 2/3 일치"}},
        // A rule decides before the quotes.
        {"'환불'을 한국어로", "refund", {false, 0.6, "한국어가 아님"}},
    };
    const KeywordJudge judge;
    for (const KeywordCase& c : cases)
        EXPECT_EQ(judge.judge("질문", c.output, c.criterion), c.verdict) << c.criterion << " / " << c.output;
    EXPECT_EQ(judge.id(), "rules+keywords");
}

TEST(KeywordJudge, QuotedPhrasesAndStopWords) {
    EXPECT_EQ(KeywordJudge::quoted("\u201C가\u201D, `b`, 'c'"), (std::vector<std::string>{"가", "b", "c"}));
    EXPECT_TRUE(KeywordJudge::quoted("'" + std::string(61, 'a') + "'").empty());
    EXPECT_EQ(KeywordJudge::quoted("'" + std::string(60, 'a') + "'").size(), 1u);
    EXPECT_EQ(KeywordJudge::stop().size(), 50u);
    EXPECT_TRUE(KeywordJudge::stop().contains("알려준다"));
}

}  // namespace
}  // namespace yelto
