#include "power/big_sql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "power/big_data.h"
#include "core/scoped_env.h"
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
        {"/* c */ select 1", true},
        {"select 1 -- c", true},
        {"explain select 1", false},
        {"select 'update' from data", true},
        {"select * from data where x = 'LOAD_EXTENSION'", true},
        {"select 1 into y", false},
        {std::string("select 1\0", 9), false},
        {"selectx", false},
        // Keywords inside literals, quoted names and comments are the data's, not the query's.
        {"SELECT replace(b,'x','y') AS r FROM data", true},
        {"SELECT * FROM data WHERE b = 'delete me'", true},
        {"SELECT a AS \"update\" FROM data", true},
        {"SELECT a FROM data -- attach", true},
        {"SELECT a FROM data WHERE b like '%drop%'", true},
        {"select 'it''s; drop' from data", true},
        {"select \"a\"\"; drop\" from data", true},
        {"select 'a;b' /* ; */ from data", true},
        // Outside them they still count; what cannot be read whole is refused.
        {"select 1 /* ; */; drop table data", false},
        {"select 'x' ; attach 'y' as z", false},
        {"select 'unterminated", false},
        {"select \"unterminated", false},
        {"select 1 /* unterminated", false},
        {"select ['a]'; copy data to '/tmp/x'; select '[']", false},
        {"select `'`; copy data to '/tmp/x'", false},
        {"-- just a comment", false},
        {"'select' from data", false},
        {"", false},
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
                                               {"columns", JSONValue::array({"n"})},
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
    EXPECT_EQ(*r.structured, JSONValue::object({{"rows", JSONValue::array()},
                                               {"columns", JSONValue::array({"id", "amount", "region", "code"})},
                                               {"truncated", false}}));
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
    EXPECT_EQ(failure(object({{"path", dir.file("a.jsonl")}, {"sql", "select 1"}})), dir.file("a.jsonl"));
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

// Runs with a PATH that holds no duckdb, so the embedded engine answers.
MCPToolResult embedded(const test::TempDir& dir, JSONValue::Object args) {
    test::ScopedEnv env;
    env.set("PATH", dir.path());
    return query(dir, std::move(args));
}

TEST(BigSQL, KeywordsInLiteralsNamesAndCommentsRunAsQueries) {
    const test::TempDir dir;
    const std::string path = dir.write("t.csv", "a,b\n1,delete me\n2,axdropx\n");
    struct Case {
        std::string sql;
        JSONValue rows;
    };
    const std::vector<Case> cases = {
        {"SELECT replace(b,'x','y') AS r FROM data WHERE a = 2", JSONValue::array({JSONValue::object({{"r", "aydropy"}})})},
        {"SELECT a FROM data WHERE b = 'delete me'", JSONValue::array({JSONValue::object({{"a", 1}})})},
        {"SELECT a AS \"update\" FROM data WHERE a = 1", JSONValue::array({JSONValue::object({{"update", 1}})})},
        {"SELECT a FROM data WHERE a = 1 -- attach", JSONValue::array({JSONValue::object({{"a", 1}})})},
        {"SELECT a FROM data WHERE b like '%drop%'", JSONValue::array({JSONValue::object({{"a", 2}})})},
    };
    for (const Case& c : cases) {
        const MCPToolResult r = embedded(dir, object({{"path", path}, {"sql", c.sql}}));
        ASSERT_TRUE(r.structured) << c.sql << ": " << r.content;
        EXPECT_EQ(*r.structured->get("rows"), c.rows) << c.sql;
    }
    // The engine itself still refuses a statement that writes, whatever the words look like.
    auto failure = [&](const std::string& sql) {
        return test::errorOf([&] { embedded(dir, object({{"path", path}, {"sql", sql}})); }).message();
    };
    EXPECT_TRUE(failure("select * from data where a in (select 1 from pragma_optimize())").starts_with("실행 오류 "));
}

TEST(BigSQL, ColumnsComeInTheQuerysOrder) {
    const test::TempDir dir;
    const std::string path = amounts(dir);
    const MCPToolResult r =
        embedded(dir, object({{"path", path}, {"sql", "select region, id, amount as zeta, code as alpha from data where id = 0"}}));
    EXPECT_EQ(r.content, "1행 \n[\n  {\n    \"region\": \"r0\",\n    \"id\": 0,\n    \"zeta\": 101,\n    \"alpha\": \"0\"\n  }\n]");
    const MCPToolResult json = embedded(
        dir, object({{"path", path}, {"sql", "select region, id from data where id < 2"}, {"format", "json"}}));
    EXPECT_EQ(json.content,
              "{\n  \"columns\": [\"region\",\"id\"],\n  \"rows\": [\n    {\n      \"region\": \"r0\",\n      \"id\": 0\n    },\n    {\n      \"region\": "
              "\"r1\",\n      \"id\": 1\n    }\n  ],\n  \"truncated\": false\n}");
    EXPECT_EQ(*json.structured, parseJSON(json.content).value());
    const MCPToolResult none = embedded(dir, object({{"path", path}, {"sql", "select id from data where 0"}, {"format", "json"}}));
    EXPECT_EQ(none.content, "{\n  \"columns\": [\"id\"],\n  \"rows\": [],\n  \"truncated\": false\n}");
}

