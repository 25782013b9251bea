#include "table/table_ops.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <unordered_map>

#include "core/args.h"
#include "core/error.h"
#include "core/korean_particle.h"
#include "core/strings.h"
#include "table/table_values.h"
#include "text/unicode.h"

namespace yelto {

namespace {

[[noreturn]] void usage(std::string message) { throw YeltoError::usage(std::move(message)); }

std::string required(const Args& args, std::string_view key) {
    auto value = args.string(key);
    if (!value) usage(Particle::attach(key, "가 필요합니다."));
    return std::move(*value);
}

// A JSON number as plain decimal text: 3 gives 3, 2.5 gives 2.5, 1e20 gives 100000000000000000000.
std::string plainNumber(double x) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    int exponent = 0;
    if (const std::size_t e = text.find('e'); e != std::string_view::npos) {
        std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
        text = text.substr(0, e);
    }
    auto decimal = Decimal::parse(text);
    return decimal ? decimal->scaledByPowerOfTen(exponent).toString() : std::string(text);
}

const JSONValue* member(const JSONValue::Object& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() || it->second.isNull() ? nullptr : &it->second;
}

TableSortKey sortKey(const JSONValue& item) {
    if (const std::string* text = item.stringValue()) return {*text, false};
    const auto* object = item.objectValue();
    const JSONValue* column = object ? member(*object, "column") : nullptr;
    if (!column || !column->isString()) usage("정렬 열이 필요합니다.");
    TableSortKey key{*column->stringValue(), false};
    if (const JSONValue* d = member(*object, "descending"); d && d->isBool()) {
        key.descending = *d->boolValue();
    } else if (const JSONValue* d2 = member(*object, "desc"); d2 && d2->isBool()) {
        key.descending = *d2->boolValue();
    } else {
        const JSONValue* direction = member(*object, "direction");
        if (!direction) direction = member(*object, "order");
        if (direction && direction->isString()) key.descending = Unicode::toLower(*direction->stringValue()) == "desc";
    }
    return key;
}

TableAggregate aggregate(const JSONValue& item) {
    const auto* object = item.objectValue();
    if (!object || object->empty()) usage("집계 함수가 필요합니다.");
    const JSONValue* function = member(*object, "function");
    if (!function) function = member(*object, "fn");
    if (!function) function = member(*object, "op");
    if (!function || !function->isString()) usage("집계 함수가 필요합니다.");
    TableAggregate out{*function->stringValue(), std::nullopt, std::nullopt};
    if (const JSONValue* column = member(*object, "column"); column && column->isString()) out.column = *column->stringValue();
    const JSONValue* name = member(*object, "name");
    if (!name) name = member(*object, "as");
    if (name && name->isString()) out.name = *name->stringValue();
    return out;
}

JSONValue stringArray(const std::vector<std::string>& items) {
    JSONValue out = JSONValue::array();
    for (const auto& item : items) out.push(item);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Applying

std::size_t position(const Table& table, const std::string& name) {
    for (std::size_t i = 0; i < table.header.size(); ++i)
        if (table.header[i] == name) return i;
    usage("열을 찾을 수 없습니다: " + name);
}

std::vector<std::size_t> positions(const Table& table, const std::vector<std::string>& names) {
    std::vector<std::size_t> out;
    out.reserve(names.size());
    for (const auto& name : names) out.push_back(position(table, name));
    return out;
}

Table picked(const Table& table, const std::vector<std::size_t>& order, std::vector<std::string> header) {
    std::vector<TableRow> rows;
    rows.reserve(table.rows.size());
    for (const TableRow& row : table.rows) {
        TableRow out;
        out.reserve(order.size());
        for (std::size_t i : order) out.push_back(row[i]);
        rows.push_back(std::move(out));
    }
    Table result;
    result.header = std::move(header);
    result.rows = std::move(rows);
    result.warnings = table.warnings;
    return result;
}

Table filtered(Table& table, const TableOp& op) {
    const std::size_t column = position(table, op.column);
    const std::optional<Decimal> wanted = TableKit::numeric(stripped(op.value), true);
    static constexpr std::string_view kWords[] = {"=", "==", "!=", ">", ">=", "<", "<=", "contains", "startsWith"};
    if (std::find(std::begin(kWords), std::end(kWords), op.cmp) == std::end(kWords)) usage("비교 연산자를 확인하세요.");
    const bool ordering = op.cmp == ">" || op.cmp == ">=" || op.cmp == "<" || op.cmp == "<=";
    auto keeps = [&](const std::string& cell) {
        if (op.cmp == "contains") return cell.find(op.value) != std::string::npos;
        if (op.cmp == "startsWith") return cell.starts_with(op.value);
        // A blank cell holds no value: it is neither below nor above anything.
        if (ordering && stripped(cell).empty()) return false;
        std::partial_ordering order = std::partial_ordering::unordered;
        if (wanted)
            if (auto number = TableKit::numeric(stripped(cell), true)) order = *number <=> *wanted;
        if (order == std::partial_ordering::unordered) order = std::string_view(cell).compare(op.value) <=> 0;
        const bool equal = order == 0, lessThan = order < 0;
        if (op.cmp == "=" || op.cmp == "==") return equal;
        if (op.cmp == "!=") return !equal;
        if (op.cmp == ">") return !lessThan && !equal;
        if (op.cmp == ">=") return !lessThan;
        if (op.cmp == "<") return lessThan;
        return lessThan || equal;
    };
    std::erase_if(table.rows, [&](const TableRow& row) { return !keeps(row[column]); });
    return std::move(table);
}

Table sorted(Table& table, const TableOp& op) {
    std::vector<std::size_t> columns;
    for (const auto& key : op.keys) columns.push_back(position(table, key.column));
    const std::size_t n = table.rows.size(), k = columns.size();
    std::vector<SortValue> values;
    std::vector<char> blank;
    values.reserve(n * k);
    blank.reserve(n * k);
    for (const TableRow& row : table.rows)
        for (std::size_t c : columns) {
            values.push_back(SortValue::of(row[c]));
            blank.push_back(stripped(row[c]).empty());
        }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Blank cells go last whichever way a key runs: a missing value is neither the best nor the worst.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t i = 0; i < k; ++i) {
            if (blank[a * k + i] != blank[b * k + i]) return blank[b * k + i] != 0;
            const auto c = values[a * k + i] <=> values[b * k + i];
            if (c == 0) continue;
            return op.keys[i].descending ? c > 0 : c < 0;
        }
        return false;
    });
    std::vector<TableRow> rows;
    rows.reserve(n);
    for (std::size_t i : order) rows.push_back(std::move(table.rows[i]));
    table.rows = std::move(rows);
    return std::move(table);
}

