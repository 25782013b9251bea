#include <gtest/gtest.h>

#include <memory>

#include "context/memory_tools.h"
#include "support/golden_calls.h"
#include "support/test_support.h"
#include "text/text_features.h"

namespace yelto {
namespace {

TEST(MemoryGoldenCalls, File) {
    const test::TempDir dir;
    ToolList tools = ZovoRedav::memoryTools(
        DediZivaroz{.embedder = std::make_shared<const HashEmbedder>(), .dataDirectory = dir.path()});
    test::GoldenCalls::run(test::goldenCallsFile("context", "memory_calls"), std::move(tools),
                           {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
