#include "context/semantic_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/chosen_embedder.h"
#include "context/cache_rules.h"
#include "core/files.h"
#include "core/json.h"
#include "model/cache_verifiers.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using test::ChosenEmbedder;

constexpr double kNow = 1'800'000'000;

struct Fixture {
    test::TempDir dir;
    std::shared_ptr<ChosenEmbedder> embedder = test::cacheEmbedder();
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();

    SemanticCache cache(bool judged, std::size_t maxEntries = 5000) const {
        std::shared_ptr<const CacheVerifier> verifier;
        if (judged) verifier = std::make_shared<GPUCacheVerifier>(backend);
        return SemanticCache(embedder, dir.path(), maxEntries, verifier);
    }
    // Stores questions whose vectors sit at the given similarities to the query "Q".
    void storeAt(SemanticCache& cache, const std::vector<std::pair<std::string, double>>& entries,
                 std::string_view ns = "n") {
        embedder->set("Q", ChosenEmbedder::query());
        for (const auto& [question, similarity] : entries) {
            embedder->set(question, ChosenEmbedder::at(similarity));
            cache.store(question, "answer of " + question, ns, {}, {}, {}, kNow);
        }
    }
    std::vector<std::string> askedQuestions() const {
        std::vector<std::string> asked;
        for (const auto& request : backend->generateLog()) asked.push_back(request.content("user"));
        return asked;
    }
    // Atomic writes give the file a new inode.
    ino_t inode(const std::string& name) const {
        struct stat info {};
        return ::stat((dir.path() + "/cache/" + name).c_str(), &info) == 0 ? info.st_ino : 0;
    }
    JSONValue file(const std::string& name) const {
        auto value = parseJSON(test::readFile(dir.path() + "/cache/" + name));
        return value ? *value : JSONValue();
    }
};

std::string asked(const std::string& stored) { return GPUCacheVerifier::question(stored, "Q"); }

TEST(SemanticCache, EqualNormalisedQuestionsHitWithoutTheJudge) {
    Fixture f;
    SemanticCache cache = f.cache(true);
    f.embedder->set("How do I install lodash with pnpm?", ChosenEmbedder::at(0.2));
    cache.store("How do I install lodash with pnpm?", "pnpm add lodash", "demo", {}, {}, {}, kNow);

    const CacheLookup hit = cache.lookup("how do I install lodash with PNPM", "demo", {}, {}, kNow + 10.5);
    EXPECT_EQ(hit.status, "hit");
    EXPECT_EQ(hit.similarity, 1.0);
    EXPECT_EQ(hit.answer, "pnpm add lodash");
    EXPECT_EQ(hit.ageSeconds, 11);  // halves away from zero
    EXPECT_TRUE(f.backend->generateLog().empty());
}

TEST(SemanticCache, OnlyTheSameWordsInOrderSkipTheJudge) {
    // Pairs whose vectors meet at 1: normalising drops "<" and ">" (from MT-Bench,
    // lm-sys/FastChat), and a bag-of-words vector does not see the order of words.
    const std::pair<std::string, std::string> pairs[] = {
        {"How many integers are in the solution of the inequality |x + 5| < 10",
         "How many integers are in the solution of the inequality |x + 5| > 10"},
        {"Convert 5 miles to km", "Convert 5 km to miles"},
    };
    for (const auto& [stored, asked] : pairs) {
        SCOPED_TRACE(asked);
        Fixture f;
        f.backend->reply({"다름"});
        SemanticCache cache = f.cache(true);
        f.embedder->set(stored, ChosenEmbedder::query());
        f.embedder->set(asked, ChosenEmbedder::query());
        cache.store(stored, "answer", "n", {}, {}, {}, kNow);

        EXPECT_EQ(cache.lookup(asked, "n", {}, {}, kNow).status, "miss");
        EXPECT_EQ(f.askedQuestions(), std::vector<std::string>{GPUCacheVerifier::question(stored, asked)});
    }
}

