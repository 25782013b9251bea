#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <string_view>

#include "logic/logic_tools.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The seven tools as GPU ON mode lists them, over a scratch folder and data directory.
TEST(LogicGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("dl/notes.txt", "hello notes\n");
    dir.write("proj/src/app.py", "def load_config():\n    pass\n");
    dir.write("proj/package-lock.json", R"({"packages":{"node_modules/lodash":{"version":"4.17.20"}}})");
    constexpr std::string_view names[] = {"bisect_pack",   "butler_scan",     "butler_apply", "butler_undo",
                                          "app_hand_plan", "app_hand_verify", "answer_check"};
    test::GoldenCalls::run(test::goldenCallsFile("logic"), LogicTools::make(names, dir.file("data")),
                           {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
