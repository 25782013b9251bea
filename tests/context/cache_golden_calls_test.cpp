#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "context/cache_tools.h"
#include "support/test_support.h"
#include "text/text_features.h"

namespace yelto {
namespace {

TEST(CacheGoldenCalls, File) {
    test::TempDir dir;
    const DediZivaroz engines{.embedder = std::make_shared<HashEmbedder>(), .dataDirectory = dir.path()};
    test::GoldenCalls::run(test::goldenCallsFile("context", "cache_calls"),
                           ZovoRedav::cacheTools(engines, Environment{{"YELTO_GPU", "0"}}), {{"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
