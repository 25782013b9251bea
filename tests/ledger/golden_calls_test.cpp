#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "ledger/receipt_ledger_tool.h"
#include "ledger/reconcile_tool.h"
#include "support/test_support.h"

namespace yelto {
namespace {

TEST(LedgerGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("ledger.csv", "id,date,amount,counterparty\nINV-1,2024-03-02,120000,한빛상사\n");
    test::GoldenCalls::run(test::goldenCallsFile("ledger"),
                           {std::make_shared<ReceiptLedgerTool>(), std::make_shared<ReconcileTool>()},
                           {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
