#include "table/table_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"

namespace yelto {
namespace {

JSONValue json(std::string_view text) {
    auto value = parseJSON(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(JSONValue());
}

std::string readError(std::string_view text) {
    try {
        TableOps::read(json(text));
    } catch (const YeltoError& e) {
        return e.message();
    }
    return "";
}

Table applied(const Table& table, std::string_view opsJSON) { return TableKit::apply(table, TableOps::readList(json(opsJSON))); }

std::string applyError(const Table& table, std::string_view opsJSON) {
    try {
        applied(table, opsJSON);
    } catch (const YeltoError& e) {
        return e.message();
    }
    return "";
}

std::vector<std::string> column(const Table& table, std::size_t index = 0) {
    std::vector<std::string> out;
    for (const auto& row : table.rows) out.push_back(row[index]);
    return out;
}

TEST(TableOpsRead, LenientFormsAndCanonicalWriting) {
    const TableOp op = TableOps::read(json(R"({"op":"GroupBy","by":"city","aggregates":[{"fn":"sum","column":"amount","as":"total"}]})"));
    EXPECT_EQ(op.kind, TableOp::Kind::groupBy);
    EXPECT_EQ(op.columns, std::vector<std::string>{"city"});
    ASSERT_EQ(op.aggregates.size(), 1u);
    EXPECT_EQ(op.aggregates[0], (TableAggregate{"sum", "amount", "total"}));
    EXPECT_EQ(*writeJSON(TableOps::write(op)),
              R"({"aggregates":[{"column":"amount","function":"sum","name":"total"}],"columns":["city"],"op":"groupBy"})");

    const char* forms[] = {
        R"({"op":"select","columns":"a"})",
        R"({"op":"rename","from":"a","to":"b"})",
        R"({"op":"reorder","columns":["b","a"]})",
        R"({"op":"filter","column":"a","cmp":">","value":2.5})",
        R"({"op":"sort","keys":["a",{"column":"b","desc":true},{"column":"c","direction":"DESC"},{"column":"d","order":"desc"},{"column":"e","direction":1,"order":"desc"}]})",
        R"({"op":"sort","column":"a","descending":true})",
        R"({"op":"split","column":"a","delimiter":"-"})",
        R"({"op":"merge","columns":["a","b"],"name":"ab"})",
        R"({"op":"group_by","columns":[],"aggregates":[{"function":"count"},{"op":"max","column":"a","name":7}]})",
    };
    for (const char* form : forms) {
        const TableOp read = TableOps::read(json(form));
        EXPECT_EQ(TableOps::read(TableOps::write(read)), read) << form;
    }
    EXPECT_EQ(TableOps::read(json(forms[3])).value, "2.5");
    EXPECT_EQ(TableOps::read(json(R"({"op":"filter","column":"a","cmp":">","value":3})")).value, "3");
    EXPECT_EQ(TableOps::read(json(R"({"op":"filter","column":"a","cmp":">","value":1e20})")).value, "100000000000000000000");
    const auto keys = TableOps::read(json(forms[4])).keys;
    EXPECT_EQ(keys, (std::vector<TableSortKey>{{"a", false}, {"b", true}, {"c", true}, {"d", true}, {"e", false}}));
    EXPECT_EQ(TableOps::read(json(forms[7])).delimiter, " ");
    EXPECT_EQ(TableOps::read(json(forms[8])).aggregates[1], (TableAggregate{"max", "a", std::nullopt}));
}

TEST(TableOpsRead, Errors) {
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"op":"pivot"})", "알 수 없는 표 연산입니다."},
        {R"({"column":"a"})", "op이 필요합니다."},
        {R"({"op":5})", "op은 문자열이어야 합니다."},
        {R"({"op":"select"})", "열 목록이 필요합니다."},
        {R"({"op":"select","columns":[1]})", "columns는 문자열 배열이어야 합니다."},
        {R"({"op":"rename","to":"b"})", "column이 필요합니다."},
        {R"({"op":"rename","column":"a"})", "to가 필요합니다."},
        {R"({"op":"filter","column":"a","cmp":"="})", "value가 필요합니다."},
        {R"({"op":"filter","value":true,"column":"a","cmp":"="})", "value는 문자열이어야 합니다."},
        {R"({"op":"filter","value":"1","cmp":"="})", "column이 필요합니다."},
        {R"({"op":"filter","value":"1","column":"a"})", "cmp가 필요합니다."},
        {R"({"op":"sort"})", "column이 필요합니다."},
        {R"({"op":"sort","column":"a","descending":"yes"})", "descending은 true/false여야 합니다."},
        {R"({"op":"sort","keys":[{"descending":true}]})", "정렬 열이 필요합니다."},
        {R"({"op":"sort","keys":[3]})", "정렬 열이 필요합니다."},
        {R"({"op":"split","delimiter":"-"})", "column이 필요합니다."},
        {R"({"op":"split","column":"a"})", "delimiter가 필요합니다."},
        {R"({"op":"merge","name":"x"})", "열 목록이 필요합니다."},
        {R"({"op":"merge","columns":["a"]})", "name이 필요합니다."},
        {R"({"op":"groupBy"})", "집계 목록이 필요합니다."},
        {R"({"op":"groupBy","by":"a","aggregates":{}})", "집계 목록이 필요합니다."},
        {R"({"op":"groupBy","aggregates":[]})", "열 목록이 필요합니다."},
        {R"({"op":"groupBy","by":[],"aggregates":[{}]})", "집계 함수가 필요합니다."},
        {R"({"op":"groupBy","by":[],"aggregates":[{"function":1,"fn":"sum"}]})", "집계 함수가 필요합니다."},
    };
    for (const auto& c : cases) EXPECT_EQ(readError(c.json), c.message) << c.json;
    EXPECT_THROW(TableOps::read(json("[1]")), TableOpShapeError);
    EXPECT_THROW(TableOps::readList(json(R"({"op":"select"})")), TableOpShapeError);
    EXPECT_THROW(TableOps::readList(json("[1]")), TableOpShapeError);
}