Table split(const Table& table, const TableOp& op) {
    if (op.delimiter.empty()) usage("구분자가 필요합니다.");
    const std::size_t column = position(table, op.column);
    std::vector<std::vector<std::string>> cut;
    cut.reserve(table.rows.size());
    std::size_t count = 1;
    for (const TableRow& row : table.rows) {
        const std::vector<std::string_view> pieces = Strings::split(row[column], op.delimiter);
        cut.emplace_back(pieces.begin(), pieces.end());
        count = std::max(count, cut.back().size());
    }
    std::vector<std::string> names = op.names;
    if (names.empty())
        for (std::size_t i = 1; i <= count; ++i) names.push_back(op.column + "_" + std::to_string(i));
    if (names.size() < count) usage("분리할 열 이름이 부족합니다.");
    Table result;
    result.warnings = table.warnings;
    result.header = table.header;
    result.header.erase(result.header.begin() + static_cast<std::ptrdiff_t>(column));
    result.header.insert(result.header.begin() + static_cast<std::ptrdiff_t>(column), names.begin(), names.end());
    result.rows.reserve(table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        TableRow row = table.rows[r];
        std::vector<std::string>& pieces = cut[r];
        pieces.resize(names.size());
        row.erase(row.begin() + static_cast<std::ptrdiff_t>(column));
        row.insert(row.begin() + static_cast<std::ptrdiff_t>(column), std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
        result.rows.push_back(std::move(row));
    }
    return result;
}

Table merged(Table& table, const TableOp& op) {
    const std::vector<std::size_t> sources = positions(table, op.columns);
    Table result = std::move(table);
    result.header.push_back(op.name);
    for (TableRow& row : result.rows) {
        std::string joined;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (i > 0) joined += op.delimiter;
            joined += row[sources[i]];
        }
        row.push_back(std::move(joined));
    }
    return result;
}

bool isCountOfRows(const TableAggregate& a) { return a.function == "count" && (!a.column || *a.column == "*"); }

