#include "productivity/gardener.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/cancellation.h"
#include "core/error.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "text/text_features.h"

namespace yelto {
namespace {

// Answers each text with the vector its rule gives; counts calls and texts.
class ScriptedEmbedder final : public Embedder {
public:
    explicit ScriptedEmbedder(std::function<std::vector<float>(const std::string&)> rule, bool dropOne = false)
        : rule_(std::move(rule)), dropOne_(dropOne) {}
    std::string id() const override { return "scripted"; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        ++calls;
        batches.push_back(texts.size());
        std::vector<std::vector<float>> out;
        for (const std::string& text : texts) out.push_back(rule_(text));
        if (dropOne_ && !out.empty()) out.pop_back();
        return out;
    }
    mutable int calls = 0;
    mutable std::vector<std::size_t> batches;

private:
    std::function<std::vector<float>(const std::string&)> rule_;
    bool dropOne_;
};

std::vector<float> oneHot(std::size_t dims, std::size_t at) {
    std::vector<float> v(dims, 0.0f);
    v[at] = 1.0f;
    return v;
}

constexpr ISOTime::Instant kNow{1736121600, 0};  // 2025-01-06T00:00:00Z

std::vector<std::string> described(const std::vector<GardenFinding>& findings) {
    std::vector<std::string> out;
    for (const GardenFinding& f : findings) {
        std::string line = f.kind;
        for (const std::string& file : f.files) line += " " + file;
        out.push_back(line + " " + f.detail);
    }
    return out;
}

TEST(Gardener, EmptyVaultCallsNoEmbedder) {
    const test::TempDir dir;
    const ScriptedEmbedder embedder([](const std::string&) { return oneHot(4, 0); });
    const GardenReport report = Gardener::scan(dir.path(), embedder, kNow, 180, 5000);
    EXPECT_EQ(report.notes, 0);
    EXPECT_EQ(report.links, 0);
    EXPECT_TRUE(report.findings.empty());
    EXPECT_EQ(embedder.calls, 0);
}

TEST(Gardener, FindingsOfAVaultInOrder) {
    const test::TempDir dir;
    const std::string front = "---\nupdated: 2025-01-05\n---\n";
    dir.write("Plan.md", front + "Links [[Idea]] and [[missing]] and [[missing]] here.\nTODO later");
    dir.write("Idea.md", front + "An idea that is long enough to count.");
    dir.write("Lonely.md", "no front matter but a long enough body text");
    dir.write("Short.md", front + "ok");
    dir.write("Old.md", "---\nupdated: 2020-01-01\n---\nTODO: an old task that never got done");
    dir.write("Code.md", "---\nupdated: 2020-01-01\n---\n```\nTODO in a fence\n```\n`TODO` inline");
    dir.write("templates/daily.md", front + "template body long enough text");
    dir.write("README.md", front + "readme body long enough text");
    dir.write("Projects MOC.md", front + "map body long enough text here");
    dir.write("Map of Content.md", front + "map body long enough text again");
    dir.write("Copy A.md", front + "Same   body\nwith spacing words here");
    dir.write("Copy B.md", front + "Same body with\n\nspacing words here");
    dir.write(".obsidian/hidden.md", "[[missing]]");
    std::filesystem::create_symlink(dir.path() + "/Idea.md", dir.path() + "/Linked.md");

    // Every text its own dimension, so only exact bodies are duplicates.
    std::size_t next = 0;
    const ScriptedEmbedder embedder([&](const std::string&) { return oneHot(64, next++); });
    const GardenReport report = Gardener::scan(dir.path() + "/./", embedder, kNow, 180, 5000);
    EXPECT_EQ(report.root, std::filesystem::canonical(dir.path()).string());
    EXPECT_EQ(report.notes, 12);
    EXPECT_EQ(report.links, 3);
    EXPECT_EQ(described(report.findings),
              (std::vector<std::string>{
                  "broken_link Plan.md ‘missing’ 대상을 찾을 수 없음",
                  "duplicate Copy A.md Copy B.md 공백을 제외한 본문이 같음",
                  "empty Short.md 본문이 20자 미만",
                  "stale Old.md 180일 넘게 남은 할 일",
                  "orphan Code.md 오가는 링크 없음",
                  "orphan Copy A.md 오가는 링크 없음",
                  "orphan Copy B.md 오가는 링크 없음",
                  "orphan Lonely.md 오가는 링크 없음",
                  "orphan Old.md 오가는 링크 없음",
                  "orphan Short.md 오가는 링크 없음",
                  "missing_frontmatter Lonely.md YAML 머리말 없음",
              }));
    EXPECT_EQ(embedder.batches, std::vector<std::size_t>{12});
}

TEST(Gardener, StaleFallsBackToTheFileDate) {
    const test::TempDir dir;
    const std::string path = dir.write("a.md", "TODO without a date in front matter");
    const std::string recent = dir.write("b.md", "---\nupdated: 2025-01-05\n---\nTODO with a recent date");
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};  // 2001
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, recent.c_str(), times, 0), 0);
    const HashEmbedder embedder(64);
    const GardenReport report = Gardener::scan(dir.path(), embedder, kNow, 30, 5000);
    std::vector<std::string> stale;
    for (const GardenFinding& f : report.findings)
        if (f.kind == "stale") stale.push_back(f.files[0] + " " + f.detail);
    EXPECT_EQ(stale, std::vector<std::string>{"a.md 30일 넘게 남은 할 일"});
}

