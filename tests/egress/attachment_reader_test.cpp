#include "egress/attachment_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "egress/attachment_fixtures.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using Hits = std::vector<XrayHit>;

}  // namespace

void PrintTo(const XrayHit& h, std::ostream* os) { *os << "(" << h.kind << ", " << h.location << ", " << h.quote << ")"; }

namespace {

const XrayHit kNoXML{"검사 불완전", "x.docx", "검사할 XML 없음"};

TEST(OfficeReader, FindingsOfOnePart) {
    const std::vector<std::pair<std::string, Hits>> cases = {
        {"<w:document>\n<w:body><w:p><w:del w:author=\"Lee\"><w:r><w:delText>unit price 3,000</w:delText></w:r></w:del></w:p>"
         "</w:body></w:document>",
         {{"변경 추적 삭제", "p.xml:2", "unit price 3,000"}}},
        {"<w:r><w:ins><w:t>new</w:t></w:ins></w:r>", {{"변경 추적 삽입", "p.xml:1", "new"}}},
        {"<workbook><sheets><sheet name=\"Costs\" state=\"veryHidden\"/><sheet name=\"A\" state=\"visible\"/></sheets></workbook>",
         {{"숨은 시트", "p.xml", "veryHidden Costs"}}},
        {"<x><sheetData><row r=\"7\" hidden=\"1\"/><row r=\"8\" hidden=\"0\"/></sheetData><cols><col min=\"3\" hidden=\"true\"/></cols></x>",
         {{"숨은 행", "p.xml", "7"}, {"숨은 열", "p.xml", "3"}}},
        {"<w:rPr><w:vanish/><w:vanish w:val=\"0\"/><w:vanish w:val=\"false\"/><w:vanish w:val=\"off\"/></w:rPr>",
         {{"숨은 글", "p.xml:1", "w:vanish"}}},
        {"<definedNames><definedName name=\"Print_Area\">Sheet1!$A$1</definedName></definedNames>",
         {{"정의된 이름", "p.xml:1", "Print_AreaSheet1!$A$1"}}},
        {"<cp:coreProperties><dc:creator></dc:creator><cp:lastModifiedBy>Park</cp:lastModifiedBy></cp:coreProperties>",
         {{"작성자", "p.xml:1", "dc:creator"}, {"마지막 수정자", "p.xml:1", "Park"}}},
        {"<Properties><Company>Gana</Company></Properties>", {{"회사", "p.xml:1", "Gana"}}},
        {"<!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;&a;</x>", {{"검사 불완전", "p.xml", "XML 오류"}}},
        {"<x><y></x>", {{"검사 불완전", "p.xml", "XML 오류"}}},
    };
    for (const auto& [xml, expected] : cases) {
        OfficeReader reader;
        reader.read(xml, "p.xml");
        EXPECT_EQ(reader.hits, expected) << xml;
    }
}

TEST(OfficeReader, TextHoldsCharacterDataAndLongAttributeValues) {
    OfficeReader reader;
    reader.read("<sst><si><t>alpha</t></si><si><t>beta</t></si><x a=\"1\" b=\"Costs\"/></sst>", "s.xml");
    EXPECT_EQ(reader.text, "alpha\nbeta\n\nCosts\n\n");
    OfficeReader doctype;
    doctype.read("<!DOCTYPE x><x>text</x>", "d.xml");
    EXPECT_EQ(doctype.text, "\n");
}

TEST(OfficeReader, QuotesAreCutTo160Characters) {
    OfficeReader reader;
    reader.read("<w:del>" + std::string(500, 'x') + "</w:del>", "p.xml");
    ASSERT_EQ(reader.hits.size(), 1u);
    EXPECT_EQ(reader.hits[0].quote, std::string(160, 'x'));
}

TEST(Inspect, WorkbookMembers) {
    test::TempDir dir;
    const std::string path = test::writeZip(
        dir, "q.xlsx",
        {{"[Content_Types].xml", "<Types/>"},
         {"xl/workbook.xml", "<workbook><sheets><sheet name=\"Costs\" state=\"veryHidden\"/></sheets></workbook>"},
         {"xl/externalLinks/externalLink1.xml", "<externalLink><externalBook r:id=\"rId1\"/></externalLink>"},
         {"xl/threadedComments/threadedComments1.xml", "<ThreadedComments/>"},
         {"xl/comments1.xml", "<comments><commentList><comment ref=\"A1\"><t>check</t></comment></commentList></comments>"},
         {"-rf.xml", "<x/>"},
         {"a[1].xml", "<x/>"},
         {"xl/media/image1.png", "png"}});
    const OfficeReader reader = Attachments::inspect(path);
    EXPECT_EQ(reader.hits, (Hits{
                               {"숨은 시트", "xl/workbook.xml", "veryHidden Costs"},
                               {"외부 링크", "xl/externalLinks/externalLink1.xml",
                                "<externalLink><externalBook r:id=\"rId1\"/></externalLink>"},
                               {"주석", "xl/threadedComments/threadedComments1.xml",
                                "xl/threadedComments/threadedComments1.xml"},
                               {"주석", "xl/comments1.xml:1", "check"},
                               {"검사 불완전", "q.xlsx", "잘못된 항목 이름"},
                               {"검사 불완전", "q.xlsx", "잘못된 항목 이름"},
                           }));
    EXPECT_NE(reader.text.find("Costs"), std::string::npos);
}

TEST(Inspect, ArchivesThatGiveNoXML) {
    test::TempDir dir;
    EXPECT_EQ(Attachments::inspect(test::writeZip(dir, "x.docx", {{"a.png", "png"}})).hits, (Hits{kNoXML}));
    EXPECT_EQ(Attachments::inspect(dir.file("missing.docx")).hits,
              (Hits{{"검사 불완전", "missing.docx", "읽기 오류 또는 한도 초과"},
                    {"검사 불완전", "missing.docx", "검사할 XML 없음"}}));
    ASSERT_EQ(mkfifo(dir.file("f.docx").c_str(), 0600), 0);  // never opened, so never blocks
    EXPECT_EQ(Attachments::inspect(dir.file("f.docx")).hits.size(), 2u);
}

TEST(Inspect, UnzipMissing) {
    test::TempDir dir;
    const std::string path = test::writeZip(dir, "x.docx", {{"word/document.xml", "<w:document/>"}});
    test::NarrowPath narrow(dir, {});
    EXPECT_EQ(Attachments::inspect(path).hits,
              (Hits{{"검사 불완전", "x.docx", "읽기 오류 또는 한도 초과"}, kNoXML}));
}

TEST(Inspect, MemberPastTheByteCap) {
    test::TempDir dir;
    const std::string path =
        test::writeZip(dir, "x.docx", {{"word/document.xml", "<w:t>" + std::string(8'000'001, 'a') + "</w:t>"}});
    const OfficeReader reader = Attachments::inspect(path);
    ASSERT_FALSE(reader.hits.empty());
    EXPECT_EQ(reader.hits[0], (XrayHit{"검사 불완전", "x.docx", "읽기 오류 또는 한도 초과"}));
}

TEST(Inspect, PDFMetadataAndText) {
    test::TempDir dir;
    const std::string path = test::writePDF(dir, "c.pdf", "Quarterly plan");
    const OfficeReader reader = Attachments::inspect(path);
    ASSERT_FALSE(reader.hits.empty());
    EXPECT_EQ(reader.hits[0].kind, "PDF 메타");
    EXPECT_NE(reader.hits[0].quote.find("/Author (Kim)"), std::string::npos);
    EXPECT_NE(reader.text.find("Quarterly plan"), std::string::npos);
    for (const XrayHit& h : reader.hits) EXPECT_NE(h.kind, "검사 불완전") << h.quote;

    test::NarrowPath narrow(dir, {"strings"});
    const OfficeReader metaOnly = Attachments::inspect(path);
    ASSERT_FALSE(metaOnly.hits.empty());
    EXPECT_EQ(metaOnly.hits.back(), (XrayHit{"검사 불완전", "c.pdf", "메타만 검사"}));
}

TEST(Inspect, PlainFiles) {
    test::TempDir dir;
    EXPECT_EQ(Attachments::inspect(dir.write("a.md", "# 제목\n본문")).text, "# 제목\n본문");
    const OfficeReader xml = Attachments::inspect(dir.write("b.xml", "<r><w:del>gone</w:del></r>"));
    EXPECT_EQ(xml.hits, (Hits{{"변경 추적 삭제", "b.xml:1", "gone"}}));
    EXPECT_EQ(Attachments::inspect(dir.write("z.txt", std::string("a\0b", 3))).hits,
              (Hits{{"검사 불완전", "z.txt", "파일 읽기 실패"}}));
    EXPECT_EQ(Attachments::inspect("/proc/self/environ").hits, (Hits{{"검사 불완전", "environ", "파일 읽기 실패"}}));
}

}  // namespace
}  // namespace yelto
