#include "table/table_tools.h"

#include <array>
#include <memory>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/reply_bound.h"
#include "manifest/tool_manifest.h"
#include "table/table_io.h"
#include "table/table_ops.h"
#include "table/table_profile.h"
#include "text/unicode.h"

namespace yelto {

namespace {

struct Flag {
    std::string_view snake;
    std::string_view camel;
    bool CleanOptions::*field;
};

// The boolean switches of CleanOptions under both spellings.
constexpr std::array<Flag, 11> kFlags = {{
    {"trim", "trim", &CleanOptions::trim},
    {"collapse_spaces", "collapseSpaces", &CleanOptions::collapseSpaces},
    {"normalize_headers", "normalizeHeaders", &CleanOptions::normalizeHeaders},
    {"drop_empty_rows", "dropEmptyRows", &CleanOptions::dropEmptyRows},
    {"drop_empty_columns", "dropEmptyColumns", &CleanOptions::dropEmptyColumns},
    {"dedupe_rows", "dedupeRows", &CleanOptions::dedupeRows},
    {"normalize_dates", "normalizeDates", &CleanOptions::normalizeDates},
    {"normalize_numbers", "normalizeNumbers", &CleanOptions::normalizeNumbers},
    {"percent_as_fraction", "percentAsFraction", &CleanOptions::percentAsFraction},
    {"normalize_phones", "normalizePhones", &CleanOptions::normalizePhones},
    {"normalize_booleans", "normalizeBooleans", &CleanOptions::normalizeBooleans},
}};

// More columns than any spreadsheet offers is not a table but a runaway header line.
constexpr std::size_t kMaxColumns = 16384;
// The rendered table stays below the reply cap with room for the closing note.
constexpr std::size_t kMaxRenderedBytes = kMaxReplyContentBytes - 256;

// What a row adds to any rendering at least: its cells, a separator per cell and, for the
// formats that name each cell (JSON), the column names.
std::size_t estimatedBytes(const TableRow& row, std::size_t headerBytes) {
    std::size_t bytes = headerBytes;
    for (const std::string& cell : row) bytes += cell.size() + 3;
    return bytes;
}

// The table rendered whole when that fits the reply; otherwise its leading rows that fit, so the
// answer ends at a record boundary, with a note naming how many rows were written.
// totalRows counts the rows of the whole input when the table holds only its leading ones.
std::string renderBounded(const Table& table, const std::string& to, const std::string& tableName,
                          std::vector<std::string>& notes, std::size_t totalRows,
                          const TableIO::ColumnEvidence* rest = nullptr) {
    std::size_t headerBytes = 0;
    for (const std::string& name : table.header) headerBytes += name.size() + 3;
    std::size_t keep = 0, estimate = 0;
    while (keep < table.rows.size() && estimate <= kMaxRenderedBytes)
        estimate += estimatedBytes(table.rows[keep++], headerBytes);
    if (keep == totalRows && estimate <= kMaxRenderedBytes) {
        std::string rendered = TableIO::render(table, to, tableName, rest);
        if (rendered.size() <= kMaxRenderedBytes) return rendered;
    }
    std::string rendered;
    for (;;) {
        // All the rows held are rendered from the table itself, fewer from a copy of the leading ones.
        Table head;
        if (keep < table.rows.size()) {
            head.header = table.header;
            head.rows.assign(table.rows.begin(), table.rows.begin() + static_cast<std::ptrdiff_t>(keep));
        }
        // The rows left out still type the columns: a column is one type over the whole input.
        TableIO::ColumnEvidence leftOut;
        if (rest) leftOut = *rest;
        for (std::size_t r = keep; r < table.rows.size(); ++r) leftOut.add(table.rows[r]);
        rendered = TableIO::render(keep < table.rows.size() ? head : table, to, tableName, &leftOut);
        if (rendered.size() <= kMaxRenderedBytes || keep == 0) break;
        // Escapes and markup made it longer than estimated: shrink in proportion, then a bit more.
        const double ratio = static_cast<double>(kMaxRenderedBytes) / static_cast<double>(rendered.size());
        keep = std::min(keep - 1, static_cast<std::size_t>(static_cast<double>(keep) * ratio * 0.95));
    }
    std::string note = "표가 길어 처음 " + std::to_string(keep) + "행만 씀 (전체 " +
                       std::to_string(totalRows) + "행, 최대 " + std::to_string(kMaxRenderedBytes) + "바이트)";
    if (!rendered.empty() && !rendered.ends_with('\n')) rendered += '\n';
    rendered += note;
    notes.push_back(std::move(note));
    return rendered;
}

const JSONValue* given(const JSONValue::Object& arguments, std::string_view key) {
    auto it = arguments.find(key);
    return it == arguments.end() || it->second.isNull() ? nullptr : &it->second;
}

// A delimited file converted without cleaning or operations needs only the rows the reply can
// hold: they are read one record at a time and the rest is only counted, so memory stays near
// constant however large the file. The leading rows and the count of all of them; nothing when
// the file is of another format (then it is read whole).
struct StreamedHead {
    Table table;
    std::size_t totalRows = 0;
    TableIO::ColumnEvidence rest;  // of the rows past the head, which type its columns too
};

std::optional<StreamedHead> streamedHead(StreamedFile& file, const std::optional<std::string>& from) {
    std::string sample(64 * 1024, '\0');
    sample.resize(file.read(sample.data(), sample.size()));
    file.seek(0);
    const std::string format = from && Unicode::toLower(*from) != "auto" ? *from : TableIO::detectFormat(sample);
    const std::optional<char> separator = TableIO::separatorOf(format);
    if (!separator) return std::nullopt;
    TableIO::DelimitedRecords records(file, *separator);
    // The leading records, held to find a title above the header as parse does.
    std::vector<TableRow> leading;
    while (leading.size() < TableIO::kTitleScanRecords)
        if (std::optional<TableRow> record = records.next()) leading.push_back(std::move(*record));
        else break;
    StreamedHead head;
    if (leading.empty()) return head;
    const std::size_t titles = TableIO::titleRecords(leading);
    leading.erase(leading.begin(), leading.begin() + static_cast<std::ptrdiff_t>(titles));
    std::vector<std::string> header;
    std::vector<TableRow> rows;
    if (TableIO::firstRecordIsData(leading.front())) {
        for (std::size_t i = 0; i < leading.front().size(); ++i)
            header.push_back("col" + std::to_string(i + 1));
    } else {
        header = std::move(leading.front());
        leading.erase(leading.begin());
    }
    rows = std::move(leading);
    if (header.size() > kMaxColumns) throw YeltoError::usage("열이 너무 많습니다(최대 16384개).");
    std::size_t headerBytes = 0;
    for (const std::string& name : header) headerBytes += name.size() + 3;
    std::size_t estimate = 0;
    for (const TableRow& row : rows) estimate += estimatedBytes(row, headerBytes);
    std::size_t raggedLater = 0;
    head.totalRows = rows.size();
    while (estimate <= kMaxRenderedBytes) {
        std::optional<TableRow> row = records.next();
        if (!row) break;
        ++head.totalRows;
        estimate += estimatedBytes(*row, headerBytes);
        rows.push_back(std::move(*row));
    }
    // The rest is counted and only its cells' kinds are kept, one record at a time.
    while (std::optional<TableRow> row = records.next()) {
        ++head.totalRows;
        raggedLater += row->size() != header.size();
        head.rest.add(*row);
    }
    const std::size_t width = header.size();
    std::size_t ragged = raggedLater;
    for (const TableRow& row : rows) ragged += row.size() != width;
    head.table = Table(std::move(header), std::move(rows));
    head.table.warnings.clear();
    if (titles > 0) head.table.warnings.push_back(TableIO::titleRecordsWarning(titles));
    if (ragged > 0) head.table.warnings.push_back(raggedRowsWarning(ragged));
    return head;
}

// The table in the "to" format within the reply cap; its warnings become the notes.
MCPToolResult rendered(const Args& args, Table table, std::size_t totalRows,
                       const TableIO::ColumnEvidence* rest = nullptr) {
    std::vector<std::string> notes = std::move(table.warnings);
    const std::optional<std::string> to = args.string("to");
    if (!to) throw YeltoError::usage("출력 형식이 필요합니다.");
    const std::string tableName = args.string("table_name").value_or("data");
    std::string text = renderBounded(table, *to, tableName, notes, totalRows, rest);

    JSONValue noteList = JSONValue::array();
    for (auto& note : notes) noteList.push(std::move(note));
    JSONValue structured = JSONValue::object();
    structured["notes"] = std::move(noteList);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace

TableTool::TableTool(bool profile)
    : profile_(profile), definition_(ToolManifest::definition(profile ? "table_profile" : "table_convert")) {}

CleanOptions TableTool::defaultCleanOptions() {
    return CleanOptions{.trim = true,
                        .collapseSpaces = true,
                        .normalizeHeaders = true,
                        .dropEmptyRows = true,
                        .dropEmptyColumns = true,
                        .dedupeRows = false,
                        .normalizeDates = true,
                        .normalizeNumbers = true,
                        .percentAsFraction = false,
                        .normalizePhones = true,
                        .normalizeBooleans = true,
                        .fillDown = {}};
}

CleanOptions TableTool::cleanOptions(const JSONValue::Object& object) {
    CleanOptions options = defaultCleanOptions();
    const Args args(object);
    for (const Flag& flag : kFlags) {
        std::optional<bool> value = args.boolean(flag.snake);
        if (!value) value = args.boolean(flag.camel);
        if (value) options.*flag.field = *value;
    }
    auto fill = args.strings("fill_down");
    if (!fill) fill = args.strings("fillDown");
    if (fill) options.fillDown = std::move(*fill);
    return options;
}

namespace {

// The profile of a delimited text or file read record by record; nothing for another format.
std::optional<std::string> streamedProfile(const Args& args) {
    const std::optional<std::string> from = args.string("from");
    const auto separatorFor = [&](std::string_view sample) {
        const std::string format = from && Unicode::toLower(*from) != "auto" ? *from : TableIO::detectFormat(sample);
        return TableIO::separatorOf(format);
    };
    if (std::optional<std::string> text = args.string("text")) {
        const std::optional<char> separator = separatorFor(std::string_view(*text).substr(0, 64 * 1024));
        if (!separator) return std::nullopt;
        TableIO::DelimitedRecords records(std::string_view(*text), *separator);
        return TableKit::profile(records, kMaxColumns);
    }
    const std::unique_ptr<StreamedFile> file = args.textFile();
    if (!file) return std::nullopt;
    try {
        std::string sample(64 * 1024, '\0');
        sample.resize(file->read(sample.data(), sample.size()));
        file->seek(0);
        const std::optional<char> separator = separatorFor(sample);
        if (!separator) return std::nullopt;
        TableIO::DelimitedRecords records(*file, *separator);
        return TableKit::profile(records, kMaxColumns);
    } catch (const FileReadError& error) {
        throw YeltoError::failed(error.what());
    }
}

}  // namespace

MCPToolResult TableTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    // A profile keeps only each column's distinct values, never the rows.
    if (profile_)
        if (std::optional<std::string> out = streamedProfile(args)) return MCPToolResult::text(std::move(*out));
    if (!profile_) {
        const bool cleaning = args.boolean("clean").value_or(given(arguments, "clean_options") || given(arguments, "options"));
        if (!cleaning && !given(arguments, "ops") && !args.string("text")) {
            if (const std::unique_ptr<StreamedFile> file = args.textFile()) {
                std::optional<StreamedHead> head;
                try {
                    head = streamedHead(*file, args.string("from"));
                } catch (const FileReadError& error) {
                    throw YeltoError::failed(error.what());
                }
                if (head) return rendered(args, std::move(head->table), head->totalRows, &head->rest);
            }
        }
    }
    // The text is let go once read: the table holds copies of its cells.
    Table table = [&] {
        const std::string text = args.textOrFile();
        const std::optional<std::string> from = args.string("from");
        return TableIO::parse(text, from ? std::optional<std::string_view>(*from) : std::nullopt);
    }();
    if (table.header.size() > kMaxColumns) throw YeltoError::usage("열이 너무 많습니다(최대 16384개).");

    if (profile_) {
        std::string out = TableKit::profile(table);
        for (const auto& warning : table.warnings) out += "\n" + warning;
        return MCPToolResult::text(std::move(out));
    }

    std::vector<std::string> notes = table.warnings;
    const JSONValue* options = given(arguments, "clean_options");
    if (!options) options = given(arguments, "options");
    const std::optional<bool> clean = args.boolean("clean");
    if (clean.value_or(options != nullptr)) {
        static const JSONValue::Object kNone;
        const JSONValue::Object* object = &kNone;
        if (options) {
            object = options->objectValue();
            if (!object) throw YeltoError::usage("정리 옵션은 객체여야 합니다.");
        }
        CleanResult cleaned = TableKit::clean(table, cleanOptions(*object));
        table = std::move(cleaned.table);
        notes.insert(notes.end(), cleaned.notes.begin(), cleaned.notes.end());
    }

    if (const JSONValue* ops = given(arguments, "ops")) {
        std::vector<TableOp> list;
        try {
            list = TableOps::readList(*ops);
        } catch (const TableOpShapeError&) {
            throw YeltoError::usage("표 연산 목록을 확인하세요.");
        }
        table = TableKit::apply(std::move(table), list);
    }

    table.warnings = std::move(notes);
    const std::size_t total = table.rows.size();
    return rendered(args, std::move(table), total);
}

namespace TableKit {

ToolList tools() { return {std::make_shared<TableTool>(false), std::make_shared<TableTool>(true)}; }

}  // namespace TableKit

}  // namespace yelto
