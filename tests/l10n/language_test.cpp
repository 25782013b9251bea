#include "l10n/language.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

using namespace yelto;

TEST(YeltoLanguage, CasesInDeclarationOrder) {
    const auto cases = YeltoLanguage::allCases();
    ASSERT_EQ(cases.size(), 34u);
    EXPECT_EQ(cases[0], YeltoLanguage::en);
    EXPECT_EQ(cases[1], YeltoLanguage::ar);
    EXPECT_EQ(cases[2], YeltoLanguage::ca);
    EXPECT_EQ(cases[22].rawValue(), "pt-BR");
    EXPECT_EQ(cases[23].rawValue(), "pt-PT");
    EXPECT_EQ(cases[32].rawValue(), "zh-Hans");
    EXPECT_EQ(cases[33].rawValue(), "zh-Hant");

    std::set<std::string_view> tags;
    for (YeltoLanguage language : cases) {
        tags.insert(language.rawValue());
        EXPECT_FALSE(language.nativeName().empty());
        EXPECT_EQ(language.isRightToLeft(), language == YeltoLanguage::ar || language == YeltoLanguage::he);
        EXPECT_EQ(YeltoLanguage::fromRawValue(language.rawValue()), language);
    }
    EXPECT_EQ(tags.size(), 34u);
    EXPECT_EQ(YeltoLanguage(YeltoLanguage::ko).nativeName(), "한국어");
    EXPECT_EQ(YeltoLanguage(YeltoLanguage::nb).nativeName(), "Norsk bokmål");
}

TEST(YeltoLanguage, HashesAllCasesApart) {
    std::unordered_set<YeltoLanguage> set;
    for (YeltoLanguage language : YeltoLanguage::allCases()) set.insert(language);
    EXPECT_EQ(set.size(), 34u);
}

TEST(YeltoLanguage, FromRawValueIsExact) {
    EXPECT_EQ(YeltoLanguage::fromRawValue("ja"), YeltoLanguage::ja);
    for (const char* tag : {"JA", "pt-br", "pt_BR", "zh-hans", "", " en", "en-US"})
        EXPECT_EQ(YeltoLanguage::fromRawValue(tag), std::nullopt) << tag;
}

TEST(YeltoLanguage, FromTag) {
    struct Case {
        const char* tag;
        std::optional<YeltoLanguage> language;
    } cases[] = {
        {"en-US", YeltoLanguage::en},
        {"EN", YeltoLanguage::en},
        {"ko_KR", YeltoLanguage::ko},
        {"zh-Hant-TW", YeltoLanguage::zhHant},
        {"zh-HK", YeltoLanguage::zhHant},
        {"zh_TW", YeltoLanguage::zhHant},
        {"zh-MO", YeltoLanguage::zhHant},
        {"zh-Hans-CN", YeltoLanguage::zhHans},
        {"zh", YeltoLanguage::zhHans},
        {"zh_CN", YeltoLanguage::zhHans},
        {"pt-PT", YeltoLanguage::ptPT},
        {"pt_pt", YeltoLanguage::ptPT},
        {"pt", YeltoLanguage::ptBR},
        {"pt-BR", YeltoLanguage::ptBR},
        {"pt-PT-x", YeltoLanguage::ptBR},  // only a last piece "pt" means Portugal
        {"nn-NO", YeltoLanguage::nb},
        {"no", YeltoLanguage::nb},
        {"nb_NO", YeltoLanguage::nb},
        {"iw", YeltoLanguage::he},
        {"in-ID", YeltoLanguage::id},
        {"--de--", YeltoLanguage::de},  // empty pieces are dropped
        {"_fr_CA", YeltoLanguage::fr},
        {"\u212Ao", YeltoLanguage::ko},  // KELVIN SIGN lower-cases to k
        {"fil", std::nullopt},
        {"", std::nullopt},
        {"-_-", std::nullopt},
        {"english", std::nullopt},
        {"C", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(YeltoLanguage::fromTag(c.tag), c.language) << c.tag;
}

TEST(YeltoLanguage, MenuOrderCollatesNativeNamesUnderEnglish) {
    const auto order = YeltoLanguage::menuOrder();
    ASSERT_EQ(order.size(), 34u);
    std::set<std::string_view> seen;
    for (YeltoLanguage language : order) seen.insert(language.rawValue());
    EXPECT_EQ(seen.size(), 34u);

    // Latin script first, by letters with accents set aside ("Čeština" after "Català"), then
    // the other scripts.
    EXPECT_EQ(order.front(), YeltoLanguage::id);  // Bahasa Indonesia
    EXPECT_EQ(order[1], YeltoLanguage::ms);       // Bahasa Melayu
    EXPECT_EQ(order[2], YeltoLanguage::ca);       // Català
    EXPECT_EQ(order[3], YeltoLanguage::cs);       // Čeština
    std::size_t lastLatin = 0;
    std::size_t firstOther = order.size();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const unsigned char first = static_cast<unsigned char>(order[i].nativeName()[0]);
        const bool latin = first < 0x80 || order[i] == YeltoLanguage::cs;
        if (latin)
            lastLatin = i;
        else
            firstOther = std::min(firstOther, i);
    }
    EXPECT_LT(lastLatin, firstOther);
}
