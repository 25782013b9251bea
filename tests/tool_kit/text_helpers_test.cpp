#include "tool_kit/text_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "text/regex.h"

namespace yelto {
namespace {

using Lines = std::vector<std::string>;

TEST(ErrorLines, ContextGapsAndLimit) {
    Lines log(12);
    for (std::size_t i = 0; i < log.size(); ++i) log[i] = "line " + std::to_string(i);
    log[3] = "an error here";
    log[9] = "ERROR again";
    std::string text;
    for (const auto& l : log) text += l + "\n";
    text.pop_back();
    EXPECT_EQ(VidazoZido::errorLines(text, 1, 100),
              (Lines{"line 2", "an error here", "line 4", "…", "line 8", "ERROR again", "line 10"}));

    EXPECT_EQ(VidazoZido::errorLines("fail a\nb\nc\nd\ne\nfail f\nfail g", 0, 2), (Lines{"fail a", "…", "fail f"}));
    EXPECT_EQ(VidazoZido::errorLines("정상\n빌드 실패\n오류 없음", 0, 10), (Lines{"빌드 실패", "오류 없음"}));
    EXPECT_TRUE(VidazoZido::errorLines("error", 1, 0).empty());
    EXPECT_TRUE(VidazoZido::errorLines("all good", 3, 10).empty());
}

// ASCII lines take a plain search; every line must be kept exactly when the pattern finds a word.
TEST(ErrorLines, ThePlainSearchAgreesWithThePattern) {
    const Regex pattern("(?i)(error|fail|fatal|exception|traceback|panic|assert|undefined|cannot|not found|"
                        "denied|오류|실패)");
    const Lines lines = {"ERROR", "Errors: 0", "eRrOr", "err or", "FAILED", "fai l", "Fatal", "Exception",
                         "TRACEBACK", "PANICKED", "assertEqual", "UNDEFINED", "Cannot", "NOT FOUND", "not  found",
                         "not\tfound", "Permission DENIED", "ok", "", "\t", "denie", "\x01error", "ſtatus",
                         "FAİL", "panıc", "정상 오류", "실패", "ℰrror", "fatal에서", "ＥＲＲＯＲ",
                         "e",     "ERRO",      "x.error",  "build FAIL", "paniC", "nOt FoUnD!", "de"};
    for (const std::string& line : lines)
        EXPECT_EQ(!VidazoZido::errorLines(line, 0, 10).empty(), pattern.contains(line).value_or(false)) << line;
    // The same lines as one log, in shuffled orders: the search over the whole log must keep
    // exactly the lines the pattern finds, however ASCII and other lines alternate.
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        Lines log = lines;
        std::shuffle(log.begin(), log.end(), rng);
        log.resize(1 + rng() % log.size());
        std::string text;
        Lines expected;
        for (const std::string& line : log) {
            text += line + "\n";
            if (pattern.contains(line).value_or(false)) expected.push_back(line);
        }
        text.pop_back();
        Lines found = VidazoZido::errorLines(text, 0, 1000);
        found.erase(std::remove(found.begin(), found.end(), "…"), found.end());
        ASSERT_EQ(found, expected) << text;
    }
}

TEST(AsciiWords, FindsEachWordInAnyCaseAnywhereInTheText) {
    const VidazoZido::AsciiWords words = {"error", "not found", "ab"};
    const struct {
        std::string text;
        bool found;
    } cases[] = {
        {"error", true},      {"an ERROR", true},  {"xErRoRx", true},  {"erro", false},   {"err or", false},
        {"NOT FOUND", true},  {"not  found", false}, {"a", false},     {"", false},       {"xab", true},
        {"aB", true},         {"a b", false},      {"[error]", true},  {"e\nrror", false}, {"@rror", false},
    };
    for (const auto& c : cases) EXPECT_EQ(words.foundIn(c.text), c.found) << c.text;
}

// The search tests sixteen places at a time and the last ones in an overlapping block; it must
// answer as a plain lower-cased search at every length and position, near misses included.
TEST(AsciiWords, AgreesWithAPlainSearchAtEveryLengthAndPlace) {
    const std::vector<std::string> list = {"error", "not found", "ab", "@x", "fail"};
    const VidazoZido::AsciiWords words = {"error", "not found", "ab", "@x", "fail"};
    // The first place at or after from where a word starts.
    auto plain = [&](const std::string& text, std::size_t from) {
        std::string lower = text;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        std::size_t first = std::string::npos;
        for (const std::string& w : list) first = std::min(first, lower.find(w, from));
        return first;
    };
    const std::string alphabet = "eErRoOnNtT fFaAiIlLbB@`xX\n-_\xC3\xA9";
    std::mt19937 rng(17);
    std::size_t found = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t length = rng() % 50;
        while (text.size() < length) {
            if (rng() % 8 == 0) {
                std::string w = list[rng() % list.size()];
                for (char& c : w)
                    if (rng() % 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
                if (rng() % 3 == 0) w.erase(rng() % w.size(), 1);
                text += w;
            } else {
                text += alphabet[rng() % alphabet.size()];
            }
        }
        const bool expected = plain(text, 0) != std::string::npos;
        found += expected ? 1 : 0;
        ASSERT_EQ(words.foundIn(text), expected) << text;
        const std::size_t from = rng() % (text.size() + 1);
        ASSERT_EQ(words.find(text, from), plain(text, from)) << from << " in " << text;
    }
    EXPECT_GT(found, 2000u);
    EXPECT_LT(found, 18000u);
}

TEST(Clip, KeepsHeadAndTailAroundTheCount) {
    const std::string hundred(100, 'a');
    EXPECT_EQ(VidazoZido::clip(hundred, 40, 40), hundred);
    const std::string text = std::string(30, 'h') + std::string(40, 'm') + std::string(30, 't');
    EXPECT_EQ(VidazoZido::clip(text, 30, 30), std::string(30, 'h') + "\n…(40자 생략)…\n" + std::string(30, 't'));
    EXPECT_EQ(VidazoZido::clip(text, -5, -5), "\n…(100자 생략)…\n");
    std::string hangul;
    for (int i = 0; i < 50; ++i) hangul += "가";
    EXPECT_EQ(VidazoZido::clip(hangul, 10, 10), hangul.substr(0, 30) + "\n…(30자 생략)…\n" + hangul.substr(0, 30));
}

TEST(CausePhrase, StripsNumberStampAndLevel) {
    struct Row {
        std::string line, phrase;
    };
    for (const Row& row : {
             Row{"[2024-05-01 10:00:02] ERROR: disk full", "disk full"},
             Row{"  12  warning: x", "x"},
             Row{"TypeError: x is undefined", "TypeError: x is undefined"},
             Row{"Traceback (most recent call last)", "Traceback (most recent call last)"},
             Row{"2024-05-01T10:00:02Z fatal: lost", "lost"},
             Row{"  error: spaced", "spaced"},
             Row{"Zero division", "Zero division"},
         }) {
        EXPECT_EQ(VidazoZido::causePhrase(row.line, 100), row.phrase) << row.line;
    }
    EXPECT_EQ(VidazoZido::causePhrase("ERROR: abcdef", 3), "abc");
    const std::string key = "ghp_abcdefghijklmnopqrstuvwxyz0123456789";
    EXPECT_EQ(VidazoZido::causePhrase("error: bad key " + key, 100).find(key), std::string::npos);
}

TEST(Anchored, AppendsThePhraseOnlyWhenNoWordIsNamed) {
    EXPECT_EQ(VidazoZido::anchored("디스크가 찼습니다", "ERROR: disk full"), "디스크가 찼습니다 (\"disk full\")");
    EXPECT_EQ(VidazoZido::anchored("The DISK is full", "ERROR: disk full"), "The DISK is full");
    EXPECT_EQ(VidazoZido::anchored("설명", "오류: 한국어만"), "설명");
}

TEST(Child, StaysInsideTheRoot) {
    namespace fs = std::filesystem;
    const test::TempDir dir;
    const fs::path root = fs::canonical(dir.path()) / "root";
    fs::create_directories(root / "src");
    test::TempDir outside;
    fs::create_directory_symlink(outside.path(), root / "out");
    fs::create_directory_symlink(root / "src", root / "in");

    struct Row {
        std::string path;
        std::optional<fs::path> result;
    };
    for (const Row& row : {
             Row{"./src/a.c", root / "src/a.c"},
             Row{"src//a.c", root / "src/a.c"},
             Row{".", root},
             Row{"in/a.c", root / "src/a.c"},
             Row{"src/../src/a.c", std::nullopt},
             Row{"out/x", std::nullopt},
             Row{"/etc/passwd", std::nullopt},
             Row{"~/x", std::nullopt},
             Row{"", std::nullopt},
             Row{std::string("a\0b", 3), std::nullopt},
         }) {
        EXPECT_EQ(VidazoZido::child(row.path, root), row.result) << row.path;
    }
}

TEST(Rx, GroupsAndBadPatterns) {
    const auto m = Rx::all("(a)(b)?", "a ab");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0], (Rx::Match{"a", "a", std::nullopt}));
    EXPECT_EQ(m[1], (Rx::Match{"ab", "a", "b"}));
    EXPECT_TRUE(Rx::all("(", "(((").empty());
    EXPECT_EQ(Rx::first("\\d+", "x12y3"), (Rx::Match{"12"}));
    EXPECT_FALSE(Rx::first("\\d", "none"));
    EXPECT_EQ(VidazoZido::json("```json\n{\"a\": 1}\n```"), JSONValue::object({{"a", 1}}));
}

}  // namespace
}  // namespace yelto
