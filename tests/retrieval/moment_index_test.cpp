#include "retrieval/moment_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "core/json.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

Moment moment(double time, std::string text, std::string source = "screen") {
    Moment m;
    m.source = std::move(source);
    m.time = time;
    m.label = "t" + std::to_string(static_cast<long long>(time));
    m.text = std::move(text);
    return m;
}

unsigned mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

struct Fixture {
    test::TempDir dir;
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();
    std::string file = dir.path() + "/day/2026-01-01.json";
    MomentIndex index{backend, file};

    MomentIndex::Stored stored() const { return MomentIndex::Stored::decode(test::readFile(file)); }
};

TEST(Moment, DocumentAndIdentityKey) {
    Moment m = moment(12, "본문");
    EXPECT_EQ(m.document(), "본문");
    m.app = "";
    m.window = "";
    m.caption = "";
    EXPECT_EQ(m.document(), "앱: \n본문");
    m.app = "메모";
    m.window = "할 일";
    m.caption = "노란 배너";
    m.text = "";
    EXPECT_EQ(m.document(), "앱: 메모\n창: 할 일\n장면: 노란 배너\n");
    EXPECT_EQ(m.identityKey(), "screen@12.0");
    EXPECT_EQ(moment(12.5, "", "/v.mp4").identityKey(), "/v.mp4@12.5");
}

TEST(MomentIndex, StoredFormIsExactAndPrivate) {
    Fixture f;
    EXPECT_EQ(f.index.add({}), 0);
    EXPECT_EQ(test::readFile(f.file), R"({"embedder":"gpu-qwen3-embedding","moments":[],"vectors":[]})");
    EXPECT_EQ(mode(f.file), 0600u);
    EXPECT_EQ(mode(f.dir.path() + "/day"), 0700u);

    Moment full = moment(1.5, "t\"x");
    full.app = "a";
    full.window = "w";
    full.caption = "c";
    full.image = "/i.png";
    f.index.add({moment(3, "plain"), full});
    EXPECT_EQ(
        test::readFile(f.file),
        R"({"embedder":"gpu-qwen3-embedding","moments":[{"source":"screen","time":3,"label":"t3","text":"plain"},)"
        R"({"source":"screen","time":1.5,"label":"t1","app":"a","window":"w","text":"t\"x","caption":"c",)"
        R"("image":"/i.png"}],"vectors":[]})");
    EXPECT_EQ(f.index.moments(), (std::vector<Moment>{moment(3, "plain"), full}));

    MomentIndex::Stored vectors;
    vectors.moments = {moment(1, "a"), moment(2, "b")};
    vectors.vectors = {{0.1f, -1.0f, 1e-7f}, {std::nanf("")}};
    EXPECT_TRUE(vectors.encode().ends_with(R"("vectors":[[0.1,-1,1e-07],[]]})")) << vectors.encode();
    const auto back = MomentIndex::Stored::decode(vectors.encode());
    EXPECT_EQ(back.vectors[0], (std::vector<float>{0.1f, -1.0f, 1e-7f}));
    EXPECT_EQ(back.moments, vectors.moments);
}

TEST(MomentIndex, AddReplacesBySourceAndTime) {
    Fixture f;
    f.index.add({moment(12, "a"), moment(13, "b")});
    f.index.digest(0, MomentIndex::captionPrompt);
    EXPECT_EQ(f.stored().vectors.size(), 2u);
    EXPECT_EQ(f.index.add({moment(12, "a2"), moment(12.5, "c"), moment(12.5, "c2")}), 3);
    const auto s = f.stored();
    ASSERT_EQ(s.moments.size(), 3u);
    EXPECT_EQ(s.moments[0].text, "a2");
    EXPECT_EQ(s.moments[2].text, "c2");
    EXPECT_TRUE(s.vectors[0].empty());
    EXPECT_FALSE(s.vectors[1].empty());
}

