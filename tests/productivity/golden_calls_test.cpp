#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "productivity/garden_scan_tool.h"
#include "support/test_support.h"
#include "text/text_features.h"

namespace yelto {
namespace {

TEST(ProductivityGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("vault/Plan.md", "---\ntitle: Plan\n---\nSee [[Idea]] and [[missing]] before the review.");
    dir.write("vault/Idea.md", "---\ntitle: Idea\n---\nAn idea worth keeping for the next quarter.");
    dir.write("vault/Lonely.md", "A lonely note with a long enough body but no links.");
    test::GoldenCalls::run(test::goldenCallsFile("productivity"),
                           {std::make_shared<GardenScanTool>(std::make_shared<HashEmbedder>(256))},
                           {{"vault", std::filesystem::canonical(dir.path() + "/vault").string()}});
}

}  // namespace
}  // namespace yelto
