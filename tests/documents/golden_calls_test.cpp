#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <memory>

#include "documents/doc_compare_tool.h"
#include "documents/doc_conflicts_tool.h"
#include "documents/korean_style_tool.h"
#include "documents/doc_conflicts_ai_tool.h"
#include "model/on_device_model.h"
#include "support/test_support.h"
#include "text/text_features.h"

namespace yelto {
namespace {

TEST(DocumentsGoldenCalls, File) {
    const test::TempDir dir;
    const auto model = LocalServerModel::standard(dir.path(), Environment{{"YELTO_GPU", "0"}});
    test::GoldenCalls::run(test::goldenCallsFile("documents"),
                           {std::make_shared<DocCompareTool>(std::make_shared<HashEmbedder>(256)),
                            std::make_shared<DocConflictsTool>(), std::make_shared<KoreanStyleTool>(),
                            std::make_shared<DocConflictsAITool>(model)});
}

}  // namespace
}  // namespace yelto
