#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/engines.h"
#include "core/error.h"
#include "egress/guard_kit.h"
#include "egress/attachment_fixtures.h"
#include "support/area_tools.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

// The guard tools over the server with the model down, on a scratch folder of fixtures.
TEST(EgressGoldenCalls, File) {
    test::TempDir dir;
    dir.write("share/a.txt", "결제 4111111111111111 완료\n");
    dir.write("share/b.md", "");
    dir.write("share/c.pdf", "4111111111111111");
    dir.write("share/d", "4111111111111111");
    dir.write("report.txt", "담당: kim@example.com 010-1234-5678\n");
    test::writeZip(dir, "q.xlsx",
                   {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"Costs\" state=\"veryHidden\"/></sheets></workbook>"}});
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->failWhenUserSays("", YeltoError::failed("down"));
    test::GoldenCalls::run(test::goldenCallsFile("egress"),
                           test::areaTools("egress", backend, DediZivaroz{.dataDirectory = dir.file("data")}),
                           {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