const Table kPeople({"name", "city", "amount"},
                    {{"Kim", "Seoul", "10"}, {"Lee", "Busan", "5"}, {"Park", "Seoul", "2.5"}, {"Choi", "Busan", ""}});

TEST(TableOpsApply, ShapeOperations) {
    const Table selected = applied(kPeople, R"([{"op":"select","columns":["city","name","city"]}])");
    EXPECT_EQ(selected.header, (std::vector<std::string>{"city", "name", "city"}));
    EXPECT_EQ(selected.rows[0], (TableRow{"Seoul", "Kim", "Seoul"}));
    EXPECT_EQ(applied(kPeople, R"([{"op":"rename","column":"city","to":"name"}])").header,
              (std::vector<std::string>{"name", "name", "amount"}));
    EXPECT_EQ(applied(kPeople, R"([{"op":"reorder","columns":["amount"]}])").header,
              (std::vector<std::string>{"amount", "name", "city"}));
    const Table merged = applied(kPeople, R"([{"op":"merge","columns":["name","city"],"delimiter":"","name":"nc"}])");
    EXPECT_EQ(merged.rows[0], (TableRow{"Kim", "Seoul", "10", "KimSeoul"}));

    const Table parts({"x", "y"}, {{"a-b", "1"}, {"c", "2"}});
    const Table split = applied(parts, R"([{"op":"split","column":"x","delimiter":"-"}])");
    EXPECT_EQ(split.header, (std::vector<std::string>{"x_1", "x_2", "y"}));
    EXPECT_EQ(split.rows, (std::vector<TableRow>{{"a", "b", "1"}, {"c", "", "2"}}));
    EXPECT_EQ(applied(parts, R"([{"op":"split","column":"x","delimiter":"-","names":["p","q","r"]}])").rows[1],
              (TableRow{"c", "", "", "2"}));
    EXPECT_EQ(applyError(parts, R"([{"op":"split","column":"x","delimiter":"-","names":["p"]}])"), "분리할 열 이름이 부족합니다.");
    EXPECT_EQ(applyError(parts, R"([{"op":"split","column":"nope","delimiter":""}])"), "구분자가 필요합니다.");
    EXPECT_EQ(applied(Table({"x"}, {}), R"([{"op":"split","column":"x","delimiter":","}])").header,
              std::vector<std::string>{"x_1"});

    const Table ragged({"a"}, {{"1", "extra"}});
    EXPECT_EQ(TableKit::apply(ragged, {}).warnings, ragged.warnings);
    EXPECT_EQ(applied(ragged, R"([{"op":"sort","column":"a"}])").warnings, ragged.warnings);
}

TEST(TableOpsApply, Filter) {
    const Table cells({"v"}, {{"11"}, {"10.5"}, {"9"}, {"10"}, {"abc"}, {""}, {" 12 "}});
    struct Case {
        const char* cmp;
        const char* value;
        std::vector<std::string> kept;
    } cases[] = {
        {">", "10", {"11", "10.5", "abc", " 12 "}},
        // A blank cell holds no value to compare.
        {"<", "10", {"9"}},
        {"<=", "10", {"9", "10"}},
        {"!=", "10", {"11", "10.5", "9", "abc", "", " 12 "}},
        {"==", "10.0", {"10"}},
        {"=", " 12 ", {" 12 "}},
        {"contains", "1", {"11", "10.5", "10", " 12 "}},
        {"contains", "ABC", {}},
        {"startsWith", "1", {"11", "10.5", "10"}},
        {">=", "b", {}},
        {"<", "b", {"11", "10.5", "9", "10", "abc", " 12 "}},
    };
    for (const auto& c : cases) {
        const std::string op = std::string(R"([{"op":"filter","column":"v","cmp":")") + c.cmp + R"(","value":")" + c.value + "\"}]";
        EXPECT_EQ(column(applied(cells, op)), c.kept) << c.cmp << " " << c.value;
    }
    EXPECT_EQ(applyError(cells, R"([{"op":"filter","column":"v","cmp":"~","value":"1"}])"), "비교 연산자를 확인하세요.");
    EXPECT_EQ(applyError(cells, R"([{"op":"filter","column":"w","cmp":"~","value":"1"}])"), "열을 찾을 수 없습니다: w");
}

