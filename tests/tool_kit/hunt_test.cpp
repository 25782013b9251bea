#include "tool_kit/hunt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "core/error.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

Hunt::Passage passage(std::string path, std::string text) { return {std::move(path), 1, 1, std::move(text)}; }

std::vector<std::string> texts(const std::vector<Hunt::Passage>& passages) {
    std::vector<std::string> out;
    for (const auto& p : passages) out.push_back(p.text);
    return out;
}

TEST(HuntSplit, ParagraphsCutIntoWindows) {
    EXPECT_TRUE(Hunt::split("a", "f", 0).empty());
    EXPECT_TRUE(Hunt::split("", "f", 30).empty());
    EXPECT_TRUE(Hunt::split("\n \t\n", "f", 30).empty());
    const auto two = Hunt::split("a\nb\n\nc", "/tmp/a.md", 30);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], (Hunt::Passage{"/tmp/a.md", 1, 2, "a\nb"}));
    EXPECT_EQ(two[1], (Hunt::Passage{"/tmp/a.md", 4, 4, "c"}));
    EXPECT_EQ(two[1].source(), "/tmp/a.md:4-4");

    std::string seventy;
    for (int i = 1; i <= 70; ++i) seventy += "line" + std::to_string(i) + "\n";
    const auto windows = Hunt::split(seventy, "f", 30);
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[1].source(), "f:31-60");
    EXPECT_EQ(windows[2].source(), "f:61-70");

    const auto indented = Hunt::split("x\n \t \n  y\n  z", "f", 30);
    ASSERT_EQ(indented.size(), 2u);
    EXPECT_EQ(indented[1].text, "  y\n  z");
}

TEST(HuntLexical, OrdersByFeatureOverlap) {
    const std::vector<Hunt::Passage> passages = {
        passage("a", "nothing shared"),
        passage("b", "deploy with make"),
        passage("c", "make deploy now"),
        passage("d", "only make"),
    };
    EXPECT_EQ(texts(Hunt::lexical("deploy make", passages, 10)),
              (std::vector<std::string>{"deploy with make", "make deploy now", "only make"}));
    EXPECT_EQ(texts(Hunt::lexical("deploy make", passages, 1)), std::vector<std::string>{"deploy with make"});
    EXPECT_EQ(texts(Hunt::lexical("!!", passages, 2)),
              (std::vector<std::string>{"nothing shared", "deploy with make"}));
    EXPECT_TRUE(Hunt::lexical("deploy", passages, -1).empty());
}

// One index serves many questions with the picks of lexical over the same passages.
TEST(HuntLexical, IndexPicksWhatLexicalPicks) {
    std::vector<Hunt::Passage> passages = {
        passage("a", "nothing shared"),
        passage("b", "deploy with make\n배포는 목요일"),
        passage("c", "make deploy now"),
        passage("d", "only make"),
        passage("e", "max_retries: 3\ntimeout_ms: 30000"),
        passage("f", "배포 일정은 매주 목요일 오후 3시"),
        passage("g", ""),
    };
    for (int i = 0; i < 300; ++i)
        passages.push_back(passage("n" + std::to_string(i), "note " + std::to_string(i % 17) + " deploy 배포" +
                                                                 std::string(static_cast<std::size_t>(i % 3), 'x')));
    const std::vector<std::string> questions = {"deploy make", "!!", "배포는 언제 하나요?", "최대 5회 재시도한다",
                                                "timeout_ms 30000", "note 3", ""};
    const Hunt::LexicalIndex index(passages, questions);
    // The last two were not given: they are indexed on their own when picked.
    for (const std::string question : {"deploy make", "!!", "배포는 언제 하나요?", "최대 5회 재시도한다",
                                       "timeout_ms 30000", "note 3", "", "목요일 오후", "only deploy"})
        for (const std::int64_t top : {-1, 0, 1, 4, 60, 1000}) {
            SCOPED_TRACE(question + " / " + std::to_string(top));
            EXPECT_EQ(Hunt::lexical(question, index, top), Hunt::lexical(question, passages, top));
        }
}

