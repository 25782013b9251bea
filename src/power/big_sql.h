#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

// The embedded SQL engine of bigdata_sql (BigData::sql in big_data.h): read-only streaming tables
// over CSV and TSV files with typed columns, and the read-only check of a query.
namespace yelto::BigData {

// Lines of a JSON Lines file read to find its member names.
inline constexpr std::size_t kTypeSampleRows = 20'480;

enum class ColumnType { integer, real, text };
std::string_view sqlTypeName(ColumnType type);

// A file as one table: its header names and the column types of all its rows (a column holding a
// number written with a leading zero is text).
struct FileTable {
    std::filesystem::path path;
    char separator = ',';
    std::vector<std::string> columns;
    std::vector<ColumnType> types;
};
FileTable inspect(const std::filesystem::path& path, char separator);

// Numbers written the one way they print: "007", "+1", "1." and " 5" are text.
std::optional<std::int64_t> canonicalInteger(std::string_view cell);
std::optional<double> canonicalReal(std::string_view cell);

enum class CellKind { integer, real, text };
struct CellValue {
    CellKind kind = CellKind::text;
    std::int64_t integer = 0;
    double real = 0;
};
// What a non-empty cell of a column reads as: the column's type when it fits, text otherwise.
CellValue cellValue(std::string_view cell, ColumnType type);

// Begins with select or with (after comments); outside string literals, quoted identifiers and
// comments holds no ";" and no blocked word; holds no NUL and no unterminated literal or comment.
// The engines' own read-only guards decide the rest.
bool readOnlyQuery(std::string_view query);
// readOnlyQuery's reading, telling a second statement after a ";" from any other refusal.
enum class QueryShape { select, severalStatements, refused };
QueryShape queryShape(std::string_view query);

struct QueryRows {
    JSONValue::Array rows;
    std::vector<std::string> columns;  // the result's column names in the query's order, when known
    bool cut = false;  // stopped at a row boundary past the output bound
};
// The rows of the duckdb command's JSON output; one cut at the runner's bound keeps the whole
// rows before the cut. Anything else that is not a JSON array fails.
QueryRows duckRows(std::string_view output);

// Runs the final query over the files with the embedded engine (tables data, data2, …, or a
// database file's own; JSON Lines files read through SQLite's JSON functions), as one read-only
// statement under a read-only authorizer, a 30 s limit, a budget of the CPU (10 s; tests pass
// less) and bounds on one value and on memory.
QueryRows runEmbedded(const std::vector<std::filesystem::path>& paths, const std::string& finalQuery,
                      const std::filesystem::path& scratch,
                      std::chrono::milliseconds cpuLimit = std::chrono::seconds(10));

}  // namespace yelto::BigData