// A note that no encoding reads cleanly (0x81 is neither Windows-1252 nor a CP949 pair here).
TEST(Gardener, UnreadableOrNonUTF8NoteEndsTheScan) {
    const test::TempDir dir;
    dir.write("a.md", "fine");
    const std::string bad = dir.write("b.md", "bad \x81 byte");
    const HashEmbedder embedder(64);
    const YeltoError error = test::errorOf([&] { Gardener::scan(dir.path(), embedder, kNow, 180, 5000); });
    EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
    EXPECT_NE(error.message().find("b.md"), std::string::npos) << error.message();
    // Only the first note is read when maxNotes is 1.
    EXPECT_EQ(Gardener::scan(dir.path(), embedder, kNow, 180, 1).notes, 1);
    if (::geteuid() != 0) {
        test::TempDir locked;
        locked.write("a.md", "x");
        const std::string file = locked.write("z.md", "x");
        ::chmod(file.c_str(), 0);
        const YeltoError lockedError =
            test::errorOf([&] { Gardener::scan(locked.path(), embedder, kNow, 180, 5000); });
        EXPECT_NE(lockedError.message().find("z.md"), std::string::npos) << lockedError.message();
    }
}

TEST(Gardener, ManyNotesGiveTheFirstErrorAndEveryFindingInNoteOrder) {
    // More notes than are read ahead at once: the first bad note in sorted order ends the scan,
    // and a good vault's findings come out as one pass in order makes them.
    const test::TempDir dir;
    for (int n = 0; n < 600; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "n%03d.md", n);
        dir.write(name, n % 7 == 0 ? "[[n" + std::to_string(n + 1) + "]] [[gone" + std::to_string(n) + "]]"
                                   : "---\nstatus: " + std::to_string(n % 3) + "\n---\n# 같은 주제\n본문이 충분히 긴 노트 " +
                                         std::to_string(n) + "번입니다. [[n001]]");
    }
    const HashEmbedder embedder(64);
    const GardenReport report = Gardener::scan(dir.path(), embedder, kNow, 180, 5000);
    EXPECT_EQ(report.notes, 600);
    std::vector<std::string> broken;
    for (const GardenFinding& f : report.findings)
        if (f.kind == "broken_link") broken.push_back(f.files[0]);
    // Every seventh note: "goneN" is missing, and so is "nN+1" below n100 (names have three digits).
    EXPECT_EQ(broken.size(), 86u + 15u);
    EXPECT_TRUE(std::is_sorted(broken.begin(), broken.end()));

    dir.write("n450.md", "bad \x81 byte");
    dir.write("n290.md", "bad \x81 byte");
    const YeltoError error = test::errorOf([&] { Gardener::scan(dir.path(), embedder, kNow, 180, 5000); });
    EXPECT_NE(error.message().find("n290.md"), std::string::npos) << error.message();
}

