#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "egress/attachment_fixtures.h"
#include "egress/guard_kit.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

struct Xray {
    test::TempDir dir;
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();

    MCPToolResult call(JSONValue::Object arguments) const {
        return GuardKit{backend, {}}.attachmentTools().at(0)->call(arguments);
    }
    std::string run(const std::string& path, const std::string& recipient, JSONValue::Object extra = {}) const {
        extra.emplace("paths", JSONValue::array({path}));
        extra.emplace("recipient", recipient);
        return call(extra).content;
    }
    void down() const { backend->failWhenUserSays("", YeltoError::failed("down")); }
};

TEST(AttachXray, HiddenSheetWithTheModelDown) {
    Xray x;
    x.down();
    const std::string path = test::writeZip(
        x.dir, "q.xlsx",
        {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"Costs\" state=\"veryHidden\"/></sheets></workbook>"}});
    EXPECT_EQ(x.run(path, "주식회사 가나"),
              path + " · 높음\n고객사 판정에 법인 표기와 거래 표현만 사용했습니다.\n숨은 시트 · xl/workbook.xml · veryHidden Costs\n"
                     "검사 불완전 · " + path + " · 고객사 판정 실패");
}

TEST(AttachXray, GradesByKind) {
    Xray x;
    x.backend->reply({R"({"mentions":[]})"});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<r><w:ins>a</w:ins></r>", "보통"},
        {"<r><w:del>a</w:del></r>", "높음"},
        {"<r><w:vanish/></r>", "높음"},
        {"<r>plain</r>", "없음"},
        {"<r>", "보통"},  // XML 오류
    };
    for (const auto& [xml, risk] : cases) {
        const std::string path = x.dir.write("a.xml", xml);
        EXPECT_TRUE(x.run(path, "Beta").starts_with(path + " · " + risk)) << xml;
    }
}

TEST(AttachXray, ExplicitClients) {
    Xray x;
    const std::string path = x.dir.write("a.txt", "Boxes were shipped to acme corp. last week, as agreed.");
    EXPECT_EQ(x.run(path, "acme corp", {{"otherClients", JSONValue::array({"ACME Corp.", ""})}}), path + " · 없음");
    EXPECT_EQ(x.run(path, "Beta", {{"otherClients", JSONValue::array({"ACME Corp."})}}),
              path + " · 높음\n다른 고객사 · acme corp. · Boxes were shipped to acme corp. last week, as agreed.");
    EXPECT_TRUE(x.backend->generateLog().empty());
}

// The passage around a name spans the document's paragraphs: its line breaks split one finding
// over several lines of the text form.
TEST(AttachXray, EachFindingIsOneLineOfTheTextForm) {
    Xray x;
    const std::string path = test::writeZip(
        x.dir, "p.docx",
        {{"word/document.xml", "<w:body><w:p><w:t>Offer</w:t></w:p><w:p><w:t>Sent to Omega Ltd</w:t></w:p>"
                               "<w:p><w:t>Thanks</w:t></w:p></w:body>"}});
    const MCPToolResult r = x.call({{"paths", path}, {"recipient", "Beta"}, {"otherClients", JSONValue::array({"omega"})}});
    EXPECT_EQ(r.content, path + " · 높음\n다른 고객사 · Omega · Offer Sent to Omega Ltd Thanks  ");
    const JSONValue& finding = r.structured->get("files")->arrayValue()->at(0).get("findings")->arrayValue()->at(0);
    EXPECT_EQ(*finding.get("quote")->stringValue(), "Offer\nSent to Omega Ltd\nThanks\n\n");
}

TEST(AttachXray, ModelMentionsAliasesAndTechnology) {
    Xray x;
    x.backend->reply({R"({"mentions":[
        {"name":"갑","quote":"갑은 대금을"},
        {"name":"가나 주식회사","quote":"가나 주식회사와"},
        {"name":"가나","quote":"가나"},
        {"name":"Kubernetes","quote":"Kubernetes 고객"},
        {"name":"Zeta","quote":"없는 문장 Zeta"},
        {"name":"Omega","quote":"Omega에 납품"},
        {"name":"Omega","quote":"Omega에 납품"}]})"});
    const std::string path = x.dir.write(
        "c.md", "주식회사 가나 (이하 '갑')와 계약한다. 갑은 대금을 낸다. 가나 주식회사와 Kubernetes 고객. "
                "Kubernetes를 사용한다. Omega에 납품한다.");
    EXPECT_EQ(x.run(path, "주식회사 가나"), path + " · 높음\n다른 고객사 · Omega · Omega에 납품");
}

