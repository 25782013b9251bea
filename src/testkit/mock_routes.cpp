#include "testkit/mock_routes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <limits>

#include "core/ascii.h"
#include "core/error.h"
#include "core/output.h"
#include "core/strings.h"
#include "core/utf8.h"

namespace yelto {

namespace {

using MockText::lower;
using MockText::upper;

// What the JSON text of a number reads back as an integer: whole values below 1e15 are
// written without a fraction, every other number has a point or an exponent.
std::optional<std::int64_t> wholeNumber(const JSONValue& value) {
    const double* x = value.numberValue();
    if (!x || !std::isfinite(*x) || std::floor(*x) != *x || std::fabs(*x) >= 1e15) return std::nullopt;
    return static_cast<std::int64_t>(*x);
}

bool isTokenChar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

MockStringMap stringMap(const JSONValue& value, const std::string& where) {
    MockStringMap out;
    for (const auto& [key, item] : MockRoutes::requireObject(value, where))
        out.emplace(key, MockRoutes::requireString(item, where + "." + key));
    return out;
}

MockRoute decodeRoute(const JSONValue& value, const std::string& where) {
    const JSONValue::Object& object = MockRoutes::requireObject(value, where);
    MockRoute route;
    if (const JSONValue* method = MockRoutes::member(object, "method"))
        route.method = upper(MockRoutes::requireString(*method, where + ".method"));
    const JSONValue* path = MockRoutes::member(object, "path");
    if (!path) throw MockDecodeError(where + ".path: 값이 없습니다");
    route.path = MockRoutes::requireString(*path, where + ".path");
    if (const JSONValue* status = MockRoutes::member(object, "status")) {
        const auto whole = wholeNumber(*status);
        if (!whole) throw MockDecodeError(where + ".status: 정수가 아닙니다");
        // A status outside three digits would let the status line carry anything.
        if (*whole < 100 || *whole > 999) throw MockDecodeError(where + ".status: 100~999가 아닙니다");
        route.status = static_cast<int>(*whole);
    }
    if (const JSONValue* body = MockRoutes::member(object, "body")) route.body = *body;
    if (const JSONValue* text = MockRoutes::member(object, "text"))
        route.text = MockRoutes::requireString(*text, where + ".text");
    if (const JSONValue* headers = MockRoutes::member(object, "headers")) {
        MockStringMap map = stringMap(*headers, where + ".headers");
        // Header names and values go onto the wire as written: no splitting of the response.
        for (const auto& [name, headerValue] : map) {
            bool token = !name.empty();
            for (const unsigned char c : name) token = token && isTokenChar(c);
            if (!token) throw MockDecodeError(where + ".headers: 헤더 이름이 토큰이 아닙니다");
            if (headerValue.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
                throw MockDecodeError(where + ".headers." + name + ": 값에 줄바꿈이나 NUL이 있습니다");
        }
        route.headers = std::move(map);
    }
    if (const JSONValue* delay = MockRoutes::member(object, "delay_ms")) {
        const auto whole = wholeNumber(*delay);
        if (!whole) throw MockDecodeError(where + ".delay_ms: 정수가 아닙니다");
        route.delayMs = *whole;
    }
    if (const JSONValue* when = MockRoutes::member(object, "when")) route.when = stringMap(*when, where + ".when");
    return route;
}

const JSONValue::Object* objectMember(const JSONValue::Object& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : it->second.objectValue();
}

int statusOf(std::string_view key) {
    const std::optional<std::int64_t> value = Strings::parseInteger(key, Strings::Sign::refused);
    // Only three-digit codes make a status line.
    return value && *value >= 100 && *value <= 999 ? static_cast<int>(*value) : 200;
}

// What a schema's example walk carries along one path: the definitions entered so far (a
// reference back into one of them is a cycle) and how many references and compositions led here.
struct ExampleWalk {
    const JSONValue::Object& defs;
    std::size_t& budget;
    std::vector<std::string_view> open;
    int hops = 0;
};

// References and compositions followed along one path; a chain of distinct definitions longer
// than this stands as null.
constexpr int kMaxExampleHops = 64;

const JSONValue* schemaMember(const JSONValue::Object& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

// Nothing when the schema leads back into a definition the walk is inside: the caller leaves
// that branch out (an empty array, an optional property omitted) rather than repeat it. Depth
// counts nesting only (properties and array items); references and compositions are hops.
std::optional<JSONValue> exampleOf(const JSONValue& schema, int depth, ExampleWalk& walk);

std::optional<JSONValue> followed(const JSONValue& schema, int depth, ExampleWalk& walk) {
    if (walk.hops >= kMaxExampleHops) return JSONValue(nullptr);
    ++walk.hops;
    std::optional<JSONValue> out = exampleOf(schema, depth, walk);
    --walk.hops;
    return out;
}

// Every part of an allOf holds: the members of all object parts, later parts winning; the first
// part's example when a part is no object.
std::optional<JSONValue> allOfExample(const JSONValue::Array& parts, int depth, ExampleWalk& walk) {
    std::optional<JSONValue> first;
    JSONValue::Object merged;
    bool objects = true;
    for (const JSONValue& part : parts) {
        std::optional<JSONValue> value = followed(part, depth, walk);
        if (!first) first = value ? *value : JSONValue(nullptr);
        if (!value) continue;
        if (const JSONValue::Object* members = value->objectValue()) {
            for (const auto& [name, item] : *members) merged.insert_or_assign(name, item);
        } else {
            objects = false;
        }
    }
    if (objects) return JSONValue(std::move(merged));
    return first;
}

// Every property filled, except one that only leads back round a cycle and is not required.
JSONValue objectExample(const JSONValue::Object& schema, int depth, ExampleWalk& walk) {
    JSONValue::Object out;
    const JSONValue::Object* properties = objectMember(schema, "properties");
    if (!properties) return JSONValue(std::move(out));
    std::vector<std::string_view> required;
    if (const JSONValue* list = schemaMember(schema, "required"); list && list->arrayValue())
        for (const JSONValue& name : *list->arrayValue())
            if (name.isString()) required.push_back(*name.stringValue());
    for (const auto& [name, sub] : *properties) {
        std::optional<JSONValue> value = exampleOf(sub, depth + 1, walk);
        if (!value && std::find(required.begin(), required.end(), name) == required.end()) continue;
        out.insert_or_assign(name, value ? std::move(*value) : JSONValue(nullptr));
    }
    return JSONValue(std::move(out));
}

std::optional<JSONValue> exampleOf(const JSONValue& schema, int depth, ExampleWalk& walk) {
    if (walk.budget == 0) return JSONValue(nullptr);
    --walk.budget;
    const JSONValue::Object* object = schema.objectValue();
    if (!object) return JSONValue(nullptr);
    // Below the deepest level objects and arrays come out empty; values still take their kind.
    const bool deepest = depth > 7;
    if (const JSONValue* ref = schemaMember(*object, "$ref"); ref && ref->isString()) {
        std::string_view text = *ref->stringValue();
        while (!text.empty() && text.back() == '/') text.remove_suffix(1);
        const std::size_t slash = text.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
        if (const auto it = walk.defs.find(name); !name.empty() && it != walk.defs.end()) {
            if (std::find(walk.open.begin(), walk.open.end(), it->first) != walk.open.end()) return std::nullopt;
            walk.open.push_back(it->first);
            std::optional<JSONValue> out = followed(it->second, depth, walk);
            walk.open.pop_back();
            return out;
        }
    }
    if (const JSONValue* value = schemaMember(*object, "example")) return *value;
    if (const JSONValue* value = schemaMember(*object, "default")) return *value;
    if (const JSONValue* values = schemaMember(*object, "enum"); values && values->arrayValue() &&
                                                                  !values->arrayValue()->empty())
        return values->arrayValue()->front();
    for (const std::string_view key : {"oneOf", "anyOf", "allOf"}) {
        const JSONValue* member = schemaMember(*object, key);
        if (!member) continue;
        const JSONValue::Array* choices = member->arrayValue();
        if (!choices || choices->empty()) break;
        if (key != "allOf" || choices->size() == 1) return followed(choices->front(), depth, walk);
        return allOfExample(*choices, depth, walk);
    }
    std::string kind = "string";
    if (const JSONValue* type = schemaMember(*object, "type"); type && type->isString())
        kind = *type->stringValue();
    else if (object->contains("properties"))
        kind = "object";
    const auto numberOr = [&](double fallback) -> JSONValue {
        const JSONValue* minimum = schemaMember(*object, "minimum");
        if (minimum && minimum->isNumber()) return *minimum;
        return fallback;
    };
    if (kind == "object") return deepest ? JSONValue(JSONValue::object()) : objectExample(*object, depth, walk);
    if (kind == "array") {
        if (deepest) return JSONValue(JSONValue::array());
        const JSONValue* items = schemaMember(*object, "items");
        std::optional<JSONValue> item = exampleOf(items ? *items : JSONValue(JSONValue::object()), depth + 1, walk);
        if (!item) return JSONValue(JSONValue::array());
        return JSONValue::array({std::move(*item)});
    }
    if (kind == "integer") return numberOr(1);
    if (kind == "number") return numberOr(1.5);
    if (kind == "boolean") return JSONValue(true);
    if (kind == "null") return JSONValue(nullptr);
    if (const JSONValue* format = schemaMember(*object, "format"); format && format->isString()) {
        const std::string& f = *format->stringValue();
        if (f == "date") return JSONValue("2026-01-01");
        if (f == "date-time") return JSONValue("2026-01-01T00:00:00Z");
        if (f == "email") return JSONValue("user@example.com");
        if (f == "uuid") return JSONValue("00000000-0000-4000-8000-000000000001");
        if (f == "uri" || f == "url") return JSONValue("https://example.com/");
    }
    return JSONValue("string");
}

// A local reference ("#/components/responses/not_found") followed through the document, a few
// hops at most; the object itself when it holds no "$ref", nothing when the reference leads
// nowhere. Remote references are never fetched: they lead nowhere.
const JSONValue::Object* resolved(const JSONValue::Object& document, const JSONValue::Object* object) {
    for (int hop = 0; object && hop < 8; ++hop) {
        const auto ref = object->find("$ref");
        if (ref == object->end()) return object;
        const std::string* text = ref->second.stringValue();
        if (!text || !text->starts_with("#/")) return nullptr;
        const JSONValue::Object* at = &document;
        const JSONValue* value = nullptr;
        for (const std::string_view raw : Strings::split(std::string_view(*text).substr(2), "/")) {
            std::string token = MockText::percentDecoded(raw).value_or(std::string(raw));
            token = Strings::replaceAll(Strings::replaceAll(token, "~1", "/"), "~0", "~");
            if (!at) return nullptr;
            const auto it = at->find(token);
            if (it == at->end()) return nullptr;
            value = &it->second;
            at = value->objectValue();
        }
        object = at;
    }
    return object && !object->contains("$ref") ? object : nullptr;
}

// The media type a JSON answer is made for: "application/json", else the first other JSON type
// ("application/problem+json", "application/json;charset=UTF-8"), else the wildcard that
// generated documents write ("*/*"). Empty when there is none.
std::string_view jsonMediaType(const JSONValue::Object& content) {
    if (objectMember(content, "application/json")) return "application/json";
    for (const auto& [type, media] : content)
        if (media.isObject() && MockText::isJSONMediaType(type)) return type;
    for (const std::string_view wildcard : {"*/*", "application/*"})
        if (objectMember(content, wildcard)) return wildcard;
    return {};
}

std::optional<JSONValue> bodyOf(const JSONValue::Object& document, const JSONValue::Object& response,
                                const JSONValue::Object& defs, std::string_view& type) {
    const JSONValue::Object* content = objectMember(response, "content");
    if (!content) return std::nullopt;
    type = jsonMediaType(*content);
    const JSONValue::Object* media = type.empty() ? nullptr : objectMember(*content, type);
    if (!media) return std::nullopt;
    if (const auto it = media->find("example"); it != media->end()) return it->second;
    if (const JSONValue::Object* examples = objectMember(*media, "examples"); examples && !examples->empty()) {
        const JSONValue& entry = examples->begin()->second;
        const JSONValue::Object* object = entry.objectValue();
        // An entry that refers to the document's examples is that example.
        if (object && object->contains("$ref")) {
            object = resolved(document, object);
            if (!object) return std::nullopt;
        }
        if (object && !object->empty()) {
            if (const auto value = object->find("value"); value != object->end()) return value->second;
            return JSONValue(*object);
        }
        return entry;
    }
    if (const auto schema = media->find("schema"); schema != media->end())
        return MockRoutes::example(schema->second, defs, 0);
    return std::nullopt;
}

}  // namespace

MockRequest::MockRequest(std::string_view m, std::string p, MockStringMap q, const MockStringMap& h, std::string b)
    : method(upper(m)), path(std::move(p)), query(std::move(q)), body(std::move(b)) {
    for (const auto& [name, value] : h) headers[lower(name)] = value;
}

JSONValue MockRoute::toJSON() const {
    JSONValue out = JSONValue::object({{"method", method}, {"path", path}, {"status", status}});
    if (body) out["body"] = *body;
    if (text) out["text"] = *text;
    const auto mapJSON = [](const MockStringMap& map) {
        JSONValue object = JSONValue::object();
        for (const auto& [key, value] : map) object[key] = value;
        return object;
    };
    if (headers) out["headers"] = mapJSON(*headers);
    if (delayMs) out["delay_ms"] = static_cast<double>(*delayMs);
    if (when) out["when"] = mapJSON(*when);
    return out;
}

namespace MockRoutes {

const JSONValue* member(const JSONValue::Object& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->second.isNull()) return nullptr;
    return &it->second;
}

const JSONValue::Array& requireArray(const JSONValue& value, const std::string& where) {
    if (const auto* array = value.arrayValue()) return *array;
    throw MockDecodeError((where.empty() ? "$" : where) + ": 배열이 아닙니다");
}

const JSONValue::Object& requireObject(const JSONValue& value, const std::string& where) {
    if (const auto* object = value.objectValue()) return *object;
    throw MockDecodeError((where.empty() ? "$" : where) + ": 객체가 아닙니다");
}

std::string requireString(const JSONValue& value, const std::string& where) {
    if (const auto* text = value.stringValue()) return *text;
    throw MockDecodeError(where + ": 문자열이 아닙니다");
}

bool requireBool(const JSONValue& value, const std::string& where) {
    if (const auto* flag = value.boolValue()) return *flag;
    throw MockDecodeError(where + ": true/false가 아닙니다");
}

std::vector<MockRoute> decodeRoutes(const JSONValue& list) {
    try {
        std::vector<MockRoute> out;
        const JSONValue::Array& items = requireArray(list, "");
        out.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            out.push_back(decodeRoute(items[i], "[" + std::to_string(i) + "]"));
        return out;
    } catch (const MockDecodeError& error) {
        throw YeltoError::usage(std::string(kDecodeFailure) + error.description());
    }
}

std::vector<MockRoute> routes(const JSONValue& spec) {
    if (const JSONValue::Object* object = spec.objectValue()) {
        if (const auto it = object->find("routes"); it != object->end()) return decodeRoutes(it->second);
        if (object->contains("openapi") || object->contains("swagger")) return openAPI(*object);
        throw YeltoError::usage("routes 또는 openapi 키가 필요합니다.");
    }
    if (spec.isArray()) return decodeRoutes(spec);
    throw YeltoError::usage("모의 명세는 객체나 배열이어야 합니다.");
}

std::vector<MockRoute> openAPI(const JSONValue::Object& document) {
    static const JSONValue::Object kEmpty;
    const JSONValue::Object* components = objectMember(document, "components");
    const JSONValue::Object* schemas = components ? objectMember(*components, "schemas") : nullptr;
    const JSONValue::Object& defs = schemas ? *schemas : kEmpty;
    const JSONValue::Object* paths = objectMember(document, "paths");
    std::vector<MockRoute> out;
    if (!paths) return out;
    static constexpr std::string_view kMethods[] = {"get", "post", "put", "patch", "delete", "head", "options"};
    for (const auto& [path, item] : *paths) {
        const JSONValue::Object* operations = item.objectValue();
        if (!operations) continue;
        for (const auto& [method, operation] : *operations) {
            bool known = false;
            for (const std::string_view m : kMethods) known = known || method == m;
            if (!known) continue;
            const JSONValue::Object* op = operation.objectValue();
            const JSONValue::Object* responses = op ? objectMember(*op, "responses") : nullptr;
            std::string statusKey = "200";
            if (responses && !responses->empty()) {
                statusKey = responses->begin()->first;
                for (const auto& entry : *responses) {
                    if (!entry.first.empty() && entry.first[0] == '2') {
                        statusKey = entry.first;
                        break;
                    }
                }
            }
            MockRoute route;
            route.method = upper(method);
            route.path = path;
            route.status = statusOf(statusKey);
            if (const JSONValue::Object* request = op ? resolved(document, objectMember(*op, "requestBody")) : nullptr) {
                if (const JSONValue::Object* content = objectMember(*request, "content")) {
                    std::size_t json = 0;
                    for (const auto& [type, media] : *content)
                        if (MockText::isJSONMediaType(type)) ++json;
                    if (json > 0)
                        route.bodyRule = json == content->size() ? MockBodyRule::JSONOnly : MockBodyRule::JSONAmongOthers;
                }
                const auto required = request->find("required");
                route.bodyRequired = route.bodyRule != MockBodyRule::Any && required != request->end() &&
                                     required->second.boolValue() && *required->second.boolValue();
            }
            if (responses) {
                if (const JSONValue::Object* response = resolved(document, objectMember(*responses, statusKey))) {
                    std::string_view type;
                    route.body = bodyOf(document, *response, defs, type);
                    // Another JSON type is answered as written; a wildcard as plain JSON.
                    if (route.body && MockText::isJSONMediaType(type) && type != "application/json")
                        route.headers = MockStringMap{{"Content-Type", std::string(type)}};
                }
            }
            out.push_back(std::move(route));
        }
    }
    return out;
}

std::string basePath(const JSONValue& spec) {
    const JSONValue::Object* document = spec.objectValue();
    if (!document) return "";
    std::string_view url;
    if (const auto servers = document->find("servers"); servers != document->end())
        if (const JSONValue::Array* list = servers->second.arrayValue(); list && !list->empty())
            if (const JSONValue::Object* first = list->front().objectValue())
                if (const auto it = first->find("url"); it != first->end() && it->second.isString())
                    url = *it->second.stringValue();
    if (url.empty())
        if (const auto it = document->find("basePath"); it != document->end() && it->second.isString())
            url = *it->second.stringValue();
    url = url.substr(0, url.find_first_of("?#"));
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        const std::size_t slash = url.find('/', scheme + 3);
        url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    }
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    if (!url.starts_with('/') || url.find_first_of("{}") != std::string_view::npos) return "";
    const auto decoded = MockText::percentDecoded(url);
    return decoded ? *decoded : "";
}

JSONValue example(const JSONValue& schema, const JSONValue::Object& defs, int depth) {
    std::size_t budget = kMaxExampleValues;
    return example(schema, defs, depth, budget);
}

JSONValue example(const JSONValue& schema, const JSONValue::Object& defs, int depth, std::size_t& budget) {
    ExampleWalk walk{defs, budget, {}};
    return exampleOf(schema, depth, walk).value_or(nullptr);
}

}  // namespace MockRoutes

namespace MockText {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isJSONMediaType(std::string_view type) {
    const std::string t(ASCII::trim(lower(type.substr(0, type.find(';')))));
    return t == "application/json" || (t.starts_with("application/") && t.ends_with("+json"));
}

std::optional<std::string> percentDecoded(std::string_view text) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!utf8::isValid(out)) return std::nullopt;
    return out;
}

std::string number(double value) {
    if (std::isfinite(value) && std::floor(value) == value && value >= -9223372036854775808.0 &&
        value < 9223372036854775808.0)
        return std::to_string(static_cast<std::int64_t>(value));
    return Output::decimal(value, Output::Notation::ExponentOutside);
}

std::string encode(const JSONValue& value) {
    auto text = writeJSON(value);
    return text ? std::move(*text) : std::string("null");
}

}  // namespace MockText

}  // namespace yelto
