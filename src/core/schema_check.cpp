#include "core/schema_check.h"

#include <string>

#include "core/args.h"
#include "core/error.h"
#include "core/korean_particle.h"

namespace yelto::SchemaCheck {

namespace {

constexpr std::string_view kUnknownText = "는 알 수 없는 인수입니다.";
constexpr std::string_view kRequiredText = "가 필요합니다.";
constexpr std::string_view kArrayText = "는 배열이어야 합니다.";
constexpr std::string_view kObjectText = "는 객체여야 합니다.";

[[noreturn]] void fail(std::string_view name, std::string_view text) {
    throw YeltoError::usage(Particle::attach(name, text));
}

const std::string* typeOf(const JSONValue& schema) {
    const JSONValue* type = schema.get("type");
    return type ? type->stringValue() : nullptr;
}

// Whether a value is of a schema type name; unknown names accept anything.
bool matches(const JSONValue& value, std::string_view type) {
    if (type == "string") return value.isString();
    if (type == "integer") return Args::isInteger(value);
    if (type == "number") return value.isNumber();
    if (type == "boolean") return value.isBool();
    if (type == "array") return value.isArray();
    if (type == "object") return value.isObject();
    if (type == "null") return value.isNull();
    return true;
}

std::string_view typeText(std::string_view type) {
    if (type == "string") return ArgsText::string;
    if (type == "integer") return ArgsText::integer;
    if (type == "number") return ArgsText::number;
    if (type == "boolean") return ArgsText::boolean;
    if (type == "object") return kObjectText;
    return kArrayText;
}

// "는 객체 배열이어야 합니다." and the like, for an array whose items have the wrong type.
std::string itemsText(std::string_view itemType) {
    if (itemType == "string") return std::string(ArgsText::strings);
    std::string_view noun = itemType == "integer"   ? "정수"
                            : itemType == "number"  ? "숫자"
                            : itemType == "boolean" ? "true/false"
                            : itemType == "object"  ? "객체"
                                                    : "";
    if (noun.empty()) return std::string(kArrayText);
    return "는 " + std::string(noun) + " 배열이어야 합니다.";
}

void checkType(std::string_view name, const JSONValue& value, const JSONValue& schema) {
    const std::string* type = typeOf(schema);
    if (!type) return;
    if (*type == "array") {
        const JSONValue* items = schema.get("items");
        const std::string* itemType = items ? typeOf(*items) : nullptr;
        // A lone string stands for a one-element list, as the strings reader takes it.
        if (itemType && *itemType == "string" && value.isString()) return;
        const JSONValue::Array* array = value.arrayValue();
        if (!array) fail(name, itemType ? itemsText(*itemType) : std::string(kArrayText));
        if (!itemType) return;
        for (const JSONValue& item : *array)
            if (!matches(item, *itemType)) fail(name, itemsText(*itemType));
        return;
    }
    if (!matches(value, *type)) fail(name, typeText(*type));
}

void checkEnum(std::string_view name, const JSONValue& value, const JSONValue& schema) {
    const JSONValue* allowed = schema.get("enum");
    const JSONValue::Array* values = allowed ? allowed->arrayValue() : nullptr;
    if (!values) return;
    for (const JSONValue& v : *values)
        if (v == value) return;
    std::string text = "는 다음 중 하나여야 합니다: ";
    for (std::size_t i = 0; i < values->size(); ++i) {
        if (i > 0) text += ", ";
        const JSONValue& v = (*values)[i];
        if (const std::string* s = v.stringValue())
            text += *s;
        else
            text += writeJSON(v).value_or("?");
    }
    fail(name, text);
}

void checkBounds(std::string_view name, const JSONValue& value, const JSONValue& schema) {
    const double* number = value.numberValue();
    if (!number) return;
    auto bound = [&](std::string_view key, bool below, std::string_view word) {
        const JSONValue* limit = schema.get(key);
        const double* at = limit ? limit->numberValue() : nullptr;
        if (at && (below ? *number < *at : *number > *at))
            fail(name, "는 " + writeJSON(*limit).value_or("?") + std::string(word));
    };
    bound("minimum", true, " 이상이어야 합니다.");
    bound("maximum", false, " 이하여야 합니다.");
}

SchemaRule ownRules(std::string_view name, std::span<const OwnCheck> ownChecks) {
    SchemaRule rules{};
    for (const OwnCheck& own : ownChecks)
        if (own.argument == name) rules = rules | own.rules;
    return rules;
}

const JSONValue* given(const JSONValue::Object& arguments, std::string_view name) {
    auto it = arguments.find(name);
    if (it == arguments.end() || it->second.isNull()) return nullptr;
    return &it->second;
}

void checkArgument(std::string_view name, const JSONValue& schema, const JSONValue& value,
                   std::span<const OwnCheck> ownChecks) {
    const SchemaRule own = ownRules(name, ownChecks);
    if (!has(own, SchemaRule::Type)) checkType(name, value, schema);
    if (!has(own, SchemaRule::Enum)) checkEnum(name, value, schema);
    if (!has(own, SchemaRule::Bounds)) checkBounds(name, value, schema);
}

}  // namespace

void check(const JSONValue& inputSchema, const JSONValue::Object& arguments,
           std::span<const OwnCheck> ownChecks) {
    const JSONValue* propertiesValue = inputSchema.get("properties");
    const JSONValue::Object* properties = propertiesValue ? propertiesValue->objectValue() : nullptr;
    static const JSONValue::Object kNone;
    if (!properties) properties = &kNone;

    const JSONValue* additional = inputSchema.get("additionalProperties");
    if (additional && additional->boolValue() && !*additional->boolValue()) {
        for (const auto& [name, value] : arguments)
            if (!properties->contains(name)) fail(name, kUnknownText);
    }

    const JSONValue* requiredValue = inputSchema.get("required");
    const JSONValue::Array* required = requiredValue ? requiredValue->arrayValue() : nullptr;
    auto isRequired = [&](std::string_view name) {
        if (!required) return false;
        for (const JSONValue& r : *required)
            if (const std::string* s = r.stringValue(); s && *s == name) return true;
        return false;
    };

    if (required) {
        for (const JSONValue& r : *required) {
            const std::string* name = r.stringValue();
            if (!name) continue;
            const JSONValue* value = given(arguments, *name);
            if (!value) {
                if (!has(ownRules(*name, ownChecks), SchemaRule::Required)) fail(*name, kRequiredText);
                continue;
            }
            if (auto p = properties->find(*name); p != properties->end())
                checkArgument(*name, p->second, *value, ownChecks);
        }
    }
    for (const auto& [name, schema] : *properties) {
        if (isRequired(name)) continue;
        if (const JSONValue* value = given(arguments, name)) checkArgument(name, schema, *value, ownChecks);
    }
}

}  // namespace yelto::SchemaCheck
