#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "table/table_io.h"

namespace yelto {
namespace {

std::string render(const Table& table, std::string_view format, std::string_view name = "data") {
    try {
        return TableIO::render(table, format, name);
    } catch (const YeltoError& e) {
        return "error: " + e.message();
    }
}

TEST(TableWrite, Delimited) {
    const Table table({"a", "b"}, {{"x,\"y\nz", ""}, {"only, comma", " =1 "}});
    EXPECT_EQ(render(table, "csv"), "a,b\n\"x,\"\"y\nz\",\n\"only, comma\", =1 ");
    EXPECT_EQ(render(table, "tsv"), "a\tb\n\"x,\"\"y\nz\"\t\nonly, comma\t =1 ");
    EXPECT_EQ(render(table, "semicolon"), "a;b\n\"x,\"\"y\nz\";\nonly, comma; =1 ");
    EXPECT_EQ(render(table, "excel-csv"), "\xEF\xBB\xBF" "a,b\r\n\"x,\"\"y\nz\",\r\n\"only, comma\", =1 ");
    const Table single({"h"}, {{""}, {"v"}});
    EXPECT_EQ(render(single, "csv"), "h\n\"\"\nv");
    EXPECT_EQ(render(single, "tsv"), "h\n\"\"\nv");
    EXPECT_EQ(render(Table({"h", "i"}, {}), "CSV"), "h,i");
}

TEST(TableWrite, DelimitedRoundTrip) {
    const Table table({"a", "b", "c"}, {{"\"q\"", "1\r\n2", ""}, {"", "", ""}, {"x;y", "\t", " "}});
    for (std::string_view format : {"csv", "tsv", "semicolon", "excel-csv"})
        EXPECT_EQ(TableIO::parse(TableIO::render(table, format), format), table) << format;
}

TEST(TableWrite, Markdown) {
    EXPECT_EQ(render(Table({"id", "name"}, {{"7", "Kim"}}), "markdown"),
              "| id  | name |\n| --- | ---- |\n| 7   | Kim  |");
    EXPECT_EQ(render(Table({"지역", "a|b"}, {{"서울특별시", "&lt;\\"}, {"x\ny", ""}}), "md"),
              "| 지역     | a\\|b       |\n"
              "| ------ | ---------- |\n"
              "| 서울특별시  | &amp;lt;\\\\ |\n"
              "| x<br>y |            |");  // widths count characters: 서울특별시 is five
    const Table back = TableIO::parse(render(Table({"a|b", "c\\d"}, {{"x\ny", "&lt;"}}), "md"), "md");
    EXPECT_EQ(back, Table({"a|b", "c\\d"}, {{"x\ny", "&lt;"}}));
}

TEST(TableWrite, HTML) {
    EXPECT_EQ(render(Table({"a"}, {{"\"it's\" <b> & c\n"}}), "HTML"),
              "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>&quot;it's&quot; &lt;b&gt; &amp; c\n"
              "</td></tr></tbody></table>");
    EXPECT_EQ(render(Table({"a"}, {}), "html"), "<table><thead><tr><th>a</th></tr></thead><tbody></tbody></table>");
}

TEST(TableWrite, JSON) {
    const Table table({"", "", "rate", "ok", "s"},
                      {{"a/b", "1", "25%", "yes", "007"}, {"", "2", "12.5%", "no", "x"}});
    EXPECT_EQ(render(table, "json"),
              R"([{"col1":"a\/b","col2":1,"rate":0.25,"ok":true,"s":"007"},)"
              R"({"col1":"","col2":2,"rate":0.125,"ok":false,"s":"x"}])");
    // A number column's cell that is no number is written as a string.
    EXPECT_EQ(render(Table({"n"}, {{"1,200"}, {"2"}, {"3.5"}, {"4"}, {"n/a"}}), "json"),
              R"([{"n":1200},{"n":2},{"n":3.5},{"n":4},{"n":"n\/a"}])");
    EXPECT_EQ(render(Table({"a"}, {{"1"}, {"2"}}), "jsonl"), "{\"a\":1}\n{\"a\":2}");
    EXPECT_EQ(render(Table({"a"}, {}), "json"), "[]");
    EXPECT_EQ(render(Table({"a"}, {}), "ndjson"), "");
    EXPECT_EQ(render(Table({"t"}, {{"tab\there \"q\" \x01 é"}}), "json"), "[{\"t\":\"tab\\there \\\"q\\\" \\u0001 é\"}]");
    // Big integers keep every digit; numbers never take an exponent.
    EXPECT_EQ(render(Table({"v"}, {{"123456789012345678901234567890"}, {"0.000000001"}}), "json"),
              R"([{"v":123456789012345678901234567890},{"v":0.000000001}])");
}

TEST(TableWrite, SQL) {
    EXPECT_EQ(render(Table({"id", "name"}, {{"1", "O'Brien"}}), "sql"),
              "CREATE TABLE \"data\" (\"id\" INTEGER, \"name\" TEXT);\nINSERT INTO \"data\" VALUES (1, 'O''Brien');");
    EXPECT_EQ(render(Table({"a\"b", "d", "f", "t", "n"}, {{"", "2024-01-05", "yes", "2024-01-05 10:30", "1.5"},
                                                         {" ", "2024-01-06", "no", "2024-01-05 11:30", "x"}}),
                     "SQL", "my \"t\""),
              "CREATE TABLE \"my \"\"t\"\"\" (\"a\"\"b\" TEXT, \"d\" DATE, \"f\" BOOLEAN, \"t\" TIMESTAMP, \"n\" TEXT);\n"
              "INSERT INTO \"my \"\"t\"\"\" VALUES (NULL, '2024-01-05', true, '2024-01-05 10:30', '1.5');\n"
              "INSERT INTO \"my \"\"t\"\"\" VALUES (' ', '2024-01-06', false, '2024-01-05 11:30', 'x');");
    EXPECT_EQ(render(Table({"x"}, {}), "sql"), "CREATE TABLE \"data\" (\"x\" TEXT);");
}

TEST(TableWrite, UnknownFormats) {
    for (std::string_view format : {"pipe", "semicolon-csv", "fwf", "", "xlsx"})
        EXPECT_EQ(render(Table({"a"}, {}), format), "error: 지원하지 않는 출력 형식입니다.") << format;
}

}  // namespace
}  // namespace yelto
