#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/json.h"
#include "support/stand_in_model_server.h"
#include "support/mcp_client.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

// A new user's first calls: `yelto mcp` in GPU ON mode in front of a model server.
TEST(ReadersMCPProcess, ExtractsChecksRestoresAndDissects) {
    test::StandInModelServer model;
    const std::string good =
        R"({"doc_type":"거래명세서","issuer":"가나상사","receiver":"라마상회","date":"2025-03-04","total":330,"items":[{"name":"볼펜","qty":2,"unit_price":150,"amount":300}]})";
    const std::string bad =
        R"({"doc_type":"거래명세서","issuer":"가나상사","receiver":"라마상회","date":"2025-03-04","total":330,"items":[{"name":"볼펜","qty":2,"unit_price":150,"amount":305}]})";
    model.whenUserSays("= 300 합계", good);
    model.whenUserSays("= 305 합계", bad);
    model.whenUserSays("문서:\n담당 김민수", R"({"sensitive":[{"text":"김민수","kind":"name"}],"rewritten":"담당 [이름1] [전화1]"})");
    model.whenUserSays("결정 후보", R"([{"n":1,"verdict":"보류","time":"00:05"}])");
    model.whenUserSays("견적서는",
                       R"({"summary":"…","decisions":[{"decision":"가격 인상","time":"00:05"}],"action_items":[{"owner":"민수 씨","task":"견적서 보내기","due":"다음 주 금요일","time":"00:00"}],"open_questions":[],"topics":["견적"]})");
    test::TempDir data;
    test::MCPClient mcp({{"YELTO_DATA_DIR", data.path()}, {"YELTO_GPU", "1"}, {"YELTO_GPU_URL", model.url()}});
    const auto call = [&](const std::string& tool, JSONValue::Object arguments) {
        return mcp.call(tool, std::move(arguments));
    };
    const auto text = [](const JSONValue& result) { return test::MCPClient::textOf(result); };

    const JSONValue csv = call("doc_extract_text", {{"texts", JSONValue::array({"거래명세서 가나상사 → 라마상회 2025-03-04 볼펜 2 × 150 = 300 합계 330"})},
                                                    {"to", "csv"}});
    EXPECT_EQ(text(csv),
              "source,doc_type,issuer,receiver,date,total,item,qty,unit_price,amount\n"
              "문서1,거래명세서,가나상사,라마상회,2025-03-04,330,볼펜,2,150,300");
    const std::size_t before = model.requestsTo("generate").size();
    const JSONValue retried = call("doc_extract_text", {{"texts", "거래명세서 가나상사 → 라마상회 2025-03-04 볼펜 2 × 150 = 305 합계 330"}});
    EXPECT_EQ(model.requestsTo("generate").size() - before, 2u);
    const JSONValue* structured = retried.get("structuredContent");
    const JSONValue* page = structured ? structured->get("results") : nullptr;
    ASSERT_TRUE(page && page->arrayValue() && page->arrayValue()->size() == 1) << text(retried);
    EXPECT_EQ(*page->arrayValue()->at(0).get("retried"), JSONValue(true));
    EXPECT_EQ(*page->arrayValue()->at(0).get("checks"),
              JSONValue::array({"항목 1: 수량×단가(300)와 금액(305)이 다름", "항목 합 305가 합계 330과 맞지 않음(부가세 10% 포함 336)"}));

    const JSONValue checked = call("export_check", {{"text", "담당 김민수 010-1234-5678"}, {"purpose", "요약"}});
    const std::string session = *checked.get("structuredContent")->get("session")->stringValue();
    EXPECT_EQ(text(checked), "검문 " + session + ": 2개 가림\n\n담당 [이름1] [전화1]");
    EXPECT_EQ(text(call("export_check", {{"restore", "[이름1]께 [전화1]로 연락"}, {"session", session}})),
              "김민수께 010-1234-5678로 연락");

    const JSONValue meeting = call("meeting_dissect_text", {{"text", "민수: 견적서는 다음 주 금요일까지 보낼게요\n지영: 가격 인상은 다음 회의에서 보죠"},
                                                            {"attendees", JSONValue::array({"김민수", "이지영"})}});
    EXPECT_EQ(text(meeting), "## 요약\n…\n\n## 할 일\n- [ ] 김민수: 견적서 보내기 (기한 다음 주 금요일)\n\n## 남은 쟁점\n- 가격 인상\n");
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(30s), 0);
}

}  // namespace
}  // namespace yelto