// replace keeps none of the earlier moments or vectors, whatever the file held.
TEST(MomentIndex, ReplaceStoresOnlyTheGivenMoments) {
    Fixture f;
    f.index.add({moment(1, "old"), moment(2, "gone")});
    f.index.digest(0, MomentIndex::captionPrompt);
    EXPECT_EQ(f.index.replace({moment(1, "new")}), 1);
    const auto s = f.stored();
    ASSERT_EQ(s.moments.size(), 1u);
    EXPECT_EQ(s.moments[0].text, "new");
    EXPECT_TRUE(s.vectors.empty());

    f.dir.write("day/2026-01-01.json", "{");
    f.index.replace({});
    EXPECT_TRUE(f.stored().moments.empty());
}

TEST(MomentIndex, AnotherEmbedderDropsTheVectorsKeepsTheMoments) {
    Fixture f;
    f.dir.write("day/2026-01-01.json",
                R"({"embedder":"hash","moments":[{"source":"s","time":1,"label":"l","text":"x","app":null}],)"
                R"("vectors":[[1,0]]})");
    f.index.add({});
    EXPECT_EQ(
        test::readFile(f.file),
        R"({"embedder":"gpu-qwen3-embedding","moments":[{"source":"s","time":1,"label":"l","text":"x"}],"vectors":[]})");
}

TEST(MomentIndex, UndecodableFilesFailAndStay) {
    for (const char* bad :
         {"{", R"({"moments":[],"vectors":[]})", R"({"embedder":"e","moments":[{"time":1}],"vectors":[]})",
          R"({"embedder":"e","moments":[],"vectors":[["x"]]})", "[]"}) {
        Fixture f;
        f.dir.write("day/2026-01-01.json", bad);
        EXPECT_THROW(f.index.add({moment(1, "x")}), YeltoError) << bad;
        EXPECT_THROW(f.index.moments(), YeltoError) << bad;
        EXPECT_EQ(test::readFile(f.file), bad);
    }
}

TEST(MomentIndex, DigestCaptionsWithinTheLimitAndEmbedsInBatches) {
    Fixture f;
    const std::string image = f.dir.write("a.png", "png");
    std::vector<Moment> moments;
    for (int i = 0; i < 33; ++i) {
        Moment m = moment(i, "m" + std::to_string(i));
        if (i < 3) m.image = image;
        if (i == 3) m.image = f.dir.file("missing.png");
        moments.push_back(m);
    }
    f.index.add(moments);
    f.backend->onSee([](const auto&, std::string_view) { return "  설명 \n"; });
    f.backend->onEmbed([](const std::vector<std::string>& texts) {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{3, 4});
    });
    EXPECT_EQ(f.index.digest(0, "p").captioned, 0);
    EXPECT_TRUE(f.backend->seeLog().empty());
    const auto embedLog = f.backend->embedLog();
    ASSERT_EQ(embedLog.size(), 2u);
    EXPECT_EQ(embedLog[0].size(), 32u);
    EXPECT_EQ(embedLog[1], std::vector<std::string>{"m32"});
    EXPECT_EQ(f.stored().vectors[5], (std::vector<float>{0.6f, 0.8f}));

    const auto counts = f.index.digest(1, MomentIndex::captionPrompt);
    EXPECT_EQ(counts.captioned, 1);
    EXPECT_EQ(counts.embedded, 1);
    const auto see = f.backend->seeLog();
    ASSERT_EQ(see.size(), 1u);
    EXPECT_EQ(see[0].images, std::vector<std::filesystem::path>{image});
    EXPECT_EQ(see[0].prompt, MomentIndex::captionPrompt);
    EXPECT_EQ(see[0].maxTokens, 200);
    EXPECT_EQ(f.backend->embedLog().back(), std::vector<std::string>{"장면: 설명\nm0"});
    EXPECT_EQ(f.stored().moments[0].caption, "설명");
    EXPECT_EQ(f.index.digest(10, "p").captioned, 2);  // the missing image is never captioned
}

