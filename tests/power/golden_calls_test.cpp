#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/area_tools.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The power tools with the model failing, over a scratch folder and data directory.
TEST(PowerGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("t.csv", "city,n\nSeoul,1\nBusan,2\nSeoul,3\n");
    dir.write("a.log", "disk 3 full error at 10:22:01\nfine\ndisk 7 full error at 11:00:59.123\n");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->failWhenUserSays("", YeltoError::failed("down"));
    test::GoldenCalls::run(test::goldenCallsFile("power"), test::areaTools("power", backend, DediZivaroz{.dataDirectory = dir.file("data")}),
                           {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
