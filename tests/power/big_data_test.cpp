#include "power/big_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/base64.h"
#include "core/files.h"
#include "power/file_lines.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

JSONValue::Object arguments(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return *JSONValue::object(members).objectValue();
}

MCPToolResult profileOf(const test::TempDir& dir, const std::string& path, bool json = false) {
    JSONValue::Object args = arguments({{"path", path}});
    if (json) args["format"] = "json";
    return BigData::profile(Args(args), dir.file("data"));
}

const JSONValue& column(const MCPToolResult& result, std::size_t i) {
    return result.structured->get("columns")->arrayValue()->at(i);
}

TEST(BigDataFields, QuotesSeparatorsAndOpenEnds) {
    struct Case {
        std::string record;
        std::vector<std::string> fields;
        bool open;
    };
    const Case cases[] = {
        {"a,", {"a", ""}, false},
        {R"("x,""y""",z)", {R"(x,"y")", "z"}, false},
        {R"(ab"c,d"e)", {"abc,de"}, false},
        {R"("open,)", {"open,"}, true},
        {"가,\"나\"", {"가", "나"}, false},
        {"e\xCC\x81,x", {"e\xCC\x81", "x"}, false},
        // A combining mark after the separator joins it into one character: no split there.
        {"a,\xCC\x81" "b", {"a,\xCC\x81" "b"}, false},
        // The same for a quote: only the last one counts, so the record stays open.
        {"a\"\xCC\x81" "b\"", {"a\"\xCC\x81" "b"}, true},
    };
    for (const Case& c : cases) {
        const BigData::Fields split = BigData::fields(c.record, ',');
        EXPECT_EQ(split.fields, c.fields) << c.record;
        EXPECT_EQ(split.open, c.open) << c.record;
    }
}

TEST(BigDataFields, BytePathAgreesWithClusters) {
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {",", "\"", "a", "b", " ", "가", "\xCC\x81", "\t", "\n", "\xD8\x80", "\xE2\x80\x8D",
                                           "\xE0\xA4\x83", "\xFF", "\x80", "\xD8"};
    for (int round = 0; round < 4000; ++round) {
        std::string record;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) record += pieces[random() % pieces.size()];
        for (char separator : {',', '\t'}) {
            const BigData::Fields fast = BigData::fields(record, separator);
            const BigData::Fields slow = BigData::clusterFields(record, separator);
            ASSERT_EQ(fast.fields, slow.fields) << record;
            ASSERT_EQ(fast.open, slow.open) << record;
        }
    }
}

TEST(BigDataStats, KindsAndOrder) {
    BigData::Stats numbers;
    for (const char* v : {"1", "2.5", "10"}) numbers.add(v);
    BigData::Column c = numbers.result("n", 3);
    EXPECT_EQ(c.type, "float");
    EXPECT_EQ(c.min, "1");
    EXPECT_EQ(c.max, "10");

    BigData::Stats mixed;
    for (const char* v : {"1", "abc"}) mixed.add(v);
    c = mixed.result("m", 2);
    EXPECT_EQ(c.type, "text");
    EXPECT_EQ(c.min, std::nullopt);

    BigData::Stats dates;
    for (const char* v : {"2024-01-02", "2024-01-02T10:00"}) dates.add(v);
    EXPECT_EQ(dates.result("d", 2).type, "date");

    BigData::Stats spaced;
    for (const char* v : {" x ", "x", "   "}) spaced.add(v);
    c = spaced.result("s", 3);
    EXPECT_EQ(c.empty, 1);
    EXPECT_EQ(c.distinct, JSONValue(1));
    ASSERT_EQ(c.top.size(), 1u);
    EXPECT_EQ(c.top[0].count, 2);
    EXPECT_EQ(BigData::kindOf("inf"), "text");
    EXPECT_EQ(BigData::kindOf("+5"), "int");
    EXPECT_EQ(BigData::kindOf("1e3"), "float");
}

TEST(BigDataProfile, HeaderRowsAndText) {
    const test::TempDir dir;
    dir.write("only.csv", "\xEF\xBB\xBFid,name\n");
    MCPToolResult r = profileOf(dir, dir.file("only.csv"));
    EXPECT_EQ(*r.structured->get("rows"), JSONValue(0));
    EXPECT_EQ(*column(r, 0).get("name"), JSONValue("id"));
    EXPECT_EQ(*column(r, 0).get("type"), JSONValue("text"));
    EXPECT_EQ(column(r, 0).get("min"), nullptr);

    dir.write("city.csv", "city,n\nSeoul,1\n,2\nBusan,3\n\"multi\nline\",4\nSeoul\n");
    r = profileOf(dir, dir.file("city.csv"));
    const std::string& text = r.content;
    EXPECT_TRUE(text.starts_with("5행 · ")) << text;
    EXPECT_NE(text.find("ms\ncity text 빈 값 1 ~ 상위 Seoul(2),Busan(1),multi\nline(1)\nn int 빈 값 1 1~4 상위 "),
              std::string::npos)
        << text;

    dir.write("dup.csv", "a,a\n");
    EXPECT_EQ(test::errorOf([&] { profileOf(dir, dir.file("dup.csv")); }).message(), "중복 열 이름");
    dir.write("open.csv", "a\n\"never closed\n");
    EXPECT_EQ(test::errorOf([&] { profileOf(dir, dir.file("open.csv")); }).message(), "닫히지 않은 CSV 따옴표");
    dir.write("x.txt", "a\n");
    EXPECT_EQ(test::errorOf([&] { profileOf(dir, dir.file("x.txt")); }).message(), "CSV·TSV·JSONL 필요");
    const YeltoError missing = test::errorOf([&] { profileOf(dir, dir.file("none.CSV")); });
    EXPECT_EQ(missing.kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(missing.message(), dir.file("none.CSV"));
}

TEST(BigDataProfile, JSONLinesColumnsInKeyOrder) {
    const test::TempDir dir;
    dir.write("rows.jsonl", "{\"b\":1,\"a\":null}\n\n{\"c\":true}\n");
    const MCPToolResult r = profileOf(dir, dir.file("rows.jsonl"), true);
    EXPECT_EQ(*r.structured->get("rows"), JSONValue(2));
    EXPECT_EQ(*column(r, 0).get("name"), JSONValue("a"));
    EXPECT_EQ(*column(r, 0).get("empty"), JSONValue(2));
    EXPECT_EQ(*column(r, 2).get("name"), JSONValue("c"));
    EXPECT_EQ(*column(r, 2).get("examples"), JSONValue::array({"true"}));
    dir.write("bad.jsonl", "[1]\n");
    EXPECT_THROW(profileOf(dir, dir.file("bad.jsonl")), YeltoError);
}

// Line ends as files from other systems write them: CRLF keeps its CR for the caller to trim, a
// lone CR (old Mac exports) ends a line, and a byte-order mark opening the file is dropped. The
// small chunk puts CRs on the chunk edges.
TEST(FileLinesSplit, LineEndsAcrossChunks) {
    struct Case {
        std::string content;
        std::size_t keep;
        std::vector<std::string> lines;
    };
    const std::string x63(63, 'x');
    const Case cases[] = {
        {"a\r\nb\n", 100, {"a\r", "b"}},
        {"a\rb\rc", 100, {"a", "b", "c"}},
        {"a\r\rb\r", 100, {"a", "", "b"}},
        {x63 + "\r\ny", 100, {x63 + "\r", "y"}},
        {x63 + "\ry\n", 100, {x63, "y"}},
        {std::string(127, 'x') + "\ry\n", 4, {"xxxx", "y"}},
        {std::string(127, 'x') + "\r\ny\n", 4, {"xxxx", "y"}},
        {"\xEF\xBB\xBF" "a\nb", 100, {"a", "b"}},
        {"a\n\xEF\xBB\xBF" "b", 100, {"a", "\xEF\xBB\xBF" "b"}},
        {"\xEF\xBB", 100, {"\xEF\xBB"}},
        {"", 100, {}},
    };
    const test::TempDir dir;
    for (const Case& c : cases) {
        dir.write("f", c.content);
        StreamedFile file(dir.file("f"));
        FileLines reader(file, c.keep, 64);
        std::vector<std::string> got;
        std::string_view line;
        bool cut = false;
        while (reader.next(line, cut)) got.emplace_back(line);
        EXPECT_EQ(got, c.lines) << c.content;
    }
    // A line as long as the bound whose lone CR ends the file is whole (found by the fuzz target).
    for (const std::string content : {"ab\r", "ab\rcd\r", "ab\r\n"}) {
        dir.write("f", content);
        StreamedFile file(dir.file("f"));
        FileLines reader(file, 2, 64);
        std::string_view line;
        bool cut = true;
        ASSERT_TRUE(reader.next(line, cut)) << content;
        EXPECT_EQ(line, "ab") << content;
        EXPECT_EQ(cut, content.ends_with("\r\n")) << content;
    }
}

TEST(BigDataProfile, CROnlyLinesAndByteOrderMarks) {
    const test::TempDir dir;
    dir.write("mac.csv", "a,b\r1,2\r3,\"x\ry\"\r");
    MCPToolResult r = profileOf(dir, dir.file("mac.csv"));
    EXPECT_EQ(*r.structured->get("rows"), JSONValue(2));
    EXPECT_EQ(*column(r, 1).get("name"), JSONValue("b"));
    EXPECT_EQ(*column(r, 1).get("examples"), JSONValue::array({"2", "x\ny"}));
    dir.write("bom.jsonl", "\xEF\xBB\xBF{\"a\":1}\r\n{\"a\":2}\r\n");
    r = profileOf(dir, dir.file("bom.jsonl"));
    EXPECT_EQ(*r.structured->get("rows"), JSONValue(2));
    EXPECT_EQ(*column(r, 0).get("name"), JSONValue("a"));
    EXPECT_EQ(*column(r, 0).get("max"), JSONValue("2"));
}

TEST(BigDataProfile, ColumnCountIsBounded) {
    const test::TempDir dir;
    const auto header = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += (i ? ",c" : "c") + std::to_string(i);
        return out;
    };
    dir.write("at.csv", header(BigData::kColumnLimit) + "\n1\n");
    const MCPToolResult r = profileOf(dir, dir.file("at.csv"));
    EXPECT_EQ(r.structured->get("columns")->arrayValue()->size(), BigData::kColumnLimit);
    dir.write("over.csv", header(BigData::kColumnLimit + 1) + "\n1\n");
    EXPECT_EQ(test::errorOf([&] { profileOf(dir, dir.file("over.csv")); }).message(), "열이 너무 많음 (10000개 초과)");
    // JSON Lines grow their columns row by row.
    std::string rows;
    for (std::size_t i = 0; i <= BigData::kColumnLimit; ++i) rows += "{\"k" + std::to_string(i) + "\":1}\n";
    dir.write("over.jsonl", rows);
    EXPECT_EQ(test::errorOf([&] { profileOf(dir, dir.file("over.jsonl")); }).message(), "열이 너무 많음 (10000개 초과)");
}

TEST(BigDataProfile, LongLineWithoutBreaksFails) {
    const test::TempDir dir;
    {
        std::ofstream out(dir.file("long.csv"), std::ios::binary);
        out << "a\n" << std::string(BigData::kRecordLimit + 1, 'x');
    }
    EXPECT_EQ(test::errorOf([&] { profileOf(dir, dir.file("long.csv")); }).message(), "CSV 레코드 크기 초과");
}

void writeDistinct(const std::string& path, int distinct) {
    std::ofstream out(path, std::ios::binary);
    out << "v,w\n";
    // Value i appears once, except the top five with counts 9, 8, 7, 6 and 6.
    for (int i = 0; i < distinct; ++i) out << "id" << i << ",k\n";
    const int extra[] = {8, 7, 6, 5, 5};
    for (int t = 0; t < 5; ++t)
        for (int k = 0; k < extra[t]; ++k) out << "id" << (100 + t) << ",k\n";
}

TEST(BigDataProfile, SpillPassKeepsTheExactTopFive) {
    const test::TempDir dir;
    writeDistinct(dir.file("at.csv"), 10'000);
    MCPToolResult r = profileOf(dir, dir.file("at.csv"));
    EXPECT_EQ(*column(r, 0).get("distinct"), JSONValue(10'000));
    EXPECT_FALSE(fs::exists(dir.file("data/bigdata")));  // no spill pass

    writeDistinct(dir.file("over.csv"), 10'001);
    r = profileOf(dir, dir.file("over.csv"));
    const JSONValue& v = column(r, 0);
    EXPECT_EQ(*v.get("distinct"), JSONValue(">10000"));
    EXPECT_EQ(*v.get("top"), JSONValue::array({JSONValue::object({{"value", "id100"}, {"count", 9}}),
                                               JSONValue::object({{"value", "id101"}, {"count", 8}}),
                                               JSONValue::object({{"value", "id102"}, {"count", 7}}),
                                               JSONValue::object({{"value", "id103"}, {"count", 6}}),
                                               JSONValue::object({{"value", "id104"}, {"count", 6}})}));
    EXPECT_EQ(*v.get("examples"), JSONValue::array({"id0", "id1", "id2"}));
    EXPECT_EQ(*column(r, 1).get("distinct"), JSONValue(1));
    ASSERT_TRUE(fs::exists(dir.file("data/bigdata")));
    EXPECT_TRUE(fs::is_empty(dir.file("data/bigdata")));
    EXPECT_EQ(fs::status(dir.file("data/bigdata")).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(BigDataProfile, ScratchGoneOnFailure) {
    const test::TempDir dir;
    writeDistinct(dir.file("over.csv"), 10'001);
    // The scratch root cannot be made: the call fails after pass 1 and leaves nothing.
    fs::create_directories(dir.file("data"));
    { std::ofstream(dir.file("data/bigdata")) << "x"; }
    EXPECT_THROW(profileOf(dir, dir.file("over.csv")), YeltoError);
    fs::remove(dir.file("data/bigdata"));
    // A step failing after the folder was made still removes it.
    fs::path made;
    try {
        const BigData::Scratch scratch(dir.file("data"));
        made = scratch.path();
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
        throw YeltoError::usage("읽기 오류");
    } catch (const YeltoError&) {
    }
    EXPECT_FALSE(made.empty());
    EXPECT_FALSE(fs::exists(made));
}

TEST(BigDataCli, FailureMessageAndEnvironment) {
    const test::TempDir dir;
    EXPECT_EQ(BigData::cli({"/bin/sh", "-c", "echo $LC_ALL"}, dir.path(), 5), "C\n");
    EXPECT_EQ(test::errorOf([&] { BigData::cli({"/bin/sh", "-c", "echo bad >&2; exit 3"}, dir.path(), 5); }).message(),
              "실행 오류 bad\n");
    EXPECT_TRUE(BigData::installed("sh"));
    EXPECT_FALSE(BigData::installed("no-such-program-here"));
}

}  // namespace
}  // namespace yelto
