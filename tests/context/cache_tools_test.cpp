#include "context/cache_tools.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/chosen_embedder.h"
#include "core/error.h"
#include "model/cache_verifiers.h"
#include "model/linux_engines.h"
#include "support/scripted_gpu_backend.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using test::ChosenEmbedder;

const CacheLookupTool& lookupTool(const ToolList& tools) {
    return dynamic_cast<const CacheLookupTool&>(*tools.at(0));
}

std::string text(const MCPTool& tool, JSONValue::Object arguments) { return tool.call(arguments).content; }

// A candidate below similarity 1 that only a judge can accept.
void storeCandidate(const ToolList& tools, ChosenEmbedder& embedder) {
    embedder.set("stored question", ChosenEmbedder::at(0.7));
    embedder.set("new question", ChosenEmbedder::query());
    text(*tools.at(1), {{"question", "stored question"}, {"answer", "a"}});
}

TEST(CacheTools, TheFactoryPicksTheJudge) {
    test::TempDir dir;
    auto embedder = test::cacheEmbedder();
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({"같음"});
    auto bundleVerifier = std::make_shared<GPUCacheVerifier>(backend);

    {
        SCOPED_TRACE("GPU ON with the bundle's backend");
        const DediZivaroz engines{.embedder = embedder, .dataDirectory = dir.path(), .gpu = backend};
        const ToolList tools = ZovoRedav::cacheTools(engines, {{"YELTO_GPU", "on"}});
        ASSERT_EQ(tools.size(), 3u);
        EXPECT_EQ(tools[0]->definition().name, "cache_lookup");
        EXPECT_EQ(tools[1]->definition().name, "cache_store");
        EXPECT_EQ(tools[2]->definition().name, "cache_stats");
        ASSERT_TRUE(lookupTool(tools).cache()->verifier());
        EXPECT_EQ(lookupTool(tools).cache()->verifier()->id(), "gpu-judge");
        storeCandidate(tools, *embedder);
        EXPECT_EQ(text(*tools[0], {{"question", "new question"}}), "hit (유사도 0.7, 지난 질문: stored question)\na");
        EXPECT_EQ(backend->generateLog().size(), 1u);
    }
    {
        SCOPED_TRACE("GPU ON without one: the local model server at its default address");
        test::StandInModelServer server;
        test::TempDir other;
        const DediZivaroz engines{.embedder = embedder, .dataDirectory = other.path()};
        const ToolList tools = ZovoRedav::cacheTools(engines, {{"YELTO_GPU", "1"}, {"YELTO_GPU_URL", server.url()}});
        EXPECT_EQ(lookupTool(tools).cache()->verifier()->id(), "gpu-judge");
        storeCandidate(tools, *embedder);
        text(*tools[0], {{"question", "new question"}});
        EXPECT_EQ(server.requestsTo("generate").size(), 1u);
    }
    {
        SCOPED_TRACE("GPU ON mode off: the bundle's verifier, or none");
        const DediZivaroz engines{.embedder = embedder, .dataDirectory = dir.path(), .gpu = backend,
                                  .cacheVerifier = bundleVerifier};
        EXPECT_EQ(lookupTool(ZovoRedav::cacheTools(engines, {{"YELTO_GPU", "off"}})).cache()->verifier(),
                  bundleVerifier);
        const DediZivaroz bare{.embedder = embedder, .dataDirectory = dir.path(), .gpu = backend};
        EXPECT_FALSE(lookupTool(ZovoRedav::cacheTools(bare, {{"YELTO_GPU", "0"}})).cache()->verifier());
    }
    {
        SCOPED_TRACE("this machine's bundle");
        const Environment on{{"YELTO_GPU", "1"}};
        const DediZivaroz engines = LinuxEngines::make(dir.path(), on);
        ASSERT_TRUE(engines.cacheVerifier);
        EXPECT_EQ(engines.cacheVerifier->id(), "local-judge");
        EXPECT_EQ(lookupTool(ZovoRedav::cacheTools(engines, on)).cache()->verifier()->id(), "gpu-judge");
        const Environment off{{"YELTO_GPU", "0"}};
        EXPECT_FALSE(lookupTool(ZovoRedav::cacheTools(LinuxEngines::make(dir.path(), off), off)).cache()->verifier());
    }
}