TEST(HuntRank, RerankOrFallBackToLexicalOrder) {
    const std::vector<Hunt::Passage> passages = {passage("a", "alpha beta"), passage("b", "beta gamma"),
                                                 passage("c", "unrelated")};
    test::ScriptedGPUBackend backend;
    EXPECT_TRUE(Hunt::rank("zzz", passages, 5, backend).empty());
    EXPECT_TRUE(backend.rerankLog().empty());

    backend.onRerank([](std::string_view, const std::vector<std::string>&) {
        return std::vector<double>{std::nan(""), 2.0};
    });
    const auto ranked = Hunt::rank("beta", passages, 5, backend);
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].first.text, "beta gamma");
    EXPECT_EQ(ranked[0].second, 2.0);
    EXPECT_TRUE(std::isnan(ranked[1].second));

    backend.onRerank([](std::string_view, const std::vector<std::string>& docs) {
        return std::vector<double>(docs.size() - 1, 1.0);
    });
    const auto fallback = Hunt::rank("beta", passages, 1, backend);
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].first.text, "alpha beta");
    EXPECT_EQ(fallback[0].second, 0.0);

    backend.onRerank([](std::string_view, const std::vector<std::string>&) -> std::vector<double> {
        throw YeltoError::failed("down");
    });
    EXPECT_EQ(Hunt::rank("beta", passages, 5, backend).size(), 2u);
    EXPECT_EQ(backend.rerankLog().back().documents, (std::vector<std::string>{"alpha beta", "beta gamma"}));
}

