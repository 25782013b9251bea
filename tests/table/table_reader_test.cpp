#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "table/table_io.h"
#include "text/html_blocks.h"
#include "text/regex.h"

namespace yelto {
namespace {

using Rows = std::vector<TableRow>;
using Names = std::vector<std::string>;

struct ReadCase {
    std::string text;
    std::optional<std::string> format;
    Names header;
    Rows rows;
    Names warnings;
    std::string error;  // when not empty, the message parse must fail with
};

std::string errorOf(std::string_view text, std::optional<std::string_view> format) {
    try {
        TableIO::parse(text, format);
    } catch (const YeltoError& e) {
        return e.message();
    }
    return "";
}

void check(const ReadCase& c) {
    SCOPED_TRACE(c.text + " as " + c.format.value_or("auto"));
    if (!c.error.empty()) {
        EXPECT_EQ(errorOf(c.text, c.format), c.error);
        return;
    }
    const Table table = TableIO::parse(c.text, c.format);
    EXPECT_EQ(table.header, c.header);
    EXPECT_EQ(table.rows, c.rows);
    EXPECT_EQ(table.warnings, c.warnings);
}

const std::string kPadded = "열 수가 다른 1행을 채우거나 잘랐습니다.";

TEST(TableRead, Delimited) {
    const ReadCase cases[] = {
        {"a,b\n1,2\n3", std::nullopt, {"a", "b"}, {{"1", "2"}, {"3", ""}}, {kPadded}, ""},
        {"1,2,3\n4,5,6", std::nullopt, {"col1", "col2", "col3"}, {{"1", "2", "3"}, {"4", "5", "6"}}, {}, ""},
        {"h,x\n\"a,\"\"b\nc\",d", "csv", {"h", "x"}, {{"a,\"b\nc", "d"}}, {}, ""},
        {"h,x\n\"q\"  ,d", "csv", {"h", "x"}, {{"q", "d"}}, {}, ""},
        {"h,x\n\"q\" x,d", "csv", {}, {}, {}, "구분자를 확인하세요."},
        {"h,x\n\"q", "csv", {}, {}, {}, "닫히지 않은 따옴표입니다."},
        {"h,x\n1,\"", "csv", {}, {}, {}, "닫히지 않은 따옴표입니다."},
        {"a,b\n1,", "csv", {"a", "b"}, {{"1", ""}}, {}, ""},
        {"a,b\n\nc,d", "csv", {"a", "b"}, {{"", ""}, {"c", "d"}}, {kPadded}, ""},
        {"a,b\r\nc,d\re,f\n", "csv", {"a", "b"}, {{"c", "d"}, {"e", "f"}}, {}, ""},
        {"a,b\n \"x\",y", "csv", {"a", "b"}, {{" \"x\"", "y"}}, {}, ""},
        {"a,b\nx\"y,z", "csv", {"a", "b"}, {{"x\"y", "z"}}, {}, ""},
        {"\xEF\xBB\xBF" "a;b\n1;2", std::nullopt, {"a", "b"}, {{"1", "2"}}, {}, ""},
        {"a\tb\n 1 \t2", std::nullopt, {"a", "b"}, {{" 1 ", "2"}}, {}, ""},
        {"a;b\n1;2", "semicolon-csv", {"a", "b"}, {{"1", "2"}}, {}, ""},
        {"", "csv", {}, {}, {}, ""},
        {"x", "CSV", {"x"}, {}, {}, ""},
        {"x", "", {}, {}, {}, "지원하지 않는 입력 형식입니다."},
        {"x", "xlsx", {}, {}, {}, "지원하지 않는 입력 형식입니다."},
        {"1,x\n2,y", "csv", {"1", "x"}, {{"2", "y"}}, {}, ""},
        {"1%,(2)\n3,4", "csv", {"col1", "col2"}, {{"1%", "(2)"}, {"3", "4"}}, {}, ""},
    };
    for (const auto& c : cases) check(c);
}

TEST(TableRead, TitleRowsAboveTheHeaderAreSkipped) {
    // A spreadsheet title above the header once became a one-column header that cut every row.
    const std::string kTwo = "머리글 위의 2행(제목·빈 줄)을 건너뛰었습니다.";
    const std::string kOne = "머리글 위의 1행(제목·빈 줄)을 건너뛰었습니다.";
    const ReadCase cases[] = {
        {"매출 내역 (2024년 3월)\r\n\r\n날짜,금액\r\n2024-03-05,\"1,000\"\r\n", std::nullopt, {"날짜", "금액"},
         {{"2024-03-05", "1,000"}}, {kTwo}, ""},
        {"제목,,\n,,\na,b,c\n1,2,3", "csv", {"a", "b", "c"}, {{"1", "2", "3"}}, {kTwo}, ""},
        {"제목\n\n이름,점수\n김,1", "csv", {"이름", "점수"}, {{"김", "1"}}, {kTwo}, ""},
        {"표입니다\n| a | b |\n|---|---|\n| 1 | 2 |", "markdown", {"a", "b"}, {{"1", "2"}}, {kOne}, ""},
        {"<table><tr><td>월간 보고</td></tr><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>",
         "html", {"a", "b"}, {{"1", "2"}}, {kOne}, ""},
        // A lone number is a row with a gap, and single cells all the way down are one column.
        {"5,\n6,7", "csv", {"5", ""}, {{"6", "7"}}, {}, ""},
        {"x\ny\nz", "csv", {"x"}, {{"y"}, {"z"}}, {}, ""},
        // One named column beside unnamed ones stays the header above rows holding numbers.
        {"이름,,\n김,1,2", "csv", {"이름", "", ""}, {{"김", "1", "2"}}, {}, ""},
        // ... and above rows of text: written back as it was read, it reads as it was.
        {"이름,\n김철수,서울", "csv", {"이름", ""}, {{"김철수", "서울"}}, {}, ""},
        {"a,b\nx\n1,2", "csv", {"a", "b"}, {{"x", ""}, {"1", "2"}}, {kPadded}, ""},
        // A bank statement's period and account above a blank record, padded as Excel writes them.
        {"조회기간,2026.05.01 ~ 2026.05.31,,\n계좌번호,123-456-789012,,\n,,,\n거래일시,적요,맡기신금액(원),잔액\n"
         "2026.05.02,이자,\"1,200\",\"51,200\"",
         "csv", {"거래일시", "적요", "맡기신금액(원)", "잔액"}, {{"2026.05.02", "이자", "1,200", "51,200"}},
         {"머리글 위의 3행(제목·빈 줄)을 건너뛰었습니다."}, ""},
        // A header above a blank record and rows stays the header.
        {"이름,점수,반\n,,\n김,1,A", "csv", {"이름", "점수", "반"}, {{"", "", ""}, {"김", "1", "A"}}, {}, ""},
    };
    for (const auto& c : cases) check(c);
}

TEST(TableRead, JSON) {
    const ReadCase cases[] = {
        {R"([{"b":1,"a":null},{"c":"x\/y","a":2.50}])", std::nullopt, {"b", "a", "c"},
         {{"1", "", ""}, {"", "2.50", "x/y"}}, {}, ""},
        {R"([{"n":{"k":[1, 2]},"t":true,"big":1e400,"s":"\u00e9"}])", "json", {"n", "t", "big", "s"},
         {{R"({"k":[1, 2]})", "true", "1e400", "é"}}, {}, ""},
        {R"([{"a":1,"a":2}])", "json", {"a"}, {{"2"}}, {}, ""},
        {"[]", "json", {}, {}, {}, ""},
        {"  \n ", "json", {}, {}, {}, ""},
        {"[1]", "json", {}, {}, {}, "JSON 객체 형식을 확인하세요."},
        {R"([{"a":1},"x"])", "json", {}, {}, {}, "JSON 객체 형식을 확인하세요."},
        {R"({"a":1})", "json", {}, {}, {}, "JSON 객체 형식을 확인하세요."},
        {"[{\"a\":1},]", "json", {}, {}, {}, "JSON 객체 형식을 확인하세요."},
        {std::string("[{\"a\":\"x\0y\"}]", 14), "json", {}, {}, {}, "UTF-8 JSON이 필요합니다."},
        {"{\"a\":1}\n\n{\"b\":\"x\"}\r\n{\"a\":3}", std::nullopt, {"a", "b"}, {{"1", ""}, {"", "x"}, {"3", ""}}, {}, ""},
        // U+2028 and U+0085 may stand raw inside a string: they do not end a record.
        {"{\"a\":\"x\u2028y\u0085z\"}\n{\"a\":2}", "ndjson", {"a"}, {{"x\u2028y\u0085z"}, {"2"}}, {}, ""},
        {"{\"a\":1}\v{\"a\":2}\f{\"a\":3}", "jsonl", {"a"}, {{"1"}, {"2"}, {"3"}}, {}, ""},
        {"[1,2]", "ndjson", {}, {}, {}, "JSON 객체 형식을 확인하세요."},
        {"{\n  \"a\": 1\n}", "ndjson", {}, {}, {}, "JSON 객체 형식을 확인하세요."},
    };
    for (const auto& c : cases) check(c);
}

TEST(TableRead, HTML) {
    const ReadCase cases[] = {
        {"<table><tr><td>a&amp;b<br/>c</td></tr></table>", std::nullopt, {"a&b\nc"}, {}, {}, ""},
        {"<TABLE class=x><thead><tr><th>이름</th><th>값</th></tr></thead>"
         "<tbody><tr><td><b>Kim</b></td><td>&#49;&#x32;&lt;</td></tr><tr></tr></tbody></TABLE>",
         std::nullopt, {"이름", "값"}, {{"Kim", "12<"}, {"", ""}}, {kPadded}, ""},
        {"<table><tr><td>&#38;lt; &#xD800; &#1114112; &nbsp;&apos;&quot;</td></tr></table>", "html",
         {"&lt; &#xD800; &#1114112;  '\""}, {}, {}, ""},
        {"<tablex><table><tr><td>1</td><td>2</td></tr></table>", "html", {"col1", "col2"}, {{"1", "2"}}, {}, ""},
        {"<table><tr><td>x", "html", {}, {}, {}, "HTML 표가 없습니다."},
        {"plain", "html", {}, {}, {}, "HTML 표가 없습니다."},
        {"<p>" + std::string(600, 'x') + "<table><tr><td>a</td></tr></table>", std::nullopt,
         {"<p>" + std::string(600, 'x') + "<table><tr><td>a</td></tr></table>"}, {}, {}, ""},
    };
    for (const auto& c : cases) check(c);
}

TEST(TableRead, MarkdownAndFixedWidth) {
    const ReadCase cases[] = {
        {"| a \\| b | c |\n|:---|---:|\n| 1 | x<br>y &amp; z |\n| - | word |", std::nullopt,
         {"a | b", "c"}, {{"1", "x\ny & z"}, {"-", "word"}}, {}, ""},
        {"| a | b \\|\n| c\\\\d | e\\x |", "md", {"a", "b |"}, {{"c\\d", "e\\x"}}, {}, ""},
        {"| a |\ntext outside\u2028| b |", "markdown", {"a"}, {{"text outside"}, {"b"}}, {}, ""},
        {"name  city\nKim   서울\nLee   부산", std::nullopt, {"name", "city"}, {{"Kim", "서울"}, {"Lee", "부산"}}, {}, ""},
        {"이름  도시\n김철수 서울", "fwf", {"이름", "도시"}, {{"김철수", "서울"}}, {}, ""},
        // Aligned for a terminal, where Hangul takes two columns (psql, column -t).
        {"이름      도시      점수\n김철수    서울      90\nKim Lee   Busan     85", std::nullopt,
         {"이름", "도시", "점수"}, {{"김철수", "서울", "90"}, {"Kim Lee", "Busan", "85"}}, {}, ""},
        {"a b\nab c", std::nullopt, {"a b"}, {{"ab c"}}, {}, ""},
        {"a b\nab c", "fwf", {"a b"}, {{"ab c"}}, {}, ""},
        {"   \nab", "fixed", {""}, {{"ab"}}, {}, ""},
    };
    for (const auto& c : cases) check(c);
}

TEST(TableRead, Detection) {
    struct Case {
        std::string text;
        Names header;
    } cases[] = {
        {"  <TABLE><tr><td>h</td></tr></table>", {"h"}},
        {"[{\"j\":1}]", {"j"}},
        {"{\"n\":1}", {"n"}},
        {"|m|\n|-|", {"m"}},
        {"t\tu;v,w", {"t", "u;v,w"}},
        {"s;u,v", {"s", "u,v"}},
        {"c,d|e", {"c", "d|e"}},
        {"p|q r", {"p", "q r"}},
        {"\"a\tb\",c", {"a\tb", "c"}},
        {"\"x y\"", {"x y"}},
        {"one", {"one"}},
        {"x  y\n1  2", {"x", "y"}},
        // A title line above tab- or semicolon-separated records; one row holding a semicolon
        // under a one-word header stays one column.
        {"매출내역\r\n날짜\t금액\r\n2024-03-05\t100", {"날짜", "금액"}},
        {"매출 내역 (3월)\n\n날짜;금액\n2024-03-05;100\n", {"날짜", "금액"}},
        {"메모\n회의; 점심\n운동", {"메모"}},
        {"x  y\n1\t2\n3  4", {"x", "y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(TableIO::parse(c.text).header, c.header) << c.text;
}

// The HTML scanners against the ICU patterns they replace, on fixed and generated pages.
std::vector<std::string> regexCaptures(std::string_view pattern, std::string_view text, bool firstOnly) {
    const Regex regex(pattern, RegexFlags::CaseInsensitive | RegexFlags::DotAll, RegexLimits{0, 0});
    const RegexSubject subject(text);
    std::vector<std::string> out;
    for (const auto& match : regex.findAll(subject).matches) {
        out.push_back(subject.slice(*match.groups[0]));
        if (firstOnly) break;
    }
    return out;
}

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
    return std::vector<std::string>(views.begin(), views.end());
}

std::string regexCellText(std::string_view cell) {
    const RegexSubject subject(cell);
    std::string broken = *Regex("<br\\s*/?>", RegexFlags::CaseInsensitive, RegexLimits{0, 0}).replaceAll(subject, "\n");
    return *Regex("<[^>]+>", RegexFlags::None, RegexLimits{0, 0}).replaceAll(RegexSubject(broken), "");
}

TEST(TableRead, HTMLScannersAgreeWithTheirPatterns) {
    std::vector<std::string> pages = {
        "<table><tr><td>a</td></tr></table>",
        "<table border=1><TR class='r'><TD>x</Td ><th>y</tH\n></tr></table >",
        "<tablet><table\u00e9><table\u0301><table\u200b><table\t><tr><td>1</td></tr></table\u3000>",
        "<table><tr><td>open<tr><td>b</td></tr><trx><td>c</td></trx></tr></table>",
        "<table><tr><td>a</th><td>b</td></tr></table></table>",
        "<table><tr>no close",
        "<table no close",
        "<table><tr><td>x<br>y<BR/>z<br  />w<br / >v<<br>>u<></td></tr></table>",
        "<table><tr><td>a</td\u000b></tr></table>",
    };
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {"<table", "<TABLE", "</table", "<tr", "</tr", "<td", "<th", "</td",
                                             "</th", ">", " ", "\n", "x", "é", "\u0301", "<br>", "<b>", "<", "/", "a"};
    for (int i = 0; i < 400; ++i) {
        std::string page;
        const int n = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < n; ++k) page += pieces[random() % pieces.size()];
        pages.push_back(page);
    }
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        const auto table = TableIO::HTML::firstTable(page);
        const auto expectedTable = regexCaptures("<table\\b[^>]*>(.*?)</table\\s*>", page, true);
        ASSERT_EQ(table.has_value(), !expectedTable.empty());
        if (!table) continue;
        EXPECT_EQ(std::string(*table), expectedTable[0]);
        const auto rows = TableIO::HTML::rows(*table);
        EXPECT_EQ(strings(rows), regexCaptures("<tr\\b[^>]*>(.*?)</tr\\s*>", *table, false));
        for (std::string_view row : rows) {
            const auto cells = TableIO::HTML::cells(row);
            EXPECT_EQ(strings(cells), regexCaptures("<t[hd]\\b[^>]*>(.*?)</t[hd]\\s*>", row, false));
            for (std::string_view cell : cells) EXPECT_EQ(TableIO::HTML::cellText(cell), HTMLBlocks::unescape(regexCellText(cell)));
        }
    }
}

}  // namespace
}  // namespace yelto
