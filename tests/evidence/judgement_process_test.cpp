#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "support/mcp_client.h"
#include "support/pdf_fixture.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

// `YELTO_GPU=1 yelto mcp` as a new user meets the document judgement tools, started in a work
// folder so that relative folders resolve there.
class JudgementMCPProcess : public ::testing::Test {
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

TEST_F(JudgementMCPProcess, ContractAgainstAStandardWithNothingListening) {
    const test::ClosedPort port;
    test::ChildProcess mcp = start(port.url());
    work.write("standard.txt",
               "제1조(목적) 이 계약은 갑과 을의 납품 거래를 정한다.\n"
               "제2조(손해배상) 을의 손해배상 책임은 계약 금액을 한도로 한다.\n"
               "제3조(대금) 갑은 검수 후 15일 이내 을에게 대금을 지급한다.\n"
               "제4조(비밀유지) 양 당사자는 계약 종료 후 2년간 비밀을 유지한다.\n");
    const std::string contract =
        "제1조(목적) 이 계약은 갑과 을의 납품 거래를 정한다.\\n"
        "제2조(손해배상) 을은 갑에게 발생한 손해배상을 한도 없이 책임진다.\\n"
        "제3조(대금) 갑은 검수 후 30일 이내 을에게 대금을 지급한다.\\n";
    EXPECT_EQ(run(mcp, "contract_check",
                  R"({"contract":")" + contract + R"(","standard_path":"standard.txt","base_date":"2024-03-01"})"),
              // Without the model the answer says so, and the clause comparison rates the changes.
              "로컬 모델을 쓸 수 없어 표준과의 차이는 doc_compare의 변경 분석으로, 조항 위험은 규칙으로 판단했습니다 "
              "(GPU ON 모드에서 모델 서버를 켜면 모델이 판단합니다).\n"
              "위험 높음 · 손해배상 무제한 · 표준 대비 변경\n"
              "- 제2조(손해배상) [높음/변경] 손해배상 무제한 당사자 추가: 갑, 을; 낱말 −[을의 책임은 계약 금액을 한도로 한다] "
              "+[을은 갑에게 발생한 손해배상을 한도 없이]\n"
              "- 제3조(대금) [높음/변경]  기간 15일 → 30일; 낱말 −[15일] +[30일]\n"
              "- 제4조 비밀유지 [높음/누락]  조항 삭제\n"
              "· 갑: 30일 이내 (2024-03-31) — 제3조(대금) 갑은 검수 후 30일 이내 을에게 대금을 지급한다");
    EXPECT_EQ(run(mcp, "contract_check", R"({"contract_path":"none.txt"})"), "파일이 없습니다: none.txt");
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

TEST_F(JudgementMCPProcess, TimelineAndButlerWithTheStandIn) {
    test::StandInModelServer model;
    model.whenUserSays("0 김대리: 납품 완료했습니다",
                       R"({"events":[{"n":0,"event":"납품 완료 보고"},{"n":1,"event":"납품 전이라 함"}]})");
    model.whenUserSays("사람: 김대리", R"({"contradict":true,"why":"납품 여부가 반대"})");
    model.whenUserSays(
        "파일 이름: invoice-acme.pdf",
        R"({"category":"청구서","date":"2026-01-31","amount":"10,000 KRW","party":"Acme Trading","name":"2026-01-31_Acme_청구서","important":true})");
    work.write("inbox/invoice-acme.pdf", test::onePagePDF({"Acme Trading", "Invoice 2026-01-31", "Total 10,000 KRW"}));
    work.write("inbox/setup.deb", std::string("!<arch>\n\0\0debian-binary", 22));
    test::ChildProcess mcp = start(model.url());

    const std::string timeline =
        run(mcp, "case_timeline",
            R"({"texts":["2024-03-05 10:00 김대리: 납품 완료했습니다\n2024-03-05 15:00 김대리: 아직 납품 전입니다"]})");
    EXPECT_TRUE(timeline.ends_with("엇갈린 진술 1건\n"
                                   "- 김대리 2024-03-05: 「납품 완료했습니다」 ↔ 「아직 납품 전입니다」 (납품 여부가 반대)"))
        << timeline;
    EXPECT_TRUE(timeline.starts_with("2024-03-05 10:00  김대리: 납품 완료 보고  「납품 완료했습니다」\n")) << timeline;
    const std::size_t afterTimeline = model.requestsTo("generate").size();
    EXPECT_EQ(afterTimeline, 2u);  // one summary, one pair

    const std::string plan = run(mcp, "butler_plan", R"({"folder":"inbox"})");
    EXPECT_EQ(plan,
              "invoice-acme.pdf → 2026-01-31_Acme_청구서.pdf [청구서 2026-01-31 10,000 KRW] ★\n"
              "setup.deb → setup.deb [설치파일]");
    EXPECT_EQ(model.requestsTo("generate").size(), afterTimeline + 1);  // the installer needs no model
    for (const auto& request : model.requestsTo("generate"))
        EXPECT_NE(request.body.find("\"model\":\"big\""), std::string::npos) << request.body;
    // Nothing moved: the folder holds just the two files.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(work.path() + "/inbox")) ++entries;
    EXPECT_EQ(entries, 2u);
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

}  // namespace
}  // namespace yelto
