#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "l10n/l10n.h"
#include "support/test_support.h"

using namespace yelto;

namespace {

const char* const kLocaleVariables[] = {"YELTO_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Each test starts with no language variables, an empty configuration folder of its own and
// no cached language; everything is put back afterwards.
class L10nCurrent : public ::testing::Test {
protected:
    void SetUp() override {
        save("XDG_CONFIG_HOME");
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        for (const char* name : kLocaleVariables) {
            save(name);
            ::unsetenv(name);
        }
        L10n::reset();
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        L10n::reset();
    }

    void set(const char* name, const char* value) { ::setenv(name, value, 1); }
    std::filesystem::path preferenceFile() const {
        return std::filesystem::path(config_.path()) / "yelto" / "settings.json";
    }
    void writePreferenceFile(const std::string& content) const {
        config_.write("yelto/settings.json", content);
    }

    test::TempDir config_;

private:
    void save(const char* name) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(L10nCurrent, LocaleVariablesGiveThePreferredLanguages) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> environment;
        std::vector<std::string> preferred;
        YeltoLanguage system;
    } cases[] = {
        {{}, {}, YeltoLanguage::en},
        {{{"LANG", "ko_KR.UTF-8"}}, {"ko_KR"}, YeltoLanguage::ko},
        {{{"LANG", "de_DE@euro"}}, {"de_DE"}, YeltoLanguage::de},
        {{{"LANG", "sr_RS.UTF-8@latin"}}, {"sr_RS"}, YeltoLanguage::en},
        {{{"LANG", "zh_TW.Big5"}}, {"zh_TW"}, YeltoLanguage::zhHant},
        {{{"LANG", "pt_PT.UTF-8"}}, {"pt_PT"}, YeltoLanguage::ptPT},
        {{{"LANG", "pt_BR"}}, {"pt_BR"}, YeltoLanguage::ptBR},
        {{{"LANG", "C"}}, {}, YeltoLanguage::en},
        {{{"LANG", "C.UTF-8"}}, {}, YeltoLanguage::en},
        {{{"LANG", "POSIX"}}, {}, YeltoLanguage::en},
        // LC_ALL, then LC_MESSAGES, then LANG: the first one set is the locale of messages.
        {{{"LANG", "ko_KR.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, {"ja_JP"}, YeltoLanguage::ja},
        {{{"LANG", "ko_KR.UTF-8"}, {"LC_MESSAGES", "ja_JP"}, {"LC_ALL", "fr_FR.UTF-8"}},
         {"fr_FR"},
         YeltoLanguage::fr},
        {{{"LANG", "ko_KR.UTF-8"}, {"LC_ALL", ""}}, {"ko_KR"}, YeltoLanguage::ko},
        // A C locale of messages asks for untranslated text, LANGUAGE included, as gettext does.
        {{{"LANG", "ko_KR.UTF-8"}, {"LC_ALL", "C"}}, {}, YeltoLanguage::en},
        {{{"LANGUAGE", "ko:de"}, {"LC_ALL", "C.UTF-8"}}, {}, YeltoLanguage::en},
        // LANGUAGE lists languages before the locale; entries that map to nothing are passed over.
        {{{"LANGUAGE", "sr@latin:de_AT:ko"}, {"LANG", "en_US.UTF-8"}},
         {"sr", "de_AT", "ko", "en_US"},
         YeltoLanguage::de},
        {{{"LANGUAGE", "::fil:zh_HK.UTF-8:"}, {"LANG", "en_US"}},
         {"fil", "zh_HK", "en_US"},
         YeltoLanguage::zhHant},
        {{{"LANGUAGE", "nn_NO"}}, {"nn_NO"}, YeltoLanguage::nb},
        {{{"LANGUAGE", ""}, {"LANG", "it_IT"}}, {"it_IT"}, YeltoLanguage::it},
    };
    for (const auto& c : cases) {
        for (const char* name : kLocaleVariables) ::unsetenv(name);
        std::string label;
        for (const auto& [name, value] : c.environment) {
            set(name, value);
            label += std::string(name) + "=" + value + " ";
        }
        EXPECT_EQ(L10n::preferredLanguages(), c.preferred) << label;
        EXPECT_EQ(L10n::systemLanguage(), c.system) << label;
    }
}

TEST_F(L10nCurrent, ResolveIsPure) {
    const std::vector<std::string> preferred = {"fil", "ja-JP", "ko"};
    EXPECT_EQ(L10n::resolve("de-CH", preferred), YeltoLanguage::de);
    EXPECT_EQ(L10n::resolve("xx", preferred), YeltoLanguage::ja);
    EXPECT_EQ(L10n::resolve(std::nullopt, preferred), YeltoLanguage::ja);
    EXPECT_EQ(L10n::resolve("", {}), YeltoLanguage::en);
}

TEST_F(L10nCurrent, YeltoLangOverridesThePreference) {
    L10n::setPreference(YeltoLanguage::ja);
    set("LANG", "fr_FR.UTF-8");

    set("YELTO_LANG", "ko_KR");
    L10n::reset();
    EXPECT_EQ(L10n::current(), YeltoLanguage::ko);

    // A value that maps to nothing skips the preference and falls to the system languages.
    set("YELTO_LANG", "klingon");
    L10n::reset();
    EXPECT_EQ(L10n::current(), YeltoLanguage::fr);

    set("YELTO_LANG", "");  // present though empty
    L10n::reset();
    EXPECT_EQ(L10n::current(), YeltoLanguage::fr);

    ::unsetenv("YELTO_LANG");
    L10n::reset();
    EXPECT_EQ(L10n::current(), YeltoLanguage::ja);
}

TEST_F(L10nCurrent, StoredPreferenceIsAnExactTag) {
    set("LANG", "de_DE.UTF-8");
    struct Case {
        const char* file;
        YeltoLanguage current;
        std::optional<YeltoLanguage> preference;
    } cases[] = {
        {R"({"YeltoLanguage": "ja"})", YeltoLanguage::ja, YeltoLanguage::ja},
        {R"({"YeltoLanguage": "pt-PT", "other": 1})", YeltoLanguage::ptPT, YeltoLanguage::ptPT},
        {R"({"YeltoLanguage": "JA"})", YeltoLanguage::de, std::nullopt},
        {R"({"YeltoLanguage": "ja_JP"})", YeltoLanguage::de, std::nullopt},
        {R"({"YeltoLanguage": 3})", YeltoLanguage::de, std::nullopt},
        {R"({"other": "ja"})", YeltoLanguage::de, std::nullopt},
        {R"(["ja"])", YeltoLanguage::de, std::nullopt},
        {"{not json", YeltoLanguage::de, std::nullopt},
    };
    for (const auto& c : cases) {
        writePreferenceFile(c.file);
        L10n::reset();
        EXPECT_EQ(L10n::preference(), c.preference) << c.file;
        EXPECT_EQ(L10n::current(), c.current) << c.file;
    }
}

TEST_F(L10nCurrent, CurrentIsCachedUntilReset) {
    set("LANG", "ko_KR.UTF-8");
    EXPECT_EQ(L10n::current(), YeltoLanguage::ko);
    set("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(L10n::current(), YeltoLanguage::ko);
    L10n::reset();
    EXPECT_EQ(L10n::current(), YeltoLanguage::ja);
}

TEST_F(L10nCurrent, SetPreferenceTakesEffectAtOnceAndKeepsOtherKeys) {
    set("LANG", "ko_KR.UTF-8");
    writePreferenceFile(R"({"companion": {"window": [1, 2]}})");
    EXPECT_EQ(L10n::current(), YeltoLanguage::ko);

    L10n::setPreference(YeltoLanguage::de);
    EXPECT_EQ(L10n::current(), YeltoLanguage::de);
    EXPECT_EQ(L10n::preference(), YeltoLanguage::de);
    std::string content = test::readFile(preferenceFile());
    EXPECT_NE(content.find(R"("YeltoLanguage": "de")"), std::string::npos) << content;
    EXPECT_NE(content.find(R"("companion")"), std::string::npos) << content;

    L10n::setPreference(std::nullopt);
    EXPECT_EQ(L10n::preference(), std::nullopt);
    EXPECT_EQ(L10n::current(), YeltoLanguage::ko);
    content = test::readFile(preferenceFile());
    EXPECT_EQ(content.find("YeltoLanguage"), std::string::npos) << content;
    EXPECT_NE(content.find(R"("companion")"), std::string::npos) << content;
}

TEST_F(L10nCurrent, SetPreferenceKeepsAMalformedFileAside) {
    writePreferenceFile("{\"YeltoLanguage\": \"ja\"");  // cut short
    L10n::setPreference(YeltoLanguage::fr);
    EXPECT_EQ(L10n::preference(), YeltoLanguage::fr);
    bool keptAside = false;
    for (const auto& item : std::filesystem::directory_iterator(preferenceFile().parent_path()))
        if (item.path().filename().string().starts_with("settings.json.bad-"))
            keptAside = test::readFile(item.path()) == "{\"YeltoLanguage\": \"ja\"";
    EXPECT_TRUE(keptAside);
}

TEST_F(L10nCurrent, SetPreferenceReportsAFileItCannotWrite) {
    set("LANG", "ko_KR.UTF-8");
    L10n::setPreference(YeltoLanguage::ja);
    EXPECT_EQ(L10n::current(), YeltoLanguage::ja);

    // A plain file where the folder should be: nothing can be stored, not even by root.
    const test::TempDir blocked;
    blocked.write("yelto", "not a folder");
    set("XDG_CONFIG_HOME", blocked.path().c_str());
    EXPECT_THROW(L10n::setPreference(YeltoLanguage::de), YeltoError);
    // The cached language is forgotten all the same.
    EXPECT_EQ(L10n::current(), YeltoLanguage::ko);
    EXPECT_EQ(test::readFile(blocked.file("yelto")), "not a folder");
}

TEST_F(L10nCurrent, PreferenceFolderFollowsXDG) {
    EXPECT_EQ(L10n::preferenceDirectory(), std::filesystem::path(config_.path()) / "yelto");
    set("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(L10n::preferenceDirectory(), std::filesystem::path(home) / ".config" / "yelto");
    }
}

TEST_F(L10nCurrent, ForcedLanguageWinsOverEverything) {
    set("YELTO_LANG", "ko");
    L10n::setForced(YeltoLanguage::th);
    EXPECT_EQ(L10n::current(), YeltoLanguage::th);
    L10n::setForced(std::nullopt);
    EXPECT_EQ(L10n::current(), YeltoLanguage::ko);
}

TEST_F(L10nCurrent, ConcurrentFirstCallsAgree) {
    set("YELTO_LANG", "zh-Hant");
    std::vector<std::thread> threads;
    std::vector<std::optional<YeltoLanguage>> seen(16);
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = L10n::current(); });
    for (auto& thread : threads) thread.join();
    for (const auto& language : seen) EXPECT_EQ(language, YeltoLanguage::zhHant);
}
