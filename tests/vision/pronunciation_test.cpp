#include <gtest/gtest.h>

#include "vision/hangul.h"
#include "vision/pronounce_check_tool.h"
#include "vision/pronunciation_coach.h"

namespace yelto {
namespace {

TEST(Hangul, StandardPronunciation) {
    const std::pair<const char*, const char*> cases[] = {
        {"국물", "궁물"},     {"앞문", "암문"},     {"꽃말", "꼰말"},     {"신라", "실라"},
        {"설날", "설랄"},     {"종로", "종노"},     {"심리", "심니"},     {"협력", "혐녁"},
        {"석류", "성뉴"},     {"학교", "학꾜"},     {"읽다", "익따"},     {"읽고", "일고"},
        {"좋다", "조타"},     {"많다", "만타"},     {"싫다", "실타"},     {"축하", "추카"},
        {"잡히다", "자피다"}, {"좋아", "조아"},     {"많아", "마나"},     {"옷이", "오시"},
        {"밖에", "바께"},     {"값이", "갑씨"},     {"닭이", "달기"},     {"앉아", "안자"},
        {"값", "갑"},         {"닭", "닥"},         {"삶", "삼"},         {"여덟", "여덜"},
        {"부엌", "부억"},     {"좋소", "졷쏘"},     {"놓는", "논는"},     {"값.", "갑."},
        {"한국어  공부", "한구거  공부"},           {"좋은 책을 읽다", "조은 채글 익따"},
        // A following ㅎ: ㄺ and ㄿ keep their ㄹ, ㄳ and ㅄ lose the whole final.
        {"밝히다", "발키다"}, {"값하다", "가파다"}, {" 국물 ", " 궁물 "}, {"hello", "hello"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(Hangul::pronounce(input), expected) << input;
}

TEST(Hangul, DecomposeComposeAndJamo) {
    EXPECT_EQ(Hangul::decompose("ㄱ"), std::nullopt);
    EXPECT_EQ(Hangul::decompose("a"), std::nullopt);
    EXPECT_EQ(Hangul::decompose("가\u0301"), std::nullopt);
    EXPECT_EQ(Hangul::decompose("가"), (Hangul::Syllable{0, 0, 0}));
    EXPECT_EQ((Hangul::Syllable{18, 20, 27}).character(), "힣");
    EXPECT_EQ((Hangul::Syllable{0, 0, 0}).character(), "가");
    EXPECT_EQ(Hangul::jamo("값이 좋다!"),
              (std::vector<std::string>{"ㄱ", "ㅏ", "ㅄ", "ㅇ", "ㅣ", "ㅈ", "ㅗ", "ㅎ", "ㄷ", "ㅏ"}));
    EXPECT_EQ(Hangul::jamo("A1 ㄱ"), (std::vector<std::string>{"A", "1", "ㄱ"}));
}

struct Worked {
    const char* target;
    const char* heard;
    const char* language;
    std::int64_t score;
    double accuracy;
    std::vector<PronunciationError> errors;
    std::vector<std::string> tips;
};

TEST(PronunciationCoach, WorkedChecks) {
    const Worked cases[] = {
        {"학교에 갑니다", "학교에 감니다", "ko", 95, 1, {}, {"표준 발음: [학꾜에 감니다]", "정확하게 읽었습니다."}},
        {"국물이 맛있다",
         "궁물이 마싣따",
         "ko",
         80,
         0.5,
         {{"국", "궁", "coda", "받침 소리를 바르게 내세요."}},
         {"받침 소리를 바르게 내세요.", "표준 발음: [궁무리 마싣따]"}},
        {"좋다", "좋다", "ko", 100, 1, {}, {"표준 발음: [조타]", "정확하게 읽었습니다."}},
        {"I really like it",
         "I leally like",
         "en",
         50,
         0.5,
         {{"really", "leally", "sound", "R과 L을 구별하세요."},
          {"it", "", "missing_word", "'it'을 읽지 않았거나 약하게 읽었습니다."}},
         {"R과 L을 구별하세요.", "'it'을 읽지 않았거나 약하게 읽었습니다."}},
        {"나무 학교", "",
         "ko", 0, 0,
         {{"나무", "", "missing_word", "'나무'를 읽지 않았습니다."}, {"학교", "", "missing_word", "'학교'를 읽지 않았습니다."}},
         {"'나무'를 읽지 않았습니다.", "'학교'를 읽지 않았습니다.", "표준 발음: [나무 학꾜]"}},
    };
    for (const Worked& c : cases) {
        const PronunciationReport r = PronunciationCoach::check(c.target, c.heard);
        EXPECT_EQ(r.language, c.language) << c.target;
        EXPECT_EQ(r.score, c.score) << c.target;
        EXPECT_DOUBLE_EQ(r.wordAccuracy, c.accuracy) << c.target;
        EXPECT_EQ(r.errors, c.errors) << c.target;
        EXPECT_EQ(r.tips, c.tips) << c.target;
    }
    EXPECT_FALSE(PronunciationCoach::isKorean("this is my 사과 today"));
    EXPECT_TRUE(PronunciationCoach::isKorean("사과를 먹어요 ok"));
    EXPECT_EQ(PronunciationCoach::words("Don't stop!"), (std::vector<std::string>{"don't", "stop"}));
}

TEST(PronunciationCoach, Classify) {
    using Kind = std::pair<std::string, std::string>;
    const std::tuple<const char*, const char*, Kind> cases[] = {
        {"가", "까", {"plain_tense_aspirated", "ㄱ·ㄲ·ㅋ 예사소리·된소리·거센소리를 구별하세요."}},
        {"사", "싸", {"plain_tense_aspirated", "ㅅ·ㅆ 예사소리·된소리·거센소리를 구별하세요."}},
        {"라", "나", {"liquid", "ㄹ과 ㄴ을 구별하세요."}},
        {"마", "바", {"consonant", "첫소리 ㅁ을 바르게 내세요."}},
        {"각", "가", {"coda_drop", "받침 ㄱ을 빠뜨리지 마세요."}},
        {"각", "간", {"coda", "받침 소리를 바르게 내세요."}},
        {"개", "게", {"vowel", "ㅐ와 ㅔ를 구별하세요."}},
        {"게", "개", {"vowel", "ㅐ와 ㅔ를 구별하세요."}},
        {"가", "거", {"vowel", "모음 ㅏ를 또렷이 내세요."}},
        {"a", "가", {"other", ""}},
        {"가", "a", {"other", ""}},
    };
    for (const auto& [e, h, expected] : cases) EXPECT_EQ(PronunciationCoach::classify(e, h), expected) << e << h;
}

TEST(PronunciationCoach, PhoneticTipsAndAlignment) {
    EXPECT_EQ(PronunciationCoach::phonetic("really"), "r");
    EXPECT_EQ(PronunciationCoach::phonetic("leally"), "r");
    EXPECT_EQ(PronunciationCoach::phonetic("right"), "rt");
    EXPECT_EQ(PronunciationCoach::phonetic("light"), "rt");
    EXPECT_EQ(PronunciationCoach::phonetic("think"), "0nk");
    EXPECT_EQ(PronunciationCoach::phonetic(""), "");
    EXPECT_EQ(PronunciationCoach::englishTip("very", "berry"), "V는 윗니를 아랫입술에 대고 내세요.");
    EXPECT_EQ(PronunciationCoach::englishTip("cat", "dog"), "'cat'을 'dog'처럼 발음했습니다.");
    // Ties go to the diagonal first, then to deletion, walking back from the ends.
    const std::vector<char> a{'a', 'b'}, b{'b'};
    const auto pairs = PronunciationCoach::align(a, b, [](char x, char y) { return x == y ? 0.0 : 1.0; });
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (std::pair<std::optional<std::size_t>, std::optional<std::size_t>>{0, std::nullopt}));
    EXPECT_EQ(pairs[1], (std::pair<std::optional<std::size_t>, std::optional<std::size_t>>{1, 0}));
    EXPECT_TRUE(PronunciationCoach::align(std::vector<char>{}, std::vector<char>{}, [](char, char) { return 0.0; }).empty());
    EXPECT_DOUBLE_EQ(PronunciationCoach::jamoDistance("", ""), 0);
    EXPECT_DOUBLE_EQ(PronunciationCoach::jamoDistance("국", "궁"), 1.0 / 3);
}

TEST(PronounceCheckTool, Lines) {
    EXPECT_EQ(PronounceCheckTool::result(PronunciationCoach::check("I like it", "I like it"), false).content,
              "발음 점수 100/100 (낱말 정확도 100%)\n들은 말: I like it\n- 정확하게 읽었습니다.");
    PronunciationReport r = PronunciationCoach::check("a b c", "a b");
    EXPECT_EQ(r.wordAccuracy, 0.667);
    EXPECT_EQ(PronounceCheckTool::result(r, false).content.substr(0, PronounceCheckTool::result(r, false).content.find('\n')),
              "발음 점수 67/100 (낱말 정확도 66%)");
    // 0.58 × 100 is just below 58 in binary; the percent still reads 58.
    r.wordAccuracy = 0.58;
    EXPECT_NE(PronounceCheckTool::result(r, false).content.find("정확도 58%"), std::string::npos);
}

}  // namespace
}  // namespace yelto