TEST(HuntQuotes, AcceptsOnlyVerbatimQuotesWithinTheBudget) {
    const Hunt::Ranked ranked = {{{"/a.md", 1, 2, "휴가는 15일이다.\n병가는 따로다."}, 0.9},
                                 {{"/b.md", 3, 3, std::string(60, 'x') + std::string(50, 'y')}, 0.5}};
    struct Case {
        std::string reply;
        std::vector<Hunt::Quote> quotes;
        bool modelUsed;
    };
    const std::vector<Case> cases = {
        {R"({"quotes":[{"doc":0,"text":"휴가는 15일이다."},{"doc":0,"text":"휴가는 15일이다."}]})",
         {{"/a.md:1-2", "휴가는 15일이다.", 0.9}},
         true},
        {R"({"quotes":[]})", {}, true},
        {R"(```json
{"quotes":[{"doc":1.5,"text":"x"},{"doc":-1,"text":"x"},{"doc":2,"text":"x"},{"doc":"0","text":"x"},{"doc":1,"text":"xx"}]}
```)",
         {{"/b.md:3-3", "xx", 0.5}},
         true},
        {R"({"quotes":[{"doc":1,")" + std::string(60, 'x') + R"("},{"doc":1,"text":")" +
             std::string(50, 'y') + R"("},{"doc":0,"text":"병가"}]})",
         {},
         false},
        {R"({"quotes":[{"doc":0,"text":"지어낸 문장"}]})", {}, false},
        {"not json at all", {}, false},
    };
    for (const auto& c : cases) {
        test::ScriptedGPUBackend backend;
        backend.reply({c.reply});
        const auto result = Hunt::quotes("휴가?", ranked, 100, backend);
        EXPECT_EQ(result.modelUsed, c.modelUsed) << c.reply;
        if (c.modelUsed)
            EXPECT_EQ(result.quotes, c.quotes) << c.reply;
        else
            EXPECT_EQ(result.quotes.size(), 2u) << c.reply;  // fallback excerpts
    }
    // The budget stops the examination at the first quote that does not fit.
    test::ScriptedGPUBackend budget;
    budget.reply({R"({"quotes":[{"doc":1,"text":")" + std::string(60, 'x') + R"("},{"doc":1,"text":")" +
                  std::string(50, 'y') + R"("},{"doc":0,"text":"병가는"}]})"});
    const auto limited = Hunt::quotes("q", ranked, 100, budget);
    ASSERT_EQ(limited.quotes.size(), 1u);
    EXPECT_EQ(limited.quotes[0].text, std::string(60, 'x'));

    test::ScriptedGPUBackend prompt;
    prompt.reply({"{}"});
    const auto excerpts = Hunt::quotes("휴가?", ranked, 20, prompt);
    EXPECT_FALSE(excerpts.modelUsed);
    ASSERT_EQ(excerpts.quotes.size(), 2u);
    EXPECT_EQ(excerpts.quotes[0], (Hunt::Quote{"/a.md:1-2", "휴가는 15일이다.\n병가는 따로다.", 0.9}));
    EXPECT_EQ(excerpts.quotes[1].text, "x");  // 19 characters, then 1 of the budget left
    const auto request = prompt.generateLog().at(0);
    EXPECT_EQ(
        request.content("system"),
        "질문에 답하는 데 필요한 문장만 원문 그대로 고른다. 고칠 말을 만들지 않는다. JSON만 쓴다. 견본: "
        "{\"quotes\":[{\"doc\":0,\"text\":\"원문 문장\"}]}. 관련 문장이 없으면 {\"quotes\":[]}.");
    EXPECT_EQ(request.content("user"),
              "질문: 휴가?\n\n문단:\n[0] (/a.md:1-2)\n휴가는 15일이다.\n병가는 따로다.\n\n[1] (/b.md:3-3)\n" +
                  std::string(60, 'x') + std::string(50, 'y'));
    EXPECT_EQ(request.options, GenerateOptions("big", 700, 0, 1, false));

    test::ScriptedGPUBackend failing;
    failing.failWhenUserSays("", YeltoError::failed("down"));
    EXPECT_FALSE(Hunt::quotes("q", ranked, 100, failing).modelUsed);
    test::ScriptedGPUBackend unused;
    EXPECT_FALSE(Hunt::quotes("q", {}, 100, unused).modelUsed);
    EXPECT_TRUE(unused.generateLog().empty());
}

TEST(HuntVerbatim, SquashAndContains) {
    EXPECT_EQ(Hunt::squash(" A “b” 'C'\n`d`"), "abcd");
    EXPECT_TRUE(Hunt::contains("“Hello”, “World”", "hello,world"));
    EXPECT_FALSE(Hunt::contains("abc", "a b c"));
    EXPECT_TRUE(Hunt::contains("ABCD", "a b c d"));
}

TEST(HuntPassages, WalksRootsAndSkipsWhatCannotBeRead) {
    test::TempDir dir;
    dir.write("notes/a.md", "alpha\n\nbeta");
    dir.write("notes/b.bin", "skipped by extension");
    dir.write("notes/c.log", "gamma");
    dir.write("notes/.git/x.md", "hidden");
    const std::string fifo = dir.path() + "/notes/pipe.md";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string single = dir.write("single.weird", "delta");
    const std::string root = std::filesystem::canonical(dir.path()).string();

    const auto all = Hunt::passages({dir.path() + "/notes", single}, 5000, 300000);
    std::vector<std::string> sources;
    for (const auto& p : all) sources.push_back(p.source());
    EXPECT_EQ(sources, (std::vector<std::string>{root + "/notes/a.md:1-1", root + "/notes/a.md:3-3",
                                                 root + "/notes/c.log:1-1", single + ":1-1"}));
    EXPECT_EQ(Hunt::passages({dir.path() + "/notes"}, 1, 3).at(0).text, "alp");
    EXPECT_EQ(Hunt::passages({dir.path() + "/notes"}, 1, 300000).size(), 2u);
    EXPECT_EQ(Hunt::passages({"/dev/zero"}, 10, 100).size(), 0u);
    EXPECT_EQ(test::errorOf([&] {
                  Hunt::passages({dir.path(), "~/no-such-yelto-root"}, 0, 10);
              }).message(),
              "경로가 없습니다: ~/no-such-yelto-root");
    EXPECT_TRUE(Hunt::passages({dir.path()}, 0, 10).empty());
}

}  // namespace
}  // namespace yelto
