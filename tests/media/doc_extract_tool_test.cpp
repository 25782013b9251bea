#include "media/doc_extract_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/ocr_fixtures.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInvoice =
    R"({"doc_type":"invoice","issuer":"ACME","receiver":"Bob","date":"2026-01-02","total":20,)"
    R"("items":[{"name":"pen","qty":2,"unit_price":10,"amount":20}]})";
// 2 x 10 is not 25: one check finding.
constexpr const char* kWrongAmount =
    R"({"doc_type":"invoice","issuer":"ACME","receiver":"Bob","date":"2026-01-02","total":25,)"
    R"("items":[{"name":"pen","qty":2,"unit_price":10,"amount":25}]})";

JSONValue::Object object(const JSONValue& value) { return *value.objectValue(); }

class DocExtractToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/pdftoppm") || !fs::exists("/usr/bin/pdfinfo"))
            GTEST_SKIP() << "poppler-utils is not installed (scripts/setup installs it)";
        if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    }

    // A two-page document printed by Chromium, each page with enough text of its own.
    std::string twoPagePDF(const std::string& name) {
        const std::string html = dir_.write(name + ".html",
                                            "<html><body><p style='font-size:32px'>Invoice one from ACME for pens.</p>"
                                            "<div style='page-break-before:always'><p style='font-size:32px'>"
                                            "Invoice two from ACME for paper.</p></div></body></html>");
        const std::string pdf = dir_.file(name);
        const auto r = test::runProcess({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                         "--no-pdf-header-footer", "--print-to-pdf=" + pdf, "file://" + html},
                                        "", {{"HOME", dir_.path()}});
        EXPECT_TRUE(fs::exists(pdf)) << r.err;
        return pdf;
    }

    std::string photo(const std::string& name) {
        const std::string path = dir_.file(name);
        test::renderText(path, 600, 300, {{"Receipt 20", 40, 100, 48}});
        return path;
    }

    // The page folders the vision calls saw, "yelto-pages-" ones only.
    static std::set<fs::path> pageFolders(const test::ScriptedGPUBackend& backend) {
        std::set<fs::path> folders;
        for (const auto& request : backend.seeLog())
            for (const auto& image : request.images)
                if (image.parent_path().filename().string().rfind("yelto-pages-", 0) == 0)
                    folders.insert(image.parent_path());
        return folders;
    }

    test::TempDir dir_;
};

TEST_F(DocExtractToolTest, PagesInOrderAndTheFolderIsGoneAfterTheCall) {
    const std::string pdf = twoPagePDF("inv.pdf");
    const std::string picture = photo("scan.png");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->replyToSee(kInvoice);
    const DocExtractTool tool(backend);
    const MCPToolResult result = tool.call(object(JSONValue::object({{"paths", JSONValue::array({pdf, picture})}})));
    const JSONValue::Array& list = *result.structured->get("results")->arrayValue();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(*list[0].get("source"), JSONValue(pdf + "#1"));
    EXPECT_EQ(*list[1].get("source"), JSONValue(pdf + "#2"));
    EXPECT_EQ(*list[2].get("source"), JSONValue(picture));
    EXPECT_EQ(result.content.substr(0, 1), "[");
    // Every page went to the vision model with its picture; the renders are gone, the photo stays.
    EXPECT_EQ(backend->seeLog().size(), 3u);
    const auto folders = pageFolders(*backend);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_FALSE(fs::exists(*folders.begin()));
    EXPECT_TRUE(fs::exists(picture));
}

TEST_F(DocExtractToolTest, TheFolderIsGoneWhenTheModelFails) {
    const std::string pdf = twoPagePDF("inv.pdf");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    std::set<fs::path> seen;
    backend->onSee([&seen](const std::vector<fs::path>& images, std::string_view) -> std::string {
        for (const auto& image : images) seen.insert(image.parent_path());
        throw YeltoError::failed("서버 없음");
    });
    const DocExtractTool tool(backend);
    EXPECT_EQ(test::callError(tool, object(JSONValue::object({{"paths", pdf}}))).message(), "서버 없음");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(fs::exists(*seen.begin()));
}