TEST(SemanticCache, TheJudgeDecidesAboveTheCandidateFloor) {
    struct Case {
        const char* name;
        std::optional<double> threshold;
        double similarity;
        bool asked;
    };
    const Case cases[] = {
        {"0.6 under threshold 0.9 is tried", 0.9, 0.6, true},
        {"0.45 is never tried", 0.9, 0.45, false},
        {"0.35 under threshold 0.3 is tried", 0.3, 0.35, true},
        {"0.25 under threshold 0.3 is not", 0.3, 0.25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.backend->reply({"같음"});
        SemanticCache cache = f.cache(true);
        f.storeAt(cache, {{"stored", c.similarity}});
        const CacheLookup result = cache.lookup("Q", "n", {}, c.threshold, kNow);
        EXPECT_EQ(result.status, c.asked ? "hit" : "miss");
        EXPECT_EQ(f.askedQuestions(), c.asked ? std::vector<std::string>{asked("stored")} : std::vector<std::string>{});
        if (c.asked) {
            EXPECT_EQ(result.similarity, c.similarity);
        }
    }
}

TEST(SemanticCache, AtMostFiveCandidatesAreTriedBestFirst) {
    Fixture f;
    f.backend->reply({"다름"});
    SemanticCache cache = f.cache(true);
    f.storeAt(cache, {{"q70", 0.70}, {"q95", 0.95}, {"q80", 0.80}, {"q90a", 0.90}, {"q60", 0.60}, {"q90b", 0.90}});
    EXPECT_EQ(cache.lookup("Q", "n", {}, {}, kNow).status, "miss");
    EXPECT_EQ(f.askedQuestions(),
              (std::vector<std::string>{asked("q95"), asked("q90a"), asked("q90b"), asked("q80"), asked("q70")}));
    EXPECT_EQ(cache.stats("n").misses, 1);
}

TEST(SemanticCache, AJudgeFailurePassesThroughWithTheBookWritten) {
    Fixture f;
    f.backend->failWhenUserSays("q90", YeltoError::failed("server down"));
    f.backend->reply({"같음"});
    SemanticCache cache = f.cache(true);
    f.storeAt(cache, {{"q90", 0.9}, {"q80", 0.8}});
    const ino_t before = f.inode("n.json");
    try {
        cache.lookup("Q", "n", {}, {}, kNow);
        ADD_FAILURE() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.message(), "server down");
    }
    EXPECT_EQ(f.askedQuestions(), std::vector<std::string>{asked("q90")});  // q80 not tried
    EXPECT_NE(f.inode("n.json"), before);
    const JSONValue written = f.file("n.json");
    ASSERT_TRUE(written.get("entries"));
    EXPECT_EQ(written.get("entries")->arrayValue()->size(), 2u);
    EXPECT_EQ(*written.get("stats")->get("misses"), JSONValue(0));
}

TEST(SemanticCache, WithoutAJudgeTheBestCompatibleEntryServes) {
    Fixture f;
    SemanticCache cache = f.cache(false);
    f.embedder->set("How do I install lodash with yarn?", ChosenEmbedder::query());
    f.storeAt(cache, {{"How do I install lodash with pnpm?", 0.95}}, "pm");
    EXPECT_EQ(cache.lookup("How do I install lodash with yarn?", "pm", {}, {}, kNow).status, "miss");

    // Equal similarities: the earlier entry.
    f.storeAt(cache, {{"first", 0.85}, {"second", 0.85}, {"low", 0.5}});
    CacheLookup hit = cache.lookup("Q", "n", {}, 0.8, kNow);
    EXPECT_EQ(hit.matchedQuestion, "first");
    EXPECT_EQ(hit.similarity, 0.85);
    // Below the threshold nothing serves.
    EXPECT_EQ(cache.lookup("Q", "n", {}, 0.9, kNow).status, "miss");
}

TEST(SemanticCache, HitsAndStaleAnswersCountApart) {
    Fixture f;
    SemanticCache cache = f.cache(false);
    cache.store("what is up", "abcdefgh", "n", "v1", {}, {}, kNow);
    EXPECT_EQ(cache.lookup("What is up?", "n", "v1", {}, kNow).status, "hit");
    const CacheLookup stale = cache.lookup("What is up?", "n", "v2", {}, kNow);
    EXPECT_EQ(stale.status, "stale");
    EXPECT_EQ(stale.reason, "지문이 바뀌었습니다 (v1 → v2)");
    EXPECT_FALSE(stale.answer);
    EXPECT_EQ(cache.stats("n"), (CacheStats{.hits = 1, .misses = 0, .stale = 1, .tokensSaved = 2, .entries = 1}));
    const SemanticCache::Book book = cache.load("n");
    ASSERT_EQ(book.entries.size(), 1u);
    EXPECT_EQ(book.entries[0].hits, 1);
}

