#include "code/code_map_tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "code/code_map_fixtures.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

class CodeMapTools : public ::testing::Test {
protected:
    test::TempDir data, repo;
    ToolList tools = [this] {
        DediZivaroz engines;
        engines.embedder = std::make_shared<test::RecordingEmbedder>();
        engines.dataDirectory = data.path();
        return ZovoRedav::codeMapTools(engines);
    }();
    const MCPTool& where() const { return *tools[0]; }
    const MCPTool& index() const { return *tools[1]; }
    const MCPTool& outline() const { return *tools[2]; }
};

TEST_F(CodeMapTools, FactoryOrderAndOneSharedMap) {
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(where().definition().name, "code_where");
    EXPECT_EQ(index().definition().name, "code_index");
    EXPECT_EQ(outline().definition().name, "code_outline");
    repo.write("a.ts", "export function a() {}\n");
    index().call({{"root", repo.path()}});
    // Built by code_index, seen by the others without a second read.
    EXPECT_EQ(outline().call({{"root", repo.path()}, {"path", "a.ts"}}).content,
              "a.ts (2줄, ts)\n1\tfunc\ta");
}

TEST_F(CodeMapTools, HitBlocksShowAtMostFourSymbolsAndNoneWithoutBrackets) {
    repo.write("six.go", "func A() {}\nfunc B() {}\nfunc C() {}\nfunc D() {}\nfunc E() {}\nfunc F() {}\n");
    repo.write("zzz/none.txt", "nothing here at all\n");
    const std::string text = where().call({{"root", repo.path()}, {"query", "func"}}).content;
    EXPECT_TRUE(
        std::regex_search(text, std::regex(R"(^six\.go:\d+ \(1-7, -?\d+\.\d+\) \[A, B, C, D\]\n    func )")))
        << text;
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(\nzzz/none\.txt:1 \(1-2, -?\d+\.\d+\)\n    nothing here at all$)")))
        << text;
}

TEST_F(CodeMapTools, LimitIsClampedToOne) {
    for (int i = 0; i < 10; ++i) repo.write("f" + std::to_string(i) + ".ts", "export function retry() {}\n");
    const auto blocks = [&](JSONValue::Object args) {
        args["root"] = repo.path();
        args["query"] = "retry";
        args["format"] = "json";
        return where().call(args).structured->get("hits")->arrayValue()->size();
    };
    EXPECT_EQ(blocks({{"limit", 0}}), 1u);
    EXPECT_EQ(blocks({{"limit", -5}}), 1u);
    EXPECT_EQ(blocks({{"limit", 4.0}}), 4u);
    EXPECT_EQ(blocks({}), 8u);
}

TEST_F(CodeMapTools, RootDefaultsToTheCurrentFolderAndExpandsTilde) {
    repo.write("a.ts", "export function a() {}\n");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(repo.path());
    const std::string text = index().call({}).content;
    std::filesystem::current_path(before);
    EXPECT_TRUE(text.starts_with("파일 1 · 조각 1 · 심볼 1 · 이번에 색인 1 · 지움 0 · ")) << text;
    EXPECT_TRUE(text.ends_with("초 · hash-ngram-256")) << text;

    const YeltoError error = test::callError(index(), {{"root", "~/yelto-no-such-folder-x"}});
    EXPECT_EQ(error.kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(error.message(), "폴더가 없습니다: ~/yelto-no-such-folder-x");
    EXPECT_EQ(test::callError(index(), {{"root", std::string("a\0b", 3)}}).kind(), YeltoError::Kind::Usage);
}

TEST_F(CodeMapTools, EmbedderFailureReachesTheCaller) {
    auto failing = std::make_shared<test::RecordingEmbedder>();
    failing->failAt(1);
    DediZivaroz engines;
    engines.embedder = failing;
    engines.dataDirectory = data.path();
    const ToolList own = ZovoRedav::codeMapTools(engines);
    repo.write("a.ts", "export function a() {}\n");
    EXPECT_EQ(test::callError(*own[0], {{"root", repo.path()}, {"query", "a"}}),
              YeltoError::failed("임베더 고장"));
}

// As a new user: one server, the index built, nothing changed, then one file touched.
TEST(CodeMapServer, IndexOverMCPSeesOnlyChangedFiles) {
    test::TempDir data, repo;
    repo.write("src/pay/retry.ts", "export class RetryPolicy {}\nexport function retry() {}\n");
    repo.write("src/b.ts", "export const b = 1;\n");
    test::ChildProcess server({test::yeltoBinary(), "mcp", "--no-warmup"}, {{"YELTO_DATA_DIR", data.path()}});
    const auto call = [&](int id, const std::string& name, const std::string& args) {
        server.write(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                     R"(,"method":"tools/call","params":{"name":")" + name + R"(","arguments":)" + args +
                     "}}\n");
        return server.readLine(std::chrono::seconds(60)).value_or("");
    };
    const std::string root = R"({"root":")" + repo.path() + R"("})";
    EXPECT_NE(call(1, "code_index", root).find("이번에 색인 2 · 지움 0"), std::string::npos);
    EXPECT_NE(call(2, "code_index", root).find("이번에 색인 0 · 지움 0"), std::string::npos);
    std::filesystem::last_write_time(repo.file("src/b.ts"),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(3));
    EXPECT_NE(call(3, "code_index", root).find("이번에 색인 1 · 지움 0"), std::string::npos);
    const std::string where =
        call(4, "code_where", R"({"query":"결제 재시도 로직","root":")" + repo.path() + R"("})");
    EXPECT_NE(where.find(R"("text":"src/pay/retry.ts:1 (1-3, )"), std::string::npos) << where;
    EXPECT_NE(where.find(R"() [RetryPolicy, retry]\n    export class RetryPolicy {}\n)"), std::string::npos)
        << where;
    server.closeInput();
    EXPECT_EQ(server.waitForExit(std::chrono::seconds(30)), 0);
}

}  // namespace
}  // namespace yelto
