#include "code/claim_corpus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using Extraction::Candidate;
using Extraction::FileEvidence;

std::string numbered(int lines) {
    std::string out;
    for (int i = 1; i <= lines; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

Claim check(const Corpus& corpus, const std::string& answer) {
    for (const Candidate& c : Extraction::parse(answer))
        if (const auto* file = std::get_if<FileEvidence>(&c.evidence)) return corpus.checkFile(c, *file);
    ADD_FAILURE() << "no file reference in " << answer;
    return {};
}

TEST(ClaimLines, CountsUnicodeNewlinesWithCRLFAsOne) {
    struct Case {
        std::string text;
        std::size_t count;
        std::size_t pieces;
    };
    const std::vector<Case> cases = {
        {"", 0, 1},          {"a", 1, 1},          {"a\n", 1, 2},       {"a\nb", 2, 2},
        {"a\r\nb\r\n", 2, 3}, {"a\rb", 2, 2},       {"a\u2028b", 2, 2},  {"a\u0085b\fc\vd", 4, 4},
        {"\n\n", 2, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClaimLines::count(c.text), c.count) << c.text;
        EXPECT_EQ(ClaimLines::split(c.text).size(), c.pieces) << c.text;
    }
}

TEST(ClaimCorpus, FileReferences) {
    test::TempDir dir;
    dir.write("src/a.py", numbered(10));
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += i == 12 ? "def handle(x):\n" : i == 15 ? "handler = 1\n" : "pass\n";
    dir.write("src/h.py", twenty);
    dir.write("src/big.txt", std::string(Corpus::kMaxFileBytes + 1, 'x'));
    dir.write("src/bin.dat", std::string("ab\0cd", 5));
    dir.write("src/latin1.txt", "caf\xe9\n");
    fs::create_directories(dir.path() + "/src/folder");
    const Corpus corpus(fs::path(dir.path()), {}, {});

    struct Case {
        std::string answer;
        std::string status;
        std::optional<std::string> reason;
        std::optional<std::string> hint;
    };
    const std::vector<Case> cases = {
        {"src/a.py", "ok", {}, {}},
        {"src/a.py:10", "ok", {}, {}},
        {"./src/a.py:10", "ok", {}, {}},
        {"a.py:3", "ok", {}, {}},  // by suffix
        {"src/a.py:11", "wrong", "파일 줄 수 초과", "총 10줄"},
        {"src/a.py:0", "wrong", "잘못된 줄 범위", {}},
        {"src/a.py:9-3", "wrong", "잘못된 줄 범위", {}},
        {"src/a.py:99999999999999999999", "wrong", "잘못된 줄 범위", {}},
        {"src/nope.py:1", "wrong", "없는 파일", {}},
        {"src/../src/a.py", "wrong", "없는 파일", {}},
        {"rc/a.py", "wrong", "없는 파일", {}},
        {"src/h.py:10-14 has `handle`", "ok", {}, {}},
        {"src/h.py:14 has `handle`", "ok", {}, {}},
        {"src/h.py:10 has `handle`", "ok", {}, {}},
        {"src/h.py:5 has `handle`", "wrong", "해당 줄 근처에 없는 이름: handle", "src/h.py:12"},
        // "handler" holds the name only as part of a longer word.
        {"src/h.py:15 has `handle`", "wrong", "해당 줄 근처에 없는 이름: handle", "src/h.py:12"},
        {"src/h.py:40 has `handle`", "wrong", "해당 줄 근처에 없는 이름: handle", "src/h.py:12"},
        {"src/h.py:40 has `missing`", "wrong", "파일 줄 수 초과", "총 20줄"},
        {"src/big.txt:1", "unverifiable", "줄 수를 읽을 수 없음", {}},
        {"src/bin.dat:1", "unverifiable", "줄 수를 읽을 수 없음", {}},
        {"src/latin1.txt:1", "unverifiable", "줄 수를 읽을 수 없음", {}},
        {"src/folder:1", "unverifiable", "줄 수를 읽을 수 없음", {}},
        {"src/folder", "ok", {}, {}},
    };
    for (const Case& c : cases) {
        const Claim claim = check(corpus, c.answer);
        EXPECT_EQ(claim.status, c.status) << c.answer;
        EXPECT_EQ(claim.reason, c.reason) << c.answer;
        EXPECT_EQ(claim.hint, c.hint) << c.answer;
    }
}

TEST(ClaimCorpus, SuffixMatchesWithoutARoot) {
    test::TempDir dir;
    const std::string file = dir.write("p/src/a.py", numbered(5));
    const Corpus corpus(std::nullopt, {fs::path(file), fs::path(dir.file("missing.py"))}, {});
    EXPECT_EQ(corpus.files(), std::vector<fs::path>{fs::path(file)});
    EXPECT_EQ(check(corpus, "src/a.py:3").status, "ok");
    EXPECT_EQ(check(corpus, "rc/a.py:3").reason, "없는 파일");
}

TEST(ClaimCorpus, TwoMatchesOneUnreadableOneTooShortIsUnverifiable) {
    test::TempDir dir;
    dir.write("x/a.py", "one line\n");
    dir.write("y/a.py", std::string("\0", 1));
    const Corpus corpus(fs::path(dir.path()), {}, {});
    const Claim claim = check(corpus, "a.py:5");
    EXPECT_EQ(claim.status, "unverifiable");
    EXPECT_EQ(claim.reason, "줄 수를 읽을 수 없음");
}

TEST(ClaimCorpus, WalkSkipsNamedFoldersAndLinksAndTakesHiddenFiles) {
    test::TempDir dir;
    test::TempDir outside;
    outside.write("secret.py", "x = 1\n");
    dir.write(".env", "KEY=1\n");
    dir.write("src/ok.py", "a\n");
    for (const char* skipped : {".git", ".build", "node_modules", "dist", "build", "DerivedData"})
        dir.write(std::string("deep/") + skipped + "/f.py", "a\n");
    fs::create_symlink(outside.path(), dir.path() + "/linked");
    fs::create_symlink(dir.path() + "/src/ok.py", dir.path() + "/alias.py");
    const Corpus corpus(fs::path(dir.path()), {}, {});
    std::vector<std::string> names;
    for (const fs::path& f : corpus.files()) names.push_back(fs::relative(f, *corpus.root()).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".env", "src/ok.py"}));
    // A claim through the link to a place outside the root is looked up by suffix only.
    EXPECT_EQ(check(corpus, "linked/secret.py:1").reason, "없는 파일");
}