TEST(SemanticCache, TheSameQuestionReplacesItsEntry) {
    Fixture f;
    SemanticCache cache = f.cache(false);
    const std::string first = cache.store("How to build?", "make", "n", {}, {}, {}, kNow);
    cache.store("other", "x", "n", {}, {}, {}, kNow);
    cache.lookup("how to build", "n", {}, {}, kNow);
    const std::string second = cache.store("HOW TO BUILD", "ninja", "n", {}, {}, 1800, kNow + 5);
    EXPECT_NE(first, second);
    const SemanticCache::Book book = cache.load("n");
    ASSERT_EQ(book.entries.size(), 2u);
    EXPECT_EQ(book.entries[0].question, "other");
    EXPECT_EQ(book.entries[1].id, second);
    EXPECT_EQ(book.entries[1].answer, "ninja");
    EXPECT_EQ(book.entries[1].hits, 0);
    EXPECT_EQ(book.entries[1].ttl, 1800);
    EXPECT_EQ(book.entries[1].created, kNow + 5);
    EXPECT_EQ(book.stats.entries, 2);
}

TEST(SemanticCache, AFullNamespaceDropsTheFewestHitsOldestFirst) {
    Fixture f;
    SemanticCache cache = f.cache(false, 3);
    cache.store("old", "1", "n", {}, {}, {}, kNow);
    cache.store("newer", "2", "n", {}, {}, {}, kNow + 1);
    f.embedder->set("used", ChosenEmbedder::query());
    cache.store("used", "3", "n", {}, {}, {}, kNow + 2);
    ASSERT_EQ(cache.lookup("used", "n", {}, {}, kNow).matchedQuestion, "used");
    cache.store("fresh", "4", "n", {}, {}, {}, kNow + 3);
    std::vector<std::string> kept;
    for (const CacheEntry& e : cache.load("n").entries) kept.push_back(e.question);
    EXPECT_EQ(kept, (std::vector<std::string>{"used", "fresh", "newer"}));
}

TEST(SemanticCache, FreshIDsAreDrawnAgainWhenTaken) {
    std::vector<CacheEntry> entries(1);
    entries[0].id = "c-0000abcd";
    std::vector<std::uint32_t> draws = {0xabcd, 0xabcd, 0xDEADBEEF};
    std::size_t next = 0;
    EXPECT_EQ(SemanticCache::freshID(entries, [&] { return draws[next++]; }), "c-deadbeef");
    EXPECT_EQ(next, 3u);
}

TEST(SemanticCache, FilesAreNamedBySafeNamespaceAndShareOneBook) {
    EXPECT_EQ(SemanticCache::safeName("team/app v2"), "team_app_v2");
    EXPECT_EQ(SemanticCache::safeName("한국-팀_1"), "한국-팀_1");
    EXPECT_EQ(SemanticCache::safeName("../x"), "___x");
    EXPECT_EQ(SemanticCache::safeName(""), "");

    Fixture f;
    SemanticCache cache = f.cache(false);
    EXPECT_EQ(cache.file("a/b"), fs::path(f.dir.path()) / "cache" / "a_b.json");
    // Two namespaces of one file name keep each other's entries.
    cache.store("first question", "1", "team/app", {}, {}, {}, kNow);
    cache.store("second question", "2", "team_app", {}, {}, {}, kNow);
    EXPECT_EQ(cache.load("team/app").entries.size(), 2u);
    EXPECT_EQ(SemanticCache(f.embedder, f.dir.path(), 5000, nullptr).stats("team_app").entries, 2);
}