// Batches of 64 in note order, within one read block and across several (a block is embedded
// while the next is read).
TEST(Gardener, ScanEmbedsInBatchesOfSixtyFourInNoteOrder) {
    const struct {
        int notes;
        std::vector<std::size_t> batches;
    } cases[] = {
        {150, {64, 64, 22}},
        {600, {64, 64, 64, 64, 64, 64, 64, 64, 64, 24}},
    };
    for (const auto& c : cases) {
        const test::TempDir dir;
        for (int n = 0; n < c.notes; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "n%03d.md", n);
            dir.write(name, "본문 " + std::to_string(n));
        }
        std::vector<std::string> seen;
        const ScriptedEmbedder embedder([&](const std::string& text) {
            seen.push_back(text);
            return oneHot(8, seen.size() % 8);
        });
        EXPECT_EQ(Gardener::scan(dir.path(), embedder, kNow, 180, 5000).notes, c.notes);
        EXPECT_EQ(embedder.batches, c.batches) << c.notes;
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.notes));
        for (int n = 0; n < c.notes; ++n) {
            char title[32];
            std::snprintf(title, sizeof title, "n%03d", n);
            EXPECT_EQ(seen[static_cast<std::size_t>(n)], std::string(title) + "\n본문 " + std::to_string(n));
        }
        if (c.notes != 150) continue;

        // A batch answered with one vector short fails the scan, unless a note has failed first.
        const ScriptedEmbedder wrong([](const std::string&) { return oneHot(8, 0); }, true);
        EXPECT_EQ(test::errorOf([&] { Gardener::scan(dir.path(), wrong, kNow, 180, 5000); }).message(),
                  "임베딩 수가 맞지 않습니다.");
        dir.write("n140.md", "bad \x81 byte");
        const YeltoError error = test::errorOf([&] { Gardener::scan(dir.path(), wrong, kNow, 180, 5000); });
        EXPECT_NE(error.message().find("n140.md"), std::string::npos) << error.message();
    }
}

TEST(Gardener, EmptyMeansFewerThanTwentyCharacters) {
    const auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    const struct {
        std::string body;
        bool empty;
    } cases[] = {
        {"", true},
        {repeat("a", 19), true},
        {repeat("a", 20), false},
        {repeat("e\xcc\x81", 19), true},  // a letter and a combining accent are one character
        {repeat("e\xcc\x81", 20), false},
        {repeat("가", 19), true},
        {repeat("\xe1\x84\x80\xe1\x85\xa1", 19), true},  // conjoining jamo make one syllable
        {repeat("\xe1\x84\x80\xe1\x85\xa1", 20), false},
        {"  " + repeat("b", 19) + "  \n", true},
    };
    const HashEmbedder embedder(64);
    for (const auto& c : cases) {
        const test::TempDir dir;
        dir.write("n.md", "---\n---\n" + c.body);
        bool empty = false;
        for (const GardenFinding& f : Gardener::scan(dir.path(), embedder, kNow, 180, 5000).findings)
            empty = empty || f.kind == "empty";
        EXPECT_EQ(empty, c.empty) << c.body;
    }
}

TEST(Gardener, TheCallersCancellationReachesEveryThread) {
    const test::TempDir dir;
    for (int n = 0; n < 70; ++n) dir.write("d" + std::to_string(n % 3) + "/n" + std::to_string(n) + ".md", "본문");
    CancellationToken token;
    std::vector<const CancellationToken*> seen;
    const ScriptedEmbedder embedder([&](const std::string&) {
        seen.push_back(CancellationToken::current());
        return oneHot(8, 0);
    });
    {
        const CancellationScope scope(&token);
        EXPECT_EQ(Gardener::scan(dir.path(), embedder, kNow, 180, 5000).notes, 70);
    }
    ASSERT_EQ(seen.size(), 70u);
    for (const CancellationToken* current : seen) EXPECT_EQ(current, &token);

    token.cancel();
    const CancellationScope scope(&token);
    EXPECT_EQ(test::errorOf([&] { Gardener::scan(dir.path(), embedder, kNow, 180, 5000); }).message(),
              "취소되었습니다.");
}

TEST(Gardener, UnreadableFolderIsPassedOver) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    const test::TempDir dir;
    dir.write("a.md", "---\n---\n[[closed/b]]");
    dir.write("closed/b.md", "x");
    ::chmod((dir.path() + "/closed").c_str(), 0);
    const HashEmbedder embedder(64);
    const GardenReport report = Gardener::scan(dir.path(), embedder, kNow, 180, 5000);
    ::chmod((dir.path() + "/closed").c_str(), 0700);
    EXPECT_EQ(report.notes, 1);
    EXPECT_EQ(described(report.findings)[0], "broken_link a.md ‘closed/b’ 대상을 찾을 수 없음");
    // The root itself must open.
    ::chmod((dir.path() + "/closed").c_str(), 0);
    EXPECT_EQ(
        test::errorOf([&] { Gardener::scan(dir.path() + "/closed", embedder, kNow, 180, 5000); }).message(),
        "볼트 폴더를 열 수 없습니다.");
    ::chmod((dir.path() + "/closed").c_str(), 0700);
}

