#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "table/table.h"

namespace yelto::TableIO {

// Reads a table in the named format (csv, excel-csv, tsv, semicolon, semicolon-csv, json,
// ndjson, jsonl, html, md, markdown, pipe, fixed, fixed-width, fixed_width, fwf), or detects it
// when the format is absent or "auto". Fails with a usage YeltoError on a structural fault.
Table parse(std::string_view text, std::optional<std::string_view> format = std::nullopt);

// Writes a table as csv, tsv, semicolon, excel-csv, markdown/md, html, json, ndjson/jsonl or
// sql (CREATE TABLE tableName and one INSERT per row).
std::string render(const Table& table, std::string_view format, std::string_view tableName = "data");

// The HTML scanners, exposed for the test that compares them with their regular expressions:
// the inner HTML of the first table, of every row, of every cell, and a cell's text.
namespace HTML {
std::optional<std::string_view> firstTable(std::string_view html);
std::vector<std::string_view> rows(std::string_view tableHTML);
std::vector<std::string_view> cells(std::string_view rowHTML);
std::string cellText(std::string_view cellHTML);
std::string unescape(std::string_view text);
}  // namespace HTML

}  // namespace yelto::TableIO
