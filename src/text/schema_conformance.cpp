#include "text/schema_conformance.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/error.h"
#include "text/unicode.h"

namespace yelto {

using SchemaRepair::compactSize;
using SchemaRepair::kMaxDefaultBytes;
using SchemaRepair::kMaxOutputBytes;
using SchemaRepair::kMaxSteps;

namespace {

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

// Replaces value by its conversion to the type name and answers true, or leaves it and
// answers false. source is the value's source text (strings only).
bool convert(JSONValue& value, std::string_view name, const std::optional<std::string>& source) {
    if (name == "integer" || name == "number") {
        if (!source) return false;
        auto x = readFinite(*source);
        if (!x || (name == "integer" && std::trunc(*x) != *x)) return false;
        value = JSONValue(*x);
        return true;
    }
    if (name == "string") {
        const double* x = value.numberValue();
        if (!x || !std::isfinite(*x)) return false;
        value = JSONValue(numberText(*x));
        return true;
    }
    if (name == "boolean") {
        std::optional<bool> b;
        if (source) {
            const std::string word = Unicode::toLower(*source);
            if (word == "true" || word == "yes") b = true;
            if (word == "false" || word == "no") b = false;
        } else if (const double* x = value.numberValue(); x && (*x == 1 || *x == 0)) {
            b = *x == 1;
        }
        if (!b) return false;
        value = JSONValue(*b);
        return true;
    }
    if (name == "object" || name == "array") {
        const JSONValue::Kind wanted = name == "object" ? JSONValue::Kind::Object : JSONValue::Kind::Array;
        if (source) {
            auto parsed = parseJSON(*source);
            if (parsed && parsed->kind() == wanted) {
                value = std::move(*parsed);
                return true;
            }
        }
        if (wanted == JSONValue::Kind::Object) return false;
        // Moved rather than copied: a large value may be wrapped at every level of a schema.
        JSONValue::Array wrapped;
        wrapped.push_back(std::move(value));
        value = JSONValue(std::move(wrapped));
        return true;
    }
    return false;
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

// Work charged beyond the bytes involved: a visit's lookups, and a call into ICU.
constexpr std::uint64_t kVisitSteps = 16;
constexpr std::uint64_t kUnicodeSteps = 16;
// Bytes a note adds to the result beside its text: quotes and a comma.
constexpr std::size_t kNoteOverhead = 3;

// The state of one walk: its two lists, the location of the value being visited, and what
// it has used of its bounds.
class SchemaCheck {
public:
    std::vector<std::string> fixes;
    std::vector<std::string> errors;

    JSONValue visit(JSONValue value, const JSONValue& schema);

    // Fails the walk once the value and notes together pass the output bound.
    void checkOutput(const JSONValue& value) const {
        const std::size_t room = kMaxOutputBytes - noteBytes_;
        if (compactSize(value, room) > room) throw YeltoError::usage(std::string(SchemaRepair::kOutputTooLarge));
    }

private:
    std::string location_ = "$";
    std::uint64_t steps_ = 0;
    std::size_t noteBytes_ = 0;
    std::size_t defaultBytes_ = 0;
    // Case-folded texts of an enumeration's entries (empty for entries that are not texts),
    // folded once per walk.
    std::unordered_map<const JSONValue::Array*, std::vector<std::optional<std::string>>> folded_;

    void charge(std::uint64_t steps) {
        steps_ += steps;
        if (steps_ > kMaxSteps) throw YeltoError::usage(std::string(SchemaRepair::kTooMuchWork));
    }

    // Appends location [+ "." + member] + text, within the output bound.
    void note(std::vector<std::string>& list, std::string_view member, std::string_view text) {
        const std::size_t size = location_.size() + (member.empty() ? 0 : member.size() + 1) + text.size();
        noteBytes_ += size + kNoteOverhead;
        if (noteBytes_ > kMaxOutputBytes) throw YeltoError::usage(std::string(SchemaRepair::kOutputTooLarge));
        std::string line;
        line.reserve(size);
        line += location_;
        if (!member.empty()) {
            line += '.';
            line += member;
        }
        line += text;
        list.push_back(std::move(line));
    }

    // Visits a child at location + suffix.
    JSONValue descend(JSONValue child, const JSONValue& schema, std::string_view prefix, std::string_view name) {
        const std::size_t mark = location_.size();
        location_ += prefix;
        location_ += name;
        JSONValue out = visit(std::move(child), schema);
        location_.resize(mark);
        return out;
    }

    // JSONValue's equality, charged for the nodes and bytes it compares.
    bool equal(const JSONValue& a, const JSONValue& b) {
        charge(1);
        if (a.kind() != b.kind()) return false;
        if (const std::string* x = a.stringValue()) {
            charge(kUnicodeSteps + x->size() + b.stringValue()->size());
            return a == b;
        }
        if (const JSONValue::Array* x = a.arrayValue()) {
            const JSONValue::Array& y = *b.arrayValue();
            if (x->size() != y.size()) return false;
            for (std::size_t i = 0; i < x->size(); ++i)
                if (!equal((*x)[i], y[i])) return false;
            return true;
        }
        if (const JSONValue::Object* x = a.objectValue()) {
            const JSONValue::Object& y = *b.objectValue();
            if (x->size() != y.size()) return false;
            for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j) {
                charge(i->first.size());
                if (i->first != j->first || !equal(i->second, j->second)) return false;
            }
            return true;
        }
        return a == b;
    }

    const std::vector<std::optional<std::string>>& foldedOptions(const JSONValue::Array& options) {
        auto [it, inserted] = folded_.try_emplace(&options);
        if (inserted) {
            it->second.reserve(options.size());
            for (const JSONValue& option : options) {
                const std::string* text = option.stringValue();
                charge(1 + (text ? kUnicodeSteps + text->size() : 0));
                it->second.push_back(text ? std::optional<std::string>(Unicode::foldCase(*text)) : std::nullopt);
            }
        }
        return it->second;
    }

    void checkType(JSONValue& value, const JSONValue& schema);
    void checkObject(JSONValue::Object& members, const JSONValue& schema);
    void checkEnum(JSONValue& value, const JSONValue::Array& options);
};

// Type names of a schema's "type": one text, or the texts of a list.
std::vector<const std::string*> typeNames(const JSONValue* type) {
    std::vector<const std::string*> names;
    if (!type) return names;
    if (const std::string* name = type->stringValue()) {
        names.push_back(name);
    } else if (const JSONValue::Array* list = type->arrayValue()) {
        names.reserve(list->size());
        for (const JSONValue& entry : *list)
            if (const std::string* name = entry.stringValue()) names.push_back(name);
    }
    return names;
}

void SchemaCheck::checkType(JSONValue& value, const JSONValue& schema) {
    const JSONValue* type = schema.get("type");
    if (const JSONValue::Array* list = type ? type->arrayValue() : nullptr) charge(list->size());
    const std::vector<const std::string*> types = typeNames(type);
    if (types.empty()) return;
    for (const std::string* name : types)
        if (matches(value, *name)) return;

    const std::optional<std::string> source = sourceText(value);
    const std::uint64_t sourceSteps = source ? source->size() + kUnicodeSteps : 0;
    charge(sourceSteps);
    for (const std::string* name : types) {
        charge(1 + sourceSteps);
        if (convert(value, *name, source)) {
            note(fixes, {}, ": " + *name + " 타입으로 변환");
            return;
        }
    }
    std::size_t size = 0;
    for (const std::string* name : types) size += name->size() + 7;
    charge(size);
    std::string joined;
    joined.reserve(size + 16);
    joined += ": ";
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (i > 0) joined += " 또는 ";
        joined += *types[i];
    }
    joined += " 타입 필요";
    note(errors, {}, joined);
}

void SchemaCheck::checkObject(JSONValue::Object& members, const JSONValue& schema) {
    static const JSONValue kNoProperties = JSONValue::object();
    const JSONValue* properties = schema.get("properties");
    if (!properties || !properties->isObject()) properties = &kNoProperties;

    if (const JSONValue* required = schema.get("required"); required && required->isArray()) {
        for (const JSONValue& entry : *required->arrayValue()) {
            const std::string* name = entry.stringValue();
            charge(1 + (name ? name->size() : 0));
            if (!name || members.count(*name)) continue;
            const JSONValue* member = properties->get(*name);
            const JSONValue* fallback = member ? member->get("default") : nullptr;
            if (!fallback) {
                note(errors, *name, ": 필수 항목 누락");
                continue;
            }
            // Measured before it is copied: a default may be added at every element of a
            // default that is itself added many times.
            const std::size_t room = kMaxDefaultBytes - defaultBytes_;
            const std::size_t size = name->size() + 3 + compactSize(*fallback, room);
            if (size > room) throw YeltoError::usage(std::string(SchemaRepair::kDefaultsTooLarge));
            defaultBytes_ += size;
            charge(size);
            members[*name] = *fallback;
            note(fixes, *name, ": 기본값 추가");
        }
    }

    const JSONValue* additional = schema.get("additionalProperties");
    const bool closed = additional && additional->isBool() && !*additional->boolValue();
    for (auto it = members.begin(); it != members.end();) {
        charge(1 + it->first.size());
        if (const JSONValue* memberSchema = properties->get(it->first)) {
            it->second = descend(std::move(it->second), *memberSchema, ".", it->first);
            ++it;
        } else if (closed) {
            note(fixes, it->first, ": 알 수 없는 키 제거");
            it = members.erase(it);
        } else {
            ++it;
        }
    }
}

void SchemaCheck::checkEnum(JSONValue& value, const JSONValue::Array& options) {
    for (const JSONValue& option : options)
        if (equal(option, value)) return;
    if (const std::string* text = value.stringValue()) {
        const std::vector<std::optional<std::string>>& folded = foldedOptions(options);
        charge(kUnicodeSteps + text->size());
        const std::string key = Unicode::foldCase(*text);
        for (std::size_t i = 0; i < options.size(); ++i) {
            charge(1);
            if (!folded[i]) continue;
            charge(kUnicodeSteps + folded[i]->size() + key.size());
            if (Unicode::nfcEqual(*folded[i], key)) {
                value = options[i];
                note(fixes, {}, ": 대소문자 수정");
                return;
            }
        }
    }
    note(errors, {}, ": 허용된 값이 아님");
}

JSONValue SchemaCheck::visit(JSONValue value, const JSONValue& schema) {
    charge(kVisitSteps);
    if (!schema.isObject()) return value;

    checkType(value, schema);

    if (JSONValue::Object* members = value.objectValue()) {
        checkObject(*members, schema);
    } else if (JSONValue::Array* items = value.arrayValue()) {
        if (const JSONValue* itemSchema = schema.get("items")) {
            for (std::size_t i = 0; i < items->size(); ++i)
                (*items)[i] = descend(std::move((*items)[i]), *itemSchema, "[", std::to_string(i) + "]");
        }
    } else if (const double* x = value.numberValue()) {
        const JSONValue* minimum = schema.get("minimum");
        if (minimum && minimum->isNumber() && *x < *minimum->numberValue())
            note(errors, {}, ": 최솟값 " + boundText(*minimum->numberValue()) + " 미만");
        const JSONValue* maximum = schema.get("maximum");
        if (maximum && maximum->isNumber() && *x > *maximum->numberValue())
            note(errors, {}, ": 최댓값 " + boundText(*maximum->numberValue()) + " 초과");
    }

    if (const JSONValue* allowed = schema.get("enum"); allowed && allowed->isArray())
        checkEnum(value, *allowed->arrayValue());
    return value;
}

std::size_t stringSize(const std::string& s) {
    std::size_t size = 2;
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
            size += 2;
        else if (u < 0x20)
            size += 6;
        else
            size += 1;
    }
    return size;
}

