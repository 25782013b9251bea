#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include "support/area_tools.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The fifteen tools of the area, over a scratch folder and data directory.
TEST(LogicGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("dl/notes.txt", "hello notes\n");
    dir.write("proj/src/app.py", "def load_config():\n    pass\n");
    dir.write("proj/package-lock.json", R"({"packages":{"node_modules/lodash":{"version":"4.17.20"}}})");
    dir.write("left.csv", "user_id,v\na,1\na,2\nb,3\n,4\n");
    dir.write("right.csv", "user_id,w\na,1\na,2\na,3\nc,4\n");
    dir.write("ledger.csv", "date,vendor,total\n2024-03-05,Cafe,\"5,500\"\n");
    test::GoldenCalls::run(test::goldenCallsFile("logic"),
                           test::areaTools("logic", nullptr, DediZivaroz{.dataDirectory = dir.file("data")}),
                           {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