TEST(GardenerDuplicates, SimilarityShinglesAndCount) {
    const std::vector<std::string> texts{"a\nalpha beta gamma delta", "b\nalpha beta gamma delta", "c\nsomething else entirely here"};
    const std::vector<std::string> paths{"a.md", "b.md", "c.md"};
    const ScriptedEmbedder same([](const std::string&) { return oneHot(8, 0); });
    // a and b share two of the four shingles of their union (exactly half); c shares none.
    EXPECT_EQ(described(Gardener::duplicates(texts, paths, {}, same)),
              std::vector<std::string>{"duplicate a.md b.md 내용 유사도 100%"});

    const ScriptedEmbedder wrong([](const std::string&) { return oneHot(8, 0); }, true);
    EXPECT_EQ(test::errorOf([&] { Gardener::duplicates(texts, paths, {}, wrong); }).message(),
              "임베딩 수가 맞지 않습니다.");
    EXPECT_TRUE(Gardener::duplicates({}, {}, {}, wrong).empty());
    EXPECT_EQ(wrong.calls, 1);

    // An exact match is found whatever the vectors; the earlier note comes first.
    std::size_t next = 0;
    const ScriptedEmbedder apart([&](const std::string&) { return oneHot(8, next++); });
    EXPECT_EQ(described(Gardener::duplicates(texts, paths, {{2, 0}}, apart)),
              std::vector<std::string>{"duplicate a.md c.md 공백을 제외한 본문이 같음"});

    EXPECT_DOUBLE_EQ(Gardener::shingleJaccard("one two three four", "two three four five"), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(Gardener::shingleJaccard("a b", "b c"), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(Gardener::shingleJaccard("", ""), 0.0);
}

TEST(GardenerDuplicates, OverlapIsTheShingleJaccard) {
    // With equal vectors a pair is a duplicate exactly when its shingle overlap is at least half.
    const ScriptedEmbedder same([](const std::string&) { return oneHot(8, 0); });
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"a b", "b c"},
        {"a b", "a b"},
        {"a b c", "a b"},
        {"a", "a b c"},
        {"x y z x y z x y z", "x y z"},
        {"one two three four", "two three four five"},
        {"one two three four five", "two three four five"},
        {"Alpha BETA gamma", "alpha beta gamma"},
        {"가 나 다 라", "가 나 다 마"},
    };
    for (const auto& [a, b] : pairs) {
        const bool expected = Gardener::shingleJaccard(a, b) >= 0.5;
        EXPECT_EQ(Gardener::duplicates({a, b}, {"a.md", "b.md"}, {}, same).size(), expected ? 1u : 0u) << a << " / " << b;
    }
}

TEST(GardenerDuplicates, LongTextsAgreeWithTheShingleJaccard) {
    // Texts of up to 300 words that share a random run, around the half-overlap boundary.
    const ScriptedEmbedder same([](const std::string&) { return oneHot(8, 0); });
    std::mt19937 rng(5);
    const auto words = [&](std::size_t count, std::size_t vocabulary) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += "w" + std::to_string(rng() % vocabulary) + " ";
        return out;
    };
    int kept = 0, dropped = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string shared = words(rng() % 300, 50 + rng() % 500);
        const std::string a = words(rng() % 120, 1000) + shared + words(rng() % 120, 1000);
        const std::string b = words(rng() % 120, 1000) + shared + words(rng() % 120, 1000);
        const bool expected = Gardener::shingleJaccard(a, b) >= 0.5;
        (expected ? kept : dropped) += 1;
        ASSERT_EQ(Gardener::duplicates({a, b}, {"a.md", "b.md"}, {}, same).size(), expected ? 1u : 0u) << a << " / " << b;
    }
    EXPECT_GT(kept, 20);
    EXPECT_GT(dropped, 20);

    // Distinct words: a shared run of s words and p words of each own make exactly half when
    // s = 2p + 2, and one shingle short of it with one shared word less.
    const auto run = [](const char* stem, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += stem + std::to_string(i) + " ";
        return out;
    };
    for (const std::size_t p : {20u, 40u, 75u, 150u}) {
        for (const std::size_t s : {2 * p + 2, 2 * p + 1}) {
            const std::string a = run("a", p) + run("s", s), b = run("s", s) + run("b", p);
            EXPECT_EQ(Gardener::duplicates({a, b}, {"a.md", "b.md"}, {}, same).size(), s == 2 * p + 2 ? 1u : 0u)
                << p << " " << s;
        }
    }
}

