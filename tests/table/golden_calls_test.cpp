#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "table/table_ask.h"
#include "table/table_tools.h"

namespace yelto {
namespace {

TEST(TableGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("sales.tsv", "지역\t매출\n서울\t100\n부산\t\n서울\t250\n");
    test::GoldenCalls::run(test::goldenCallsFile("table"), TableKit::tools(), {{"dir", dir.path()}});
}

TEST(TableGoldenCalls, AskFile) {
    test::GoldenCalls::run(test::goldenCallsFile("table", "ask_calls"), {std::make_shared<TableAskTool>()});
}

}  // namespace
}  // namespace yelto
