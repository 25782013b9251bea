#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/table.h"

namespace yelto {
class StreamedFile;
}

namespace yelto::TableIO {

// Reads a table in the named format (csv, excel-csv, tsv, semicolon, semicolon-csv, json,
// ndjson, jsonl, html, md, markdown, pipe, fixed, fixed-width, fixed_width, fwf), or detects it
// when the format is absent or "auto". Fails with a usage YeltoError on a structural fault.
Table parse(std::string_view text, std::optional<std::string_view> format = std::nullopt);

// The format parse takes a text for when none is named, judged from the text's start.
std::string detectFormat(std::string_view text);
// The separator of a delimited format name (csv, excel-csv, tsv, semicolon, semicolon-csv).
std::optional<char> separatorOf(std::string_view format);
// Whether parse reads this first record as a row under a made-up header (col1, col2, …): it
// does when every cell is a number.
bool firstRecordIsData(const TableRow& first);

// Spreadsheet exports often put a title and blank lines above the header. The number of leading
// records parse skips for that: those before the first record with two or more non-empty cells
// and no number among them, when each holds at most one non-empty cell and it is not a number,
// and one of them is blank or has fewer fields than that record, looked for among the first
// kTitleScanRecords records; or, below label and value records and a blank one (a bank
// statement's period and account), the first record that names more columns than they fill and
// holds no number. 0 when there is no such record.
inline constexpr std::size_t kTitleScanRecords = 10;
std::size_t titleRecords(const std::vector<TableRow>& leading);
// The warning that names how many such records were skipped.
std::string titleRecordsWarning(std::size_t records);
bool isTitleRecordsWarning(std::string_view warning);

// Delimited records read from a file piece by piece, each as parse reads it from the whole
// text, so a large file is never held whole. Fails like parse on a structural fault, and on one
// record longer than kMaxRecordBytes.
class DelimitedRecords {
public:
    static constexpr std::size_t kMaxRecordBytes = std::size_t{64} << 20;
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

    // piece: the bytes read at a time (tests make it small to put records across pieces).
    DelimitedRecords(StreamedFile& file, char separator, std::size_t piece = kPieceBytes)
        : file_(&file), separator_(separator), piece_(piece == 0 ? 1 : piece) {}
    // The records of a text held elsewhere (which outlives this), read piece by piece as a file's.
    DelimitedRecords(std::string_view text, char separator, std::size_t piece = kPieceBytes)
        : text_(text), separator_(separator), piece_(piece == 0 ? 1 : piece) {}
    // The next record, or nothing at the end of the file. Throws FileReadError, YeltoError.
    std::optional<TableRow> next();
    // The field count of the next record, which is read but not kept: for the records past the
    // ones a caller holds. Fails like next; next is not called after it.
    std::optional<std::size_t> nextWidth();

private:
    void fill(bool keep);
    StreamedFile* file_ = nullptr;
    std::string_view text_;  // the rest of the text, when there is no file
    char separator_;
    std::size_t piece_;
    std::string buffer_;
    std::vector<TableRow> ready_;
    std::vector<std::size_t> readyWidths_;
    std::size_t taken_ = 0;
    bool started_ = false;
    bool ended_ = false;
};

// Whether a spreadsheet would run the cell as a formula: it starts with "=", "+", "-", "@", a tab
// or a CR and is neither a number ("-5") nor a phone number ("+82 10-1234-5678"). Writers of
// spreadsheet files put "'" before such a cell.
bool runsAsFormula(std::string_view cell);

// What the typed writers (json, ndjson, sql) learn of each column's cells, so that a column is
// written as one type over the whole file: as numbers only when every filled cell is a number and
// none is a code with a leading zero, as booleans only when every filled cell is "true" or
// "false" (what normalising booleans writes; Y/N, 예/아니오 and yes/no stay text).
class ColumnEvidence {
public:
    void add(const TableRow& row);

    struct Column {
        bool notNumber = false;     // a filled cell that is no number
        bool notInteger = false;    // a filled cell that is no whole number
        bool notTrueFalse = false;  // a filled cell other than true and false
        bool leadingZero = false;   // digits led by 0, such as a postcode
    };
    const std::vector<Column>& columns() const { return columns_; }

private:
    std::vector<Column> columns_;
};

// Writes a table as csv, tsv, semicolon, excel-csv, markdown/md, html, json, ndjson/jsonl or
// sql (CREATE TABLE tableName and one INSERT per row). rest holds the evidence of rows of the
// same file that are not written (a streamed head's), which types the columns too.
std::string render(const Table& table, std::string_view format, std::string_view tableName = "data",
                   const ColumnEvidence* rest = nullptr);

// The HTML scanners, exposed for the test that compares them with their regular expressions:
// the inner HTML of the first table, of every row, of every cell, and a cell's text.
namespace HTML {
std::optional<std::string_view> firstTable(std::string_view html);
std::vector<std::string_view> rows(std::string_view tableHTML);
std::vector<std::string_view> cells(std::string_view rowHTML);
std::string cellText(std::string_view cellHTML);
}  // namespace HTML

}  // namespace yelto::TableIO