TEST(GardenerDuplicates, PartialSimilarityIsRounded) {
    const std::vector<std::string> texts{"x\nsame words in both texts", "y\nsame words in both texts"};
    const ScriptedEmbedder rule([](const std::string& text) {
        return text[0] == 'x' ? std::vector<float>{1.0f, 0.0f} : std::vector<float>{0.9651f, 0.2618f};
    });
    const std::vector<GardenFinding> found = Gardener::duplicates(texts, {"x.md", "y.md"}, {}, rule);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].detail, "내용 유사도 97%");
    EXPECT_FLOAT_EQ(static_cast<float>(found[0].score), 0.9651f);
}

TEST(GardenerDuplicates, BucketingAbove128Notes) {
    // 130 texts in batches of 64: with the same strongest dimensions, near neighbours meet;
    // the last text shares the body of the first but no bucket key with it.
    std::vector<std::string> texts, paths;
    for (int i = 0; i < 130; ++i) {
        texts.push_back("t" + std::to_string(i) + "\ncommon words of every note " + std::to_string(i / 2));
        paths.push_back("n" + std::to_string(i) + ".md");
    }
    texts[129] = "t129\ncommon words of every note 0";
    const ScriptedEmbedder embedder([](const std::string& text) {
        const int i = std::stoi(text.substr(1, text.find('\n') - 1));
        std::vector<float> v(16, 0.0f);
        if (i == 129) {
            v[8] = -1.0f;  // bucket key -9 only
            return v;
        }
        v[static_cast<std::size_t>((i / 2) % 8)] = 1.0f;
        return v;
    });
    const std::vector<GardenFinding> found = Gardener::duplicates(texts, paths, {}, embedder);
    EXPECT_EQ(embedder.batches, (std::vector<std::size_t>{64, 64, 2}));
    // Pairs (2k, 2k+1) share a body and a vector; with 24 recent notes per bucket, notes 16
    // apart in the same bucket are also close in words only when their bodies match.
    std::size_t pairs = 0;
    for (const GardenFinding& f : found) {
        EXPECT_NE(f.files[1], "n129.md");
        if (f.detail == "내용 유사도 100%") ++pairs;
    }
    EXPECT_EQ(pairs, 64u);
}

TEST(Gardener, OrderIsStableByScoreThenKind) {
    std::vector<GardenFinding> findings{{"empty", {"e.md"}, "", 0.95},      {"duplicate", {"a", "b"}, "", 0.93},
                                        {"duplicate", {"c", "d"}, "", 1.0}, {"broken_link", {"x"}, "2", 1.0},
                                        {"duplicate", {"f", "g"}, "", 0.96}, {"broken_link", {"x"}, "1", 1.0}};
    Gardener::orderFindings(findings);
    EXPECT_EQ(described(findings), (std::vector<std::string>{"broken_link x 2", "broken_link x 1", "duplicate c d ",
                                                             "duplicate f g ", "empty e.md ", "duplicate a b "}));
}

GardenReport sampleReport() {
    GardenReport report;
    report.root = "/v";
    report.notes = 3;
    report.links = 2;
    report.findings = {{"broken_link", {"Plan.md"}, "‘missing’ 대상을 찾을 수 없음", 1.0},
                       {"duplicate", {"a.md", "b.md"}, "공백을 제외한 본문이 같음", 1.0},
                       {"broken_link", {"Idea.md"}, "‘x’ 대상을 찾을 수 없음", 1.0},
                       {"custom", {"c.md"}, "?", 0.1}};
    return report;
}

TEST(GardenerMorningNote, LimitsAndEmpty) {
    EXPECT_EQ(Gardener::morningNote(sampleReport(), 2),
              "# 아침 볼트 점검\n\n노트 3개 · 링크 2개 · 발견 4건\n\n"
              "## 끊긴 링크 (2건)\n- [[Plan.md]] — ‘missing’ 대상을 찾을 수 없음\n\n"
              "## 중복 노트 (1건)\n- [[a.md]] · [[b.md]] — 공백을 제외한 본문이 같음\n\n"
              "## custom (1건)\n\n외 2건 생략");
    EXPECT_EQ(Gardener::morningNote(sampleReport(), 0),
              "# 아침 볼트 점검\n\n노트 3개 · 링크 2개 · 발견 4건\n\n## 끊긴 링크 (2건)\n\n## 중복 노트 (1건)\n\n"
              "## custom (1건)\n\n외 4건 생략");
    GardenReport clean;
    EXPECT_EQ(Gardener::morningNote(clean, 30), "# 아침 볼트 점검\n\n노트 0개 · 링크 0개 · 발견 0건");
}

}  // namespace
}  // namespace yelto
