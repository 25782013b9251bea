#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "support/stand_in_model_server.h"
#include "support/mcp_client.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

// A new user's first calls: `yelto mcp` in GPU ON mode in front of a model server.
TEST(RetrievalMCPProcess, IndexesSearchesDigestsAndResearchesThroughTheServer) {
    test::StandInModelServer model;
    model.whenUserSays("인용문", "## 요약\n15일 [rules/vacation.md:1]\n## 근거\n추측 [rules/x.md:3]\n## 빈틈\n없음");
    test::TempDir notes, fresh, data;
    notes.write("rules/vacation.md", "휴가 규정 휴가는 15일");
    notes.write("build.md", "빌드 방법");
    fresh.write("rules/vacation.md", "휴가는 15일");
    test::MCPClient mcp({{"YELTO_DATA_DIR", data.path()}, {"YELTO_GPU", "1"}, {"YELTO_GPU_URL", model.url()}});
    const auto call = [&](const std::string& tool, JSONValue::Object arguments) {
        return mcp.text(tool, std::move(arguments));
    };
    EXPECT_EQ(call("deep_index", {{"path", notes.path()}}), "파일 추가 2 · 갱신 0 · 삭제 0 · 유지 0 · 총 2구간");
    EXPECT_EQ(call("deep_index", {{"path", notes.path()}}), "파일 추가 0 · 갱신 0 · 삭제 0 · 유지 2 · 총 2구간");
    const std::string root = std::filesystem::canonical(notes.path()).string();
    EXPECT_TRUE(call("deep_search", {{"path", notes.path()}, {"query", "휴가 규정"}, {"k", 5}})
                    .starts_with(root + "/rules/vacation.md:1-1 · 유사도 "));
    EXPECT_NE(call("long_digest", {{"path", notes.path()}, {"question", "빌드는?"}, {"format", "json"}})
                  .find("\"sources\": [\n    \"build.md:1-1\""),
              std::string::npos);
    const std::string report = call("deep_research", {{"root", fresh.path()}, {"question", "휴가는 며칠?"}});
    EXPECT_NE(report.find("⚠️ 출처 미확인 · 추측 [rules/x.md:3]"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("\n\n읽은 구간 1개 · 출처 미확인 1건")) << report;
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

// The answer tools as a new user meets them: `YELTO_GPU=1 yelto mcp` in front of a model server.
TEST(RetrievalMCPProcess, AnswerPickingTriageBenchAndDelegation) {
    test::StandInModelServer model;
    model.whenUserSays("17×23은?", "17×23 = 391\n정답: 391");
    model.whenUserSays("후보 답:", "확실");
    model.whenUserSays("3+4는?", "정답: 7");
    model.whenUserSays("2+2?", "정답: 4");
    test::TempDir project, data;
    const std::string source = project.write("src/a.py", "def add(a, b):\n    return a + b\n");
    test::MCPClient mcp({{"YELTO_DATA_DIR", data.path()}, {"YELTO_GPU", "1"}, {"YELTO_GPU_URL", model.url()}});
    const auto call = [&](const std::string& tool, std::string_view arguments) {
        const auto parsed = parseJSON(arguments);
        return mcp.text(tool, parsed && parsed->objectValue() ? *parsed->objectValue() : JSONValue::Object{});
    };
    EXPECT_EQ(call("best_of_n", R"({"prompt":"17×23은?","n":8})"), "다수결 8/8 일치\n17×23 = 391\n정답: 391");
    EXPECT_EQ(model.requestsTo("generate").size(), 1u);
    EXPECT_EQ(call("cloud_triage", R"({"task":"오늘 서울 날씨 알려줘"})"),
              "cloud · 웹 검색이나 최신 정보가 필요합니다.\n후보 0개 · 일치도 0.0% · 심판 생략 · 예상 절약 0토큰");
    EXPECT_EQ(model.requestsTo("generate").size(), 1u);
    EXPECT_TRUE(call("cloud_triage", R"({"task":"3+4는?"})").starts_with("local · ")) << mcp.process().errors();
    const std::string bench =
        R"({"suite":"smoke","cases":[{"id":"q1","input":"2+2?","expected":4}],"variants":[{"name":"base","system":"짧게"}],"save_baseline":true})";
    EXPECT_TRUE(call("eval_bench", bench).starts_with("변형 | 통과/채점 | 전체 | 시간\nbase | 1/1 | 1 | "));
    EXPECT_TRUE(std::filesystem::exists(data.path() + "/eval-bench/smoke.json"));
    EXPECT_TRUE(call("eval_bench", bench).ends_with("\n회귀 0건\n개선 0건"));
    EXPECT_EQ(call("gpu_delegate", R"({"kind":"tests","paths":[")" + source + R"("]})"),
              "echo: \n\n// 파일: " + source + "\ndef add(a, b):\n    return a + b\n");
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

}  // namespace
}  // namespace yelto
