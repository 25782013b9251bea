#include "text/korean_words.h"

#include <gtest/gtest.h>

#include <string>

namespace yelto {
namespace {

TEST(KoreanWords, StemLeavesTheNounOrVerbStem) {
    const struct {
        const char* word;
        const char* stem;
    } cases[] = {
        {"스미싱인지", "스미싱"},
        {"결제를", "결제"},
        {"파일에서", "파일"},
        {"로그인하기", "로그인"},
        {"검사하는", "검사"},
        {"확인하는지를", "확인"},  // a particle, then an ending
        {"이메일로", "이메일"},
        {"번역해줘", "번역"},
        // Two characters always stay; ASCII and words without Hangul are left alone.
        {"고양이", "고양"},
        {"가방", "가방"},
        {"인지", "인지"},
        {"parsing", "parsing"},
        {"café", "café"},
    };
    for (const auto& c : cases) EXPECT_EQ(KoreanWords::stem(c.word), c.stem) << c.word;
}

TEST(KoreanWords, StripParticleTakesOneParticleOnly) {
    EXPECT_EQ(KoreanWords::stripParticle("배송에서는"), "배송");
    EXPECT_EQ(KoreanWords::stripParticle("환불은"), "환불");
    EXPECT_EQ(KoreanWords::stripParticle("스미싱인지"), "스미싱인지");  // an ending, not a particle
    EXPECT_TRUE(KoreanWords::holdsHangul("ai상담"));
    EXPECT_FALSE(KoreanWords::holdsHangul("plain"));
}

}  // namespace
}  // namespace yelto
