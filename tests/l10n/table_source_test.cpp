#include "l10n/table_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/placeholders.h"
#include "l10n/table.h"

using namespace yelto;

namespace {

std::string parseError(const std::string& content) {
    try {
        L10nSource::parse(content, "xx.tsv");
    } catch (const L10nSource::Error& error) {
        return error.what();
    }
    return "";
}

}  // namespace

TEST(L10nPlaceholders, Signature) {
    struct Case {
        const char* text;
        std::vector<std::string> signature;
    } cases[] = {
        {"plain", {}},
        {"%@ and %d, %ld, %lld", {"%@", "%d", "%ld", "%lld"}},
        {"%2$@ before %1$@", {"%1$@", "%2$@"}},
        {"%1$ld to %4$ld", {"%1$ld", "%4$ld"}},
        {"%@ %@", {"%@", "%@"}},
        {"100%% and %%@", {}},  // escaped percent signs
        {"%%%@", {"%@"}},
        {"50% off, %s, %lu, %llld, %0$@, % d, %", {}},  // not placeholders of this table
        {"%1$llld %12$@", {"%12$@"}},
    };
    for (const auto& c : cases) EXPECT_EQ(placeholderSignature(c.text), c.signature) << c.text;
}

TEST(L10nSource, ParsesAndUnescapes) {
    const auto entries =
        L10nSource::parse("a.b\tone\nb\tline\\none\\ttab \\\\ back \"q\"\nc.dC_3\tx y\n", "en.tsv");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, "a.b");
    EXPECT_EQ(entries[0].text, "one");
    EXPECT_EQ(entries[1].text, "line\none\ttab \\ back \"q\"");
    EXPECT_EQ(entries[2].key, "c.dC_3");
    EXPECT_EQ(entries[2].line, 3u);
    // The last line may end without a line feed; an empty file has no keys.
    EXPECT_EQ(L10nSource::parse("a\tx", "en.tsv").size(), 1u);
    EXPECT_TRUE(L10nSource::parse("", "en.tsv").empty());
}

TEST(L10nSource, RejectsMalformedFiles) {
    struct Case {
        std::string content;
        const char* error;
    } cases[] = {
        {"a\tx\n\nb\ty\n", "xx.tsv:2: an empty line"},
        {"a\tx\r\n", "xx.tsv:1: a carriage return; lines end with a line feed alone"},
        {"a x\n", "xx.tsv:1: no tab between key and text"},
        {"a\tx\tz\n", "xx.tsv:1: a second tab; write a tab inside a text as \\t"},
        {"a\t\n", "xx.tsv:1: an empty text; leave the key out instead"},
        {"a\tx\\q\n", "xx.tsv:1: unknown escape \\q; use \\n, \\t or \\\\"},
        {"a\tx\\\n", "xx.tsv:1: a lone backslash at the end; write \\\\"},
        {"a\tbell\a\n", "xx.tsv:1: a control character in the text"},
        {"a\tx\nb\t\xC3(\n", "xx.tsv:2: not valid UTF-8"},
        {"\xEF\xBB\xBF"
         "a\tx\n",
         "xx.tsv:1: a byte-order mark; save the file as UTF-8 without one"},
        {"Cli.on\tx\n", "xx.tsv:1: not a key: \"Cli.on\""},
        {"cli..on\tx\n", "xx.tsv:1: not a key: \"cli..on\""},
        {"cli.on.\tx\n", "xx.tsv:1: not a key: \"cli.on.\""},
        {"\tx\n", "xx.tsv:1: not a key: \"\""},
        {"cli on\tx\n", "xx.tsv:1: not a key: \"cli on\""},
        {"b\tx\na\ty\n", "xx.tsv:2: key \"a\" must come before \"b\" (byte order)"},
        {"a\tx\nb\ty\nb\tz\n", "xx.tsv:3: duplicate key \"b\""},
        // Byte order puts upper case before lower case.
        {"cli.ab\tx\ncli.aB\ty\n", "xx.tsv:2: key \"cli.aB\" must come before \"cli.ab\" (byte order)"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseError(c.content), c.error) << c.content;
}

TEST(L10nSource, ComparesPlaceholdersWithEnglish) {
    const auto english = L10nSource::parse("a\t%1$@ then %2$@\nb\t%ld items\nc\tplain\n", "en.tsv");
    EXPECT_TRUE(
        L10nSource::compareWithEnglish(english, L10nSource::parse("a\t%2$@ 다음 %1$@\n", "ko.tsv"), "ko.tsv")
            .empty());
    const auto problems = L10nSource::compareWithEnglish(
        english, L10nSource::parse("a\t%@ then %@\nb\t%d items\nc\t100%% plain\nd\textra\n", "de.tsv"),
        "de.tsv");
    const std::vector<std::string> expected = {
        "de.tsv:1: placeholders of \"a\" are %@ %@, English has %1$@ %2$@",
        "de.tsv:2: placeholders of \"b\" are %d, English has %ld",
        "de.tsv:4: key \"d\" is not in en.tsv",
    };
    EXPECT_EQ(problems, expected);
}

TEST(L10nTable, FromSourcesLooksUpWithoutFallback) {
    const L10nTable table = L10nTable::fromSources({
        {"en", "cli.off\toff\ncli.on\ton\n"},
        {"zh-Hant", "cli.on\t開\n"},
    });
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(table.contains("cli.on"));
    EXPECT_FALSE(table.contains("cli.o"));
    EXPECT_EQ(table.text("cli.on", YeltoLanguage::zhHant), "開");
    EXPECT_EQ(table.text("cli.off", YeltoLanguage::zhHant), std::nullopt);
    EXPECT_EQ(table.text("cli.on", YeltoLanguage::zhHans), std::nullopt);
    EXPECT_EQ(table.text("cli.off", YeltoLanguage::en), "off");

    // A copy shares the texts and outlives the original.
    L10nTable copy;
    {
        const L10nTable original = L10nTable::fromSources({{"en", "k\tvalue that is not short at all\n"}});
        copy = original;
    }
    EXPECT_EQ(copy.text("k", YeltoLanguage::en), "value that is not short at all");
}

TEST(L10nTable, FromSourcesRejectsWhatTheBuildRejects) {
    EXPECT_THROW(L10nTable::fromSources({{"pt_BR", "a\tx\n"}}), L10nSource::Error);
    EXPECT_THROW(L10nTable::fromSources({{"en", "a\tx\n"}, {"ko", "b\ty\n"}}), L10nSource::Error);
    EXPECT_THROW(L10nTable::fromSources({{"en", "a\t%@\n"}, {"ko", "a\ty\n"}}), L10nSource::Error);
    EXPECT_THROW(L10nTable::fromSources({{"ko", "a\ty\n"}}), L10nSource::Error);  // no English at all
}
