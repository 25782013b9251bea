#include "eval/bulk_label_tool.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "table/table_io.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::string_view kTextColumns[] = {"text", "content", "body", "message", "내용", "텍스트", "문장"};
constexpr std::string_view kIdColumns[] = {"id", "번호"};

std::string numberId(double value) {
    if (Args::isInteger(JSONValue(value))) return std::to_string(static_cast<long long>(value));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool holdsLineBreak(std::string_view s) {
    bool found = false;
    Unicode::forEachCodePoint(s, [&](char32_t cp, std::size_t, std::size_t) {
        if (cp == U'\n' || cp == U'\v' || cp == U'\f' || cp == U'\r' || cp == 0x85 || cp == 0x2028 || cp == 0x2029)
            found = true;
    });
    return found;
}

std::string readPath(const std::string& path) { return Args(JSONValue::Object{{"path", JSONValue(path)}}).textOrFile(); }

std::optional<std::size_t> findColumn(const std::vector<std::string>& header, std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return i;
    return std::nullopt;
}

}  // namespace

BulkLabelTool::BulkLabelTool(std::shared_ptr<const Embedder> embedder)
    : definition_(ToolManifest::definition("bulk_label")), embedder_(std::move(embedder)) {}

std::optional<std::string> BulkLabelTool::formatHint(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    const std::size_t slash = path->find_last_of('/');
    const std::string_view last = slash == std::string::npos ? std::string_view(*path) : std::string_view(*path).substr(slash + 1);
    const std::size_t dot = last.find_last_of('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string extension = Unicode::toLower(last.substr(dot + 1));
    if (extension == "jsonl" || extension == "ndjson") return "jsonl";
    if (extension == "csv" || extension == "tsv" || extension == "json") return extension;
    return std::nullopt;
}

std::vector<BulkLabelItem> BulkLabelTool::parseTableItems(std::string_view text, const std::optional<std::string>& hint,
                                                          const std::optional<std::string>& textColumn,
                                                          const std::optional<std::string>& idColumn) {
    const std::string_view trimmed = Unicode::trimWhitespace(text);
    if (trimmed.empty()) return {};
    const Table table = hint ? TableIO::parse(trimmed, std::string_view(*hint)) : TableIO::parse(trimmed);
    if (table.header.empty()) return {};
    std::vector<std::string> header;
    for (const std::string& cell : table.header) header.push_back(Unicode::toLower(Unicode::trimWhitespace(cell)));

    std::optional<std::size_t> textAt;
    if (textColumn) {
        textAt = findColumn(header, Unicode::toLower(*textColumn));
        if (!textAt) throw YeltoError::usage("텍스트 열 '" + *textColumn + "'을 찾을 수 없습니다.");
    } else {
        for (const std::string_view name : kTextColumns)
            if ((textAt = findColumn(header, name))) break;
        if (!textAt && header.size() == 1) textAt = 0;
        if (!textAt) throw YeltoError::usage("text 열을 찾을 수 없습니다. text_column으로 열 이름을 지정하세요.");
    }
    std::optional<std::size_t> idAt;
    if (idColumn) {
        idAt = findColumn(header, Unicode::toLower(*idColumn));
        if (!idAt) throw YeltoError::usage("ID 열 '" + *idColumn + "'을 찾을 수 없습니다.");
    } else {
        for (const std::string_view name : kIdColumns)
            if ((idAt = findColumn(header, name))) break;
    }
    std::vector<BulkLabelItem> items;
    items.reserve(table.rows.size());
    for (std::size_t k = 0; k < table.rows.size(); ++k) {
        const TableRow& row = table.rows[k];
        BulkLabelItem item;
        item.text = *textAt < row.size() ? row[*textAt] : std::string();
        if (idAt && *idAt < row.size()) item.id = std::string(Unicode::trimWhitespace(row[*idAt]));
        if (item.id.empty()) item.id = std::to_string(k + 1);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<BulkLabelItem> BulkLabelTool::parseItems(const Args& a, const JSONValue::Object& arguments,
                                                     const std::optional<std::string>& textColumn,
                                                     const std::optional<std::string>& idColumn) {
    const auto given = arguments.find("items");
    if (given == arguments.end()) {
        std::optional<std::string> path = a.path("path");
        if (!path) path = a.path("file");
        if (path) return parseTableItems(readPath(*path), formatHint(path), textColumn, idColumn);
        return parseTableItems(a.textOrFile(), std::nullopt, textColumn, idColumn);
    }
    const JSONValue& items = given->second;
    if (const JSONValue::Array* array = items.arrayValue()) {
        std::vector<BulkLabelItem> out;
        out.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            const JSONValue& element = (*array)[i];
            if (const std::string* s = element.stringValue()) {
                out.push_back({std::to_string(i + 1), *s});
                continue;
            }
            const JSONValue* text = element.get("text");
            if (!text || !text->isString()) throw YeltoError::usage("각 항목에는 text(문자열)가 필요합니다.");
            std::string id = std::to_string(i + 1);
            if (const JSONValue* given = element.get("id")) {
                if (const std::string* s = given->stringValue()) id = *s;
                else if (const double* n = given->numberValue()) id = numberId(*n);
            }
            out.push_back({std::move(id), *text->stringValue()});
        }
        return out;
    }
    if (const std::string* s = items.stringValue()) {
        const std::string_view trimmed = Unicode::trimWhitespace(*s);
        const bool isPath = !trimmed.starts_with("{") && !trimmed.starts_with("[") &&
                            s->find(',') == std::string::npos && !holdsLineBreak(*s);
        if (isPath) {
            if (s->find('\0') != std::string::npos) throw YeltoError::usage("items는 배열, 문자열 또는 파일 경로여야 합니다.");
            return parseTableItems(readPath(*s), formatHint(*s), textColumn, idColumn);
        }
        return parseTableItems(*s, std::nullopt, textColumn, idColumn);
    }
    if (const JSONValue::Object* object = items.objectValue()) {
        const Args inner(*object);
        std::optional<std::string> hint;
        if (const JSONValue* path = items.get("path"); path && path->isString()) hint = formatHint(*path->stringValue());
        return parseTableItems(inner.textOrFile(), hint, textColumn, idColumn);
    }
    throw YeltoError::usage("items는 배열, 문자열 또는 파일 경로여야 합니다.");
}

MCPToolResult BulkLabelTool::call(const JSONValue::Object& arguments) const {
    const Args a(arguments);
    const auto given = arguments.find("labels");
    const JSONValue::Array* labelValues = given == arguments.end() ? nullptr : given->second.arrayValue();
    if (!labelValues || labelValues->empty()) throw YeltoError::usage("labels 배열이 비어 있거나 올바르지 않습니다.");
    std::vector<BulkLabelSpec> labels;
    for (const JSONValue& element : *labelValues) {
        const JSONValue* name = element.get("name");
        if (!name || !name->isString()) throw YeltoError::usage("각 라벨에는 name(문자열)이 필요합니다.");
        BulkLabelSpec spec;
        spec.name = *name->stringValue();
        spec.description = Args(*element.objectValue()).string("description");
        if (const JSONValue* examples = element.get("examples")) {
            const JSONValue::Array* list = examples->arrayValue();
            if (!list) throw YeltoError::usage("라벨 '" + spec.name + "'의 examples는 문자열 배열이어야 합니다.");
            for (const JSONValue& e : *list) {
                if (!e.isString()) throw YeltoError::usage("라벨 '" + spec.name + "'의 examples는 문자열만 포함해야 합니다.");
                spec.examples.push_back(*e.stringValue());
            }
        }
        labels.push_back(std::move(spec));
    }
    const std::optional<std::string> textColumn = a.string("text_column");
    const std::optional<std::string> idColumn = a.string("id_column");
    const std::vector<BulkLabelItem> items = parseItems(a, arguments, textColumn, idColumn);
    const bool multiLabel = a.boolean("multi_label").value_or(ToolDefaults::bulkLabel::kMultiLabel);
    const double threshold = a.number("threshold")
                                 .value_or(multiLabel ? ToolDefaults::bulkLabel::kThresholdMultiLabel
                                                      : ToolDefaults::bulkLabel::kThreshold);
    const std::string format = Unicode::toLower(a.string("format").value_or("text"));
    if (format != "text" && format != "csv" && format != "json")
        throw YeltoError::usage("format은 text, csv 또는 json이어야 합니다.");

    const BulkLabelReport report = BulkLabeler::label(labels, items, BulkLabelOptions(multiLabel, threshold), embedder_);
    std::string json = Output::json(BulkLabeler::toJSON(report));
    JSONValue structured = *parseJSON(json);
    if (format == "json") return MCPToolResult::json(std::move(json), std::move(structured));
    if (format == "csv") return MCPToolResult::json(report.csv, std::move(structured));
    return MCPToolResult::json(BulkLabeler::render(report), std::move(structured));
}

}  // namespace yelto
