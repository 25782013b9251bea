#include <gtest/gtest.h>

#include <algorithm>

#include "support/chosen_embedder.h"
#include "context/shared_memory.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using test::atCosine;
using test::ChosenEmbedder;
using Concepts = SharedMemory::Concepts;

constexpr double kNow = 800'000'000;
constexpr double kDay = 86400;

struct Stored {
    std::string text;
    std::vector<float> vector;
    std::string kind = "fact";
    std::optional<std::string> project = std::nullopt;
    double created = kNow;
};

// A store holding the items in order; the query's vector is (1, 0).
struct Fixture {
    test::TempDir dir;
    std::shared_ptr<ChosenEmbedder> embedder;
    std::unique_ptr<SharedMemory> memory;
    std::vector<std::string> ids;

    Fixture(const std::string& query, const std::vector<Stored>& items) {
        std::map<std::string, std::vector<float>> vectors = {{query, {1, 0}}};
        for (const Stored& s : items) vectors[s.text] = s.vector;
        embedder = std::make_shared<ChosenEmbedder>("chosen", vectors);
        memory = std::make_unique<SharedMemory>(embedder, dir.path());
        for (const Stored& s : items)
            ids.push_back(memory->remember(s.text, s.kind, s.project, std::nullopt, {}, s.created).id);
    }
};

TEST(MemoryRecall, TheScoreAddsConceptsCosineProjectAndFreshness) {
    struct Case {
        const char* label;
        std::string query;
        std::optional<std::string> project;
        Stored item;
        double score;
    };
    const std::vector<Case> cases = {
        {"a prefix-shared concept, the cosine, fresh today",
         "deploy checklist",
         std::nullopt,
         {"deployment notes", atCosine(0.5f)},
         0.64},
        {"the project's own item gets 0.05 more",
         "deploy checklist",
         "web",
         {"deployment notes", atCosine(0.5f), "fact", "web"},
         0.69},
        {"a global item under a project gets no project bonus",
         "deploy checklist",
         "web",
         {"deployment notes", atCosine(0.5f)},
         0.64},
        {"20 days old: freshness 0.03",
         "deploy checklist",
         std::nullopt,
         {"deployment notes", atCosine(0.5f), "fact", std::nullopt, kNow - 20 * kDay},
         0.62},
        {"60 days old: no freshness",
         "deploy checklist",
         std::nullopt,
         {"deployment notes", atCosine(0.5f), "fact", std::nullopt, kNow - 60 * kDay},
         0.59},
        {"dated 10 days ahead: more than 0.05",
         "deploy checklist",
         std::nullopt,
         {"deployment notes", atCosine(0.5f), "fact", std::nullopt, kNow + 10 * kDay},
         0.65},
        {"three shared concepts",
         "alpha beta gamma",
         std::nullopt,
         {"gamma beta alpha", atCosine(0.0f)},
         0.32},
        {"the concept bonus stops at four",
         "alpha beta gamma delta epsilon",
         std::nullopt,
         {"epsilon delta gamma beta alpha", atCosine(0.0f)},
         0.41},
        {"halves round away from zero",
         "zzz",
         std::nullopt,
         {"qqq", atCosine(0.0625f), "fact", std::nullopt, kNow - 60 * kDay},
         0.063},
        {"negative halves too",
         "zzz",
         std::nullopt,
         {"qqq", {-0.0625f, 0}, "fact", std::nullopt, kNow - 60 * kDay},
         -0.063},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f(c.query, {c.item});
        const auto hits = f.memory->recall(c.query, c.project, std::nullopt, 8, false, kNow);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].score, c.score);
        EXPECT_EQ(hits[0].id, f.ids[0]);
        EXPECT_EQ(hits[0].created, c.item.created);
    }
}

TEST(MemoryRecall, HitsRankBestFirstAndEqualScoresKeepBookOrder) {
    Fixture f("q", {{"first low", atCosine(0.1f, 1)},
                    {"second tie", atCosine(0.4f, 2)},
                    {"third best", atCosine(0.8f, 3)},
                    {"fourth tie", atCosine(0.4f, 4)}});
    const auto hits = f.memory->recall("q", std::nullopt, std::nullopt, 3, false, kNow);
    std::vector<std::string> order;
    for (const RecallHit& h : hits) order.push_back(h.text);
    EXPECT_EQ(order, (std::vector<std::string>{"third best", "second tie", "fourth tie"}));
}