// Structured rows are objects, whose members sort by name; the column list keeps the query's order.
TEST(BigSQL, StructuredRowsNameTheirColumnsInTheSelectOrder) {
    const test::TempDir dir;
    const std::string path = dir.write("t.csv", "alpha,mid,zeta\n1,2,3\n");
    const MCPToolResult r = embedded(dir, object({{"path", path}, {"sql", "SELECT zeta, alpha, mid FROM data"}}));
    ASSERT_TRUE(r.structured);
    EXPECT_EQ(*r.structured->get("columns"), JSONValue::array({"zeta", "alpha", "mid"}));
}

// Zip codes sorted downwards put the ones with a leading zero past any sample of the first rows.
TEST(BigSQL, AColumnIsTypedOverTheWholeFile) {
    const test::TempDir dir;
    std::ofstream out(dir.file("zips.csv"));
    out << "zip,n\n";
    for (int zip = 99999; zip >= 10001; zip -= 2) out << zip << ",1\n";
    out << "08989,1\n00501,1.5\n";
    out.close();
    const MCPToolResult r = embedded(
        dir, object({{"path", dir.file("zips.csv")},
                     {"sql", "select min(zip) lo, max(zip) hi, typeof(max(zip)) t, sum(n) s, typeof(min(n)) nt from data"}}));
    ASSERT_TRUE(r.structured) << r.content;
    EXPECT_EQ(*r.structured->get("rows"),
              JSONValue::array({JSONValue::object(
                  {{"lo", "00501"}, {"hi", "99999"}, {"t", "text"}, {"s", 45002.5}, {"nt", "real"}})}))
        << r.content;
}

TEST(BigSQL, WhatIsNoTableIsNamed) {
    const test::TempDir dir;
    const std::string path = amounts(dir);
    const std::string fifo = dir.file("pipe.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir.file("folder.csv"));
    auto failure = [&](JSONValue::Object args) { return test::errorOf([&] { embedded(dir, std::move(args)); }).message(); };
    EXPECT_EQ(failure(object({{"path", fifo}, {"sql", "select 1"}})), "일반 파일이 아닙니다 (FIFO): " + fifo);
    EXPECT_EQ(failure(object({{"path", dir.file("folder.csv")}, {"sql", "select 1"}})),
              "일반 파일이 아닙니다 (폴더): " + dir.file("folder.csv"));
    EXPECT_EQ(failure(object({{"path", "/dev/zero"}, {"sql", "select 1"}})), "일반 파일이 아닙니다 (장치): /dev/zero");
    const std::string sheet = dir.write("report.xlsx", "PK");
    EXPECT_EQ(failure(object({{"path", sheet}, {"sql", "select 1"}})),
              "csv, tsv, jsonl, SQLite 파일이 아닌 .xlsx 파일은 duckdb 설치 필요: " + sheet);
    for (const char* sql : {"select 1; select 2", "select * from data; drop table data", "select 1 ;\n select 2;"})
        EXPECT_EQ(failure(object({{"path", path}, {"sql", sql}})),
                  "SQL 문장은 하나만 실행합니다: 세미콜론(;) 뒤의 두 번째 문장을 빼세요")
            << sql;
}

// Bytes no encoding reads give no count, in the SQL tool and the profile alike.
TEST(BigSQL, AFileNoEncodingReadsIsNotCounted) {
    const test::TempDir dir;
    std::string bytes = "a,b\n";
    for (int i = 0; i < 50; ++i) bytes += "x\x81 y\x8D,\x81\x90\n";
    const std::string path = dir.write("odd.csv", bytes);
    const std::string message = "문자 인코딩을 알 수 없어 읽지 않습니다: " + path;
    EXPECT_EQ(test::errorOf([&] { embedded(dir, object({{"path", path}, {"sql", "select count(*) from data"}})); }).message(),
              message);
}

// A query that only computes is stopped by its budget of the CPU, not by the wall clock.
TEST(BigSQL, ARunawayQueryStopsAtItsCPUBudget) {
    const test::TempDir dir;
    const std::string path = dir.write("t.csv", "a\n1\n");
    const YeltoError error = test::errorOf([&] {
        BigData::runEmbedded({path}, "with recursive r(n) as (select 1 union all select n + 1 from r) select count(*) from r",
                             dir.path(), std::chrono::milliseconds(1000));
    });
    EXPECT_EQ(error.message(), "실행 오류 CPU 시간 초과 (1초)");
}

TEST(BigSQL, ColumnsKeepTheSelectOrder) {
    // duckdb writes members in the SELECT's order; parsed objects sort them, so the order is
    // read from the text itself, past nested values and quotes inside names and strings.
    EXPECT_EQ(BigData::duckRows(R"([{"z":1,"a":{"x":[1,",}"]},"m\"q":"},","b":null},)"
                                "\n{\"z\":2}]")
                  .columns,
              (std::vector<std::string>{"z", "a", "m\"q", "b"}));
    EXPECT_TRUE(BigData::duckRows("[]").columns.empty());
    const test::TempDir dir;
    const std::string path = dir.write("t.csv", "a,b,c\n1,2,3\n");
    const MCPToolResult r = embedded(dir, object({{"path", path}, {"sql", "select c, a, b as aa from data"}}));
    EXPECT_NE(r.content.find("{\n    \"c\": 3,\n    \"a\": 1,\n    \"aa\": 2\n  }"), std::string::npos) << r.content;
}