void addCompactSize(const JSONValue& value, std::size_t limit, std::size_t& total) {
    switch (value.kind()) {
        case JSONValue::Kind::Null:
            total += 4;
            return;
        case JSONValue::Kind::Bool:
            total += *value.boolValue() ? 4 : 5;
            return;
        case JSONValue::Kind::Number: {
            std::string text;
            appendJSONNumber(text, *value.numberValue());
            total += text.size();
            return;
        }
        case JSONValue::Kind::String:
            total += stringSize(*value.stringValue());
            return;
        case JSONValue::Kind::Array: {
            const JSONValue::Array& items = *value.arrayValue();
            total += 1 + std::max<std::size_t>(items.size(), 1);
            for (const JSONValue& item : items) {
                if (total > limit) return;
                addCompactSize(item, limit, total);
            }
            return;
        }
        case JSONValue::Kind::Object: {
            const JSONValue::Object& members = *value.objectValue();
            total += 1 + std::max<std::size_t>(members.size(), 1);
            for (const auto& [key, item] : members) {
                if (total > limit) return;
                total += stringSize(key) + 1;
                addCompactSize(item, limit, total);
            }
            return;
        }
    }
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
    JSONValue result = check.visit(value, schema);
    check.checkOutput(result);
    return ConformResult{std::move(result), std::move(check.fixes), std::move(check.errors)};
}

std::size_t compactSize(const JSONValue& value, std::size_t limit) {
    std::size_t total = 0;
    addCompactSize(value, limit, total);
    return total;
}

}  // namespace SchemaRepair

}  // namespace yelto