TEST(CacheTools, ArgumentsReachTheCache) {
    test::TempDir dir;
    const DediZivaroz engines{.embedder = test::cacheEmbedder(), .dataDirectory = dir.path()};
    const ToolList tools = ZovoRedav::cacheTools(engines, {{"YELTO_GPU", "0"}});
    const SemanticCache& cache = *lookupTool(tools).cache();
    EXPECT_EQ(cache.maxEntries(), 5000u);

    text(*tools[1], {{"question", "q"}, {"answer", "abcd"}, {"ttl_hours", 0.5}, {"fingerprint", "f"},
                     {"sources", JSONValue::array({"a.txt"})}});
    const SemanticCache::Book book = cache.load("default");
    ASSERT_EQ(book.entries.size(), 1u);
    EXPECT_EQ(book.entries[0].ttl, 1800);
    EXPECT_EQ(book.entries[0].fingerprint, "f");
    EXPECT_EQ(book.entries[0].sources, (std::map<std::string, double>{{"a.txt", -1}}));

    text(*tools[0], {{"question", "Q"}});
    text(*tools[0], {{"question", "Q"}});
    text(*tools[0], {{"question", "other"}, {"threshold", 1.5}});
    EXPECT_EQ(text(*tools[2], {}), "항목 1 · 조회 3 · 적중 2 (67%) · 낡음 0 (0%) · 아낀 토큰 약 2");
}

TEST(CacheTools, OversizedArgumentsAreRefused) {
    test::TempDir dir;
    const DediZivaroz engines{.embedder = test::cacheEmbedder(), .dataDirectory = dir.path()};
    const ToolList tools = ZovoRedav::cacheTools(engines, {{"YELTO_GPU", "0"}});
    const std::string longQuestion(SemanticCache::kMaxQuestionBytes + 1, 'q');
    const std::string longAnswer(SemanticCache::kMaxAnswerBytes + 1, 'a');
    struct Case {
        std::size_t tool;
        JSONValue::Object arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {0, {{"question", longQuestion}}, "question은 16KiB 이하여야 합니다."},
        {1, {{"question", "q"}, {"answer", longAnswer}}, "answer는 64KiB 이하여야 합니다."},
        {1, {{"question", "q"}, {"answer", "a"}, {"namespace", std::string(201, 'n')}},
         "namespace는 200바이트 이하여야 합니다."},
        {1, {{"question", "q"}, {"answer", "a"}, {"sources", JSONValue::array({std::string("a\0b", 3)})}},
         "sources는 NUL 문자(U+0000)가 없는 경로여야 합니다."},
    };
    for (const Case& c : cases) {
        const YeltoError error = test::callError(*tools[c.tool], c.arguments);
        EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
        EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/cache"));
}

// The cache as a new user meets it: one server process per call, one data folder.
TEST(CacheTools, OneServerPerCall) {
    test::TempDir dir;
    const std::string work = dir.path() + "/work";
    std::filesystem::create_directories(work);
    const std::string packageJSON = dir.write("work/package.json", "{}");
    const auto call = [&](const std::string& tool, const std::string& arguments) {
        const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool +
                                    R"(","arguments":)" + arguments + "}}\n";
        const test::ProcessOutput out =
            test::runProcess({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" mcp --no-warmup", "sh", work,
                              test::yeltoBinary()},
                             request, {{"YELTO_DATA_DIR", dir.path() + "/data"}, {"YELTO_GPU", "0"}});
        EXPECT_EQ(out.status, 0) << out.err;
        const auto reply = parseJSON(out.out);
        if (!reply || !reply->get("result")) return std::string("no reply: ") + out.out;
        return *(*reply->get("result")->get("content")->arrayValue())[0].get("text")->stringValue();
    };

    const std::string stored = call("cache_store", R"({"question":"How do I install lodash with pnpm?","answer":"pnpm add lodash","namespace":"demo","sources":["package.json"]})");
    EXPECT_TRUE(stored.starts_with("저장: c-")) << stored;
    EXPECT_EQ(stored.size(), std::string("저장: c-").size() + 8);
    EXPECT_EQ(call("cache_lookup", R"({"question":"how do I install lodash with PNPM","namespace":"demo"})"),
              "hit (유사도 1.0, 지난 질문: How do I install lodash with pnpm?)\npnpm add lodash");
    EXPECT_EQ(call("cache_lookup", R"({"question":"how do I install lodash with npm","namespace":"demo"})"), "miss");
    // touch package.json, as a later edit would
    struct stat info {};
    ASSERT_EQ(::stat(packageJSON.c_str(), &info), 0);
    const struct timespec later[2] = {{0, UTIME_OMIT}, {info.st_mtim.tv_sec + 5, info.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, packageJSON.c_str(), later, 0), 0);
    EXPECT_EQ(call("cache_lookup", R"({"question":"how do I install lodash with PNPM","namespace":"demo"})"),
              "stale: 근거 파일이 바뀌었습니다: package.json — 새로 묻고 cache_store로 바꿔 넣으세요.");
    EXPECT_EQ(call("cache_stats", R"({"namespace":"demo"})"),
              "항목 1 · 조회 3 · 적중 1 (33%) · 낡음 1 (33%) · 아낀 토큰 약 4");
}

}  // namespace
}  // namespace yelto
