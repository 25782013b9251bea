#include "power/big_sql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "power/big_data.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

MCPToolResult query(const test::TempDir& dir, JSONValue::Object args) {
    return BigData::sql(Args(std::move(args)), dir.file("data"));
}

JSONValue::Object object(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return *JSONValue::object(members).objectValue();
}

// amount: 1000 values above 100, then 99, 100 and an empty cell; code holds "007".
std::string amounts(const test::TempDir& dir) {
    std::ofstream out(dir.file("sales.csv"));
    out << "id,amount,region,code\n";
    for (int i = 0; i < 1000; ++i) out << i << "," << (101 + i) << ",r" << (i % 3) << "," << i << "\n";
    out << "1000,99,r0,1\n1001,100,r1,2\n1002,,r2,007\n";
    return dir.file("sales.csv");
}

TEST(BigSQLCheck, ReadOnlyQueries) {
    struct Case {
        std::string sql;
        bool allowed;
    };
    const Case cases[] = {
        {"select count(*) from data", true},
        {"WITH t AS (select 1) select * from t", true},
        {"select updated_at from data", true},
        {"select 1; select 2", false},
        {"/* c */ select 1", false},
        {"select 1 -- c", false},
        {"explain select 1", false},
        {"select 'update' from data", false},
        {"select * from data where x = 'LOAD_EXTENSION'", false},
        {"select 1 into y", false},
        {std::string("select 1\0", 9), false},
        {"selectx", false},
    };
    for (const Case& c : cases) EXPECT_EQ(BigData::readOnlyQuery(c.sql), c.allowed) << c.sql;
}

TEST(BigSQLCheck, CanonicalNumbers) {
    EXPECT_EQ(BigData::canonicalInteger("100"), 100);
    EXPECT_EQ(BigData::canonicalInteger("-5"), -5);
    for (const char* text : {"007", "+1", "-0", " 5", "1.0", "", "-", "99999999999999999999"})
        EXPECT_EQ(BigData::canonicalInteger(text), std::nullopt) << text;
    EXPECT_EQ(BigData::canonicalReal("2.5"), 2.5);
    EXPECT_EQ(BigData::canonicalReal("1e3"), 1000.0);
    for (const char* text : {"1.", ".5", "01.5", "1e", "inf", "nan", "1e999"})
        EXPECT_EQ(BigData::canonicalReal(text), std::nullopt) << text;
}

TEST(BigSQL, TypedComparisonsOverOneFile) {
    const test::TempDir dir;
    const std::string path = amounts(dir);
    MCPToolResult r = query(dir, object({{"path", path}, {"sql", "select count(*) n from data where amount > 100;"}}));
    EXPECT_EQ(r.content, "1행 \n[\n  {\n    \"n\": 1000\n  }\n]");
    EXPECT_EQ(*r.structured, JSONValue::object({{"rows", JSONValue::array({JSONValue::object({{"n", 1000}})})},
                                               {"truncated", false}}));
    r = query(dir, object({{"path", path}, {"sql", "select amount, code, typeof(code) t from data where id >= 1001"}}));
    // "007" is no canonical number, so the whole code column is text.
    EXPECT_EQ(*r.structured->get("rows"),
              JSONValue::array({JSONValue::object({{"amount", 100}, {"code", "2"}, {"t", "text"}}),
                                JSONValue::object({{"amount", nullptr}, {"code", "007"}, {"t", "text"}})}));
    r = query(dir, object({{"paths", path}, {"sql", "select region, count(*) n from data group by region order by region"},
                           {"maxRows", 2}}));
    EXPECT_TRUE(r.content.starts_with("2행 (잘림)\n")) << r.content;
    r = query(dir, object({{"path", path}, {"sql", "select * from data where 0"}}));
    EXPECT_EQ(*r.structured, JSONValue::object({{"rows", JSONValue::array()}, {"truncated", false}}));
    EXPECT_TRUE(fs::is_empty(dir.file("data/bigdata")));
}

TEST(BigSQL, JoinOverTwoFiles) {
    const test::TempDir dir;
    const std::string sales = amounts(dir);
    const std::string regions = dir.write("regions.tsv", "region\tname\nr0\t서울\nr1\t부산\nr2\t대구\n");
    const MCPToolResult r = query(dir, object({{"paths", JSONValue::array({sales, regions})},
                                               {"sql", "select d.id, r.name from data d join data2 r on d.region = r.region"},
                                               {"maxRows", 2}}));
    EXPECT_TRUE(r.content.starts_with("2행 (잘림)\n")) << r.content;
    EXPECT_EQ(*r.structured->get("truncated"), JSONValue(true));
    EXPECT_TRUE(fs::is_empty(dir.file("data/bigdata")));
}

