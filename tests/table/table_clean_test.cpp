#include "table/table_clean.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace yelto {
namespace {

CleanOptions allOn() {
    return CleanOptions{true, true, true, true, true, true, true, true, false, true, true, {}};
}

CleanOptions only(bool CleanOptions::*field) {
    CleanOptions o{false, false, false, false, false, false, false, false, false, false, false, {}};
    o.*field = true;
    return o;
}

TEST(TableNames, SnakeCase) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"CustomerName", "customer_name"}, {"customerID", "customer_id"}, {"Order Date", "order_date"},
        {"XMLParser", "xmlparser"},        {"a1B", "a1b"},                {" 주문 번호 ", "주문_번호"},
        {"__x__", "x"},                    {"?!", ""},                    {"Straße Nr.", "straße_nr"},
        {"ÉtatCivil", "état_civil"},
    };
    for (const auto& c : cases) EXPECT_EQ(snakeCase(c.in), c.out) << c.in;
}

TEST(TableNames, UniqueNames) {
    EXPECT_EQ(uniqueNames({"id", "id", "", "id_2"}), (std::vector<std::string>{"id", "id_2", "col3", "id_2_2"}));
    EXPECT_EQ(uniqueNames({"", ""}), (std::vector<std::string>{"col1", "col2"}));
}

TEST(TableClean, ATidyTableComesBackUnchanged) {
    const Table tidy({"id", "name"}, {{"1", "Kim"}, {"2", "Lee"}});
    const CleanResult result = TableKit::clean(tidy, allOn());
    EXPECT_EQ(result.table, tidy);
    EXPECT_TRUE(result.notes.empty());
}

TEST(TableClean, Headers) {
    auto trimmedOnly = TableKit::clean(Table({" a "}, {}), only(&CleanOptions::trim));
    EXPECT_EQ(trimmedOnly.table.header, std::vector<std::string>{"a"});
    EXPECT_EQ(trimmedOnly.notes, std::vector<std::string>{"열 이름을 정리함"});
    auto normalized = TableKit::clean(Table({"Name", "name", ""}, {}), only(&CleanOptions::normalizeHeaders));
    EXPECT_EQ(normalized.table.header, (std::vector<std::string>{"name", "name_2", "col3"}));
}

struct CellCase {
    std::string column;
    std::vector<std::string> cells;
    bool percentAsFraction;
    std::vector<std::string> expected;
    std::vector<std::string> notes;
};

TEST(TableClean, CellsByColumn) {
    const CellCase cases[] = {
        {"가입일", {"45292", "45293"}, false, {"2024-01-01", "2024-01-02"}, {"날짜 2칸을 ISO로 바꿈"}},
        {"amount", {"45292", "45293"}, false, {"45292", "45293"}, {}},
        {"score", {"30000", "45000", "60000"}, false, {"1982-02-18", "2023-03-15", "2064-04-08"}, {"날짜 3칸을 ISO로 바꿈"}},
        // Counts that mostly fall in the serial range are still counts when one does not.
        {"유임승차", {"35000", "42000", "29000", "51000"}, false, {"35000", "42000", "29000", "51000"}, {}},
        {"code", {"01234", "01235"}, false, {"01234", "01235"}, {}},
        {"plain", {"01234", "01235", "40000"}, false, {"01234", "01235", "40000"}, {}},
        {"is_active", {"1", "0"}, false, {"true", "false"}, {"불리언 2칸을 정리함"}},
        {"count", {"1", "0"}, false, {"1", "0"}, {}},
        {"수량", {"7", "123456789012345678", "1234567890123456789", "99999999999999999999", "007", "01012345678"},
         false, {"7", "123456789012345678", "1234567890123456789", "99999999999999999999", "007", "010-1234-5678"},
         {"전화번호 1칸을 정리함"}},
        {"수량", {"1", "1", "yes"}, false, {"true", "true", "true"}, {"불리언 3칸을 정리함"}},
        {"v", {"yes", "no", "1"}, false, {"true", "false", "true"}, {"불리언 3칸을 정리함"}},
        {"v", {"12%", "1,234.50"}, false, {"12%", "1234.5"}, {"숫자 1칸을 정리함"}},
        {"v", {"12%", "3억"}, true, {"0.12", "300000000"}, {"숫자 2칸을 정리함"}},
        {"tel", {"+82 10 1234 5678", "02.123.4567"}, false, {"010-1234-5678", "02-123-4567"}, {"전화번호 2칸을 정리함"}},
        {"when", {"2024/1/5", " a  \t b "}, false, {"2024-01-05", "a b"}, {"공백 1칸을 정리함", "날짜 1칸을 ISO로 바꿈"}},
    };
    for (const auto& c : cases) {
        std::vector<TableRow> rows;
        for (const auto& cell : c.cells) rows.push_back({cell});
        CleanOptions options = allOn();
        options.dedupeRows = false;
        options.percentAsFraction = c.percentAsFraction;
        const CleanResult result = TableKit::clean(Table({c.column}, rows), options);
        std::vector<std::string> got;
        for (const auto& row : result.table.rows) got.push_back(row[0]);
        EXPECT_EQ(got, c.expected) << c.column;
        EXPECT_EQ(result.notes, c.notes) << c.column;
    }
}

TEST(TableClean, RowsColumnsFillDownAndTheOrderOfNotes) {
    CleanOptions options = allOn();
    options.fillDown = {"Team"};  // the name before snake case
    const Table messy({"Team", "Empty", "N"}, {{"", "", "1"}, {"A", "", "2"}, {"", "", ""}, {"", "", "3"}, {"", "", "3"}});
    const CleanResult result = TableKit::clean(messy, options);
    EXPECT_EQ(result.table.header, (std::vector<std::string>{"team", "n"}));
    EXPECT_EQ(result.table.rows, (std::vector<TableRow>{{"", "1"}, {"A", "2"}, {"A", "3"}}));
    EXPECT_EQ(result.notes, (std::vector<std::string>{"열 이름을 정리함", "빈 행 1개 삭제", "빈 열 1개 삭제",
                                                      "중복 행 1개 삭제", "아래 채우기 2칸을 정리함"}));

    // With no rows left no column is dropped.
    const CleanResult none = TableKit::clean(Table({"a", "b"}, {{"", ""}}), allOn());
    EXPECT_EQ(none.table.header, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(none.notes, std::vector<std::string>{"빈 행 1개 삭제"});
}

TEST(TableClean, MemoisedCellsAreStillCounted) {
    std::vector<TableRow> rows(5000, TableRow{" x "});
    for (int i = 0; i < 5000; ++i) rows.push_back({"v" + std::to_string(i)});
    const CleanResult result = TableKit::clean(Table({"c"}, rows), only(&CleanOptions::trim));
    EXPECT_EQ(result.notes, std::vector<std::string>{"공백 5000칸을 정리함"});
    EXPECT_EQ(result.table.rows.front()[0], "x");
}

}  // namespace
}  // namespace yelto
