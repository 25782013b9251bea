#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/json.h"
#include "support/mcp_client.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

// `YELTO_GPU=1 yelto mcp` as a new user meets the assistant judgement tools, started in a work
// folder so that relative paths resolve there.
class AssistantMCPProcess : public ::testing::Test {
protected:
    std::string run(test::ChildProcess& mcp, const std::string& tool, const std::string& arguments) {
        return test::callText(mcp, ++id, tool, arguments);
    }

    test::ChildProcess start(const std::string& url) {
        return test::ChildProcess({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" mcp --no-warmup", "sh", work.path(),
                                   test::yeltoBinary()},
                                  {{"YELTO_DATA_DIR", data.path()},
                                   {"YELTO_GPU", "1"},
                                   {"YELTO_GPU_URL", url},
                                   {"HOME", home.path()}});
    }

    test::TempDir work, data, home;
    int id = 0;
};

TEST_F(AssistantMCPProcess, EveryToolAnswersWithNothingListening) {
    const test::ClosedPort port;
    test::ChildProcess mcp = start(port.url());
    EXPECT_EQ(run(mcp, "verify_loop", R"({"project":".","command":"echo 'main.c:3:5: error: expected ;' >&2; exit 1"})"),
              "실패 (1회). 원인:\n- [compile] main.c:3 main.c:3:5: error: expected ;\n\n줄인 로그(원래 30자):\n"
              "main.c:3:5: error: expected ;\n");
    EXPECT_EQ(run(mcp, "verify_loop", R"({"project":".","command":"sudo make"})"),
              "위험 명령 또는 시간 범위 오류(1~600초)");
    EXPECT_EQ(run(mcp, "evidence_match",
                  R"({"receipts":["스타벅스 강남점\n2026.01.31\n합계 12,000원"],"ledger":"date,amount,vendor\n2026-01-31,12000,스타벅스"})"),
              "짝 1 · 장부에만 0 · 증빙에만 0 · 금액 의심 0\n- 스타벅스 강남점 2026-01-31 12,000");
    work.write("r.txt", "가게\n합계 5,000");
    work.write("ledger.csv", "date,amount,vendor\n");
    EXPECT_EQ(run(mcp, "evidence_match", R"({"receipt_paths":["r.txt"],"ledger_path":"ledger.csv"})"),
              "짝 0 · 장부에만 0 · 증빙에만 1 · 금액 의심 0\n- 가게  5,000");
    const std::string tree = R"([{"id":"name","title":"이름"},{"id":"search","role":"button","title":"검색"}])";
    EXPECT_EQ(run(mcp, "app_hand_plan", R"({"goal":"이름에 홍길동 넣고 검색 눌러","tree":)" + tree + "}"),
              "press search");
    EXPECT_EQ(run(mcp, "ui_report",
                  R"({"tree":[{"id":"ok","role":"AXButton","title":"확인","frame":{"x":10,"y":10,"w":100,"h":20}}],"viewport_w":100,"viewport_h":100})"),
              "결함 1개\n- [tree/clipped] ok '확인' 화면 밖(10,10,100×20)");
    EXPECT_EQ(run(mcp, "ear_moments",
                  R"({"segments":[{"start":12,"speaker":"박","text":"Kim, 이거 어떻게 생각해요?"}],"me":["Kim"]})"),
              "12초 [question_to_me] Kim, 이거 어떻게 생각해요?");
    EXPECT_EQ(run(mcp, "this_context", R"({"request":"이거 왜 안 돼?","terminal":"make\nmain.c:3: error: x"})"),
              "질문: 이거 왜 안 돼?\n'이거' = 이거 왜 안 돼?\n\n[terminal]\nmake\nmain.c:3: error: x\n");
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

TEST_F(AssistantMCPProcess, ModelAnswersThroughTheStandIn) {
    test::StandInModelServer model;
    model.whenUserSays("목표: ", R"({"fields":[{"label":"이름","value":"홍길동"}],"press":["검색"]})");
    model.whenUserSays("0: main.c:3:5: error: expected ;", R"({"causes":[{"n":0,"kind":"compile","hint":"세미콜론을 넣는다"}]})");
    model.whenUserSays("발언: 박:", R"({"need":true,"kind":"question_to_me","ask":"Kim에게 온 의견 요청에 답하기"})");
    model.whenUserSays("요청: ", R"({"target":"make 컴파일 오류","use":["terminal"],"quote":"main.c:3: error: x"})");
    model.queue("see", test::StandInReply::json(JSONValue::object(
                           {{"text", R"({"text":"로그인","defects":[{"kind":"overlap","detail":"버튼 겹침"}]})"}})));
    model.queue("see", test::StandInReply::json(JSONValue::object({{"text", "no"}})));
    work.write("shot.png", "not really a png");
    test::ChildProcess mcp = start(model.url());

    const std::string tree = R"([{"id":"name","title":"이름"},{"id":"search","role":"button","title":"검색"}])";
    EXPECT_EQ(run(mcp, "app_hand_plan", R"({"goal":"이름에 홍길동 넣고 검색 눌러","tree":)" + tree + "}"),
              "setValue name = 홍길동\npress search");
    EXPECT_EQ(run(mcp, "verify_loop", R"({"project":".","command":"echo 'main.c:3:5: error: expected ;'; exit 1"})"),
              "실패 (1회). 원인:\n- [compile] main.c:3 main.c:3:5: error: expected ; → 세미콜론을 넣는다\n\n"
              "줄인 로그(원래 30자):\nmain.c:3:5: error: expected ;\n");
    EXPECT_EQ(run(mcp, "ear_moments",
                  R"({"segments":[{"start":12,"speaker":"박","text":"Kim, 이거 어떻게 생각해요?"}],"me":["Kim"]})"),
              "12초 [question_to_me] Kim에게 온 의견 요청에 답하기");
    EXPECT_EQ(run(mcp, "this_context", R"({"request":"이거 왜 안 돼?","terminal":"make\nmain.c:3: error: x"})"),
              "질문: 이거 왜 안 돼?\n'이거' = make 컴파일 오류\n핵심 원문: main.c:3: error: x\n\n[terminal]\nmake\n"
              "main.c:3: error: x\n");
    EXPECT_EQ(run(mcp, "ui_report", R"({"screenshot":"shot.png","expectation":"표"})"),
              "결함 1개\n- [screen/overlap] 버튼 겹침\n기대 화면: 안 보임");

    // The relative screenshot reaches the model server as an absolute path.
    const auto sees = model.requestsTo("see");
    ASSERT_EQ(sees.size(), 2u);
    for (const auto& see : sees) EXPECT_NE(see.body.find("\"" + work.path() + "/shot.png\""), std::string::npos) << see.body;
    const auto generates = model.requestsTo("generate");
    ASSERT_EQ(generates.size(), 4u);
    const int caps[] = {200, 500, 160, 300};
    for (std::size_t i = 0; i < generates.size(); ++i) {
        const auto body = parseJSON(generates[i].body);
        ASSERT_TRUE(body) << generates[i].body;
        const JSONValue* options = body->get("options");
        ASSERT_TRUE(options) << generates[i].body;
        EXPECT_EQ(*options->get("model"), JSONValue("big"));
        EXPECT_EQ(*options->get("max_tokens"), JSONValue(caps[i]));
        EXPECT_EQ(*options->get("temperature"), JSONValue(0));
        EXPECT_EQ(*options->get("speculative"), JSONValue(false));
    }
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

}  // namespace
}  // namespace yelto