TEST(ClaimCorpus, TheWalkStopsAtTheFileLimit) {
    test::TempDir dir;
    for (std::size_t i = 0; i <= Corpus::kMaxFiles; ++i) {
        std::ofstream(dir.path() + "/f" + std::to_string(i) + ".txt") << "x";
    }
    const Corpus corpus(fs::path(dir.path()), {}, {});
    EXPECT_EQ(corpus.files().size(), Corpus::kMaxFiles);
}

TEST(ClaimCorpus, ScanGivesTextsFirstThenReadableFilesByNameAndStopsWhenAsked) {
    test::TempDir dir;
    dir.write("a/one.py", "1");
    dir.write("a/bin.py", std::string("\0", 1));
    const Corpus corpus(std::nullopt, {fs::path(dir.file("a/one.py")), fs::path(dir.file("a/bin.py"))},
                        {"first", "second"});
    std::vector<std::string> labels;
    corpus.scan([&](std::string_view, std::string_view label) {
        labels.emplace_back(label);
        return true;
    });
    EXPECT_EQ(labels, (std::vector<std::string>{"sourceTexts[0]", "sourceTexts[1]", "one.py"}));
    labels.clear();
    corpus.scan([&](std::string_view, std::string_view label) {
        labels.emplace_back(label);
        return false;
    });
    EXPECT_EQ(labels, std::vector<std::string>{"sourceTexts[0]"});
}

TEST(ClaimCorpus, ReadAheadKeepsCorpusOrderAndStopsWhereTheVisitorStops) {
    test::TempDir dir;
    for (int i = 0; i < 700; ++i) dir.write("d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", "w" + std::to_string(i));
    dir.write("d0/bin.txt", std::string("\0", 1));
    const Corpus corpus(fs::path(dir.path()), {}, {});
    std::vector<std::string> expected;
    for (const fs::path& f : corpus.files())
        if (f.filename() != "bin.txt") expected.push_back(f.filename().string());
    std::vector<std::string> seen, texts;
    corpus.scan([&](std::string_view text, std::string_view label) {
        seen.emplace_back(label);
        texts.emplace_back(text);
        return true;
    });
    EXPECT_EQ(seen, expected);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ("f" + texts[i].substr(1) + ".txt", seen[i]);
    for (std::size_t stopAt : {1u, 25u, 300u}) {
        std::size_t visits = 0;
        corpus.scan([&](std::string_view, std::string_view) { return ++visits < stopAt; });
        EXPECT_EQ(visits, stopAt);
    }
}

TEST(ClaimCorpus, ScanWithIdentifiersHandsOverWhatIdentifiersTakes) {
    test::TempDir dir;
    for (int i = 0; i < 200; ++i) dir.write("f" + std::to_string(i) + ".py", "def fn_" + std::to_string(i) + "(x): return x\n");
    const Corpus corpus(fs::path(dir.path()), {}, {"alpha beta alpha"});
    std::atomic<bool> wanted{true};
    IdentifierSet merged;
    corpus.scanWithIdentifiers(
        [&](std::string_view text, std::string_view, const std::vector<std::string>* words) {
            if (!words) {
                ADD_FAILURE() << "no identifiers";
                return false;
            }
            EXPECT_EQ(*words, Corpus::identifiersOf(text));
            Corpus::mergeIdentifiers(*words, merged);
            return true;
        },
        wanted);
    EXPECT_EQ(merged, corpus.identifiers());
    EXPECT_EQ(Corpus::identifiersOf("alpha beta alpha 1x _y"), (std::vector<std::string>{"alpha", "beta", "_y"}));
}

TEST(ClaimCorpus, IdentifiersAreWordsStartingWithALetterOrUnderscore) {
    const std::string longName(101, 'a');
    const Corpus corpus(std::nullopt, {}, {"foo _bar 9baz x1 " + longName, "café naïve_x ok"});
    const auto ids = corpus.identifiers();
    EXPECT_TRUE(ids.contains("foo"));
    EXPECT_TRUE(ids.contains("_bar"));
    EXPECT_TRUE(ids.contains("x1"));
    EXPECT_TRUE(ids.contains("ok"));
    EXPECT_TRUE(ids.contains("café"));
    EXPECT_FALSE(ids.contains("9baz"));
    EXPECT_FALSE(ids.contains("baz"));
    EXPECT_FALSE(ids.contains(longName));
}

}  // namespace
}  // namespace yelto
