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
        // An empty stored value stores nothing: Word's blank templates hold <Company/> and <dc:creator/>.
        {"<cp:coreProperties><dc:creator></dc:creator><cp:lastModifiedBy>Park</cp:lastModifiedBy></cp:coreProperties>",
         {{"마지막 수정자", "p.xml:1", "Park"}}},
        {"<Properties><Company>Gana</Company><Company>\n  </Company><Company/></Properties>", {{"회사", "p.xml:1", "Gana"}}},
        // Pretty-printed parts: indentation neither fills the quote nor breaks it over lines.
        {"<w:comments>\n  <w:comment w:author=\"Lee\">\n    <w:p>\n      <w:r><w:t>Check the price</w:t></w:r>\n    </w:p>\n"
         "  </w:comment>\n</w:comments>",
         {{"주석", "p.xml:2", "Check the price"}}},
        {"<w:del>" + std::string(200, ' ') + "gone\n\t  soon </w:del>", {{"변경 추적 삭제", "p.xml:1", "gone soon"}}},
        {"<comment><t>Cuke:\r\nFirst</t><t> Second</t></comment>", {{"주석", "p.xml:1", "Cuke: First Second"}}},
        // An empty tracked change (a paragraph mark) is still one.
        {"<w:pPr><w:rPr><w:ins w:author=\"Lee\"/></w:rPr></w:pPr>", {{"변경 추적 삽입", "p.xml:1", "w:ins"}}},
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

// A part nested two million deep took the reader minutes per part (every character event walked
// every open element); past the depth cap the part ends as malformed.
TEST(OfficeReader, DeepMarkupStopsAtTheDepthCap) {
    std::string deep;
    for (int i = 0; i < 2'000'000; ++i) deep += "<a>x";
    OfficeReader reader;
    reader.read(deep, "p.xml");
    EXPECT_EQ(reader.hits, (Hits{{"검사 불완전", "p.xml", "XML 오류"}}));
    EXPECT_EQ(reader.text, std::string(OfficeReader::kMaxDepth, 'x') + "\n");

    // Within the cap every open watched element still collects what lies inside it.
    std::string nested;
    for (int i = 0; i < 1000; ++i) nested += "<w:ins>x";
    for (int i = 0; i < 1000; ++i) nested += "</w:ins>";
    OfficeReader inner;
    inner.read(nested, "p.xml");
    ASSERT_EQ(inner.hits.size(), 1000u);
    EXPECT_EQ(inner.hits.front().quote, "x");
    EXPECT_EQ(inner.hits.back().quote, std::string(160, 'x'));
}

// Two million empty w:ins took 2.3 GB and a 161 MB reply; past the cap only a finding of a new
// kind is kept, so a deletion after them still makes the file high risk.
TEST(OfficeReader, FindingsAreCappedButEveryKindIsKept) {
    std::string xml = "<r>";
    for (int i = 0; i < 1500; ++i) xml += "<w:ins/>";
    xml += "<w:del>gone</w:del><w:ins>late</w:ins></r>";
    OfficeReader reader;
    reader.read(xml, "p.xml");
    ASSERT_EQ(reader.hits.size(), OfficeReader::kMaxFindings + 2);
    EXPECT_EQ(reader.hits[OfficeReader::kMaxFindings], (XrayHit{"검사 불완전", "p.xml", "시간 또는 용량 초과"}));
    EXPECT_EQ(reader.hits.back(), (XrayHit{"변경 추적 삭제", "p.xml:1", "gone"}));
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

// unzip -p gives both copies of a repeated name joined, and each listing line read them again:
// every finding of the part came twice.
TEST(Inspect, ARepeatedMemberNameIsReadOnce) {
    test::TempDir dir;
    const std::string path = test::writeZip(
        dir, "d.docx", {{"word/document.xml", "<x><w:del>a</w:del></x>"}, {"word/document.xml", "<x/>"}});
    EXPECT_EQ(Attachments::inspect(path).hits,
              (Hits{{"변경 추적 삭제", "word/document.xml:1", "a"}, {"검사 불완전", "word/document.xml", "XML 오류"}}));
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

// Word's PDFs keep the author in a compressed object stream, where strings sees no "/Author":
// such a file was passed as holding nothing.
TEST(Inspect, PDFMetadataInsideAnObjectStream) {
    test::TempDir dir;
    const OfficeReader reader = Attachments::inspect(test::writeObjectStreamPDF(dir, "w.pdf", "Quarterly plan"));
    EXPECT_EQ(reader.hits, (Hits{{"PDF 메타", "w.pdf", "/Author (Kim)"}}));
    EXPECT_NE(reader.text.find("Kim"), std::string::npos);
    EXPECT_NE(reader.text.find("Quarterly plan"), std::string::npos);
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

// Text attachments go through the text decoder: a CP949 CSV (as Korean Excel saves one) was
// read as U+FFFD, so the names in it were never found; a UTF-16 part was refused for its zeros.
TEST(Inspect, PlainFilesInOtherEncodings) {
    test::TempDir dir;
    EXPECT_EQ(Attachments::inspect(dir.write("k.csv", "\xb0\xa1\xb3\xaa\xb4\xd9\xbf\xa1 \xb3\xb3\xc7\xb0,3")).text,
              "가나다에 납품,3");
    std::string wide = "\xff\xfe";
    for (const char c : std::string("<r><w:del>gone</w:del></r>")) wide += std::string{c, '\0'};
    const OfficeReader xml = Attachments::inspect(dir.write("u.xml", wide));
    EXPECT_EQ(xml.hits, (Hits{{"변경 추적 삭제", "u.xml:1", "gone"}}));
}

}  // namespace
}  // namespace yelto
