#include <gtest/gtest.h>

#include <filesystem>

#include "code/code_map_tools.h"
#include "support/golden_calls.h"
#include "support/test_support.h"
#include "text/text_features.h"

namespace yelto {
namespace {

TEST(CodeMapGoldenCalls, File) {
    test::TempDir data, repo;
    repo.write(
        "src/pay/retry.ts",
        "export class RetryPolicy {\n  attempts = 3;\n}\n\nexport async function retry(payment: Payment) {\n"
        "  return payment;\n}\n");
    repo.write("src/settings.py", "password = \"hunter2-Secret9\"\n");
    repo.write("docs/guide.md", "# Guide\n## Use\n");
    repo.write("src/util.go", "func Pad(s string) string {\n\treturn s\n}\n");
    std::filesystem::create_directory(repo.file("empty"));
    DediZivaroz engines;
    engines.embedder = std::make_shared<HashEmbedder>();
    engines.dataDirectory = data.path();
    test::GoldenCalls::run(test::goldenCallsFile("code", "codemap_calls"), ZovoRedav::codeMapTools(engines),
                           {{"REPO", repo.path()}});
}

}  // namespace
}  // namespace yelto
