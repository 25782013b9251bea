#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "l10n/l10n.h"
#include "l10n_test_table.h"

using namespace yelto;

namespace {

const std::map<std::string, std::string, std::less<>> kFiles = {
    {"en",
     "cli.compress.stats\tOriginal: %1$ld lines, about %2$ld tokens → %3$ld lines, about %4$ld tokens\n"
     "cli.off\toff\n"
     "cli.on\ton\n"
     "cli.usage.badArgument\t%1$@ doesn't accept this argument: %2$@\n"
     "cli.usage.needsValue\t%@ needs a value.\n"
     "demo.lines\tFirst\\nSecond\\tTabbed \\\\ end\n"
     "demo.mixed\t%@ has %d of %lld (%ld%%)\n"
     "demo.percent\t100%% sure\n"},
    {"ko",
     "cli.compress.stats\t원문 %1$ld줄 약 %2$ld토큰 → %3$ld줄 약 %4$ld토큰\n"
     "cli.on\t켜짐\n"
     "cli.usage.badArgument\t%2$@ 인자는 %1$@에 쓸 수 없습니다\n"},
};

}  // namespace

TEST(L10nString, FallsBackToEnglishThenNone) {
    test::ScopedL10nTable table(kFiles);
    EXPECT_EQ(L10n::string("cli.on", YeltoLanguage::ko), "켜짐");
    EXPECT_EQ(L10n::string("cli.on", YeltoLanguage::en), "on");
    EXPECT_EQ(L10n::string("cli.off", YeltoLanguage::ko), "off");  // ko lacks the key
    EXPECT_EQ(L10n::string("cli.on", YeltoLanguage::de), "on");    // no German file at all
    EXPECT_EQ(L10n::string("demo.lines", YeltoLanguage::en), "First\nSecond\tTabbed \\ end");
    EXPECT_EQ(L10n::string("cli.nothing", YeltoLanguage::en), std::nullopt);
    EXPECT_TRUE(L10n::has("cli.off"));
    EXPECT_FALSE(L10n::has("cli"));
    EXPECT_FALSE(L10n::has("cli.onx"));
}

TEST(L10nFormat, FillsPlaceholders) {
    test::ScopedL10nTable table(kFiles);
    struct Case {
        const char* key;
        std::vector<FormatArgument> arguments;
        YeltoLanguage language;
        const char* expected;
    } cases[] = {
        {"cli.usage.needsValue", {"--window"}, YeltoLanguage::en, "--window needs a value."},
        {"cli.usage.badArgument",
         {"windows", "--json --json"},
         YeltoLanguage::en,
         "windows doesn't accept this argument: --json --json"},
        // A translation may reorder positional arguments.
        {"cli.usage.badArgument", {"mcp", "-x"}, YeltoLanguage::ko, "-x 인자는 mcp에 쓸 수 없습니다"},
        {"cli.compress.stats",
         {1200, 4000, 37, 512},
         YeltoLanguage::en,
         "Original: 1200 lines, about 4000 tokens → 37 lines, about 512 tokens"},
        {"cli.compress.stats",
         {1200, 4000, 37, 512},
         YeltoLanguage::ko,
         "원문 1200줄 약 4000토큰 → 37줄 약 512토큰"},
        {"demo.mixed",
         {"log", -3, std::numeric_limits<std::int64_t>::min(), 12},
         YeltoLanguage::en,
         "log has -3 of -9223372036854775808 (12%)"},
        {"demo.mixed",
         {"x", std::numeric_limits<std::uint64_t>::max(), 1000000, 5},
         YeltoLanguage::en,
         "x has 18446744073709551615 of 1000000 (5%)"},  // no digit grouping
        // Missing arguments leave their placeholders as written.
        {"demo.mixed", {"only"}, YeltoLanguage::en, "only has %d of %lld (%ld%)"},
        {"cli.compress.stats",
         {1, 2},
         YeltoLanguage::en,
         "Original: 1 lines, about 2 tokens → %3$ld lines, about %4$ld tokens"},
        // Argument text is inserted, never read as a format.
        {"cli.usage.needsValue", {"%@ %1$@ %% %d"}, YeltoLanguage::en, "%@ %1$@ %% %d needs a value."},
        // An unknown key is its own template.
        {"no.such.key", {"a"}, YeltoLanguage::en, "no.such.key"},
        {"%@ and %@", {"a"}, YeltoLanguage::en, "a and %@"},
        // Extra arguments are ignored; %% becomes % once arguments are given.
        {"demo.percent", {"unused"}, YeltoLanguage::en, "100% sure"},
    };
    for (const auto& c : cases) EXPECT_EQ(L10n::format(c.key, c.arguments, c.language), c.expected) << c.key;
}

TEST(L10nFormat, WithoutArgumentsReturnsTheTemplate) {
    test::ScopedL10nTable table(kFiles);
    EXPECT_EQ(L10n::format("demo.percent", {}, YeltoLanguage::en), "100%% sure");
    EXPECT_EQ(L10n::format("cli.usage.needsValue", {}, YeltoLanguage::ko), "%@ needs a value.");
    EXPECT_EQ(L10n::format("unknown.key", {}, YeltoLanguage::en), "unknown.key");
}

TEST(L10nFormat, EmptyTableShowsKeys) {
    const L10nTable empty;
    L10n::useTable(&empty);
    EXPECT_EQ(L10n::format("cli.usage.unknownOption", {}, YeltoLanguage::en), "cli.usage.unknownOption");
    EXPECT_EQ(L10n::format("cli.usage.unknownOption", {"-x"}, YeltoLanguage::en), "cli.usage.unknownOption");
    EXPECT_FALSE(L10n::has("cli.on"));
    L10n::useTable(nullptr);
}

TEST(L10nT, UsesTheCurrentLanguageOrTheDefault) {
    test::ScopedL10nTable table(kFiles);
    L10n::setForced(YeltoLanguage::ko);
    EXPECT_EQ(L10n::t("cli.on", "fallback"), "켜짐");
    EXPECT_EQ(L10n::t("cli.off", "fallback"), "off");
    EXPECT_EQ(L10n::t("missing.key", "fallback"), "fallback");
    EXPECT_EQ(L10n::t("cli.usage.badArgument", {"a", "b"}), "b 인자는 a에 쓸 수 없습니다");
    EXPECT_EQ(L10n::t("cli.usage.badArgument", {"a", "b"}, YeltoLanguage::en),
              "a doesn't accept this argument: b");
    L10n::setForced(std::nullopt);
}
