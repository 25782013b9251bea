#include <array>

#include "core/error.h"
#include "core/json.h"
#include "table/table_clean.h"
#include "table/table_io.h"
#include "table/table_values.h"
#include "text/unicode.h"

namespace yelto::TableIO {

bool runsAsFormula(std::string_view cell) {
    if (cell.empty()) return false;
    const char c = cell.front();
    if (c != '=' && c != '+' && c != '-' && c != '@' && c != '\t' && c != '\r') return false;
    if (c == '+' || c == '-') {
        const std::string_view trimmed = stripped(cell);
        if (TableKit::integer64(trimmed) || TableKit::numeric(trimmed, true) || TableKit::phone(trimmed)) return false;
    }
    return true;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Delimited

void delimitedLine(std::string& out, const std::vector<std::string>& cells, char separator, bool excel = false) {
    bool needs[256] = {};
    needs[static_cast<unsigned char>(separator)] = needs[0x22] = needs[0x0D] = needs[0x0A] = true;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += separator;
        std::string guarded;
        if (excel && runsAsFormula(cells[i])) guarded = "'" + cells[i];
        const std::string& cell = guarded.empty() ? cells[i] : guarded;
        bool quote = cell.empty() && cells.size() == 1;
        for (std::size_t k = 0; k < cell.size() && !quote; ++k) quote = needs[static_cast<unsigned char>(cell[k])];
        if (!quote) {
            out += cell;
            continue;
        }
        out += '"';
        for (char c : cell) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
}

std::string delimited(const Table& table, char separator, bool excel) {
    std::string out;
    out.reserve(table.header.size() * table.rows.size() * 8 + 64);
    if (excel) out += "\xEF\xBB\xBF";
    const std::string_view lineBreak = excel ? "\r\n" : "\n";
    delimitedLine(out, table.header, separator, excel);
    for (const TableRow& row : table.rows) {
        out += lineBreak;
        delimitedLine(out, row, separator, excel);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Markdown and HTML

std::string markdownEscaped(std::string_view cell) {
    std::string out;
    out.reserve(cell.size());
    for (char c : cell) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '\\': out += "\\\\"; break;
            case '|': out += "\\|"; break;
            case '\n': out += "<br>"; break;
            default: out += c;
        }
    }
    return out;
}

std::size_t characterCount(std::string_view s) {
    return Unicode::isASCII(s) ? s.size() : Unicode::graphemeCount(s);
}

std::string markdown(const Table& table) {
    const std::size_t columns = table.header.size();
    std::vector<std::vector<std::string>> lines;
    lines.reserve(table.rows.size() + 1);
    std::vector<std::size_t> widths(columns, 3);
    auto add = [&](const std::vector<std::string>& cells) {
        std::vector<std::string> escaped;
        escaped.reserve(columns);
        for (std::size_t c = 0; c < columns; ++c) {
            escaped.push_back(markdownEscaped(cells[c]));
            widths[c] = std::max(widths[c], characterCount(escaped.back()));
        }
        lines.push_back(std::move(escaped));
    };
    add(table.header);
    for (const TableRow& row : table.rows) add(row);
    std::string out;
    auto line = [&](const std::vector<std::string>& cells, bool dashes) {
        out += "| ";
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0) out += " | ";
            if (dashes) {
                out.append(widths[c], '-');
            } else {
                out += cells[c];
                out.append(widths[c] - characterCount(cells[c]), ' ');
            }
        }
        out += " |";
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        line(lines[i], false);
        if (i == 0) {
            out += '\n';
            line(lines[i], true);
        }
    }
    return out;
}

void htmlEscaped(std::string& out, std::string_view cell) {
    for (char c : cell) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
}

std::string html(const Table& table) {
    std::string out = "<table><thead>";
    auto row = [&](const std::vector<std::string>& cells, std::string_view tag) {
        out += "<tr>";
        for (const auto& cell : cells) {
            out += '<';
            out += tag;
            out += '>';
            htmlEscaped(out, cell);
            out += "</";
            out += tag;
            out += '>';
        }
        out += "</tr>";
    };
    row(table.header, "th");
    out += "</thead><tbody>";
    for (const TableRow& r : table.rows) row(r, "td");
    out += "</tbody></table>";
    return out;
}

// ---------------------------------------------------------------------------------------------
// Typed writers

bool isNumeric(ColumnType type) {
    return type == ColumnType::integer || type == ColumnType::number || type == ColumnType::currency ||
           type == ColumnType::percent;
}

// The type each column is written as: its inferred kind, kept as a number or boolean only when
// every filled cell of the table and of the rows not written agrees (see ColumnEvidence).
std::vector<ColumnType> writtenTypes(const Table& table, const ColumnEvidence* rest) {
    std::vector<ColumnType> types = TableKit::inferTypes(table);
    ColumnEvidence evidence;
    for (const TableRow& row : table.rows) evidence.add(row);
    for (std::size_t c = 0; c < types.size(); ++c) {
        ColumnEvidence::Column seen;
        for (const ColumnEvidence* e : std::array<const ColumnEvidence*, 2>{&evidence, rest}) {
            if (!e || c >= e->columns().size()) continue;
            const ColumnEvidence::Column& more = e->columns()[c];
            seen.notNumber |= more.notNumber;
            seen.notInteger |= more.notInteger;
            seen.notTrueFalse |= more.notTrueFalse;
            seen.leadingZero |= more.leadingZero;
        }
        ColumnType& type = types[c];
        if (type == ColumnType::boolean && seen.notTrueFalse)
            type = seen.notInteger || seen.leadingZero ? ColumnType::text : ColumnType::integer;
        else if (isNumeric(type) && (seen.notNumber || seen.leadingZero))
            type = ColumnType::text;
    }
    return types;
}