TEST(BigSQL, RefusalsAndGuards) {
    const test::TempDir dir;
    const std::string path = amounts(dir);
    auto failure = [&](JSONValue::Object args) { return test::errorOf([&] { query(dir, std::move(args)); }).message(); };
    EXPECT_EQ(failure(object({{"sql", "select 1"}})), "경로와 읽기 전용 SELECT 필요");
    EXPECT_EQ(failure(object({{"path", path}, {"sql", "select 1;;"}})), "경로와 읽기 전용 SELECT 필요");
    EXPECT_EQ(failure(object({{"path", path}, {"sql", "select 1"}, {"maxRows", 9223372036854775807.0}})),
              "maxRows는 양의 정수");
    EXPECT_EQ(failure(object({{"path", dir.file("a.jsonl")}, {"sql", "select 1"}})), "duckdb 설치 필요");
    EXPECT_EQ(failure(object({{"path", dir.file("a.duckdb")}, {"sql", "select 1"}})), "duckdb 설치 필요");
    EXPECT_EQ(failure(object({{"path", dir.file("a\"b.csv")}, {"sql", "select 1"}})), "잘못된 경로");
    EXPECT_EQ(failure(object({{"path", dir.file("none.csv")}, {"sql", "select 1"}})), dir.file("none.csv"));
    // What passes the textual check meets the engine's own guards.
    EXPECT_EQ(failure(object({{"path", path}, {"sql", "select load_extension('/tmp/x')"}})), "경로와 읽기 전용 SELECT 필요");
    for (const char* sql : {"select fts3_tokenizer('simple')", "select hex(FTS3_TOKENIZER('porter'))",
                            "select * from pragma_table_info('data')", "select * from no_such_table"}) {
        const std::string message = failure(object({{"path", path}, {"sql", sql}}));
        EXPECT_TRUE(message.starts_with("실행 오류 ")) << sql << ": " << message;
    }
    const std::string quoted = dir.write("it's.csv", "a\n1\n");
    EXPECT_EQ(query(dir, object({{"path", quoted}, {"sql", "select a from data"}})).content,
              "1행 \n[\n  {\n    \"a\": 1\n  }\n]");
    EXPECT_TRUE(fs::is_empty(dir.file("data/bigdata")));
}

TEST(BigSQL, DatabaseFilesOpenReadOnly) {
    const test::TempDir dir;
    const std::string db = dir.file("shop.sqlite");
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle, "create table items(name text, price int); insert into items values('a', 5);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(handle);
    }
    const auto before = fs::last_write_time(db);
    const MCPToolResult r = query(dir, object({{"path", db}, {"sql", "select name, price from items"}}));
    EXPECT_EQ(*r.structured->get("rows"), JSONValue::array({JSONValue::object({{"name", "a"}, {"price", 5}})}));
    EXPECT_EQ(fs::last_write_time(db), before);
    EXPECT_FALSE(fs::exists(db + "-journal"));
}

TEST(BigSQL, DuckDBOutputCutAtARowBoundary) {
    EXPECT_EQ(BigData::duckRows("").rows.size(), 0u);
    EXPECT_EQ(BigData::duckRows("[{\"n\":1}]").rows, JSONValue::Array{JSONValue::object({{"n", 1}})});
    std::string out = "[{\"n\":0},\n";
    while (out.size() < 4'000'000) out += "{\"n\":12345678},\n";
    out.resize(4'000'000 - 2);
    out += "{\"";
    const BigData::QueryRows cut = BigData::duckRows(out);
    EXPECT_TRUE(cut.cut);
    EXPECT_GT(cut.rows.size(), 100'000u);
    EXPECT_EQ(cut.rows.back(), JSONValue::object({{"n", 12345678}}));
    EXPECT_THROW(BigData::duckRows("not json"), YeltoError);
}

class StubDuckDB : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved_ = path ? path : "";
        dir_.write("bin/duckdb", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"" + dir_.file("argv") +
                                     "\"\nprintf '\\0\\n' >> \"" + dir_.file("argv") + "\"\necho \"LC_ALL=$LC_ALL\" >> \"" +
                                     dir_.file("env") + "\"\necho '[{\"n\":1},{\"n\":2}]'\n");
        fs::permissions(dir_.file("bin/duckdb"), fs::perms::owner_all);
        ::setenv("PATH", (dir_.file("bin") + ":" + saved_).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", saved_.c_str(), 1); }
    test::TempDir dir_;
    std::string saved_;
};

TEST_F(StubDuckDB, RunsTheCommandLinesAsArgv) {
    const std::string a = dir_.write("a b.csv", "x\n1\n");
    const std::string j = dir_.write("it's.jsonl", "{\"x\":1}\n");
    const MCPToolResult r = BigData::sql(
        Args(object({{"paths", JSONValue::array({a, j})}, {"sql", "select * from data"}, {"maxRows", 1}})),
        dir_.file("data"));
    EXPECT_TRUE(r.content.starts_with("1행 (잘림)\n")) << r.content;
    const std::string log = test::readFile(dir_.file("argv"));
    const std::string scratchPrefix = dir_.file("data/bigdata/");
    const std::size_t at = log.find(scratchPrefix);
    ASSERT_NE(at, std::string::npos);
    const std::string scratch = log.substr(at, scratchPrefix.size() + 36);
    const std::string empty = scratch + "/empty.duckdb";
    auto argv = [](std::initializer_list<std::string> items) {
        std::string out;
        for (const std::string& item : items) out += item + std::string(1, '\0');
        return out + std::string(1, '\0') + "\n";
    };
    const std::string script = "SET allowed_paths=['" + a + "','" + dir_.file("it''s.jsonl") +
                               "']; SET enable_external_access=false;CREATE TEMP VIEW data AS SELECT * FROM read_csv_auto('" +
                               a + "');CREATE TEMP VIEW data2 AS SELECT * FROM read_json_auto('" + dir_.file("it''s.jsonl") +
                               "');SELECT * FROM (select * from data\n) AS result LIMIT 2";
    EXPECT_EQ(log, argv({"-init", "/dev/null", empty, "-c", "CHECKPOINT"}) +
                       argv({"-readonly", "-json", "-init", "/dev/null", empty, "-c", script}));
    EXPECT_EQ(test::readFile(dir_.file("env")), "LC_ALL=C\nLC_ALL=C\n");
    EXPECT_TRUE(fs::is_empty(dir_.file("data/bigdata")));
}

}  // namespace
}  // namespace yelto