TEST(MomentIndex, AMiscountedEmbeddingSavesNothing) {
    Fixture f;
    f.index.add({moment(1, "a"), moment(2, "b")});
    const std::string before = test::readFile(f.file);
    f.backend->onEmbed([](const std::vector<std::string>&) { return std::vector<std::vector<float>>{{1}}; });
    EXPECT_EQ(test::errorOf([&] { f.index.digest(0, "p"); }).message(), "임베딩 개수가 맞지 않습니다.");
    EXPECT_EQ(test::readFile(f.file), before);
}

TEST(MomentIndex, SearchEmbedsTheQueryAndBlendsTheRerank) {
    Fixture f;
    std::vector<Moment> moments;
    for (int i = 0; i < 50; ++i) moments.push_back(moment(i, "doc" + std::to_string(i)));
    f.index.add(moments);
    // Moment i points at angle i; the query at angle 0: similarity falls with i.
    f.backend->onEmbed([](const std::vector<std::string>& texts) {
        std::vector<std::vector<float>> out;
        for (const auto& t : texts) {
            if (t.starts_with("query: ")) {
                out.push_back({1, 0});
                continue;
            }
            const float a = static_cast<float>(std::stoi(t.substr(3))) / 40.0f;
            out.push_back({std::cos(a), std::sin(a)});
        }
        return out;
    });
    f.backend->onRerank([](std::string_view, const std::vector<std::string>& docs) {
        std::vector<double> scores;
        for (const auto& d : docs) scores.push_back(d == "doc7" ? 5.0 : 0.0);
        return scores;
    });
    const auto hits = f.index.search("  찾기 ", 3, 30);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].moment.text, "doc7");
    EXPECT_EQ(hits[1].moment.text, "doc0");
    EXPECT_NEAR(hits[0].score, 5.0 + 0.01 * std::cos(7.0 / 40), 1e-6);
    const auto rerank = f.backend->rerankLog();
    ASSERT_EQ(rerank.size(), 1u);
    EXPECT_EQ(rerank[0].query, "찾기");
    EXPECT_EQ(rerank[0].documents.size(), 30u);
    EXPECT_EQ(f.backend->embedLog().back(), std::vector<std::string>{"query: 찾기"});

    f.backend->onRerank([](std::string_view, const std::vector<std::string>& docs) {
        return std::vector<double>(docs.size() - 1, 9.0);
    });
    const auto plain = f.index.search("찾기", 2, 30);
    EXPECT_EQ(plain[0].moment.text, "doc0");
    EXPECT_FLOAT_EQ(static_cast<float>(plain[0].score), 1.0f);
}

TEST(MomentIndex, SearchScoresMismatchedVectorsAtMinusOneAndRerankNaNLast) {
    Fixture f;
    f.index.add({moment(1, "short"), moment(2, "long"), moment(3, "nan")});
    f.backend->onEmbed([](const std::vector<std::string>& texts) {
        std::vector<std::vector<float>> out;
        for (const auto& t : texts)
            out.push_back(t == "long" ? std::vector<float>{1, 0, 0} : std::vector<float>{1, 0});
        return out;
    });
    f.backend->onRerank([](std::string_view, const std::vector<std::string>& docs) {
        std::vector<double> scores;
        for (const auto& d : docs) scores.push_back(d == "nan" ? std::nan("") : 0.0);
        return scores;
    });
    const auto hits = f.index.search("q", 3, 30);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].moment.text, "short");
    EXPECT_EQ(hits[1].moment.text, "long");
    EXPECT_NEAR(hits[1].score, -0.01, 1e-12);
    EXPECT_TRUE(std::isnan(hits[2].score));
}

