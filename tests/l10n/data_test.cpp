#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "l10n/l10n.h"
#include "l10n/placeholders.h"
#include "l10n/table.h"
#include "l10n/table_source.h"
#include "support/test_support.h"

using namespace yelto;
namespace fs = std::filesystem;

namespace {

const fs::path kDataDirectory = fs::path(YELTO_SOURCE_DIR) / "src" / "l10n" / "data";

std::map<std::string, std::string, std::less<>> dataFiles() {
    std::map<std::string, std::string, std::less<>> files;
    if (!fs::is_directory(kDataDirectory)) return files;
    for (const auto& item : fs::directory_iterator(kDataDirectory))
        if (item.path().extension() == ".tsv")
            files[item.path().stem().string()] = test::readFile(item.path());
    return files;
}

}  // namespace

// Every language file present gives every English key a text with the English placeholders.
TEST(L10nData, EveryLanguageFileIsCompleteWithMatchingPlaceholders) {
    const auto files = dataFiles();
    if (!files.contains("en")) GTEST_SKIP() << "no en.tsv yet";
    const auto english = L10nSource::parse(files.at("en"), "en.tsv");
    for (const auto& [tag, content] : files) {
        ASSERT_TRUE(YeltoLanguage::fromRawValue(tag)) << tag << ".tsv is not an interface language";
        const auto entries = L10nSource::parse(content, tag + ".tsv");
        std::map<std::string, std::string> texts;
        for (const auto& entry : entries) texts[entry.key] = entry.text;
        for (const auto& reference : english) {
            const auto it = texts.find(reference.key);
            if (it == texts.end()) {
                ADD_FAILURE() << tag << ".tsv lacks \"" << reference.key << "\"";
                continue;
            }
            EXPECT_EQ(placeholderSignature(it->second), placeholderSignature(reference.text))
                << tag << ".tsv, \"" << reference.key << "\"";
        }
        EXPECT_EQ(entries.size(), english.size()) << tag << ".tsv has keys English lacks";
    }
}

// The generated table holds exactly the texts of the files, byte for byte.
TEST(L10nData, BuiltInTableMatchesTheFiles) {
    const L10nTable fromFiles = L10nTable::fromSources(dataFiles());
    const L10nTable& builtIn = L10nTable::builtIn();
    ASSERT_EQ(builtIn.size(), fromFiles.size());
    for (std::size_t i = 0; i < builtIn.size(); ++i) {
        const std::string_view key = builtIn.keys()[i];
        ASSERT_EQ(key, fromFiles.keys()[i]);
        for (YeltoLanguage language : YeltoLanguage::allCases())
            EXPECT_EQ(builtIn.text(key, language), fromFiles.text(key, language))
                << key << " " << language.rawValue();
    }
}

TEST(L10nData, TableTextsTheCommandLineRelies) {
    if (!L10nTable::builtIn().contains("cli.on")) GTEST_SKIP() << "no en.tsv yet";
    EXPECT_EQ(L10n::string("cli.on", YeltoLanguage::en), "on");
    EXPECT_EQ(L10n::string("cli.off", YeltoLanguage::en), "off");
    EXPECT_EQ(L10n::format("cli.compress.stats", {10, 20, 3, 4}, YeltoLanguage::en),
              "Original: 10 lines, about 20 tokens → 3 lines, about 4 tokens");
    EXPECT_EQ(L10n::format("cli.usage.badArgument", {"mcp", "x"}, YeltoLanguage::en),
              "mcp doesn't accept this argument: x");
    if (L10nTable::builtIn().text("cli.on", YeltoLanguage::ko)) {
        EXPECT_NE(L10n::string("cli.on", YeltoLanguage::ko), L10n::string("cli.on", YeltoLanguage::en));
    }
}

namespace {

struct GeneratorRun {
    int status;
    std::string error;
    bool wroteOutput;
};

GeneratorRun runGenerator(const test::TempDir& data) {
    const test::TempDir out;
    const std::string output = out.file("table.cpp");
    std::vector<std::string> command = {YELTO_L10N_TABLEGEN, output};
    for (const auto& item : fs::directory_iterator(data.path())) command.push_back(item.path().string());
    const auto result = test::runProcess(command);
    return {result.status, result.err, fs::exists(output)};
}

}  // namespace

TEST(L10nGenerator, FailsTheBuildOnBadFiles) {
    struct Case {
        std::map<std::string, std::string> files;
        const char* error;  // part of the message
    } cases[] = {
        {{{"en.tsv", "b\tx\na\ty\n"}}, "en.tsv:2: key \"a\" must come before \"b\""},
        {{{"en.tsv", "a\tx\na\ty\n"}}, "en.tsv:2: duplicate key \"a\""},
        {{{"en.tsv", "a\tx\n"}, {"ko.tsv", "a\tx\tz\n"}}, "ko.tsv:1: a second tab"},
        {{{"en.tsv", "a\t%1$@ %2$@\n"}, {"ja.tsv", "a\t%1$@ %3$@\n"}}, "placeholders of \"a\" are %1$@ %3$@"},
        {{{"en.tsv", "a\tx\n"}, {"de.tsv", "b\tx\n"}}, "key \"b\" is not in en.tsv"},
        {{{"en.tsv", "a\tx\n"}, {"xx.tsv", "a\tx\n"}}, "xx.tsv: not the tag of an interface language"},
        {{{"en.tsv", "a\tx\n"}, {"ko.txt", "a\tx\n"}}, "ko.txt: not the tag of an interface language"},
    };
    for (const auto& c : cases) {
        const test::TempDir data;
        for (const auto& [name, content] : c.files) data.write(name, content);
        const auto run = runGenerator(data);
        EXPECT_EQ(run.status, 1) << c.error;
        EXPECT_NE(run.error.find(c.error), std::string::npos) << run.error;
        EXPECT_FALSE(run.wroteOutput) << c.error;
    }
}

TEST(L10nGenerator, AcceptsMissingLanguagesAndKeys) {
    const test::TempDir data;
    data.write("en.tsv", "a\tx\nb\t\"quoted\" \\\\ %@\n");
    data.write("ko.tsv", "b\t%@ 한국어\n");
    EXPECT_EQ(runGenerator(data).status, 0);

    const test::TempDir empty;
    EXPECT_EQ(runGenerator(empty).status, 0);
}
