#include "context/cache_rules.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace yelto {
namespace {

TEST(CacheRules, CompatiblePairs) {
    struct Case {
        const char* newQuestion;
        const char* stored;
        bool compatible;
    };
    const Case cases[] = {
        // Same meaning in other words.
        {"How do I install lodash with pnpm?", "how to install lodash using pnpm", true},
        // Package managers of one group.
        {"How do I install lodash with npm?", "How do I install lodash with pnpm?", false},
        {"How do I add lodash with yarn?", "How do I add lodash with pnpm?", false},
        // A platform group named on one side only, here through a Korean particle.
        {"이 앱을 docker로 배포하는 방법", "이 앱을 배포하는 방법", false},
        {"Deploy the app with docker", "Deploy the app", false},
        // A two-word group named on one side only does not count.
        {"Find the min value in the list", "Find the value in the list", true},
        // Numbers: each one, and how often.
        {"Install Python 3.11 on the server", "Install Python 3.12 on the server", false},
        {"What is 2 times 2", "What is 2 times two", false},
        {"Set version 1.2 here", "Set version 1.20 here", false},
        // Polarity.
        {"How do I turn on dark mode", "How do I turn off dark mode", false},
        {"다크 모드 켜는 법", "다크 모드 끄는 법", false},
        {"What is the e-mail address of support", "What is the e-mail of support", false},
        // A negated verb (and the polarity of install against uninstall).
        {"How to install the package", "How to uninstall the package", false},
        {"How to activate the license", "How to deactivate the license", false},
        // Identifiers.
        {"What does `foo` return", "What does `bar` return", false},
        {"What does `Foo` return", "What does `foo` return", true},
        {"What does getUser return", "What does getUsers return", false},
        {"What does fetch_user return", "What does fetch_users return", false},
        {"Where is README.md read", "Where is readme.md read", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CacheRules::compatible(c.newQuestion, c.stored), c.compatible)
            << c.newQuestion << " | " << c.stored;
    }
}

TEST(CacheRules, WordsPolarityAndIdentifiers) {
    EXPECT_EQ(CacheRules::tokens("Use C++, c# and Cherry-Pick! 도커로"),
              (std::set<std::string>{"use", "c++", "c#", "and", "cherry-pick", "도커로"}));
    EXPECT_EQ(CacheRules::polarity("Turn ON the e-mail Address"), (std::set<std::string>{"on", "add"}));
    EXPECT_EQ(CacheRules::polarity("설치하고 지우기"), (std::set<std::string>{"add", "remove"}));
    EXPECT_EQ(CacheRules::identifiers("Call `Run Now` from myFunc in Main.py"),
              (std::set<std::string>{"run now", "myfunc", "main.py"}));
    // The snake_case shape comes first in the expression and so takes the name.
    EXPECT_EQ(CacheRules::identifiers("see build_all.sh"), (std::set<std::string>{"build_all"}));
    EXPECT_TRUE(CacheRules::negatedVerb("start it", "restart it"));
    EXPECT_FALSE(CacheRules::negatedVerb("restart it", "start it"));
    EXPECT_FALSE(CacheRules::negatedVerb("do it", "undo it"));  // "do" is too short
    EXPECT_FALSE(CacheRules::alternativesDiffer("use min", "use it"));
    EXPECT_TRUE(CacheRules::alternativesDiffer("use linux", "use it"));
    EXPECT_TRUE(CacheRules::alternativesDiffer("리눅스에서 빌드", "맥에서 빌드"));
}

TEST(CacheRules, TablesHoldEveryGroup) {
    ASSERT_EQ(CacheRules::alternatives().size(), 31u);
    EXPECT_EQ(CacheRules::alternatives()[8].size(), 15u);
    EXPECT_EQ(CacheRules::alternatives()[30], (std::vector<std::string_view>{"first", "last"}));
    ASSERT_EQ(CacheRules::polarityGroups().size(), 6u);
    EXPECT_EQ(CacheRules::polarityGroups()[5].label, "down");
}

TEST(CacheRules, StaleReasons) {
    test::TempDir dir;
    const std::string kept = dir.write("b-kept.txt", "x");
    const std::string touched = dir.write("a-touched.txt", "x");
    const std::string touchedLater = dir.write("c-touched.txt", "x");
    const std::string gone = dir.file("gone.txt");
    const std::string never = dir.file("never.txt");
    const double keptTime = *CacheRules::mtime(kept);
    const double touchedTime = *CacheRules::mtime(touched);

    const auto entry = [](std::optional<double> ttl, std::optional<std::string> fingerprint,
                          std::map<std::string, double> sources) {
        CacheEntry e;
        e.created = 1000;
        e.ttl = ttl;
        e.fingerprint = std::move(fingerprint);
        e.sources = std::move(sources);
        return e;
    };
    struct Case {
        const char* name;
        CacheEntry entry;
        std::optional<std::string> fingerprint;
        double now;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases = {
        {"age equal to the ttl", entry(3600, {}, {}), {}, 4600, std::nullopt},
        {"one second past the ttl", entry(3600, {}, {}), {}, 4601, "유효 시간이 지났습니다"},
        {"another fingerprint", entry({}, "abc", {}), "def", 1, "지문이 바뀌었습니다 (abc → def)"},
        {"no fingerprint given", entry({}, "abc", {}), {}, 1, std::nullopt},
        {"none stored", entry({}, {}, {}), "def", 1, std::nullopt},
        {"the ttl before the fingerprint", entry(1, "abc", {}), "def", 1002, "유효 시간이 지났습니다"},
        {"an unchanged source", entry({}, {}, {{kept, keptTime}}), {}, 1, std::nullopt},
        {"within half a second", entry({}, {}, {{kept, keptTime - 0.4}}), {}, 1, std::nullopt},
        {"a touched source", entry({}, {}, {{kept, keptTime}, {touched, touchedTime - 2}}), {}, 1,
         "근거 파일이 바뀌었습니다: " + touched},
        {"the first changed path is named",
         entry({}, {}, {{touchedLater, 0}, {touched, touchedTime - 2}}), {}, 1,
         "근거 파일이 바뀌었습니다: " + touched},
        {"a deleted source", entry({}, {}, {{gone, 5}}), {}, 1, "근거 파일이 없어졌습니다: " + gone},
        {"a source that never existed", entry({}, {}, {{never, -1}}), {}, 1, std::nullopt},
        {"unreadable at store time, there now", entry({}, {}, {{kept, -1}}), {}, 1,
         "근거 파일이 바뀌었습니다: " + kept},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CacheRules::staleReason(c.entry, c.fingerprint, c.now), c.reason) << c.name;
    }
}

TEST(CacheRules, FileTimeReadsTheFileAndExpandsHome) {
    test::TempDir dir;
    const std::string path = dir.write("f.txt", "x");
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 250'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_DOUBLE_EQ(*CacheRules::mtime(path), 1'700'000'000.25);
    EXPECT_FALSE(CacheRules::mtime(dir.file("missing")));

    const char* home = std::getenv("HOME");
    const std::string saved = home ? home : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    EXPECT_DOUBLE_EQ(*CacheRules::mtime("~/f.txt"), 1'700'000'000.25);
    if (home) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");
}

}  // namespace
}  // namespace yelto