TEST(AttachXray, WindowsOverTheText) {
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {{8'100, 2}, {96'000, 12}, {96'001, 12}};
    for (const auto& [length, windows] : cases) {
        Xray x;
        x.backend->reply({R"({"mentions":[]})"});
        const std::string path = x.dir.write("w.txt", std::string(length, 'a'));
        const std::string text = x.run(path, "Beta");
        EXPECT_EQ(x.backend->generateLog().size(), windows) << length;
        EXPECT_EQ(text.find("고객사 판정 범위 초과") != std::string::npos, length > 96'000) << length;
    }
}

TEST(AttachXray, ModelDownOnTextAndOffice) {
    Xray x;
    x.down();
    std::string words;
    while (words.size() < 20'000) words += "word ";
    const std::string md = x.dir.write("n.md", words);
    EXPECT_EQ(x.run(md, "Beta"), md + " · 없음\n고객사 판정에 법인 표기와 거래 표현만 사용했습니다.");
    const std::string docx =
        test::writeZip(x.dir, "d.docx", {{"word/document.xml", "<w:t>" + words + "</w:t>"}});
    const MCPToolResult r = x.call({{"paths", docx}, {"recipient", "Beta"}, {"format", "json"}});
    const JSONValue& findings = *r.structured->get("files")->arrayValue()->at(0).get("findings");
    EXPECT_EQ(findings.arrayValue()->size(), 3u);
}

TEST(AttachXray, ACheckStoppedAtTheRegexLimitsIsNeverClean) {
    Xray x;
    x.down();
    // One long run of letters takes the fallback pattern past its limits.
    const std::string path = x.dir.write("long.txt", std::string(20'000, 'a'));
    const std::string text = x.run(path, "Beta");
    EXPECT_TRUE(text.starts_with(path + " · 보통")) << text;
    EXPECT_NE(text.find("검사 불완전 · " + path + " · 고객사 판정 실패"), std::string::npos);
}

TEST(AttachXray, ThirtyFindingsShown) {
    Xray x;
    x.backend->reply({R"({"mentions":[]})"});
    std::string xml = "<r>";
    for (int i = 0; i < 31; ++i) xml += "<w:ins>a</w:ins>";
    const std::string path = x.dir.write("m.xml", xml + "</r>");
    const MCPToolResult r = x.call({{"paths", path}, {"recipient", "Beta"}});
    EXPECT_EQ(std::count(r.content.begin(), r.content.end(), '\n'), 30);
    EXPECT_EQ(r.structured->get("files")->arrayValue()->at(0).get("findings")->arrayValue()->size(), 31u);
}

TEST(AttachXray, Arguments) {
    Xray x;
    EXPECT_EQ(test::errorOf([&] { x.call({{"recipient", "Beta"}, {"paths", JSONValue::array()}}); }).message(), "경로 필요");
    EXPECT_EQ(test::errorOf([&] { x.call({{"paths", JSONValue::array()}}); }).message(), "recipient가 필요합니다.");
    EXPECT_EQ(test::errorOf([&] {
                  x.call({{"recipient", "Beta"}, {"otherClients", 3}, {"paths", JSONValue::array()}});
              }).message(),
              "otherClients는 문자열 배열이어야 합니다.");
    const std::string empty = x.dir.write("e.txt", "");
    EXPECT_EQ(x.call({{"recipient", "Beta"}, {"paths", empty}}).content, empty + " · 없음");
    EXPECT_TRUE(x.backend->generateLog().empty());
}

// 1,000 paths (a 62 KB request) were each read, converted and judged: the call did not answer.
TEST(AttachXray, PathCountAndTotalSizeAreCappedBeforeAnythingIsRead) {
    const Xray x;
    const std::string small = x.dir.write("a.txt", "안녕하세요");
    JSONValue thousand = JSONValue::array();
    for (int i = 0; i < 1000; ++i) thousand.push(small);
    const auto message = [&](JSONValue paths) {
        return test::errorOf([&] { x.call({{"paths", std::move(paths)}, {"recipient", "Beta"}}); }).message();
    };
    EXPECT_EQ(message(thousand), "경로가 너무 많습니다: 한 번에 100개까지 검사합니다.");
    const std::string big = x.dir.file("big.txt");
    test::makeSparseFile(big, std::uint64_t{2} << 30);
    EXPECT_EQ(message(JSONValue::array({small, big})), "첨부가 모두 합쳐 너무 큽니다: 한 번에 256MiB까지 검사합니다.");
    EXPECT_TRUE(x.backend->generateLog().empty());
    JSONValue hundred = JSONValue::array();
    for (int i = 0; i < 100; ++i) hundred.push(small);
    EXPECT_EQ(x.call({{"paths", hundred}, {"recipient", "Beta"}, {"otherClients", JSONValue::array({"Acme"})}})
                  .structured->get("files")->arrayValue()->size(),
              100u);
}

}  // namespace
}  // namespace yelto