TEST(MomentIndex, SearchRefusesBlankQueriesAndCreatesAMissingFile) {
    Fixture f;
    for (const auto& [query, k] : std::vector<std::pair<std::string, std::int64_t>>{{" \n", 3}, {"q", 0}})
        EXPECT_EQ(test::errorOf([&] { f.index.search(query, k, 30); }).message(), "검색어가 필요합니다.");
    EXPECT_FALSE(std::filesystem::exists(f.file));
    EXPECT_TRUE(f.index.search("q", 3, 30).empty());
    EXPECT_EQ(test::readFile(f.file), R"({"embedder":"gpu-qwen3-embedding","moments":[],"vectors":[]})");
    EXPECT_TRUE(f.backend->embedLog().empty());
    EXPECT_TRUE(f.backend->rerankLog().empty());
}

TEST(MomentIndex, AnswerCitesLabelsAndNeedsHits) {
    Fixture f;
    f.backend->reply({"  9시에 봤습니다 [t9]\n"});
    EXPECT_EQ(f.index.answer("q", {}).answer, "색인된 장면이 없습니다.");
    EXPECT_TRUE(f.backend->generateLog().empty());
    Moment a = moment(9, "회의록");
    a.app = "메모";
    const auto answer = f.index.answer(" 언제? ", {{a, 0.5}, {moment(10, "b"), 0.1}});
    EXPECT_EQ(answer.answer, "9시에 봤습니다 [t9]");
    EXPECT_EQ(answer.hits.size(), 2u);
    const auto request = f.backend->generateLog().at(0);
    EXPECT_EQ(request.content("system"),
              "너는 기록 검색 비서다. 아래 장면 기록만 근거로 짧게 답하고, 근거 장면의 시각을 [시각]으로 "
              "붙인다. 기록에 "
              "없으면 없다고 답한다.");
    EXPECT_EQ(request.content("user"), "장면 기록:\n[t9]\n앱: 메모\n회의록\n\n[t10]\nb\n\n질문:  언제? ");
    EXPECT_EQ(request.options, GenerateOptions("big", 400, 0, 1, false));
    EXPECT_EQ(
        writeJSON(answer.json()).value_or(""),
        R"({"answer":"9시에 봤습니다 [t9]","hits":[{"moment":{"app":"메모","label":"t9","source":"screen",)"
        R"("text":"회의록","time":9},"score":0.5},{"moment":{"label":"t10","source":"screen","text":"b",)"
        R"("time":10},"score":0.1}]})");
}

TEST(MomentIndex, Clock) {
    const std::pair<double, const char*> cases[] = {
        {-5, "00:00:00"}, {59.5, "00:01:00"}, {3661.4, "01:01:01"}, {90000, "25:00:00"}, {0.49, "00:00:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(MomentIndex::clock(seconds), text) << seconds;
}

// Runs f in a child process and waits for it; true when it ended with status 0.
template <typename F>
bool inChild(F&& f) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 0;
        try {
            f();
        } catch (...) {
            status = 1;
        }
        ::_exit(status);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(MomentIndex, MomentsAddedByAnotherProcessDuringADigestStay) {
    Fixture f;
    f.index.add({moment(1, "old"), moment(2, "kept")});
    bool once = true;
    f.backend->onEmbed([&](const std::vector<std::string>& texts) {
        // While the digest waits for the model, the recorder adds one moment and replaces another.
        if (once) {
            once = false;
            EXPECT_TRUE(inChild([&] {
                const MomentIndex recorder(std::make_shared<test::ScriptedGPUBackend>(), f.file);
                recorder.add({moment(3, "new")});
                recorder.add({moment(1, "replaced")});
            }));
        }
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{0, 1});
    });
    const auto counts = f.index.digest(0, "p");
    EXPECT_EQ(counts.embedded, 2);
    const auto s = f.stored();
    ASSERT_EQ(s.moments.size(), 3u);
    EXPECT_EQ(s.moments[0].text, "replaced");
    EXPECT_EQ(s.moments[2].text, "new");
    ASSERT_EQ(s.vectors.size(), 3u);
    EXPECT_TRUE(s.vectors[0].empty());  // its vector was made from the old text
    EXPECT_EQ(s.vectors[1], (std::vector<float>{0, 1}));
    EXPECT_TRUE(s.vectors[2].empty());
}

}  // namespace
}  // namespace yelto
