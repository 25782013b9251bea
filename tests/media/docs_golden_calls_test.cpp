#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "media/doc_extract_tool.h"
#include "media/meeting_dissect_tool.h"
#include "platform/linux_audio_codec.h"
#include "platform/pocketsphinx_engine.h"
#include "support/golden_calls.h"
#include "support/ocr_fixtures.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGoForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

// doc_extract over a printed invoice and meeting_dissect over a spoken m4a, the model scripted.
TEST(DocsGoldenCalls, File) {
    for (const char* tool : {"/usr/bin/chromium", "/usr/bin/pdfinfo", "/usr/bin/pdftoppm", "/usr/bin/ffmpeg"})
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    if (!fs::is_regular_file(kGoForward) ||
        !fs::is_directory(std::string(PocketSphinxEngine::kDebianModel) + "/en-us"))
        GTEST_SKIP() << "pocketsphinx-en-us or pocketsphinx-testdata is not installed";
    test::TempDir scratch;
    const std::string dir = fs::canonical(scratch.path()).string();
    const std::string html = scratch.write("inv.html",
                                           "<html><body><p style='font-size:32px'>Invoice from ACME: 2 pens at 10, "
                                           "total 20.</p></body></html>");
    auto made = test::runProcess({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                  "--no-pdf-header-footer", "--print-to-pdf=" + dir + "/inv.pdf", "file://" + html},
                                 "", {{"HOME", dir}});
    ASSERT_TRUE(fs::exists(dir + "/inv.pdf")) << made.err;
    made = test::runProcess({"/usr/bin/ffmpeg", "-v", "error", "-f", "s16le", "-ar", "16000", "-ac", "1", "-i",
                             kGoForward, "-c:a", "aac", dir + "/talk.m4a"});
    ASSERT_EQ(made.status, 0) << made.err;

    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->replyWhenUserSays("Invoice from ACME",
                               {R"({"doc_type":"invoice","issuer":"ACME","receiver":null,"date":null,"total":20,)"
                                R"("items":[{"name":"pen","qty":2,"unit_price":10,"amount":20}]})"});
    backend->replyWhenUserSays("forward", {R"({"summary":"앞으로 10미터 간다.","decisions":[],)"
                                           R"("action_items":[{"owner":null,"task":"10미터 전진","due":null,"time":null}],)"
                                           R"("open_questions":[],"topics":["이동"]})"});
    auto speech = std::make_shared<PocketSphinxEngine>(std::make_shared<LinuxAudioCodec>(), dir + "/data");
    ToolList tools = {std::make_shared<DocExtractTool>(backend), std::make_shared<MeetingDissectTool>(backend, speech)};
    test::GoldenCalls::run(test::goldenCallsFile("media", "docs"), std::move(tools), {{"dir", dir}});
}

}  // namespace
}  // namespace yelto