Table grouped(const Table& table, const TableOp& op) {
    const std::vector<std::size_t> keyColumns = positions(table, op.columns);
    // Groups in order of their first rows.
    std::vector<std::vector<std::size_t>> groups;
    {
        std::unordered_map<std::string, std::size_t> index;
        std::string key;
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            key.clear();
            for (std::size_t c : keyColumns) {
                const std::string& cell = table.rows[r][c];
                key += std::to_string(cell.size());
                key += ':';
                key += cell;
            }
            auto [it, fresh] = index.try_emplace(key, groups.size());
            if (fresh) groups.emplace_back();
            groups[it->second].push_back(r);
        }
    }
    static constexpr std::string_view kFunctions[] = {"count", "sum", "avg", "min", "max", "distinct"};
    std::vector<std::optional<std::size_t>> aggregateColumns;
    std::vector<std::string> header = op.columns;
    for (const TableAggregate& a : op.aggregates) {
        if (isCountOfRows(a)) {
            aggregateColumns.emplace_back();
        } else {
            if (std::find(std::begin(kFunctions), std::end(kFunctions), a.function) == std::end(kFunctions) || !a.column)
                usage("집계 함수와 열을 확인하세요.");
            aggregateColumns.push_back(position(table, *a.column));
        }
        header.push_back(a.name ? *a.name : a.column ? a.function + "_" + *a.column : a.function);
    }
    std::vector<TableRow> rows;
    rows.reserve(groups.size());
    for (const auto& members : groups) {
        TableRow row;
        row.reserve(header.size());
        for (std::size_t c : keyColumns) row.push_back(table.rows[members.front()][c]);
        for (std::size_t i = 0; i < op.aggregates.size(); ++i) {
            const TableAggregate& a = op.aggregates[i];
            if (!aggregateColumns[i]) {
                row.push_back(std::to_string(members.size()));
                continue;
            }
            const std::size_t column = *aggregateColumns[i];
            std::vector<const std::string*> values;
            values.reserve(members.size());
            for (std::size_t r : members)
                if (!table.rows[r][column].empty()) values.push_back(&table.rows[r][column]);
            if (a.function == "count") {
                row.push_back(std::to_string(values.size()));
            } else if (a.function == "distinct") {
                std::unordered_map<std::string_view, bool> seen;
                for (const auto* v : values) seen.emplace(*v, true);
                row.push_back(std::to_string(seen.size()));
            } else if (a.function == "sum" || a.function == "avg") {
                Decimal sum;
                std::int64_t numbers = 0;
                for (const auto* v : values)
                    if (auto number = TableKit::numeric(stripped(*v), true)) {
                        sum += *number;
                        ++numbers;
                    }
                if (a.function == "sum") row.push_back(sum.toString());
                else row.push_back(numbers == 0 ? std::string() : sum.dividedBy(Decimal::fromInteger(numbers), 6).toString());
            } else {
                const bool wantMax = a.function == "max";
                const std::string* best = nullptr;
                SortValue bestValue;
                for (const auto* v : values) {
                    SortValue value = SortValue::of(*v);
                    if (!best || (wantMax ? value > bestValue : value < bestValue)) {
                        best = v;
                        bestValue = std::move(value);
                    }
                }
                row.push_back(best ? *best : std::string());
            }
        }
        rows.push_back(std::move(row));
    }
    return Table(std::move(header), std::move(rows));
}

// Applies one operation to a table the call owns, which it may take apart.
Table applied(Table& table, const TableOp& op) {
    switch (op.kind) {
        case TableOp::Kind::select: return picked(table, positions(table, op.columns), op.columns);
        case TableOp::Kind::rename: {
            const std::size_t column = position(table, op.column);
            table.header[column] = op.to;
            return std::move(table);
        }
        case TableOp::Kind::reorder: {
            std::vector<std::size_t> order = positions(table, op.columns);
            std::vector<bool> listed(table.header.size(), false);
            for (std::size_t i : order) listed[i] = true;
            for (std::size_t i = 0; i < table.header.size(); ++i)
                if (!listed[i]) order.push_back(i);
            std::vector<std::string> header;
            for (std::size_t i : order) header.push_back(table.header[i]);
            return picked(table, order, std::move(header));
        }
        case TableOp::Kind::filter: return filtered(table, op);
        case TableOp::Kind::sort: return sorted(table, op);
        case TableOp::Kind::split: return split(table, op);
        case TableOp::Kind::merge: return merged(table, op);
        case TableOp::Kind::groupBy: return grouped(table, op);
    }
    return std::move(table);
}

}  // namespace

SortValue SortValue::of(std::string_view cell) {
    const std::string_view trimmed = stripped(cell);
    SortValue value;
    if (auto number = TableKit::numeric(trimmed, true)) {
        value.kind = Kind::number;
        value.number = *number;
    } else if (auto date = TableKit::isoDate(trimmed)) {
        value.kind = Kind::date;
        value.text = std::move(*date);
    } else {
        value.kind = Kind::text;
        value.text = Unicode::isASCII(cell) || Unicode::isNFC(cell) ? std::string(cell) : Unicode::nfc(cell);
    }
    return value;
}

