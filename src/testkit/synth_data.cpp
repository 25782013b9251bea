#include "testkit/synth_data.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/error.h"
#include "testkit/synth_schema.h"
#include "text/unicode.h"

namespace yelto {

namespace {

const char kTooLarge[] = "만들 데이터가 너무 큽니다.";

// Names whose values are personal or free text: never offered as an enumeration.
bool enumerable(std::string_view name) {
    static constexpr std::string_view kNames[] = {"name",    "이름", "email", "phone", "전화", "address", "주소",
                                                  "company", "회사", "rrn",   "주민번호", "card"};
    return std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames);
}

JSONValue infer(const std::vector<const JSONValue*>& values, const std::string& name) {
    JSONValue::Object schema;
    if (values.empty()) return JSONValue(std::move(schema));

    std::set<std::string> types;
    for (const JSONValue* value : values) types.insert(std::string(typeName(*value)));
    if (types.count("number")) types.erase("integer");
    if (types.size() == 1) {
        schema["type"] = *types.begin();
    } else {
        JSONValue::Array list;
        for (const std::string& t : types) list.emplace_back(t);
        schema["type"] = JSONValue(std::move(list));
    }

    std::vector<const JSONValue::Object*> objects;
    std::vector<const JSONValue::Array*> arrays;
    std::vector<double> numbers;
    std::vector<const std::string*> strings;
    for (const JSONValue* value : values) {
        if (const auto* o = value->objectValue()) objects.push_back(o);
        if (const auto* a = value->arrayValue()) arrays.push_back(a);
        if (const double* x = value->numberValue()) numbers.push_back(*x);
        if (const std::string* s = value->stringValue()) strings.push_back(s);
    }

    if (!objects.empty()) {
        std::set<std::string> names;
        for (const auto* o : objects)
            for (const auto& entry : *o) names.insert(entry.first);
        JSONValue::Object properties;
        JSONValue::Array required;
        for (const std::string& member : names) {
            std::vector<const JSONValue*> memberValues;
            for (const auto* o : objects)
                if (const auto it = o->find(member); it != o->end()) memberValues.push_back(&it->second);
            properties.emplace(member, infer(memberValues, Unicode::toLower(member)));
            if (memberValues.size() == objects.size()) required.emplace_back(member);
        }
        schema["properties"] = JSONValue(std::move(properties));
        schema["required"] = JSONValue(std::move(required));
    }

    if (!arrays.empty()) {
        std::size_t least = arrays.front()->size(), most = least;
        std::vector<const JSONValue*> elements;
        for (const auto* a : arrays) {
            least = std::min(least, a->size());
            most = std::max(most, a->size());
            for (const JSONValue& element : *a) elements.push_back(&element);
        }
        schema["minItems"] = JSONValue(static_cast<double>(least));
        schema["maxItems"] = JSONValue(static_cast<double>(most));
        schema["items"] = infer(elements, name);
    }

    if (!numbers.empty()) {
        schema["minimum"] = *std::min_element(numbers.begin(), numbers.end());
        schema["maximum"] = *std::max_element(numbers.begin(), numbers.end());
    }

    if (!strings.empty()) {
        std::set<std::string> distinct;
        for (const std::string* s : strings) distinct.insert(*s);
        for (const std::string& format : Formats::all()) {
            const bool every = std::all_of(distinct.begin(), distinct.end(),
                                           [&](const std::string& s) { return Formats::matches(s, format); });
            if (every) {
                schema["format"] = format;
                return JSONValue(std::move(schema));
            }
        }
        const bool onlyText = std::all_of(types.begin(), types.end(),
                                          [](const std::string& t) { return t == "string" || t == "null"; });
        if (strings.size() >= 5 && distinct.size() <= 8 && enumerable(name) && onlyText) {
            JSONValue::Array options(distinct.begin(), distinct.end());
            if (types.count("null")) options.emplace_back();
            schema["enum"] = JSONValue(std::move(options));
        }
    }
    return JSONValue(std::move(schema));
}

void flatten(const JSONValue& value, const std::string& prefix, JSONValue::Object& columns) {
    if (const auto* object = value.objectValue(); object && !object->empty()) {
        for (const auto& [key, child] : *object) flatten(child, prefix.empty() ? key : prefix + "." + key, columns);
        return;
    }
    const std::string column = prefix.empty() ? "value" : prefix;
    if (!columns.emplace(column, value).second) throw YeltoError::usage("열 이름이 중복됩니다. " + column);
}

std::string compact(const JSONValue& value) {
    std::optional<std::string> text = writeJSON(value);
    if (!text) throw YeltoError::usage("값을 JSON으로 쓸 수 없습니다.");
    return std::move(*text);
}

void appendCSVField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\n\r") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void appendQuoted(std::string& out, std::string_view text, char quote) {
    out += quote;
    for (const char c : text) {
        if (c == quote) out += quote;
        out += c;
    }
    out += quote;
}

