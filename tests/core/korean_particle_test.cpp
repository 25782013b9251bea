#include "core/korean_particle.h"

#include <gtest/gtest.h>

#include <string>

namespace yelto {
namespace {

using Particle::Kind;

struct JoinCase {
    const char* word;
    Kind kind;
    const char* expected;
};

TEST(KoreanParticle, FollowsHowTheWordEndsAloud) {
    const JoinCase cases[] = {
        // Hangul: no final, a final ㄹ, another final.
        {"매출", Kind::Subject, "매출이"},
        {"지점", Kind::Topic, "지점은"},
        {"날씨", Kind::Object, "날씨를"},
        {"파일", Kind::Toward, "파일로"},  // ㄹ takes 로
        {"지점", Kind::Toward, "지점으로"},
        {"합계", Kind::Toward, "합계로"},
        {"평균", Kind::With, "평균과"},
        {"날씨", Kind::With, "날씨와"},
        // Latin names by their last sound.
        {"question", Kind::Subject, "question이"},  // 퀘스천
        {"timeout", Kind::Topic, "timeout은"},      // 타임아웃
        {"path", Kind::Topic, "path는"},            // 패스
        {"text", Kind::Topic, "text는"},            // 텍스트
        {"action", Kind::Topic, "action은"},        // 액션
        {"prompt", Kind::Subject, "prompt가"},      // 프롬프트
        {"format", Kind::Object, "format을"},       // 포맷
        {"file", Kind::Toward, "file로"},           // 파일
        {"name", Kind::Subject, "name이"},          // 네임
        {"mode", Kind::Subject, "mode가"},          // 모드
        {"type", Kind::Topic, "type은"},            // 타입
        {"string", Kind::Topic, "string은"},        // 스트링
        {"check", Kind::Topic, "check는"},          // 체크
        {"block", Kind::Topic, "block은"},          // 블록
        {"step", Kind::Topic, "step은"},            // 스텝
        {"loop", Kind::Topic, "loop는"},            // 루프
        {"root", Kind::Topic, "root는"},            // 루트
        {"logic", Kind::Topic, "logic은"},          // 로직
        {"query", Kind::Subject, "query가"},
        {"max_templates", Kind::Topic, "max_templates는"},
        {"chunkTokens", Kind::Topic, "chunkTokens는"},  // the last camelCase part
        {"outputDir", Kind::Topic, "outputDir는"},
        // Capitals: short or vowel-less runs are spelled out.
        {"URL", Kind::Toward, "URL로"},  // 유알엘
        {"SQL", Kind::Subject, "SQL이"},
        {"PDF", Kind::Subject, "PDF가"},
        {"HTML", Kind::Topic, "HTML은"},
        {"JSON", Kind::Topic, "JSON은"},  // read as a word: 제이슨
        {"OCR", Kind::Object, "OCR을"},
        {"espeak-ng", Kind::Subject, "espeak-ng가"},  // 이에스피크엔지
        {".kr", Kind::Subject, ".kr이"},              // 케이알
        {"ok", Kind::Topic, "ok는"},
        {"set", Kind::Topic, "set는"},  // 세트
        {"OCRText", Kind::Topic, "OCRText는"},
        {"rawOCR", Kind::Object, "rawOCR을"},
        // Digits by their Korean reading.
        {"3", Kind::Subject, "3이"},
        {"2", Kind::Subject, "2가"},
        {"1000", Kind::With, "1000과"},
        {"4,909", Kind::Topic, "4,909는"},
        {"7", Kind::Toward, "7로"},
        // Jamo by their names.
        {"ㅁ", Kind::Object, "ㅁ을"},  // 미음
        {"ㄹ", Kind::Toward, "ㄹ로"},  // 리을
        {"ㅐ", Kind::With, "ㅐ와"},
        // Closing quotes and brackets are passed over.
        {"‘이름’", Kind::Object, "‘이름’을"},
        {"\"사과\"", Kind::Object, "\"사과\"를"},
        {"items[2]", Kind::Topic, "items[2]는"},
        // Nothing readable: both forms.
        {"", Kind::Subject, "이(가)"},
        {"…", Kind::Toward, "…(으)로"},
    };
    for (const JoinCase& c : cases) EXPECT_EQ(Particle::join(c.word, c.kind), c.expected) << c.word;
}

TEST(KoreanParticle, AttachReplacesTheLeadingParticleOnly) {
    EXPECT_EQ(Particle::attach("question", "가 필요합니다."), "question이 필요합니다.");
    EXPECT_EQ(Particle::attach("timeout", "는 알 수 없는 인수입니다."), "timeout은 알 수 없는 인수입니다.");
    EXPECT_EQ(Particle::attach("action", "는 다음 중 하나여야 합니다: a, b"), "action은 다음 중 하나여야 합니다: a, b");
    EXPECT_EQ(Particle::attach("path", "은 JSON이 아닙니다."), "path는 JSON이 아닙니다.");
    EXPECT_EQ(Particle::attach("지점", "로 비교"), "지점으로 비교");
    EXPECT_EQ(Particle::attach("지점", "으로 비교"), "지점으로 비교");
    EXPECT_EQ(Particle::attach("합계", "으로 비교"), "합계로 비교");
    // A tail that starts with no particle, or with a syllable that only looks like one.
    EXPECT_EQ(Particle::attach("limit", " 범위를 확인하세요."), "limit 범위를 확인하세요.");
    EXPECT_EQ(Particle::attach("text", "의 길이"), "text의 길이");
    EXPECT_EQ(Particle::attach("값", "이하여야 합니다."), "값이하여야 합니다.");
}

}  // namespace
}  // namespace yelto