// Appends the bare value of a number or yes/no column's cell; false when it is to be quoted.
bool appendBare(std::string& out, const std::string& cell, ColumnType type) {
    const std::string_view trimmed = stripped(cell);
    if (isNumeric(type)) {
        if (auto whole = TableKit::integer64(trimmed)) {
            out += std::to_string(*whole);
            return true;
        }
        if (auto number = TableKit::numeric(trimmed, true)) {
            number->appendTo(out);
            return true;
        }
    } else if (type == ColumnType::boolean) {
        if (trimmed == "true" || trimmed == "false") {
            out += trimmed;
            return true;
        }
    }
    return false;
}

std::string json(const Table& table, bool lines, const ColumnEvidence* rest) {
    const std::vector<ColumnType> types = writtenTypes(table, rest);
    std::vector<std::string> keys;
    for (const auto& name : uniqueNames(table.header)) {
        std::string key;
        appendJSONString(key, name, true);
        key += ':';
        keys.push_back(std::move(key));
    }
    // Reserved once from the sizes of keys and cells (quotes and separators included), so a
    // large table is never copied by growth.
    std::size_t keyBytes = 0, cellBytes = 0;
    for (const auto& key : keys) keyBytes += key.size() + 3;
    for (const TableRow& row : table.rows)
        for (const auto& cell : row) cellBytes += cell.size();
    std::string out;
    out.reserve(table.rows.size() * (keyBytes + 2) + cellBytes + cellBytes / 8 + 2);
    if (!lines) out += '[';
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        if (r > 0) out += lines ? '\n' : ',';
        out += '{';
        const TableRow& row = table.rows[r];
        for (std::size_t c = 0; c < keys.size(); ++c) {
            if (c > 0) out += ',';
            out += keys[c];
            // A blank cell of a number or boolean column holds no value.
            if ((isNumeric(types[c]) || types[c] == ColumnType::boolean) && stripped(row[c]).empty()) out += "null";
            else if (!appendBare(out, row[c], types[c])) appendJSONString(out, row[c], true);
        }
        out += '}';
    }
    if (!lines) out += ']';
    return out;
}

std::string_view sqlType(ColumnType type) {
    switch (type) {
        case ColumnType::integer: return "INTEGER";
        case ColumnType::number: case ColumnType::currency: case ColumnType::percent: return "REAL";
        case ColumnType::date: return "DATE";
        case ColumnType::datetime: return "TIMESTAMP";
        case ColumnType::boolean: return "BOOLEAN";
        default: return "TEXT";
    }
}

void appendQuoted(std::string& out, std::string_view text, char quote) {
    out += quote;
    for (char c : text) {
        if (c == quote) out += quote;
        out += c;
    }
    out += quote;
}

std::string sql(const Table& table, std::string_view tableName, const ColumnEvidence* rest) {
    const std::vector<ColumnType> types = writtenTypes(table, rest);
    const std::vector<std::string> names = uniqueNames(table.header);
    std::string identifier;
    appendQuoted(identifier, tableName, '"');
    std::string out = "CREATE TABLE " + identifier + " (";
    for (std::size_t c = 0; c < names.size(); ++c) {
        if (c > 0) out += ", ";
        appendQuoted(out, names[c], '"');
        out += ' ';
        out += sqlType(types[c]);
    }
    out += ");";
    for (const TableRow& row : table.rows) {
        out += "\nINSERT INTO ";
        out += identifier;
        out += " VALUES (";
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) out += ", ";
            if (row[c].empty()) out += "NULL";
            else if (!appendBare(out, row[c], types[c])) appendQuoted(out, row[c], '\'');
        }
        out += ");";
    }
    return out;
}

}  // namespace

void ColumnEvidence::add(const TableRow& row) {
    if (columns_.size() < row.size()) columns_.resize(row.size());
    for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string_view cell = stripped(row[c]);
        if (cell.empty()) continue;
        Column& column = columns_[c];
        const bool whole = TableKit::integer64(cell).has_value();
        if (!whole) {
            column.notInteger = true;
            if (!column.notNumber && !TableKit::numeric(cell, true)) column.notNumber = true;
        }
        if (cell != "true" && cell != "false") column.notTrueFalse = true;
        if (!column.leadingZero && cell.size() > 1 && cell[0] == '0' && cell[1] >= '0' && cell[1] <= '9')
            column.leadingZero = cell.find_first_not_of("0123456789") == std::string_view::npos;
    }
}

std::string render(const Table& table, std::string_view format, std::string_view tableName,
                   const ColumnEvidence* rest) {
    const std::string word = Unicode::toLower(format);
    if (word == "csv") return delimited(table, ',', false);
    if (word == "tsv") return delimited(table, '\t', false);
    if (word == "semicolon") return delimited(table, ';', false);
    if (word == "excel-csv") return delimited(table, ',', true);
    if (word == "markdown" || word == "md") return markdown(table);
    if (word == "html") return html(table);
    if (word == "json") return json(table, false, rest);
    if (word == "ndjson" || word == "jsonl") return json(table, true, rest);
    if (word == "sql") return sql(table, tableName, rest);
    throw YeltoError::usage("지원하지 않는 출력 형식입니다.");
}

}  // namespace yelto::TableIO
