#include "table/table_tools.h"

#include <array>
#include <memory>

#include "core/args.h"
#include "core/error.h"
#include "core/reply_bound.h"
#include "manifest/tool_manifest.h"
#include "table/table_io.h"
#include "table/table_ops.h"
#include "table/table_profile.h"

namespace yelto {

namespace {

constexpr OwnCheck kConvertChecks[] = {
    {"to", SchemaRule::All}, {"ops", SchemaRule::Type}, {"clean_options", SchemaRule::Type}};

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
std::string renderBounded(const Table& table, const std::string& to, const std::string& tableName,
                          std::vector<std::string>& notes) {
    std::size_t headerBytes = 0;
    for (const std::string& name : table.header) headerBytes += name.size() + 3;
    std::size_t keep = 0, estimate = 0;
    while (keep < table.rows.size() && estimate <= kMaxRenderedBytes)
        estimate += estimatedBytes(table.rows[keep++], headerBytes);
    if (keep == table.rows.size() && estimate <= kMaxRenderedBytes) {
        std::string rendered = TableIO::render(table, to, tableName);
        if (rendered.size() <= kMaxRenderedBytes) return rendered;
    }
    std::string rendered;
    for (;;) {
        Table head;
        head.header = table.header;
        head.rows.assign(table.rows.begin(), table.rows.begin() + static_cast<std::ptrdiff_t>(keep));
        rendered = TableIO::render(head, to, tableName);
        if (rendered.size() <= kMaxRenderedBytes || keep == 0) break;
        // Escapes and markup made it longer than estimated: shrink in proportion, then a bit more.
        const double ratio = static_cast<double>(kMaxRenderedBytes) / static_cast<double>(rendered.size());
        keep = std::min(keep - 1, static_cast<std::size_t>(static_cast<double>(keep) * ratio * 0.95));
    }
    std::string note = "표가 길어 처음 " + std::to_string(keep) + "행만 씀 (전체 " +
                       std::to_string(table.rows.size()) + "행, 최대 " + std::to_string(kMaxRenderedBytes) + "바이트)";
    if (!rendered.empty() && !rendered.ends_with('\n')) rendered += '\n';
    rendered += note;
    notes.push_back(std::move(note));
    return rendered;
}

const JSONValue* given(const JSONValue::Object& arguments, std::string_view key) {
    auto it = arguments.find(key);
    return it == arguments.end() || it->second.isNull() ? nullptr : &it->second;
}

}  // namespace

TableTool::TableTool(bool profile)
    : profile_(profile), definition_(ToolManifest::definition(profile ? "table_profile" : "table_convert")) {}

std::span<const OwnCheck> TableTool::ownChecks() const {
    if (profile_) return {};
    return kConvertChecks;
}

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

MCPToolResult TableTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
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

    const std::optional<std::string> to = args.string("to");
    if (!to) throw YeltoError::usage("출력 형식이 필요합니다.");
    const std::string tableName = args.string("table_name").value_or("data");
    std::string rendered = renderBounded(table, *to, tableName, notes);

    JSONValue noteList = JSONValue::array();
    for (auto& note : notes) noteList.push(std::move(note));
    JSONValue structured = JSONValue::object();
    structured["notes"] = std::move(noteList);
    return MCPToolResult::json(std::move(rendered), std::move(structured));
}

namespace TableKit {

ToolList tools() { return {std::make_shared<TableTool>(false), std::make_shared<TableTool>(true)}; }

}  // namespace TableKit

}  // namespace yelto
