#include "support/golden_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "productivity/garden_scan_tool.h"
#include "productivity/inbox_triage_tool.h"
#include "productivity/shift_schedule_tool.h"
#include "productivity/sketch_diagram.h"
#include "support/test_support.h"
#include "text/text_features.h"

namespace yelto {
namespace {

TEST(ProductivityGoldenCalls, File) {
    const test::TempDir dir;
    dir.write("vault/Plan.md", "---\ntitle: Plan\n---\nSee [[Idea]] and [[missing]] before the review.");
    dir.write("vault/Idea.md", "---\ntitle: Idea\n---\nAn idea worth keeping for the next quarter.");
    dir.write("vault/Lonely.md", "A lonely note with a long enough body but no links.");
    dir.write("mail.eml",
              "From: =?UTF-8?B?6rmA66+87IiY?= <minsu@example.com>\r\nSubject: =?UTF-8?Q?=EB=B3=B4=EA=B3=A0=EC=84=9C_?=\r\n"
              " =?UTF-8?B?7JqU7LKt?=\r\nDate: Mon, 6 Jan 2025 09:00:00 +0900\r\n\r\n"
              "보고서는 1월 8일까지 보내 주세요. 회의 가능할까요?\r\n");
    test::GoldenCalls::run(test::goldenCallsFile("productivity"),
                           {std::make_shared<GardenScanTool>(std::make_shared<HashEmbedder>(256)),
                            std::make_shared<InboxTriageTool>(), std::make_shared<ShiftScheduleTool>(),
                            std::make_shared<SketchDiagramTool>()},
                           {{"vault", std::filesystem::canonical(dir.path() + "/vault").string()},
                            {"dir", dir.path()}});
}

}  // namespace
}  // namespace yelto
