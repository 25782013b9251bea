#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "support/mcp_client.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

// `YELTO_GPU=1 yelto mcp` as a new user meets the evidence tools, in front of a model server.
class EvidenceMCPProcess : public ::testing::Test {
protected:
    EvidenceMCPProcess() {
        work.write("conf/app.yaml", "max_retries: 3\ntimeout_ms: 30000\n");
        work.write("notes/deploy.md", "# 배포\n배포는 매주 목요일 오후 3시에 한다.\n담당은 운영팀.\n");
        root = std::filesystem::canonical(work.path()).string();
    }

    std::string run(test::ChildProcess& mcp, const std::string& tool, const std::string& arguments) {
        return test::callText(mcp, ++id, tool, arguments);
    }

    test::ChildProcess start(const std::string& url) {
        return test::ChildProcess({test::yeltoBinary(), "mcp", "--no-warmup"},
                                  {{"YELTO_DATA_DIR", data.path()},
                                   {"YELTO_GPU", "1"},
                                   {"YELTO_GPU_URL", url},
                                   {"HOME", home.path()}});
    }

    test::TempDir work, data, home;
    std::string root;
    int id = 0;
};

TEST_F(EvidenceMCPProcess, WithTheStandIn) {
    test::StandInModelServer model;
    model.whenUserSays("최대 5회 재시도한다. 타임아웃은", "");
    model.whenUserSays("주장: 최대", R"({"verdict":"supported","doc":0,"quote":"max_retries: 3"})");
    model.whenUserSays("주장: 타임아웃", R"({"verdict":"supported","doc":0,"quote":"timeout_ms: 30000"})");
    model.whenUserSays("질문: 배포는",
                       R"({"quotes":[{"doc":0,"text":"배포는 매주 목요일 오후 3시에 한다."}]})");
    model.whenUserSays(
        "src/app.ts",
        R"({"decisions":["API는 v2로 간다"],"changedFiles":["src/app.ts","src/util.ts"],"openTasks":["배포 스크립트 정리"],"gotchas":[],"commands":["npm test","npm run build"]})");
    test::ChildProcess mcp = start(model.url());
    const std::string cwd = work.path();

    EXPECT_EQ(run(mcp, "claim_check",
                  R"({"answer":"최대 5회 재시도한다. 타임아웃은 30초다.","roots":[")" + cwd + R"(/conf"]})"),
              "맞음 1 · 틀림 1 · 모름 0\n- [contradicted] 최대 5회 재시도한다 ← 근거[" + root +
                  "/conf/app.yaml:1-2]: max_retries: 3");
    EXPECT_NE(run(mcp, "claim_check",
                  R"({"answer":"최대 5회 재시도한다. 타임아웃은 30초다.","roots":[")" + cwd +
                      R"(/conf"],"format":"json"})")
                  .find("\"number_mismatch\": true"),
              std::string::npos);
    EXPECT_EQ(
        run(mcp, "context_hunt", R"({"question":"배포는 언제 하나요?","roots":[")" + cwd + R"(/notes"]})"),
        "내 컴퓨터 자료 근거(원문 발췌):\n- [" + root +
            "/notes/deploy.md:1-3] 배포는 매주 목요일 오후 3시에 한다.\n(문단 1개 중 선별)");
    EXPECT_EQ(run(mcp, "handoff_save",
                  R"({"project":"~/proj-x","transcript":"src/app.ts 수정\nnpm test 통과\n","ai":"codex"})"),
              "저장: 결정 1 · 파일 1 · 남은 일 1 · 주의 0 · 명령 1");
    const std::string sheet = run(mcp, "handoff_get", R"({"project":"~/proj-x/"})");
    EXPECT_TRUE(sheet.starts_with("# 인수인계 (1회 기록, 최신 ")) << sheet;
    EXPECT_TRUE(sheet.ends_with(
        "Z, codex)\n\n## 남은 일\n- 배포 스크립트 정리\n\n## 결정\n- API는 v2로 간다\n\n## 바뀐 "
        "파일\n- src/app.ts\n\n## 명령\n- npm test\n"))
        << sheet;
    EXPECT_EQ(model.requestsTo("generate").size(), 8u);  // two claim checks, one hunt, one note
    for (const auto& request : model.requestsTo("generate"))
        EXPECT_NE(request.body.find("\"model\":\"big\""), std::string::npos) << request.body;
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

TEST_F(EvidenceMCPProcess, WithNothingListening) {
    const test::ClosedPort port;
    test::ChildProcess mcp = start(port.url());
    const std::string cwd = work.path();
    EXPECT_EQ(run(mcp, "claim_check",
                  R"({"answer":"최대 5회 재시도한다. 타임아웃은 30초다.","roots":[")" + cwd + R"(/conf"]})"),
              "맞음 0 · 틀림 0 · 모름 2\n- [unknown] 최대 5회 재시도한다\n- [unknown] 타임아웃은 30초다");
    const std::string hunt =
        run(mcp, "context_hunt",
            R"({"question":"배포는 언제 하나요?","roots":[")" + cwd + R"(/notes"],"format":"json"})");
    EXPECT_NE(hunt.find("\"model_used\": false"), std::string::npos) << hunt;
    EXPECT_NE(hunt.find("\"text\": \"# 배포\\n배포는 매주 목요일 오후 3시에 한다.\\n담당은 운영팀.\""),
              std::string::npos)
        << hunt;
    EXPECT_EQ(run(mcp, "handoff_save", R"({"project":"~/proj-x","transcript":"작업 기록"})"),
              "저장: 결정 0 · 파일 0 · 남은 일 0 · 주의 0 · 명령 0");
    EXPECT_TRUE(run(mcp, "handoff_get", R"({"project":")" + home.path() + R"(/proj-x"})")
                    .starts_with("# 인수인계 (1회 기록, 최신 "));
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

}  // namespace
}  // namespace yelto
