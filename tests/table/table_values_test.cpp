#include "table/table_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/error.h"
#include "table/table.h"
#include "text/unicode.h"

namespace yelto {
namespace {

TEST(Table, ConstructorPadsAndCutsRowsWithOneWarning) {
    struct Case {
        std::vector<std::string> header;
        std::vector<TableRow> rows;
        std::vector<TableRow> expected;
        std::vector<std::string> warnings;
    } cases[] = {
        {{"a", "b"}, {{"1", "2"}, {"3"}}, {{"1", "2"}, {"3", ""}}, {"열 수가 다른 1행을 채우거나 잘랐습니다."}},
        {{"a"}, {{"1", "2"}, {}, {"3"}}, {{"1"}, {""}, {"3"}}, {"열 수가 다른 2행을 채우거나 잘랐습니다."}},
        {{}, {{"x"}, {}}, {{}, {}}, {"열 수가 다른 1행을 채우거나 잘랐습니다."}},
        {{"a"}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const Table table(c.header, c.rows);
        EXPECT_EQ(table.rows, c.expected);
        EXPECT_EQ(table.warnings, c.warnings);
    }
}

TEST(Table, EqualityIgnoresWarningsAndTheJSONFormRecomputesThem) {
    const Table ragged({"a", "b"}, {{"1"}});
    Table plain({"a", "b"}, {{"1", ""}});
    EXPECT_EQ(ragged, plain);
    const JSONValue json = tableToJSON(ragged);
    EXPECT_EQ(*writeJSON(json), R"({"header":["a","b"],"rows":[["1",""]]})");
    auto decoded = tableFromJSON(*parseJSON(R"({"header":["a","b"],"rows":[["1"]]})"));
    EXPECT_EQ(decoded, plain);
    EXPECT_EQ(decoded.warnings.size(), 1u);
    EXPECT_THROW(tableFromJSON(*parseJSON(R"({"header":["a"]})")), YeltoError);
    EXPECT_THROW(tableFromJSON(*parseJSON(R"({"header":["a"],"rows":[[1]]})")), YeltoError);
}

TEST(Table, Stripped) {
    EXPECT_EQ(stripped("  a b \n"), "a b");
    EXPECT_EQ(stripped("\u3000값\u00A0"), "값");
    EXPECT_EQ(stripped("x"), "x");
    EXPECT_EQ(stripped(" \t"), "");
}

// The quick answers for ASCII and Hangul or CJK ends agree with the general code-point paths.
TEST(Table, QuickPathsAgreeWithTheGeneralOnes) {
    const char* cells[] = {"a",        "서울",       "서울 ",      " 서울",    "서울\u3000", "\u3000서울",
                           "값\u00A0",  "\u2003값",    "漢字",       "é",        "é ",        "\xE4\xB8",
                           "x\xA0",    "\xED\xA0\x80", "\xF0\x9F\x98\x80", "YES",      "No",        "tRuE",
                           "예",       "아니오",     "예 ",        "아니",     "FALSE!",    "ｙｅｓ",
                           "\u212Aes", "1",          "0",          "01",       "yes\u0307"};
    for (std::string_view cell : cells) {
        EXPECT_EQ(stripped(cell), Unicode::trimWhitespace(cell)) << cell;
        std::optional<std::string_view> general;
        const std::string lower = Unicode::toLower(cell);
        for (std::string_view word : {"true", "y", "yes", "예", "o", "1"})
            if (lower == word) general = "true";
        for (std::string_view word : {"false", "n", "no", "아니오", "x", "0"})
            if (lower == word) general = "false";
        EXPECT_EQ(TableKit::booleanValue(cell), general) << cell;
    }
    // Digits alone are an integer unless a leading 0 makes a phone number of them.
    const Table digits({"a", "b", "c"}, {{"123", "0212345678", "1"}, {"9", "0212345678", "0"}});
    EXPECT_EQ(TableKit::inferTypes(digits),
              (std::vector<ColumnType>{ColumnType::integer, ColumnType::phone, ColumnType::integer}));
}

std::string number(std::string_view text, bool fraction = true) {
    auto value = TableKit::numeric(text, fraction);
    return value ? value->toString() : "-";
}

TEST(TableValues, Numeric) {
    struct Case {
        const char* in;
        const char* out;  // "-" for no number
    } cases[] = {
        {"42", "42"},           {"-7", "-7"},          {"+5", "5"},            {"+1.5", "-"},
        {"1,234.56", "1234.56"}, {"1.234,56", "1234.56"}, {"1,234", "1234"},   {"1,5", "1.5"},
        {"1,2345", "1.2345"},   {"1.234", "1.234"},    {"1.234.567", "-"},     {"12,34,567", "-"},
        {"1,234,567", "1234567"}, {"1234,567", "-"}, {"1.2.3", "-"},    {"5.", "-"},
        {"(1,200)", "-1200"},   {"1200-", "-1200"},    {"(-5)", "5"},          {"-$5", "-5"},
        {"$-5", "-5"},          {"₩ 1,200", "1200"},   {"1,200원", "1200"},    {"3억", "300000000"},
        {"5만원", "50000"},     {"5만", "-"},          {"2억원", "200000000"}, {"12.5%", "0.125"},
        {"(12.5%)", "-"},       {"１２３", "123"},      {"１，２００", "1200"},   {"12abc", "-"},
        {"abc", "-"},           {"", "-"},             {".5", "0.5"},          {"€3.50", "3.5"},
        {"123456789012345678901234567890123456789", "-"},
        {"12345678901234567890123456789", "12345678901234567890123456789"},
        {"1e5", "-"},           {"1 000", "-"},        {",5", "-"},
        // The full-width won sign of CP949 exports reads like ₩.
        {"￦45,000", "45000"},   {"-￦1,200", "-1200"},  {"1,200￦", "1200"},     {"￦", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(number(c.in), c.out) << c.in;
    EXPECT_EQ(number("12.5%", false), "-");
}

TEST(TableValues, BooleanPhoneDate) {
    struct Bool {
        const char* in;
        std::optional<std::string_view> out;
    } booleans[] = {{"YES", "true"}, {"Y", "true"}, {"O", "true"}, {"X", "false"}, {"예", "true"},
                    {"아니오", "false"}, {"0", "false"}, {" yes", std::nullopt}, {"t", std::nullopt}, {"on", std::nullopt}};
    for (const auto& c : booleans) EXPECT_EQ(TableKit::booleanValue(c.in), c.out) << c.in;

    struct Text {
        const char* in;
        const char* out;  // "" for nothing
    } phones[] = {{"+82 10-1234-5678", "010-1234-5678"}, {"010.1234.5678", "010-1234-5678"},
                  {"0212345678", "02-1234-5678"},     {"021234567", "02-123-4567"},
                  {"(02) 123-4567", ""},              {"050-1234-5678", ""},
                  {"01012345", ""},                   {"010-12a4-5678", ""}};
    for (const auto& c : phones) EXPECT_EQ(TableKit::phone(c.in).value_or(""), c.out) << c.in;

    Text dates[] = {{"2024년 1월 5일", "2024-01-05"}, {"24.1.5", "2024-01-05"}, {"2024/01/05", "2024-01-05"},
                    {"5 Jan 2024", "2024-01-05"},     {"Jan 5 2024", "2024-01-05"}, {"03/04/2024", "2024-03-04"},
                    {"25/12/2024", "2024-12-25"},     {"2024-02-29", "2024-02-29"}, {"2023-02-29", ""},
                    {"1900-02-29", ""},               {"2000-02-29", "2000-02-29"}, {"1/5/24", ""},
                    {"2024 01 05", ""},               {"2024-01-05T10:30", ""},     {"January 5 2024", ""},
                    {"2024-13-01", ""},               {"0999-01-01", ""},           {"5 Jan, 2024", "2024-01-05"},
                    // Korean spreadsheets end the day with a full stop too.
                    {"2024. 3. 5.", "2024-03-05"},    {"2024.03.05.", "2024-03-05"}, {"2024. 2. 30.", ""},
                    {"3. 5.", ""},                    {"2024. 3..", ""}};
    for (const auto& c : dates) EXPECT_EQ(TableKit::isoDate(c.in).value_or(""), c.out) << c.in;

    struct Serial {
        std::int64_t n;
        const char* out;
    } serials[] = {{1, "1900-01-01"}, {59, "1900-02-28"}, {60, "1900-02-28"}, {61, "1900-03-01"},
                   {45292, "2024-01-01"}, {60000, "2064-04-08"}};
    for (const auto& c : serials) EXPECT_EQ(TableKit::excelDate(c.n), c.out) << c.n;
}

TEST(TableValues, Classify) {
    struct Case {
        const char* in;
        ColumnType type;
    } cases[] = {
        {"0", ColumnType::integer},          {"42", ColumnType::integer},         {"-3", ColumnType::integer},
        {"01012345678", ColumnType::phone},  {"010-1234-5678", ColumnType::phone}, {"yes", ColumnType::boolean},
        {"1,234", ColumnType::number},       {"-3.5", ColumnType::number},        {"₩1,000", ColumnType::currency},
        {"5만원", ColumnType::currency},     {"12%", ColumnType::percent},        {"2024-01-05", ColumnType::date},
        {"2024-01-05 10:30", ColumnType::datetime}, {"a@b.co", ColumnType::email}, {"a@b", ColumnType::text},
        {"a@.b", ColumnType::text},          {"a @b.co", ColumnType::text},       {"서울", ColumnType::text},
        {"99999999999999999999", ColumnType::integer},
        {"￦45,000", ColumnType::currency},   {"2024. 3. 5.", ColumnType::date},
        {"2024. 3. 5. 오후 2:30:00", ColumnType::datetime},
    };
    for (const auto& c : cases) EXPECT_EQ(columnTypeName(TableKit::classify(c.in)), columnTypeName(c.type)) << c.in;
    EXPECT_EQ(columnTypeFromName("datetime"), ColumnType::datetime);
    EXPECT_EQ(columnTypeFromName("Integer"), std::nullopt);
}

TEST(TableValues, InferTypes) {
    auto column = [](std::string name, std::vector<std::string> cells) {
        std::vector<TableRow> rows;
        for (auto& cell : cells) rows.push_back({cell});
        return std::string(columnTypeName(TableKit::inferTypes(Table({std::move(name)}, std::move(rows)))[0]));
    };
    EXPECT_EQ(column("is_active", {"1", "0", "1"}), "boolean");
    EXPECT_EQ(column("사용 여부", {"1", "0"}), "boolean");
    EXPECT_EQ(column("count", {"1", "0", "1"}), "integer");
    EXPECT_EQ(column("v", {"yes", "0", "1"}), "boolean");
    EXPECT_EQ(column("v", {"10", "12.5", "7"}), "number");
    EXPECT_EQ(column("v", {"10%", "5"}), "text");
    EXPECT_EQ(column("v", {"1", "2", "3", "4", "word"}), "integer");
    EXPECT_EQ(column("v", {"1", "2", "3", "word", "word"}), "text");
    EXPECT_EQ(column("v", {"", "  ", "\t"}), "empty");
    EXPECT_EQ(column("v", {}), "empty");
    EXPECT_TRUE(TableKit::booleanHeader("IS_done"));
    EXPECT_TRUE(TableKit::booleanHeader("Enabled"));
    EXPECT_FALSE(TableKit::booleanHeader("enabled_at"));
}

}  // namespace
}  // namespace yelto
