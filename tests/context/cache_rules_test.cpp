#include "context/cache_rules.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"
#include "text/unicode.h"

namespace yelto {
namespace {

// The decomposed (NFD) form, in which some file systems and editors hand Hangul over.
std::string decomposed(const std::string& text) { return Unicode::nfd(text); }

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

TEST(CacheRules, NearIdenticalQuestionsOfOtherMeaning) {
    // Questions from MT-Bench (lm-sys/FastChat) and Chatbot_data (songys/Chatbot_data), some
    // shortened, each against a copy with one word changed or moved: wording that the hashing
    // embedding puts close together, with another meaning.
    struct Case {
        const char* newQuestion;
        const char* stored;
        bool compatible;
    };
    const Case cases[] = {
        // Negation.
        {"Imagine you are not writing a blog post comparing two popular smartphone models.",
         "Imagine you are writing a blog post comparing two popular smartphone models.", false},
        {"Why don't we need to go to Mars?", "Why do we need to go to Mars?", false},
        {"하루 종일 밀린 드라마 보고싶지 않다.", "하루 종일 밀린 드라마 보고싶다.", false},
        {"4년 사겼는데도 너무 안 좋아", "4년 사겼는데도 너무 좋아", false},
        {"그 사람한테 연락하면 안돼", "그 사람한테 연락하면 돼", false},
        {"얼굴만 아는 민망한 사이가 없어", "얼굴만 아는 민망한 사이가 있어", false},
        // Names, in any letter case on the other side.
        {"Compose an engaging travel blog post about a recent trip to Zanzibar.",
         "Compose an engaging travel blog post about a recent trip to Hawaii.", false},
        {"What are the differences between Zanzibar geometry and euclidean geometry?",
         "What are the differences between Riemannian geometry and euclidean geometry?", false},
        {"what are the differences between riemannian geometry and euclidean geometry",
         "What are the differences between Riemannian geometry and euclidean geometry?", true},
        // Number words.
        {"Summarize the story with four bullet points using only nouns.",
         "Summarize the story with three bullet points using only nouns.", false},
        {"At the second bus stop, half of the people got down.",
         "At the first bus stop, half of the people got down.", false},
        // Opposites, also inside Korean words.
        {"Which one costs less than apples?", "Which one costs more than apples?", false},
        {"남자친구가 교환학생 간대", "여자친구가 교환학생 간대", false},
        {"내일 날씨 좋아서 놀러가고 싶어", "오늘 날씨 좋아서 놀러가고 싶어", false},
        // The order of the same words, which a bag-of-words vector cannot see.
        {"Convert 5 km to miles", "Convert 5 miles to km", false},
        {"Is Java faster than Python for web servers?", "Is Python faster than Java for web servers?", false},
        // Operators, which normalising drops.
        {"What about |x + 10| > 5", "What about |x + 10| < 5", false},
        {"Solve x - 5 = 0", "Solve x + 5 = 0", false},
        {"The temperature is -5 degrees", "The temperature is 5 degrees", false},
        // What stays the same: a hyphen inside a word, a dropped "Please".
        {"Please write a four-line poem about the sea", "write a four-line poem about the sea", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CacheRules::compatible(c.newQuestion, c.stored), c.compatible)
            << c.newQuestion << " | " << c.stored;
    }
}

TEST(CacheRules, CanonicallyEquivalentTextsCompareEqual) {
    for (const std::string text :
         {"파이썬으로 csv 파일 읽는 방법", "우리는 배포에 도커를 쓰기로 결정했다.", "다크 모드 끄는 법"}) {
        const std::string jamo = decomposed(text);
        ASSERT_NE(jamo, text);
        EXPECT_EQ(CacheRules::comparisonKey(jamo), CacheRules::comparisonKey(text)) << text;
        EXPECT_TRUE(CacheRules::compatible(jamo, text)) << text;
    }
    // Still apart when the composed forms differ.
    EXPECT_FALSE(CacheRules::compatible(decomposed("다크 모드 켜는 법"), "다크 모드 끄는 법"));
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