TEST(SemanticCache, UnusedNamespacesWriteNothingUntilLookedUp) {
    Fixture f;
    SemanticCache cache = f.cache(false);
    EXPECT_EQ(cache.stats("n"), CacheStats{});
    cache.clear("n");
    EXPECT_FALSE(fs::exists(f.dir.path() + "/cache"));

    EXPECT_EQ(cache.lookup("anything", "n", {}, {}, kNow).status, "miss");
    const JSONValue written = f.file("n.json");
    EXPECT_EQ(*written.get("embedder"), JSONValue("chosen-3"));
    EXPECT_EQ(*written.get("stats")->get("misses"), JSONValue(1));
    EXPECT_EQ(written.get("entries")->arrayValue()->size(), 0u);
    EXPECT_EQ(fs::status(f.dir.path() + "/cache/n.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    cache.clear("n");
    EXPECT_FALSE(fs::exists(f.dir.path() + "/cache/n.json"));
    EXPECT_EQ(cache.stats("n"), CacheStats{});
}

TEST(SemanticCache, TheFileKeepsTheFieldsAndDatesFrom2001) {
    Fixture f;
    SemanticCache cache = f.cache(false);
    const std::string source = f.dir.write("src.txt", "x");
    const std::vector<float> vector = {0.1f, -0.25f, 1e-7f};
    f.embedder->set("q", vector);
    cache.store("q", "a", "n", "fp", {source, f.dir.file("none")}, 7200, kNow);
    const JSONValue entry = (*f.file("n.json").get("entries")->arrayValue())[0];
    EXPECT_EQ(*entry.get("created"), JSONValue(kNow - 978307200));
    EXPECT_EQ(*entry.get("ttl"), JSONValue(7200));
    EXPECT_EQ(*entry.get("fingerprint"), JSONValue("fp"));
    EXPECT_EQ(*entry.get("sources")->get(f.dir.file("none")), JSONValue(-1));
    // Each float in its own shortest form.
    EXPECT_EQ(*entry.get("vector"), JSONValue::array({0.1, -0.25, 1e-7}));
    EXPECT_EQ(*entry.get("hits"), JSONValue(0));
    // Another process reads it back as written.
    const SemanticCache::Book book = SemanticCache(f.embedder, f.dir.path(), 5000, nullptr).load("n");
    ASSERT_EQ(book.entries.size(), 1u);
    EXPECT_EQ(book.entries[0].created, kNow);
    EXPECT_EQ(book.entries[0].vector, vector);
    EXPECT_EQ(book.entries[0].sources.at(source), *CacheRules::mtime(source));
}

TEST(SemanticCache, AnotherEmbeddersFileIsIgnoredThenReplaced) {
    Fixture f;
    SemanticCache other(test::cacheEmbedder("other-9"), f.dir.path(), 5000, nullptr);
    other.store("q", "a", "n", {}, {}, {}, kNow);
    other.lookup("q", "n", {}, {}, kNow);

    SemanticCache cache = f.cache(false);
    EXPECT_EQ(cache.stats("n"), CacheStats{});
    EXPECT_EQ(cache.lookup("q", "n", {}, {}, kNow).status, "miss");
    const JSONValue written = f.file("n.json");
    EXPECT_EQ(*written.get("embedder"), JSONValue("chosen-3"));
    EXPECT_EQ(written.get("entries")->arrayValue()->size(), 0u);
}

TEST(SemanticCache, AnUndecodableFileIsMovedAsideBeforeItIsReplaced) {
    const std::vector<std::string> contents = {
        "{not json",
        R"({"embedder":"chosen-3","entries":[{"id":"c-1"}],"stats":{"hits":0,"misses":0,"stale":0,"tokensSaved":0,"entries":0}})",
        R"({"embedder":"chosen-3","entries":[],"stats":{"hits":0.5,"misses":0,"stale":0,"tokensSaved":0,"entries":0}})",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        Fixture f;
        f.dir.write("cache/n.json", content);
        SemanticCache cache = f.cache(false);
        cache.store("q", "a", "n", {}, {}, {}, kNow);
        std::vector<std::string> aside;
        for (const auto& item : fs::directory_iterator(f.dir.path() + "/cache"))
            if (item.path().filename().string().starts_with("n.json.bad-")) aside.push_back(item.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(test::readFile(aside[0]), content);
        EXPECT_EQ(cache.load("n").entries.size(), 1u);
    }
}

TEST(SemanticCache, EmbedderFailures) {
    {
        SCOPED_TRACE("store: nothing written");
        Fixture f;
        SemanticCache cache = f.cache(false);
        f.embedder->failWith(YeltoError::failed("embed down"));
        EXPECT_THROW(cache.store("q", "a", "n", {}, {}, {}, kNow), YeltoError);
        f.embedder->failWith(std::nullopt);
        f.embedder->answerNothing(true);
        try {
            cache.store("q", "a", "n", {}, {}, {}, kNow);
            ADD_FAILURE() << "no error";
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
        }
        EXPECT_THROW(cache.lookup("q", "n", {}, {}, kNow), YeltoError);
        f.embedder->answerNothing(false);
        f.embedder->set("q", {std::nanf(""), 0, 0});
        EXPECT_THROW(cache.store("q", "a", "n", {}, {}, {}, kNow), YeltoError);
        EXPECT_FALSE(fs::exists(f.dir.path() + "/cache/n.json"));
    }
    {
        SCOPED_TRACE("lookup: the book written unchanged, the error passed on");
        Fixture f;
        SemanticCache cache = f.cache(false);
        cache.store("q", "a", "n", {}, {}, {}, kNow);
        const ino_t before = f.inode("n.json");
        f.embedder->failWith(YeltoError::notFound("embed gone"));
        try {
            cache.lookup("q", "n", {}, {}, kNow);
            ADD_FAILURE() << "no error";
        } catch (const YeltoError& e) {
            EXPECT_EQ(e, YeltoError::notFound("embed gone"));
        }
        EXPECT_NE(f.inode("n.json"), before);
        EXPECT_EQ(f.file("n.json").get("entries")->arrayValue()->size(), 1u);
        EXPECT_EQ(cache.stats("n").misses, 0);
    }
}

// A store that runs while a lookup waits for the embedder or the judge is kept, and so is the
// lookup's own counter change.
TEST(SemanticCache, CallsThatOverlapAWaitLoseNothing) {
    {
        SCOPED_TRACE("during the judge");
        Fixture f;
        f.backend->reply({"같음"});
        SemanticCache cache = f.cache(true);
        f.storeAt(cache, {{"stored", 0.7}});
        f.backend->duringGenerate([&] { cache.store("meanwhile", "m", "n", {}, {}, {}, kNow); });
        EXPECT_EQ(cache.lookup("Q", "n", {}, {}, kNow).status, "hit");
        f.backend->duringGenerate(nullptr);
        const SemanticCache::Book book = cache.load("n");
        ASSERT_EQ(book.entries.size(), 2u);
        EXPECT_EQ(book.entries[0].hits, 1);
        EXPECT_EQ(book.entries[1].question, "meanwhile");
        EXPECT_EQ(book.stats.hits, 1);
    }
    {
        SCOPED_TRACE("during the embedder, in another thread");
        Fixture f;
        SemanticCache cache = f.cache(false);
        cache.store("kept", "k", "n", {}, {}, {}, kNow);
        f.embedder->set("absent", ChosenEmbedder::query());
        f.embedder->duringNextEmbed([&] {
            std::thread other([&] { cache.lookup("absent", "n", {}, {}, kNow); });
            other.join();
        });
        cache.store("second", "s", "n", {}, {}, {}, kNow);
        const SemanticCache::Book book = cache.load("n");
        EXPECT_EQ(book.entries.size(), 2u);
        EXPECT_EQ(book.stats.misses, 1);
    }
}

// Each process keeps its own cache over one file; the file lock and the re-read keep every
// store and every counter.
TEST(SemanticCache, TwoProcessesKeepEverything) {
    test::TempDir dir;
    constexpr int kPerProcess = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                SemanticCache cache(test::cacheEmbedder(), dir.path(), 5000, nullptr);
                for (int i = 0; i < kPerProcess; ++i) {
                    const std::string question = "process " + std::to_string(p) + " question " + std::to_string(i);
                    cache.store(question, "answer", "shared", {}, {}, {}, kNow);
                    if (cache.lookup(question, "shared", {}, {}, kNow).status != "hit") status = 2;
                }
            } catch (...) {
                status = 3;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    SemanticCache reader(test::cacheEmbedder(), dir.path(), 5000, nullptr);
    const SemanticCache::Book book = reader.load("shared");
    EXPECT_EQ(book.entries.size(), 2u * kPerProcess);
    std::set<std::string> ids;
    for (const CacheEntry& e : book.entries) ids.insert(e.id);
    EXPECT_EQ(ids.size(), book.entries.size());
    EXPECT_EQ(book.stats.hits, 2 * kPerProcess);
}

TEST(SemanticCache, DefaultThresholdFollowsTheEmbedder) {
    test::TempDir dir;
    EXPECT_EQ(SemanticCache(test::cacheEmbedder("hash-ngram-256"), dir.path(), 1, nullptr).defaultThreshold(), 0.8);
    EXPECT_EQ(SemanticCache(test::cacheEmbedder("bge-small"), dir.path(), 1, nullptr).defaultThreshold(), 0.9);
}

}  // namespace
}  // namespace yelto
