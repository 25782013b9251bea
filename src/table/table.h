#pragma once

// Table: a header and rows of text cells, and its JSON form.

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

using TableRow = std::vector<std::string>;

// A header and rows of text cells. After construction every row has the header's width; code
// that edits rows directly keeps it so. Warnings take no part in equality.
struct Table {
    std::vector<std::string> header;
    std::vector<TableRow> rows;
    std::vector<std::string> warnings;

    Table() = default;
    // Pads short rows with empty cells and cuts long ones, with one warning counting them.
    Table(std::vector<std::string> header, std::vector<TableRow> rows);

    friend bool operator==(const Table& a, const Table& b) { return a.header == b.header && a.rows == b.rows; }
};

// The warning of a table whose rows of another width were padded or cut.
std::string raggedRowsWarning(std::size_t rows);

// The text without white space and line breaks at either end.
std::string_view stripped(std::string_view text);

// {"header": [...], "rows": [[...]]}; warnings are never written.
JSONValue tableToJSON(const Table& table);
// The reverse, through the constructor; a missing key or a non-string cell is a usage error.
Table tableFromJSON(const JSONValue& value);

}  // namespace yelto