TEST(TableOpsApply, SortOrdersNumbersDatesThenTexts) {
    const Table cells({"v", "k"}, {{"b", "1"}, {"", "2"}, {"10", "3"}, {"9", "4"}, {"2024-01-05", "5"}, {"10.0", "6"},
                                  {"Cafe\u0301", "7"}, {"Café", "8"}, {"a", "9"}});
    EXPECT_EQ(column(applied(cells, R"([{"op":"sort","column":"v"}])"), 1),
              (std::vector<std::string>{"4", "3", "6", "5", "7", "8", "9", "1", "2"}));
    // The blank cell goes last whichever way the key runs.
    EXPECT_EQ(column(applied(cells, R"([{"op":"sort","keys":[{"column":"v","descending":true}]}])"), 1),
              (std::vector<std::string>{"1", "9", "7", "8", "5", "3", "6", "4", "2"}));
    EXPECT_EQ(column(applied(cells, R"([{"op":"sort","keys":[]}])"), 1), column(cells, 1));
    const Table two({"a", "b"}, {{"x", "2"}, {"y", "1"}, {"x", "1"}});
    EXPECT_EQ(applied(two, R"([{"op":"sort","keys":["a",{"column":"b","descending":true}]}])").rows,
              (std::vector<TableRow>{{"x", "2"}, {"x", "1"}, {"y", "1"}}));
}

TEST(TableOpsApply, GroupBy) {
    const Table grouped = applied(kPeople, R"([{"op":"groupBy","by":"city","aggregates":[
        {"fn":"sum","column":"amount","as":"total"},{"function":"avg","column":"amount"},{"function":"count"},
        {"function":"count","column":"amount"},{"function":"count","column":"*"},{"function":"min","column":"amount"},
        {"function":"max","column":"name"},{"function":"distinct","column":"city"}]},
        {"op":"sort","column":"total","descending":true}])");
    EXPECT_EQ(grouped.header, (std::vector<std::string>{"city", "total", "avg_amount", "count", "count_amount", "count_*",
                                                        "min_amount", "max_name", "distinct_city"}));
    EXPECT_EQ(grouped.rows, (std::vector<TableRow>{{"Seoul", "12.5", "6.25", "2", "2", "2", "2.5", "Park", "1"},
                                                   {"Busan", "5", "5", "2", "1", "2", "5", "Lee", "1"}}));

    const Table values({"g", "v"}, {{"a", "1"}, {"a", "2"}, {"a", "2"}, {"b", "x"}, {"b", ""},
                                   {"c", "99999999999999999999999999999999999998"}, {"c", "1"}, {"c", "0.1"}, {"c", "0.2"}});
    const Table sums = applied(values, R"([{"op":"groupBy","columns":["g"],"aggregates":[{"fn":"sum","column":"v"},{"fn":"avg","column":"v"}]}])");
    EXPECT_EQ(sums.rows, (std::vector<TableRow>{{"a", "5", "1.666667"}, {"b", "0", ""},
                                               {"c", "99999999999999999999999999999999999999", "25000000000000000000000000000000000000"}}));

    EXPECT_EQ(applied(kPeople, R"([{"op":"group","by":[],"aggregates":[{"fn":"count"}]}])").rows,
              std::vector<TableRow>{{"4"}});
    EXPECT_TRUE(applied(Table({"a"}, {}), R"([{"op":"group","by":[],"aggregates":[{"fn":"count"}]}])").rows.empty());
    EXPECT_EQ(applied(kPeople, R"([{"op":"groupBy","by":"city","aggregates":[]}])").rows,
              (std::vector<TableRow>{{"Seoul"}, {"Busan"}}));
    EXPECT_EQ(applyError(kPeople, R"([{"op":"groupBy","by":"city","aggregates":[{"fn":"SUM","column":"amount"}]}])"),
              "집계 함수와 열을 확인하세요.");
    EXPECT_EQ(applyError(kPeople, R"([{"op":"groupBy","by":"city","aggregates":[{"fn":"sum"}]}])"), "집계 함수와 열을 확인하세요.");
    EXPECT_EQ(applyError(kPeople, R"([{"op":"groupBy","by":"town","aggregates":[]}])"), "열을 찾을 수 없습니다: town");
    EXPECT_TRUE(applied(Table({"a"}, {{"1", "2"}}), R"([{"op":"groupBy","by":"a","aggregates":[]}])").warnings.empty());
}

}  // namespace
}  // namespace yelto
