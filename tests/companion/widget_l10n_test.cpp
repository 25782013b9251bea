#include "companion/widget_l10n.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"

namespace yelto {
namespace {

TEST(WidgetL10n, TableHoldsEightKeysInThirtyFourLanguages) {
    const auto& table = WidgetL10n::table();
    ASSERT_EQ(table.size(), 8u);
    for (const auto& [key, texts] : table) EXPECT_EQ(texts.size(), 34u) << key;
    EXPECT_EQ(WidgetL10n::text("widget.gallery.name", "de"), "Yelto-Auslastung");
    EXPECT_EQ(WidgetL10n::text("widget.part.neural", "zh-Hant"), "神經網路引擎");
    EXPECT_EQ(WidgetL10n::text("widget.part.accelerator", "ja"), "AIアクセラレータ");
    EXPECT_EQ(WidgetL10n::text("widget.status.off", "sk"), "Yelto je vypnutá");
    EXPECT_EQ(WidgetL10n::text("widget.brand", "ar"), "Yelto");
    EXPECT_EQ(WidgetL10n::text("widget.empty", "ko"), "측정값 없음");
}

TEST(WidgetL10n, LookupFallsBackToEnglishThenTheKey) {
    EXPECT_EQ(WidgetL10n::text("widget.off", "pt_BR"), "Off");  // codes are used as given
    EXPECT_EQ(WidgetL10n::text("widget.off", "PT-br"), "Off");
    EXPECT_EQ(WidgetL10n::text("widget.off", "pt-BR"), "Desativado");
    EXPECT_EQ(WidgetL10n::text("widget.nothing", "en"), "widget.nothing");
    EXPECT_TRUE(WidgetL10n::decodeTable("not json").empty());
    EXPECT_TRUE(WidgetL10n::decodeTable(R"({"k":{"en":1}})").empty());
}

TEST(WidgetL10n, SystemLanguageMapsPreferredTags) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"zh-Hant-TW"}, "zh-Hant"}, {{"zh-TW"}, "zh-Hant"}, {{"zh-HK"}, "zh-Hant"}, {{"zh-MO"}, "zh-Hant"},
        {{"zh-Hans-CN"}, "zh-Hans"}, {{"zh"}, "zh-Hans"},      {{"zh-SG"}, "zh-Hans"}, {{"zh-Hans-HK"}, "zh-Hant"},
        {{"pt-PT"}, "pt-PT"},        {{"pt"}, "pt-BR"},        {{"pt-AO"}, "pt-BR"},   {{"nn-NO"}, "nb"},
        {{"no"}, "nb"},              {{"iw-IL"}, "he"},        {{"in-ID"}, "id"},      {{"en_US"}, "en"},
        {{"sr-Latn-RS", "de-DE"}, "de"}, {{"sr-RS"}, "en"},    {{}, "en"},             {{"--", "FR_ca"}, "fr"},
    };
    for (const auto& [preferred, expected] : cases)
        EXPECT_EQ(WidgetL10n::systemLanguage(preferred), expected) << (preferred.empty() ? "(none)" : preferred[0]);
}

TEST(WidgetL10n, SystemLanguageFollowsTheLocaleEnvironment) {
    test::ScopedEnv env;
    env.unset("LC_ALL");
    env.unset("LC_MESSAGES");
    env.set("LANG", "de_DE.UTF-8");
    env.set("LANGUAGE", "sr_RS:zh_TW");
    EXPECT_EQ(WidgetL10n::systemLanguage(), "zh-Hant");
    EXPECT_EQ(WidgetL10n::text("widget.part.accelerator", std::nullopt), "AI 加速器");
    env.unset("LANGUAGE");
    EXPECT_EQ(WidgetL10n::systemLanguage(), "de");
    env.set("LC_ALL", "C");
    env.set("LANGUAGE", "fr");
    EXPECT_EQ(WidgetL10n::systemLanguage(), "en");  // the C locale asks for untranslated text
}

}  // namespace
}  // namespace yelto