TEST_F(DocExtractToolTest, TextOnlyCSVAndOutputFile) {
    const std::string pdf = twoPagePDF("inv.pdf");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->replyWhenUserSays("paper", {kWrongAmount});
    backend->reply({kInvoice});
    const DocExtractTool tool(backend);

    const MCPToolResult csv = tool.call(object(JSONValue::object(
        {{"paths", JSONValue::array({pdf})}, {"use_image", false}, {"to", "csv"}, {"parallel", 0}})));
    EXPECT_TRUE(backend->seeLog().empty());
    EXPECT_EQ(backend->maxConcurrentGenerates(), 1u);
    EXPECT_EQ(csv.content.substr(0, csv.content.find('\n')),
              "source,doc_type,issuer,receiver,date,total,item,qty,unit_price,amount");
    EXPECT_NE(csv.content.find("\n" + pdf + "#1,invoice,ACME,Bob,2026-01-02,20,pen,2,10,20"), std::string::npos);

    // Upper case is not "csv": JSON.
    const MCPToolResult json = tool.call(
        object(JSONValue::object({{"paths", JSONValue::array({pdf})}, {"use_image", false}, {"to", "CSV"}})));
    EXPECT_EQ(json.content.substr(0, 1), "[");

    const std::string out = dir_.file("out/result.csv");
    const MCPToolResult saved = tool.call(object(JSONValue::object(
        {{"paths", JSONValue::array({pdf})}, {"use_image", false}, {"to", "csv"}, {"output", out}})));
    EXPECT_EQ(saved.content, "2쪽을 " + out + "에 저장했습니다. 검산 문제 1쪽.");
    EXPECT_EQ(test::readFile(out), csv.content);
    EXPECT_EQ(saved.structured, csv.structured);
}

TEST_F(DocExtractToolTest, TheSchemaArgumentReachesTheEngineAsGiven) {
    const std::string picture = photo("scan.png");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({R"({"zzz":"1"})"});
    const DocExtractTool tool(backend);
    const JSONValue own = JSONValue::object(
        {{"type", "object"}, {"properties", JSONValue::object({{"zzz", JSONValue::object({{"type", "string"}})}})}});
    for (const JSONValue& schema : {own, JSONValue()}) {
        tool.call(object(JSONValue::object({{"paths", picture}, {"use_image", false}, {"schema", schema}})));
        const std::string user = backend->generateLog().back().content("user");
        EXPECT_EQ(user.find("unit_price"), std::string::npos) << user;
        EXPECT_EQ(user.find("zzz") != std::string::npos, !schema.isNull()) << user;
    }
}

TEST_F(DocExtractToolTest, NoPagesIsAUsageError) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    const DocExtractTool tool(backend);
    const std::string picture = photo("scan.png");
    const std::string broken = dir_.write("broken.pdf", "%PDF-1.4\nnot a document\n");
    for (const JSONValue& arguments :
         {JSONValue::object({}), JSONValue::object({{"paths", JSONValue::array({})}}),
          JSONValue::object({{"paths", picture}, {"max_pages", 0}}),
          JSONValue::object({{"paths", picture}, {"max_pages", -4}})}) {
        const YeltoError error = test::callError(tool, object(arguments));
        EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
        EXPECT_EQ(error.message(), "읽을 쪽이 없습니다.");
    }
    // Past the limit a PDF is still opened, and a broken one fails first.
    EXPECT_EQ(test::callError(tool, object(JSONValue::object({{"paths", broken}, {"max_pages", 0}}))).message(),
              "PDF를 열 수 없습니다: " + broken);
    EXPECT_TRUE(backend->generateLog().empty());
}

}  // namespace
}  // namespace yelto
