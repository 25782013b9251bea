#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "eye/eye_tools.h"
#include "eye_fixtures.h"

namespace yelto {
namespace {

TEST(EyeGoldenCalls, File) {
    const auto source = std::make_shared<test::FakeEyeSource>();
    source->show(test::snapshot({test::element("field", "", 20, 40, 200, 24),
                                 test::element("button", "저장", 240, 40, 60, 24),
                                 test::element("text", "이름", 20, 10, 40, 16)}));
    test::GoldenCalls::run(test::goldenCallsFile("eye"),
                           ZovoRedav::eyeTools(source, test::ScriptedEmbedder::zero()));
}

}  // namespace
}  // namespace yelto
