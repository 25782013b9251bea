#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/area_tools.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The workday tools with the model failing, over a scratch folder and data directory.
TEST(WorkdayGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("build.log", "compiling\nwarning: unused variable x\nsrc/a.c:3: error: expected ';'\nmake: *** [all] Error 1\n");
    dir.write("cal.ics", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART;TZID=Asia/Seoul:20250303T140000\n"
                         "DTEND;TZID=Asia/Seoul:20250303T153000\nSUMMARY:ACME 검토\n  회의\nEND:VEVENT\nEND:VCALENDAR\n");
    dir.write("data/secret/allow.json", R"({"TOKEN":["curl"]})");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->failWhenUserSays("", YeltoError::failed("down"));
    test::GoldenCalls::run(test::goldenCallsFile("workday"),
                           test::areaTools("workday", backend, DediZivaroz{.dataDirectory = dir.file("data")}),
                           {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
