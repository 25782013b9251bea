#include "table/table_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/reply_bound.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "table/table_clean.h"
#include "table/table_io.h"
#include "table/table_profile.h"

namespace yelto {
namespace {

std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(TableConvertBounds, AHeaderOfTensOfThousandsOfColumnsIsRefused) {
    // "ls;" 21845 times (66 KB) made 21845 columns named alike: cleaning took seconds.
    const TableTool convert(false);
    const YeltoError error = test::errorOf([&] {
        convert.call({{"to", "html"}, {"clean", true}, {"text", repeated("ls;", 21845)}});
    });
    EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
    EXPECT_EQ(error.message(), "열이 너무 많습니다(최대 16384개).");
    EXPECT_EQ(test::errorOf([&] { TableTool(true).call({{"text", repeated("a,", 20000) + "a\n"}}); }).message(),
              "열이 너무 많습니다(최대 16384개).");
}

TEST(TableConvertBounds, ManyEqualColumnNamesGetTheSameSuffixesAsBefore) {
    std::vector<std::string> names(16000, "ls");
    names.push_back("ls_3");  // already taken by then: the next free suffix follows
    names.push_back("ls");
    const std::vector<std::string> unique = uniqueNames(names);
    EXPECT_EQ(unique[0], "ls");
    EXPECT_EQ(unique[1], "ls_2");
    EXPECT_EQ(unique[15999], "ls_16000");
    EXPECT_EQ(unique[16000], "ls_3_2");
    EXPECT_EQ(unique[16001], "ls_16001");
    EXPECT_EQ(uniqueNames({"a", "a_2", "a", "a"}), (std::vector<std::string>{"a", "a_2", "a_3", "a_4"}));
}

TEST(TableConvertBounds, ATableLongerThanTheReplyEndsAtARowWithANote) {
    std::string csv = "id,text\n";
    const std::string cell(200, 'x');
    const std::size_t rows = 100'000;  // about 20 MB of CSV, about 25 MB as JSON
    for (std::size_t i = 0; i < rows; ++i) csv += std::to_string(i) + "," + cell + "\n";
    const TableTool convert(false);
    for (const std::string to : {"json", "csv", "ndjson", "html"}) {
        const MCPToolResult result = convert.call({{"text", csv}, {"to", to}});
        EXPECT_LE(result.content.size(), kMaxReplyContentBytes) << to;
        const std::size_t lastLine = result.content.rfind('\n');
        ASSERT_NE(lastLine, std::string::npos) << to;
        const std::string note = result.content.substr(lastLine + 1);
        EXPECT_TRUE(note.starts_with("표가 길어 처음 ")) << to << ": " << note;
        EXPECT_NE(note.find("행만 씀 (전체 100000행, 최대 "), std::string::npos) << note;
        const JSONValue::Array& notes = *result.structured->get("notes")->arrayValue();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(*notes.back().stringValue(), note);
        // The kept part is whole records: the last one written is complete.
        const std::string kept = result.content.substr(0, lastLine);
        if (to == "json") {
            EXPECT_TRUE(kept.ends_with("]")) << kept.substr(kept.size() - 40);
        } else if (to == "csv" || to == "ndjson") {
            EXPECT_TRUE(kept.ends_with(to == "csv" ? cell : cell + "\"}")) << to;
        }
    }
    // A table that fits is written whole, without a note.
    const MCPToolResult small = convert.call({{"text", "a,b\n1,2\n"}, {"to", "csv"}});
    EXPECT_EQ(small.content.find("표가 길어"), std::string::npos);
}


TEST(TableConvertBounds, AFileIsReadRecordByRecordAndAnswersLikeItsText) {
    // A 250 MB CSV to JSON once parsed and held the whole table for an answer the reply cap cuts
    // anyway; a file is now streamed. Its answer must be the one its text gets.
    const test::TempDir dir;
    std::string csv = "id,text\n";
    const std::string cell(200, 'x');
    for (std::size_t i = 0; i < 60'000; ++i) csv += std::to_string(i) + "," + cell + "\n";
    const std::string path = dir.write("big.csv", csv);
    const TableTool convert(false);
    for (const std::string to : {"json", "csv", "markdown"}) {
        const MCPToolResult fromFile = convert.call({{"path", path}, {"to", to}});
        const MCPToolResult fromText = convert.call({{"text", csv}, {"to", to}});
        EXPECT_EQ(fromFile.content, fromText.content) << to;
        EXPECT_EQ(*fromFile.structured, *fromText.structured) << to;
        EXPECT_NE(fromFile.content.find("행만 씀 (전체 60000행, 최대 "), std::string::npos) << to;
    }
    // Ragged rows, a numeric first record, a BOM, tabs and an empty file answer alike too.
    for (const std::string& text : {std::string("a,b\n1\n2,3,4\n5,6\n"), std::string("1,2\n3,4\n"),
                                   std::string("\xEF\xBB\xBFx\ty\n1\t2\n"), std::string(),
                                   std::string("제목\n\na,b\n1,2\n"), std::string("제목\n1,2\n"), std::string("제목,\nx,y\n1,2\n"),
                                   std::string("t\n\n\n\n\n\n\n\n\n\na,b\n1,2\n")}) {
        const std::string file = dir.write("small.csv", text);
        const MCPToolResult a = convert.call({{"path", file}, {"to", "json"}});
        const MCPToolResult b = convert.call({{"text", text}, {"to", "json"}});
        EXPECT_EQ(a.content, b.content) << text;
        EXPECT_EQ(*a.structured, *b.structured) << text;
    }
}

TEST(TableConvertBounds, RowsPastTheReplyAreCountedAndCheckedLikeTheText) {
    // Past the rows the reply holds the file is only counted; ragged rows there still make the
    // warning, and a broken quote there still fails the call as it does for the text.
    const test::TempDir dir;
    std::string head = "id,text,n\n";
    const std::string cell(200, 'x');
    for (std::size_t i = 0; i < 50'000; ++i) head += std::to_string(i) + "," + cell + ",1\n";
    const TableTool convert(false);
    struct Case {
        const char* why;
        std::string tail;
    };
    for (const Case& c : {Case{"ragged rows", "1,2\n\"q,u\",\"o\"\"te\",3,4\n5,6,7\n"},
                          Case{"an unclosed quote", "1,\"open,2\n"},
                          Case{"text after a closing quote", "1,\"a\"b,2\n"}}) {
        const std::string csv = head + c.tail;
        const std::string path = dir.write("tail.csv", csv);
        std::optional<MCPToolResult> fromFile, fromText;
        std::string fileError, textError;
        try {
            fromFile = convert.call({{"path", path}, {"to", "csv"}});
        } catch (const YeltoError& error) {
            fileError = error.message();
        }
        try {
            fromText = convert.call({{"text", csv}, {"to", "csv"}});
        } catch (const YeltoError& error) {
            textError = error.message();
        }
        EXPECT_EQ(fileError, textError) << c.why;
        ASSERT_EQ(fromFile.has_value(), fromText.has_value()) << c.why;
        if (!fromFile) continue;
        EXPECT_EQ(fromFile->content, fromText->content) << c.why;
        EXPECT_EQ(*fromFile->structured, *fromText->structured) << c.why;
        EXPECT_NE(fromFile->content.find("(전체 50003행, "), std::string::npos) << c.why;
    }
}

// A column is typed once over the whole file, the rows past the reply included: a number column
// with one "n/a" in its last row, or a column of x with one note, is text in every row written.
TEST(TableConvertBounds, ColumnsAreTypedOverTheWholeFile) {
    const test::TempDir dir;
    const TableTool convert(false);
    for (const std::string last : {"n/a", "note, with comma"}) {
        std::string csv = "id,text,memo\n";
        const std::string cell(200, 't');
        const bool numbers = last == "n/a";
        for (std::size_t i = 0; i < 60'000; ++i) csv += std::to_string(i) + "," + cell + "," + (numbers ? "5" : "x") + "\n";
        csv += "60000," + cell + ",\"" + last + "\"\n";
        const std::string path = dir.write("memo.csv", csv);
        const MCPToolResult r = convert.call({{"path", path}, {"to", "json"}});
        const std::string first = R"([{"id":0,"text":")" + cell + R"(","memo":)" + (numbers ? R"("5"})" : R"("x"})");
        EXPECT_TRUE(r.content.starts_with(first))
            << r.content.substr(200, 100);
        EXPECT_NE(r.content.find("행만 씀 (전체 60001행"), std::string::npos) << last;
    }
    // Cleaning asked to normalise booleans makes them booleans.
    const std::string yesNo = dir.write("yn.csv", "id,ok\n1,Y\n2,N\n");
    EXPECT_EQ(convert.call({{"path", yesNo}, {"to", "json"}}).content, R"([{"id":1,"ok":"Y"},{"id":2,"ok":"N"}])");
    EXPECT_EQ(convert.call({{"path", yesNo}, {"to", "json"}, {"clean", true}}).content,
              R"([{"id":1,"ok":true},{"id":2,"ok":false}])");
}

// A profile reads its input record by record, text or file, and says what the whole-table
// reading says: titles skipped, ragged rows filled or cut, a mark dropped, a numeric first row.
TEST(TableProfileStream, AnswersLikeTheWholeTable) {
    const test::TempDir dir;
    const TableTool profile(true);
    std::string many = "id,지역,매출,날짜\n";
    for (int i = 0; i < 3000; ++i)
        many += std::to_string(i) + "," + (i % 3 ? "서울" : "부산") + "," + std::to_string(i * 7 % 1000) + ",2024-01-" +
                (i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "\n";
    for (const std::string& text :
         {many, std::string("a,b\n1\n2,3,4\n5,6\n"), std::string("1,2\n3,4\n"), std::string("\xEF\xBB\xBFx\ty\n1\t2\n"),
          std::string(), std::string("제목\n\na,b\n1,2\n"), std::string("이름,점수\n가,5\n나,\n다,-1\n"),
          std::string("t\n\n\n\n\n\n\n\n\n\na,b\n1,2\n")}) {
        Table table = TableIO::parse(text);
        std::string expected = TableKit::profile(table);
        for (const std::string& warning : table.warnings) expected += "\n" + warning;
        EXPECT_EQ(profile.call({{"text", text}}).content, expected) << text.substr(0, 40);
        const std::string path = dir.write("p.csv", text);
        EXPECT_EQ(profile.call({{"path", path}}).content, expected) << text.substr(0, 40);
    }
    // Past tens of thousands of distinct values a column is counted in partitions: the same counts.
    std::string ids = "id\n";
    for (int i = 0; i < 70'000; ++i) ids += std::to_string(i % 68'000) + "\n";
    EXPECT_EQ(profile.call({{"text", ids}}).content,
              "70000행 1열\nid (integer) 빈칸 0, 고유값 68000, 최소 0, 최대 67999, 상위 3개 0(2), 1(2), 10(2)");
    // Records across pieces read as one text.
    TableIO::DelimitedRecords pieces(std::string_view(many), ',', 7);
    EXPECT_EQ(TableKit::profile(pieces, 100), TableKit::profile(TableIO::parse(many)));
}

TEST(TableReader, DelimitedRecordsFromAFileEqualTheWholeText) {
    // Records that straddle the 1 MiB pieces the reader takes: quoted fields holding line breaks
    // and doubled quotes, CR LF split between pieces, CR alone as the line break.
    const test::TempDir dir;
    const std::size_t piece = std::size_t{1} << 20;
    struct Case {
        const char* why;
        std::string text;
    };
    std::vector<Case> cases;
    for (const std::size_t shift : {0u, 1u, 2u, 3u, 7u}) {
        std::string padding = "h1,h2\n";
        while (padding.size() + 12 < piece - shift) padding += "aaaa,bbbbb\n";
        cases.push_back({"a quoted field over the boundary", padding + "\"one\ntwo \"\"q\"\" three\",z\nlast,row\n"});
        cases.push_back({"CR LF over the boundary", padding + "x,y\r\nnext,line\r\n"});
        cases.push_back({"a quote pair over the boundary", padding + "\"" + std::string(shift + 5, 'q') + "\"\"\",e\n"});
    }
    std::string crOnly = "a,b\r";
    while (crOnly.size() < 3 * piece) crOnly += "1,2\r";
    cases.push_back({"CR alone ends records", crOnly});
    cases.push_back({"no final line break", "a,b\n1,2"});
    const auto check = [&](const Case& c, std::size_t pieceBytes) {
        const std::string path = dir.write("t.csv", c.text);
        StreamedFile file{std::filesystem::path(path)};
        TableIO::DelimitedRecords records(file, ',', pieceBytes);
        std::vector<TableRow> streamed;
        while (std::optional<TableRow> row = records.next()) streamed.push_back(std::move(*row));
        const Table whole = TableIO::parse(c.text, "csv");
        ASSERT_FALSE(streamed.empty()) << c.why;
        // parse pads rows to the header's width; the reader hands records on as they are.
        EXPECT_EQ(Table(streamed.front(), std::vector<TableRow>(streamed.begin() + 1, streamed.end())), whole)
            << c.why << " " << pieceBytes;
        // Counting the records after the first gives each one's field count, without its cells.
        StreamedFile again{std::filesystem::path(path)};
        TableIO::DelimitedRecords counted(again, ',', pieceBytes);
        std::vector<std::size_t> widths{counted.next()->size()};
        while (std::optional<std::size_t> width = counted.nextWidth()) widths.push_back(*width);
        std::vector<std::size_t> expected;
        for (const TableRow& row : streamed) expected.push_back(row.size());
        EXPECT_EQ(widths, expected) << c.why << " " << pieceBytes;
    };
    for (const Case& c : cases) check(c, TableIO::DelimitedRecords::kPieceBytes);
    // Small pieces put every byte at a boundary once; a mark is dropped at the file's start only.
    for (const Case& c : std::vector<Case>{{"quotes", "h,\"a\r\nb\"\"\",c\r\n\"x\"  ,y\n\rq,\"\"\n"},
                                           {"mark", "\xEF\xBB\xBFh,i\n1,2\n"},
                                           {"separators in quotes, empty last fields", "a,\"b,c\",d\n\"x,\ny\",\n1,2,\n3,"},
                                           {"a mark after the start is data", "h\n\xEF\xBB\xBFx\n"}})
        for (std::size_t pieceBytes = 1; pieceBytes <= 5; ++pieceBytes) check(c, pieceBytes);
    // An unclosed quote fails as in the whole text.
    const std::string path = dir.write("bad.csv", "a,b\n\"open,1\n");
    StreamedFile file{std::filesystem::path(path)};
    TableIO::DelimitedRecords records(file, ',');
    EXPECT_EQ(test::errorOf([&] {
                  while (records.next()) {
                  }
              }).message(),
              "닫히지 않은 따옴표입니다.");
}

}  // namespace
}  // namespace yelto