TEST(BigSQL, JSONLinesWithoutDuckDB) {
    const test::TempDir dir;
    const std::string events = dir.write("events.jsonl",
                                         "{\"user\":\"kim\",\"n\":3,\"ok\":true,\"tags\":[\"a\"],\"say\":\"he said \\\"hi\\\"\"}\n"
                                         "\n"
                                         "{\"user\":\"lee\",\"n\":2.5,\"ok\":false,\"extra\":null,\"a\\\"b\":7}\r\n");
    MCPToolResult r = embedded(dir, object({{"path", events}, {"sql", "select * from data order by n"}}));
    ASSERT_TRUE(r.structured) << r.content;
    EXPECT_EQ(*r.structured->get("rows"),
              JSONValue::array({JSONValue::object({{"user", "lee"}, {"n", 2.5}, {"ok", 0}, {"tags", nullptr}, {"say", nullptr},
                                                   {"extra", nullptr}, {"a\"b", 7}}),
                                JSONValue::object({{"user", "kim"}, {"n", 3}, {"ok", 1}, {"tags", "[\"a\"]"},
                                                   {"say", "he said \"hi\""}, {"extra", nullptr}, {"a\"b", nullptr}})}));
    // Columns in the order the lines first name them.
    EXPECT_TRUE(r.content.find("\"user\": \"lee\",\n    \"n\": 2.5,\n    \"ok\": 0,") != std::string::npos) << r.content;
    // With a CSV file: both are copied into tables and joined.
    const std::string names = dir.write("names.csv", "user,name\nkim,김\nlee,이\n");
    r = embedded(dir, object({{"paths", JSONValue::array({events, names})},
                              {"sql", "select d.n, f.name from data d join data2 f on d.user = f.user order by d.n"}}));
    ASSERT_TRUE(r.structured) << r.content;
    EXPECT_EQ(*r.structured->get("rows"), JSONValue::array({JSONValue::object({{"n", 2.5}, {"name", "이"}}),
                                                            JSONValue::object({{"n", 3}, {"name", "김"}})}));
    auto failure = [&](const std::string& file, const std::string& text) {
        const std::string path = dir.write(file, text);
        return test::errorOf([&] { embedded(dir, object({{"path", path}, {"sql", "select * from data"}})); }).message();
    };
    EXPECT_EQ(failure("bad.jsonl", "{\"a\":1}\nnot json\n"), "실행 오류 malformed JSON");
    EXPECT_EQ(failure("list.jsonl", "[1,2]\n"), "실행 오류 JSON 객체가 없습니다");
    EXPECT_EQ(failure("case.jsonl", "{\"A\":1,\"a\":2}\n"), "실행 오류 중복 열 이름 a");
    EXPECT_TRUE(fs::is_empty(dir.file("data/bigdata")));
}

TEST(BigSQL, OneHugeValueFailsFastAndClearly) {
    const test::TempDir dir;
    const std::string path = dir.write("t.csv", "a\n1\n");
    for (const char* sql : {"SELECT zeroblob(1000000000)", "SELECT printf(\"%.*c\", 900000000, \"x\")",
                            "SELECT length(printf('%.*c', 900000000, 'x')) FROM data"}) {
        const YeltoError error = test::errorOf([&] { embedded(dir, object({{"path", path}, {"sql", sql}})); });
        EXPECT_EQ(error.kind(), YeltoError::Kind::Usage) << sql;
        EXPECT_EQ(error.message(), "실행 오류 값이 너무 큽니다 (16MiB 초과)") << sql;
    }
    // Values within the bound still come back, printf's as the built-in writes them.
    const MCPToolResult r = embedded(
        dir, object({{"path", path},
                     {"sql", "SELECT length(zeroblob(1000000)) n, printf('%05d|%.2f|%s|%*d', 42, 3.14159, 'x', 3, a) p, "
                             "format('%.3c', 'ab') c, printf(NULL) z FROM data"}}));
    EXPECT_EQ(*r.structured->get("rows"),
              JSONValue::array({JSONValue::object({{"n", 1000000}, {"p", "00042|3.14|x|  1"}, {"c", "aaa"}, {"z", nullptr}})}));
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
