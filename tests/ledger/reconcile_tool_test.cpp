#include "ledger/reconcile_tool.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "text/bounded_text.h"

namespace yelto {
namespace {

std::string answer(const JSONValue::Object& arguments) { return ReconcileTool().call(arguments).content; }

TEST(ReconcileTool, PercentagesRoundHalvesAwayFromZero) {
    // 1.0 - 0.1 x 3 / 4 = 0.925: 93%, where rounding halves to even would give 92%.
    const std::string text = answer({{"ledger", JSONValue("id,date,amount,name\nA,2024-03-01,100,대한")},
                                     {"bank", JSONValue("date,amount,name\n2024-03-04,100,대한")},
                                     {"date_window_days", JSONValue(4)}});
    EXPECT_EQ(text, "대조 1건 · 미결 장부 0건 · 미결 입금 0건\nA ↔ 입금 1행 · 금액·날짜·상호 일치 (93%)");
}

TEST(ReconcileTool, CombinedLineWithFeeAndSplitLine) {
    const std::string text = answer(
        {{"ledger", JSONValue("id,date,amount,name\nINV-1,2024-03-01,500,대한\nINV-2,2024-03-01,600,대한\n"
                              "INV-7,2024-03-01,1000,민국")},
         {"bank", JSONValue("date,amount,name\n2024-03-01,1000,대한\n2024-03-01,400,민국\n2024-03-01,600,민국")},
         {"fee_tolerance", JSONValue(100)}});
    // Matches come in the order of acceptance: the higher score first.
    EXPECT_EQ(text,
              "대조 2건 · 미결 장부 0건 · 미결 입금 0건\nINV-7 ↔ 입금 2행, 3행 · 분할 입금 (100%)\n"
              "INV-1, INV-2 ↔ 입금 1행 · 합산 입금·수수료 차감 100원 (90%)");
}

// A statement of many deposits that match nothing once gave one line each, megabytes of text;
// the text answer is bounded and says what it left out, the JSON keeps every entry.
TEST(ReconcileTool, TextAnswerIsBounded) {
    std::string bank = "date,amount,depositor\n";
    for (int i = 0; i < 30000; ++i)
        bank += "2024-03-01," + std::to_string(1000 + i) + "," + std::string(40, 'a') + "\n";
    const MCPToolResult result =
        ReconcileTool().call({{"ledger", JSONValue("id,date,amount\n")}, {"bank", JSONValue(bank)}});
    EXPECT_LE(result.content.size(), BoundedText::kReplyBytes + 128);  // and the note line
    EXPECT_EQ(result.content.rfind("대조 0건 · 미결 장부 0건 · 미결 입금 30000건\n", 0), 0u);
    EXPECT_NE(result.content.find("\n… 응답이 길어 나머지 "), std::string::npos);
    EXPECT_EQ(result.structured->get("unmatched_bank")->arrayValue()->size(), 30000u);
}

}  // namespace
}  // namespace yelto
