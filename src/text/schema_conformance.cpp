#include "text/schema_conformance.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "text/unicode.h"

namespace yelto {

namespace {

// The walk's two lists.
struct SchemaCheck {
    std::vector<std::string> fixes;
    std::vector<std::string> errors;
};

std::vector<std::string> typeNames(const JSONValue& schema) {
    std::vector<std::string> names;
    const JSONValue* type = schema.get("type");
    if (!type) return names;
    if (const std::string* name = type->stringValue()) {
        names.push_back(*name);
    } else if (const JSONValue::Array* list = type->arrayValue()) {
        for (const JSONValue& entry : *list)
            if (const std::string* name = entry.stringValue()) names.push_back(*name);
    }
    return names;
}

bool matches(const JSONValue& value, std::string_view name) {
    switch (value.kind()) {
        case JSONValue::Kind::Bool:
            return name == "boolean";
        case JSONValue::Kind::Number:
            return name == "number" ||
                   (name == "integer" && std::round(*value.numberValue()) == *value.numberValue());
        case JSONValue::Kind::String:
            return name == "string";
        case JSONValue::Kind::Array:
            return name == "array";
        case JSONValue::Kind::Object:
            return name == "object";
        case JSONValue::Kind::Null:
            return name == "null";
    }
    return false;
}

// A string's text without surrounding white space and line breaks; other kinds have none.
std::optional<std::string> sourceText(const JSONValue& value) {
    const std::string* s = value.stringValue();
    if (!s) return std::nullopt;
    std::size_t first = s->size();
    std::size_t last = 0;
    Unicode::forEachCodePoint(*s, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (Unicode::isWhitespace(cp)) return;
        first = std::min(first, offset);
        last = offset + length;
    });
    if (first >= last) return std::string();
    return s->substr(first, last - first);
}

// The whole text as a double in the C locale: decimal or hexadecimal, optional sign and
// exponent. Infinities and NaN do not count.
std::optional<double> readFinite(const std::string& text) {
    if (text.empty()) return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const char* begin = text.c_str();
    char* end = nullptr;
    const double x = strtod_l(begin, &end, cLocale);
    if (end != begin + text.size() || !std::isfinite(x)) return std::nullopt;
    return x;
}

std::string numberText(double x) {
    std::string out;
    appendJSONNumber(out, x);
    return out;
}

std::optional<JSONValue> convert(const JSONValue& value, std::string_view name) {
    const std::optional<std::string> source = sourceText(value);
    if (name == "integer" || name == "number") {
        if (!source) return std::nullopt;
        auto x = readFinite(*source);
        if (!x || (name == "integer" && std::trunc(*x) != *x)) return std::nullopt;
        return JSONValue(*x);
    }
    if (name == "string") {
        const double* x = value.numberValue();
        if (!x || !std::isfinite(*x)) return std::nullopt;
        return JSONValue(numberText(*x));
    }
    if (name == "boolean") {
        if (source) {
            const std::string word = Unicode::toLower(*source);
            if (word == "true" || word == "yes") return JSONValue(true);
            if (word == "false" || word == "no") return JSONValue(false);
            return std::nullopt;
        }
        const double* x = value.numberValue();
        if (x && *x == 1) return JSONValue(true);
        if (x && *x == 0) return JSONValue(false);
        return std::nullopt;
    }
    if (name == "object" || name == "array") {
        const JSONValue::Kind wanted = name == "object" ? JSONValue::Kind::Object : JSONValue::Kind::Array;
        if (source) {
            auto parsed = parseJSON(*source);
            if (parsed && parsed->kind() == wanted) return parsed;
        }
        if (wanted == JSONValue::Kind::Array) return JSONValue::array({value});
        return std::nullopt;
    }
    return std::nullopt;
}

// A bound as the shortest text that reads back as the same double, whole numbers with ".0"
// (10 -> 10.0). Beyond 1e16 and below 1e-4 in magnitude, exponent form (1e+16, 1e-05).
std::string boundText(double x) {
    char buf[64];
    const double magnitude = std::fabs(x);
    const bool fixed = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    auto r = std::to_chars(buf, buf + sizeof buf, x,
                           fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string out(buf, r.ptr);
    if (fixed && out.find('.') == std::string::npos) out += ".0";
    return out;
}

bool caseInsensitiveEqual(std::string_view a, std::string_view b) {
    return Unicode::nfcEqual(Unicode::foldCase(a), Unicode::foldCase(b));
}

JSONValue visit(JSONValue value, const JSONValue& schema, const std::string& location, SchemaCheck& check) {
    if (!schema.isObject()) return value;

    const std::vector<std::string> types = typeNames(schema);
    if (!types.empty()) {
        bool matched = false;
        for (const auto& name : types) matched = matched || matches(value, name);
        if (!matched) {
            bool converted = false;
            for (const auto& name : types) {
                if (auto replacement = convert(value, name)) {
                    value = std::move(*replacement);
                    check.fixes.push_back(location + ": " + name + " 타입으로 변환");
                    converted = true;
                    break;
                }
            }
            if (!converted) {
                std::string joined;
                for (const auto& name : types) {
                    if (!joined.empty()) joined += " 또는 ";
                    joined += name;
                }
                check.errors.push_back(location + ": " + joined + " 타입 필요");
            }
        }
    }

    if (JSONValue::Object* members = value.objectValue()) {
        static const JSONValue kNoProperties = JSONValue::object();
        const JSONValue* properties = schema.get("properties");
        if (!properties || !properties->isObject()) properties = &kNoProperties;

        if (const JSONValue* required = schema.get("required"); required && required->isArray()) {
            for (const JSONValue& entry : *required->arrayValue()) {
                const std::string* name = entry.stringValue();
                if (!name || members->count(*name)) continue;
                const JSONValue* member = properties->get(*name);
                const JSONValue* fallback = member ? member->get("default") : nullptr;
                if (fallback) {
                    (*members)[*name] = *fallback;
                    check.fixes.push_back(location + "." + *name + ": 기본값 추가");
                } else {
                    check.errors.push_back(location + "." + *name + ": 필수 항목 누락");
                }
            }
        }

        const JSONValue* additional = schema.get("additionalProperties");
        const bool closed = additional && additional->isBool() && !*additional->boolValue();
        for (auto it = members->begin(); it != members->end();) {
            if (const JSONValue* memberSchema = properties->get(it->first)) {
                it->second = visit(std::move(it->second), *memberSchema, location + "." + it->first, check);
                ++it;
            } else if (closed) {
                check.fixes.push_back(location + "." + it->first + ": 알 수 없는 키 제거");
                it = members->erase(it);
            } else {
                ++it;
            }
        }
    } else if (JSONValue::Array* items = value.arrayValue()) {
        if (const JSONValue* itemSchema = schema.get("items")) {
            for (std::size_t i = 0; i < items->size(); ++i)
                (*items)[i] = visit(std::move((*items)[i]), *itemSchema,
                                    location + "[" + std::to_string(i) + "]", check);
        }
    } else if (const double* x = value.numberValue()) {
        const JSONValue* minimum = schema.get("minimum");
        if (minimum && minimum->isNumber() && *x < *minimum->numberValue())
            check.errors.push_back(location + ": 최솟값 " + boundText(*minimum->numberValue()) + " 미만");
        const JSONValue* maximum = schema.get("maximum");
        if (maximum && maximum->isNumber() && *x > *maximum->numberValue())
            check.errors.push_back(location + ": 최댓값 " + boundText(*maximum->numberValue()) + " 초과");
    }

    if (const JSONValue* allowed = schema.get("enum"); allowed && allowed->isArray()) {
        const JSONValue::Array& options = *allowed->arrayValue();
        bool found = false;
        for (const JSONValue& option : options) found = found || option == value;
        if (!found) {
            const JSONValue* replacement = nullptr;
            if (const std::string* text = value.stringValue()) {
                for (const JSONValue& option : options) {
                    const std::string* candidate = option.stringValue();
                    if (candidate && caseInsensitiveEqual(*candidate, *text)) {
                        replacement = &option;
                        break;
                    }
                }
            }
            if (replacement) {
                value = *replacement;
                check.fixes.push_back(location + ": 대소문자 수정");
            } else {
                check.errors.push_back(location + ": 허용된 값이 아님");
            }
        }
    }
    return value;
}

JSONValue stringList(const std::vector<std::string>& texts) {
    JSONValue out = JSONValue::array();
    for (const auto& text : texts) out.push(text);
    return out;
}

std::optional<std::vector<std::string>> readStringList(const JSONValue* json) {
    if (!json || !json->isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (const JSONValue& entry : *json->arrayValue()) {
        if (!entry.isString()) return std::nullopt;
        out.push_back(*entry.stringValue());
    }
    return out;
}

}  // namespace

JSONValue ConformResult::toJSON() const {
    JSONValue out = JSONValue::object();
    out["value"] = value;
    out["fixes"] = stringList(fixes);
    out["errors"] = stringList(errors);
    return out;
}

std::optional<ConformResult> ConformResult::fromJSON(const JSONValue& json) {
    const JSONValue* value = json.get("value");
    auto fixes = readStringList(json.get("fixes"));
    auto errors = readStringList(json.get("errors"));
    if (!value || !fixes || !errors) return std::nullopt;
    return ConformResult{*value, std::move(*fixes), std::move(*errors)};
}

namespace SchemaRepair {

ConformResult conform(const JSONValue& value, const JSONValue& schema) {
    SchemaCheck check;
    JSONValue result = visit(value, schema, "$", check);
    return ConformResult{std::move(result), std::move(check.fixes), std::move(check.errors)};
}

}  // namespace SchemaRepair

}  // namespace yelto