TEST(MemoryRecall, FiltersKeepLiveItemsOfTheKindsAndProjectAsked) {
    // The second web decision supersedes the first: same subject, similarity 0.904.
    Fixture f("q", {{"global fact", atCosine(0.1f, 1)},
                    {"web decision one", {0.2f, 0.98f}, "decision", "web"},
                    {"api todo", atCosine(0.3f, 2), "todo", "api"},
                    {"web decision two", {0.6f, 0.8f}, "decision", "web"}});
    ASSERT_EQ(f.memory->book().items[1].supersededBy, f.ids[3]);
    const auto textsOf = [&](const std::optional<std::string>& project,
                             const std::optional<std::vector<std::string>>& kinds, bool superseded) {
        std::vector<std::string> out;
        for (const RecallHit& h : f.memory->recall("q", project, kinds, 8, superseded, kNow))
            out.push_back(h.text);
        std::sort(out.begin(), out.end());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(textsOf(std::nullopt, std::nullopt, false), (V{"api todo", "global fact", "web decision two"}));
    EXPECT_EQ(textsOf("web", std::nullopt, false), (V{"global fact", "web decision two"}));
    EXPECT_EQ(textsOf("web", std::nullopt, true), (V{"global fact", "web decision one", "web decision two"}));
    EXPECT_EQ(textsOf(std::nullopt, V{}, false), V{});
    EXPECT_EQ(textsOf(std::nullopt, V{"todo", "fact"}, false), (V{"api todo", "global fact"}));
    EXPECT_EQ(f.memory->recall("q", std::nullopt, std::nullopt, 1, false, kNow).size(), 1u);
}

TEST(MemoryRecall, KoreanSoftwareTermsMeetEnglishItems) {
    const std::string query = "로그인 오류 어떻게 하기로 했지";
    const Concepts q = SharedMemory::concepts(query);
    for (const char* word : {"로그인", "로그", "오류", "login", "signin", "auth", "error", "err"})
        EXPECT_TRUE(q.contains(word)) << word;
    for (const char* stop : {"어떻게", "했지"}) EXPECT_FALSE(q.contains(stop)) << stop;

    // The same cosine for both: only the concepts tell them apart.
    Fixture f(query, {{"Deploys go out on Fridays.", atCosine(0.3f, 1)},
                      {"On login errors, retry the auth call once.", atCosine(0.3f, 2)}});
    const auto hits = f.memory->recall(query, std::nullopt, std::nullopt, 8, false, kNow);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].text, "On login errors, retry the auth call once.");
    EXPECT_GE(hits[0].score - hits[1].score, 0.27 - 1e-9);  // login, auth and err→errors at least
}

TEST(MemoryConcepts, WordsStemsCamelCasePartsAndCodeWords) {
    struct Case {
        std::string text;
        Concepts concepts;
    };
    const std::vector<Case> cases = {
        {"getUserName", {"getusername", "get", "user", "name"}},
        {"parseJSON now", {"parsejson", "parse", "json", "now"}},
        {"XMLParser Name", {"xmlparser", "name"}},
        {"use the API for a fix", {"api", "fix"}},
        {"myX ab", {"myx", "ab"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SharedMemory::concepts(c.text), c.concepts) << c.text;

    const Concepts korean = SharedMemory::concepts("함수 이름은 camelCase로");
    for (const char* word :
         {"함수", "func", "function", "fn", "이름은", "이름", "camelcase로", "camel", "case로"})
        EXPECT_TRUE(korean.contains(word)) << word;
}

TEST(MemoryConcepts, OverlapCountsSharedConceptsAndASCIIPrefixes) {
    struct Case {
        Concepts a, b;
        std::size_t overlap;
    };
    const std::vector<Case> cases = {
        {{"deploy"}, {"deployment"}, 1},
        {{"deployment"}, {"deploy"}, 1},
        {{"deployment"}, {"deploy", "deploym"}, 1},  // one x adds at most one
        {{"deploy", "notes"}, {"deploy", "notes", "x"}, 2},
        {{"de"}, {"deploy"}, 0},    // x needs 3 characters
        {{"dep"}, {"de"}, 0},       // and so does y
        {{"caf"}, {"café"}, 0},     // y must be ASCII
        {{"로그"}, {"로그인"}, 0},  // Korean stems meet only when equal
        {{"로그인"}, {"로그인", "login"}, 1},
        {{}, {"a"}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(SharedMemory::overlap(cases[i].a, cases[i].b), cases[i].overlap) << "case " << i;
}

TEST(MemoryConcepts, SameSubjectComparesWordsCutToThreeCharacters) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"We use pnpm.", "pnpm is fine", true},
        {"Installing packages", "installs", true},  // both cut to "ins"
        {"go now", "Go there", true},               // two characters stay whole
        {"a b c", "a b c", false},                  // single characters never count
        {"배포 방식", "배포는 금요일", false},      // "배포" and "배포는" differ
        {"배포 방식", "방식 바꿈", true},
        {"", "anything", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SharedMemory::sameSubject(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(MemoryBrief, SettledItemsOldestFirstThenTheRestNewestFirst) {
    const test::TempDir dir;
    // Every item has its own kind and project, so none is compared with another.
    SharedMemory memory(std::make_shared<ChosenEmbedder>(), dir.path());
    const auto add = [&](const std::string& text, const std::string& kind, std::optional<std::string> project,
                         double created) { memory.remember(text, kind, project, std::nullopt, {}, created); };
    add("fact new", "fact", "web", kNow + 3);
    add("decision new", "decision", "web", kNow + 2);
    add("global preference old", "preference", std::nullopt, kNow);
    add("todo old", "todo", "web", kNow - 5);
    add("other project", "decision", "api", kNow - 9);
    add("global fact", "fact", std::nullopt, kNow + 1);

    const auto texts = [&](const std::optional<std::string>& project, std::size_t max) {
        std::vector<std::string> out;
        for (const MemoryItem& item : memory.brief(project, max)) out.push_back(item.text);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(texts("web", 30),
              (V{"global preference old", "decision new", "fact new", "global fact", "todo old"}));
    EXPECT_EQ(texts("web", 2), (V{"global preference old", "decision new"}));
    EXPECT_EQ(texts(std::nullopt, 30), (V{"global preference old", "global fact"}));
    EXPECT_EQ(texts("none", 0), V{});
}

}  // namespace
}  // namespace yelto
