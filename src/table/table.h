#pragma once

// Area table: the table engine: the Table value, its reader and writer over text formats
// (delimited, JSON, NDJSON, HTML, Markdown, fixed-width, SQL out), column types and cell
// recognisers, cleaning, the profile, table operations, and the table tools. Engines are free
// functions over plain values with no I/O; other areas read and write their tables through
// TableIO::parse and TableIO::render. Table questions (table_ask) plan by rules or through the
// on-device model of src/model (LocalTablePlanner).
//
// May include: its own headers and those of its DEPS in src/table/CMakeLists.txt, checked by
// tests/layout: manifest, model, text, core.
//
// Adding a tool here: give it a row in src/manifest/data/tools.json (name, place in the list,
// description, input schema, its factory); write a small final class over MCPTool (core/tool.h)
// that takes ToolManifest::definition("<name>") and turns the checked arguments into engine
// calls; define the factory in the registry; add its request/reply cases to
// tests/table/golden/calls.txt and unit tests of its engine beside them.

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