void checkSize(const std::string& out) {
    if (out.size() > SynthData::kMaxOutputBytes) throw YeltoError::usage(kTooLarge);
}

}  // namespace

std::vector<JSONValue> SynthData::generate(const JSONValue& schema, std::int64_t count, std::uint64_t seed,
                                           SynthMode mode, std::string_view locale) {
    if (count < 0) throw YeltoError::usage("개수는 0 이상이어야 합니다.");
    if (locale != "ko" && locale != "en") throw YeltoError::usage("언어는 ko 또는 en을 쓰세요.");
    const Rule root(schema, schema, "", 0, false);
    Factory factory(seed, mode, locale);
    std::vector<JSONValue> records;
    records.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 10000)));
    for (std::int64_t i = 0; i < count; ++i) {
        factory.row = i;
        factory.journal.clear();
        records.push_back(factory.make(root, 0, false));
    }
    return records;
}

std::vector<std::string> SynthData::validate(const JSONValue& value, const JSONValue& schema) {
    try {
        const Rule root(schema, schema, "", 0, false);
        return root.errors(value, "$");
    } catch (const YeltoError& error) {
        return {error.message()};
    }
}

JSONValue SynthData::inferSchema(const std::vector<JSONValue>& examples) {
    std::vector<const JSONValue*> values;
    values.reserve(examples.size());
    for (const JSONValue& example : examples) values.push_back(&example);
    return infer(values, "");
}

std::string SynthData::render(const std::vector<JSONValue>& records, std::string_view format, std::string_view table) {
    std::string out;
    if (format == "json") {
        const JSONValue array(JSONValue::Array(records.begin(), records.end()));
        if (!appendJSON(out, array, {.pretty = true, .escapeSlash = false, .spacedColon = true}))
            throw YeltoError::usage("값을 JSON으로 쓸 수 없습니다.");
        checkSize(out);
        return out;
    }
    if (format == "ndjson") {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i) out += '\n';
            if (!appendJSON(out, records[i])) throw YeltoError::usage("값을 JSON으로 쓸 수 없습니다.");
            checkSize(out);
        }
        return out;
    }
    if (format != "csv" && format != "sql") throw YeltoError::usage("출력 형식을 확인하세요.");

    std::vector<JSONValue::Object> rows(records.size());
    std::set<std::string, std::less<>> names;
    for (std::size_t i = 0; i < records.size(); ++i) {
        flatten(records[i], "", rows[i]);
        for (const auto& entry : rows[i]) names.insert(entry.first);
    }
    // Ascending text order: scalar order of the NFC forms (UTF-8 byte order is scalar order),
    // the names as written breaking ties between canonically equal names.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (const std::string& name : names) keyed.emplace_back(Unicode::nfc(name), name);
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> columns;
    columns.reserve(keyed.size());
    for (auto& entry : keyed) columns.push_back(std::move(entry.second));

    if (format == "csv") {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c) out += ',';
            appendCSVField(out, columns[c]);
        }
        for (const JSONValue::Object& row : rows) {
            out += '\n';
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (c) out += ',';
                const auto it = row.find(columns[c]);
                if (it == row.end() || it->second.isNull()) continue;
                if (const std::string* text = it->second.stringValue()) appendCSVField(out, *text);
                else appendCSVField(out, compact(it->second));
            }
            checkSize(out);
        }
        return out;
    }

    std::string head = "INSERT INTO ";
    appendQuoted(head, table, '"');
    head += " (";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c) head += ", ";
        appendQuoted(head, columns[c], '"');
    }
    head += ") VALUES (";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r) out += '\n';
        out += head;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c) out += ", ";
            const auto it = rows[r].find(columns[c]);
            if (it == rows[r].end() || it->second.isNull()) {
                out += "NULL";
            } else if (const bool* b = it->second.boolValue()) {
                out += *b ? "TRUE" : "FALSE";
            } else if (it->second.isNumber()) {
                out += compact(it->second);
            } else if (const std::string* text = it->second.stringValue()) {
                appendQuoted(out, *text, '\'');
            } else {
                appendQuoted(out, compact(it->second), '\'');
            }
        }
        out += ");";
        checkSize(out);
    }
    return out;
}

}  // namespace yelto