std::weak_ordering operator<=>(const SortValue& a, const SortValue& b) {
    if (a.kind != b.kind) return a.kind <=> b.kind;
    if (a.kind == SortValue::Kind::number) {
        const auto order = a.number <=> b.number;
        return order < 0 ? std::weak_ordering::less : order > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
    }
    const int c = a.text.compare(b.text);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

namespace TableOps {

TableOp read(const JSONValue& value) {
    const auto* object = value.objectValue();
    if (!object) throw TableOpShapeError("table operation is not an object");
    const Args args(*object);
    const std::string word = Unicode::toLower(required(args, "op"));
    TableOp op;
    using enum TableOp::Kind;
    if (word == "select" || word == "reorder") {
        op.kind = word == "select" ? select : reorder;
        auto columns = args.strings("columns");
        if (!columns) usage("열 목록이 필요합니다.");
        op.columns = std::move(*columns);
    } else if (word == "rename") {
        op.kind = rename;
        auto from = args.string("from");
        op.column = from ? std::move(*from) : required(args, "column");
        op.to = required(args, "to");
    } else if (word == "filter") {
        op.kind = filter;
        const JSONValue* v = member(*object, "value");
        if (v && v->isNumber()) op.value = plainNumber(*v->numberValue());
        else op.value = required(args, "value");
        op.column = required(args, "column");
        op.cmp = required(args, "cmp");
    } else if (word == "sort") {
        op.kind = sort;
        const JSONValue* keys = member(*object, "keys");
        if (keys && keys->isArray()) {
            for (const auto& item : *keys->arrayValue()) op.keys.push_back(sortKey(item));
        } else {
            TableSortKey key;
            key.column = required(args, "column");
            key.descending = args.boolean("descending").value_or(false);
            op.keys.push_back(std::move(key));
        }
    } else if (word == "split") {
        op.kind = split;
        op.column = required(args, "column");
        op.delimiter = required(args, "delimiter");
        op.names = args.strings("names").value_or(std::vector<std::string>{});
    } else if (word == "merge") {
        op.kind = merge;
        auto columns = args.strings("columns");
        if (!columns) usage("열 목록이 필요합니다.");
        op.columns = std::move(*columns);
        op.delimiter = args.string("delimiter").value_or(" ");
        op.name = required(args, "name");
    } else if (word == "groupby" || word == "group_by" || word == "group") {
        op.kind = groupBy;
        const JSONValue* aggregates = member(*object, "aggregates");
        if (!aggregates || !aggregates->isArray()) usage("집계 목록이 필요합니다.");
        auto columns = args.strings("by");
        if (!columns) columns = args.strings("columns");
        if (!columns) usage("열 목록이 필요합니다.");
        op.columns = std::move(*columns);
        for (const auto& item : *aggregates->arrayValue()) op.aggregates.push_back(aggregate(item));
    } else {
        usage("알 수 없는 표 연산입니다.");
    }
    return op;
}

std::vector<TableOp> readList(const JSONValue& value) {
    const auto* items = value.arrayValue();
    if (!items) throw TableOpShapeError("table operations are not an array");
    std::vector<TableOp> out;
    out.reserve(items->size());
    for (const auto& item : *items) out.push_back(read(item));
    return out;
}

JSONValue write(const TableOp& op) {
    JSONValue out = JSONValue::object();
    using enum TableOp::Kind;
    switch (op.kind) {
        case select: case reorder:
            out["op"] = op.kind == select ? "select" : "reorder";
            out["columns"] = stringArray(op.columns);
            break;
        case rename:
            out["op"] = "rename";
            out["column"] = op.column;
            out["to"] = op.to;
            break;
        case filter:
            out["op"] = "filter";
            out["column"] = op.column;
            out["cmp"] = op.cmp;
            out["value"] = op.value;
            break;
        case sort: {
            out["op"] = "sort";
            JSONValue keys = JSONValue::array();
            for (const auto& key : op.keys) keys.push(JSONValue::object({{"column", key.column}, {"descending", key.descending}}));
            out["keys"] = std::move(keys);
            break;
        }
        case split:
            out["op"] = "split";
            out["column"] = op.column;
            out["delimiter"] = op.delimiter;
            out["names"] = stringArray(op.names);
            break;
        case merge:
            out["op"] = "merge";
            out["columns"] = stringArray(op.columns);
            out["delimiter"] = op.delimiter;
            out["name"] = op.name;
            break;
        case groupBy: {
            out["op"] = "groupBy";
            out["columns"] = stringArray(op.columns);
            JSONValue aggregates = JSONValue::array();
            for (const auto& a : op.aggregates) {
                JSONValue item = JSONValue::object({{"function", a.function}});
                if (a.column) item["column"] = *a.column;
                if (a.name) item["name"] = *a.name;
                aggregates.push(std::move(item));
            }
            out["aggregates"] = std::move(aggregates);
            break;
        }
    }
    return out;
}

}  // namespace TableOps

namespace TableKit {

Table apply(Table table, const std::vector<TableOp>& ops) {
    for (const TableOp& op : ops) table = applied(table, op);
    return table;
}

}  // namespace TableKit

}  // namespace yelto
