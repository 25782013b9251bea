#include "testkit/synth_schema.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <system_error>
#include <unordered_set>

#include "core/error.h"
#include "core/korean_particle.h"
#include "core/strings.h"
#include "text/unicode.h"

namespace yelto {

namespace {

const char kDepthMessage[] = "스키마 구조나 깊이를 확인하세요.";
const char kRefMessage[] = "지원하지 않는 참조입니다.";
const char kPatternMessage[] = "지원하지 않는 정규식 패턴입니다. 문자 클래스, 그룹, 선택과 반복만 쓸 수 있습니다.";

const JSONValue kEmptySchema = JSONValue::object();

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The byte length of the hexadecimal digit that opens the text, ASCII or its fullwidth form
// (U+FF10-FF19, U+FF21-FF26, U+FF41-FF46); 0 when it opens with anything else.
std::size_t hexDigitWidth(std::string_view text) {
    if (text.empty()) return 0;
    if (isHex(text[0])) return 1;
    if (text.size() < 3 || static_cast<unsigned char>(text[0]) != 0xEF) return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    const auto third = static_cast<unsigned char>(text[2]);
    if (second == 0xBC && ((third >= 0x90 && third <= 0x99) || (third >= 0xA1 && third <= 0xA6))) return 3;
    if (second == 0xBD && third >= 0x81 && third <= 0x86) return 3;
    return 0;
}

bool isIPv4(std::string_view value) {
    const auto parts = Strings::split(value, ".");
    if (parts.size() != 4) return false;
    for (const std::string_view part : parts) {
        unsigned number = 0;
        const auto result = std::from_chars(part.data(), part.data() + part.size(), number);
        if (result.ec != std::errc() || result.ptr != part.data() + part.size() || number > 255) return false;
        if (std::to_string(number) != part) return false;
    }
    return true;
}

bool isIPv6(std::string_view value) {
    const auto pieces = Strings::split(value, "::");
    if (pieces.size() > 2) return false;
    std::size_t groups = 0;
    for (const std::string_view piece : pieces) {
        if (piece.empty()) continue;
        for (const std::string_view group : Strings::split(piece, ":")) {
            std::size_t digits = 0;
            for (std::size_t i = 0; i < group.size(); ++digits) {
                const std::size_t width = hexDigitWidth(group.substr(i));
                if (width == 0) return false;
                i += width;
            }
            if (digits == 0 || digits > 4) return false;
            ++groups;
        }
    }
    return pieces.size() == 1 ? groups == 8 : groups <= 7;
}

// The first ten characters as year-month-day of a real calendar day.
bool calendarDay(std::string_view value) {
    const auto parts = Strings::split(value.substr(0, 10), "-");
    if (parts.size() != 3) return false;
    long numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const auto result = std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), numbers[i]);
        if (result.ec != std::errc() || result.ptr != parts[i].data() + parts[i].size()) return false;
    }
    const long year = numbers[0], month = numbers[1], day = numbers[2];
    if (month < 1 || month > 12) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const long length = month == 2 && leap ? 29 : kDays[month - 1];
    return day >= 1 && day <= length;
}


bool knownType(std::string_view type) {
    static constexpr std::string_view kTypes[] = {"string", "number", "integer", "boolean", "null", "array", "object"};
    for (const std::string_view known : kTypes)
        if (type == known) return true;
    return false;
}

// A length or count keyword: absent, or a whole number from 0 to the largest Int.
std::optional<std::int64_t> limit(const JSONValue::Object& node, const std::string& key) {
    const auto it = node.find(key);
    if (it == node.end()) return std::nullopt;
    const double* x = it->second.numberValue();
    // 2^63 is the first double past the largest Int.
    if (!x || !std::isfinite(*x) || *x != std::floor(*x) || *x < 0 || *x >= 0x1p63)
        throw YeltoError::usage(Particle::attach(key, "는 0 이상의 정수여야 합니다."));
    return static_cast<std::int64_t>(*x);
}

// Resolves "$ref" chains within the document; sibling keywords win over the target's.
JSONValue::Object resolved(JSONValue::Object node, const JSONValue& root) {
    std::set<std::string, std::less<>> seen;
    for (;;) {
        const auto it = node.find("$ref");
        if (it == node.end()) return node;
        const JSONValue reference = std::move(it->second);
        node.erase(it);
        const std::string* text = reference.stringValue();
        if (!text) throw YeltoError::usage(kRefMessage);
        const std::string_view ref = *text;
        if (seen.count(ref) || !(ref.starts_with("#/definitions/") || ref.starts_with("#/$defs/")))
            throw YeltoError::usage(kRefMessage);
        seen.emplace(ref);
        const JSONValue* target = &root;
        for (std::string_view component : Strings::split(ref.substr(2), "/")) {
            std::string name;
            for (std::size_t i = 0; i < component.size(); ++i) {
                if (component.substr(i).starts_with("~1")) {
                    name += '/';
                    ++i;
                } else {
                    name += component[i];
                }
            }
            std::string unescaped;
            for (std::size_t i = 0; i < name.size(); ++i) {
                if (name.compare(i, 2, "~0") == 0) {
                    unescaped += '~';
                    ++i;
                } else {
                    unescaped += name[i];
                }
            }
            target = target->isObject() ? target->get(unescaped) : nullptr;
            if (!target) break;
        }
        if (!target || !target->isObject()) throw YeltoError::usage("참조를 찾지 못했습니다. " + *text);
        JSONValue::Object merged = *target->objectValue();
        for (auto& [key, value] : node) merged.insert_or_assign(key, std::move(value));
        node = std::move(merged);
    }
}

// The type names of a "type" keyword, in schema order; empty when it names none.
std::vector<std::string> typeNames(const JSONValue* type) {
    std::vector<std::string> out;
    if (!type) return out;
    if (const std::string* one = type->stringValue()) out.push_back(*one);
    if (const auto* list = type->arrayValue())
        for (const JSONValue& entry : *list)
            if (const std::string* text = entry.stringValue()) out.push_back(*text);
    return out;
}

// Folds the object schemas of "allOf" into the node, since every one of them must hold: their
// properties and required names join the node's (a property both name must meet both schemas),
// their types narrow the node's, and any other keyword they hold applies where the node has none
// of its own. Elements are resolved and folded in turn; nested lists count against the depth.
JSONValue::Object withAllOf(JSONValue::Object node, const JSONValue& root, int depth, std::size_t& nodes) {
    const auto it = node.find("allOf");
    if (it == node.end() || !it->second.isArray()) return node;
    const JSONValue::Array elements = std::move(*it->second.arrayValue());
    node.erase(it);
    if (depth > Rule::kMaxDepth) throw YeltoError::usage(kDepthMessage);
    for (const JSONValue& element : elements) {
        if (!element.isObject()) continue;
        if (++nodes > Rule::kMaxNodes) throw YeltoError::usage(kDepthMessage);
        JSONValue::Object part = withAllOf(resolved(*element.objectValue(), root), root, depth + 1, nodes);
        for (auto& [key, value] : part) {
            const auto own = node.find(key);
            if (own == node.end()) {
                node.emplace(key, std::move(value));
            } else if (key == "properties" && own->second.isObject() && value.isObject()) {
                JSONValue::Object& members = *own->second.objectValue();
                for (auto& [field, schema] : *value.objectValue()) {
                    const auto known = members.find(field);
                    if (known == members.end()) members.emplace(field, std::move(schema));
                    else known->second = JSONValue::object({{"allOf", JSONValue::array({known->second, schema})}});
                }
            } else if (key == "required" && own->second.isArray() && value.isArray()) {
                for (JSONValue& name : *value.arrayValue()) own->second.push(std::move(name));
            } else if (key == "type") {
                const std::vector<std::string> mine = typeNames(&own->second), theirs = typeNames(&value);
                JSONValue::Array both;
                for (const std::string& t : mine) {
                    const bool allowed = std::find(theirs.begin(), theirs.end(), t) != theirs.end() ||
                                         (t == "integer" && std::find(theirs.begin(), theirs.end(), "number") != theirs.end());
                    if (allowed) both.push_back(JSONValue(t));
                }
                for (const std::string& t : theirs)
                    if (t == "integer" && std::find(mine.begin(), mine.end(), "number") != mine.end() &&
                        std::find(mine.begin(), mine.end(), "integer") == mine.end())
                        both.push_back(JSONValue(t));
                if (!both.empty()) own->second = JSONValue(std::move(both));
            }
        }
    }
    return node;
}

double ulp(double q) {
    const double a = std::fabs(q);
    if (a < std::numeric_limits<double>::min()) return std::numeric_limits<double>::denorm_min();
    return std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
}

}  // namespace

std::string_view typeName(const JSONValue& value) {
    switch (value.kind()) {
        case JSONValue::Kind::Bool: return "boolean";
        case JSONValue::Kind::String: return "string";
        case JSONValue::Kind::Array: return "array";
        case JSONValue::Kind::Object: return "object";
        case JSONValue::Kind::Null: return "null";
        case JSONValue::Kind::Number: {
            const double x = *value.numberValue();
            return std::isfinite(x) && x == std::floor(x) ? "integer" : "number";
        }
    }
    return "null";
}

const std::vector<std::pair<std::string, Regex>>& Formats::patterns() {
    static const std::vector<std::pair<std::string, Regex>> table = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"date", R"([0-9]{4}-[0-9]{2}-[0-9]{2})"},
            {"date-time",
             R"([0-9]{4}-[0-9]{2}-[0-9]{2}[Tt](?:[01]\d|2[0-3]):[0-5]\d:[0-5]\d(?:\.\d+)?(?:[Zz]|[+-](?:[01]\d|2[0-3]):[0-5]\d))"},
            {"email", R"([^\s@]+@[^\s@.]+(?:\.[^\s@.]+)+)"},
            {"phone", R"(010-[0-9]{4}-[0-9]{4})"},
            {"time", R"((?:[01]\d|2[0-3]):[0-5]\d:[0-5]\d(?:\.\d+)?(?:[Zz]|[+-](?:[01]\d|2[0-3]):[0-5]\d))"},
            {"uri", R"([a-zA-Z][a-zA-Z0-9+.-]*:[^\s]+)"},
            {"uuid", R"([a-fA-F0-9]{8}-(?:[a-fA-F0-9]{4}-){3}[a-fA-F0-9]{12})"},
        };
        std::vector<std::pair<std::string, Regex>> out;
        for (const auto& [name, pattern] : rows)
            out.emplace_back(name, Regex(std::string("\\A") + pattern + "\\z"));
        return out;
    }();
    return table;
}

const std::vector<std::string>& Formats::all() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& entry : patterns()) out.push_back(entry.first);
        out.emplace_back("ipv4");
        out.emplace_back("ipv6");
        return out;
    }();
    return names;
}

bool Formats::matches(std::string_view value, std::string_view format) {
    if (format == "ipv4") return isIPv4(value);
    if (format == "ipv6") return isIPv6(value);
    for (const auto& [name, regex] : patterns()) {
        if (name != format) continue;
        if (regex.contains(RegexSubject(value, Unicode::UTF16Offsets::none)) != true) return false;
        return (format != "date" && format != "date-time") || calendarDay(value);
    }
    return false;
}

UniqueKey::UniqueKey(const JSONValue& value) {
    if (const double* x = value.numberValue()) {
        key_ = *x == 0 ? 0.0 : *x;
    } else if (const std::string* s = value.stringValue()) {
        key_ = Unicode::nfc(*s);
    } else {
        std::optional<std::string> text = writeJSON(value);
        if (!text) throw YeltoError::usage("값을 JSON으로 쓸 수 없습니다.");
        key_ = Text{std::move(*text)};
    }
}

std::size_t UniqueKey::hash() const {
    std::size_t h = key_.index() * 0x9E3779B97F4A7C15ULL;
    if (const double* x = std::get_if<double>(&key_)) return h ^ std::hash<double>{}(*x);
    if (const std::string* s = std::get_if<std::string>(&key_)) return h ^ std::hash<std::string>{}(*s);
    return h ^ std::hash<std::string>{}(std::get<Text>(key_).text);
}

Rule::Rule(const JSONValue& schema, const JSONValue& root, std::string_view name, int depth, bool distinct) {
    std::size_t nodes = 0;
    this->distinctItem = distinct;
    build(schema, root, name, depth, nodes);
}

Rule::Rule(const JSONValue& schema, const JSONValue& root, std::string_view name, int depth, bool distinct,
           std::size_t& nodes) {
    this->distinctItem = distinct;
    build(schema, root, name, depth, nodes);
}

void Rule::build(const JSONValue& schema, const JSONValue& root, std::string_view nodeName, int depth,
                 std::size_t& nodes) {
    if (depth > kMaxDepth || !schema.isObject() || ++nodes > kMaxNodes) throw YeltoError::usage(kDepthMessage);
    raw = withAllOf(resolved(*schema.objectValue(), root), root, depth, nodes);
    name = Unicode::toLower(nodeName);

    if (const JSONValue* type = keyword("type")) {
        if (const std::string* one = type->stringValue()) {
            types.push_back(*one);
        } else if (const auto* list = type->arrayValue()) {
            for (const JSONValue& entry : *list)
                if (const std::string* text = entry.stringValue()) types.push_back(*text);
        }
        if (types.empty()) throw YeltoError::usage("지원하지 않는 자료형입니다.");
        for (const std::string& t : types)
            if (!knownType(t)) throw YeltoError::usage("지원하지 않는 자료형입니다.");
    }

    minLength = limit(raw, "minLength").value_or(0);
    maxLength = limit(raw, "maxLength");
    minItems = limit(raw, "minItems").value_or(0);
    maxItems = limit(raw, "maxItems");

    const auto isTrue = [&](std::string_view key) {
        const JSONValue* v = keyword(key);
        return v && v->boolValue() && *v->boolValue();
    };
    unique = isTrue("x-unique");
    uniqueItems = isTrue("uniqueItems");

    if (const JSONValue* list = keyword("required"); list && list->isArray())
        for (const JSONValue& entry : *list->arrayValue())
            if (const std::string* text = entry.stringValue()) required.insert(*text);

    const JSONValue* properties = keyword("properties");
    const JSONValue::Object* members = properties ? properties->objectValue() : nullptr;
    std::set<std::string, std::less<>> names(required.begin(), required.end());
    if (members)
        for (const auto& entry : *members) names.insert(entry.first);
    for (const std::string& field : names) {
        const JSONValue* child = members ? properties->get(field) : nullptr;
        fields.emplace_back(field,
                            std::unique_ptr<Rule>(new Rule(child ? *child : kEmptySchema, root, field, depth + 1, false, nodes)));
    }

    if (const JSONValue* items = keyword("items")) {
        if (const auto* list = items->arrayValue()) {
            for (const JSONValue& element : *list)
                tuple.emplace_back(new Rule(element, root, "", depth + 1, uniqueItems, nodes));
        } else {
            item.reset(new Rule(*items, root, "", depth + 1, uniqueItems, nodes));
        }
    }

    exclusive = keyword("oneOf") != nullptr;
    const JSONValue* list = exclusive ? keyword("oneOf") : keyword("anyOf");
    if (list && list->isArray()) {
        for (const JSONValue& element : *list->arrayValue()) {
            const JSONValue::Object* own = element.objectValue();
            if (!own) throw YeltoError::usage("선택 조건은 객체여야 합니다.");
            JSONValue::Object merged;
            if (!own->count("$ref")) {
                merged = raw;
                for (const char* key : {"oneOf", "anyOf", "x-unique", "default", "const", "enum"}) merged.erase(key);
            }
            const JSONValue* baseProperties = merged.count("properties") ? &merged.at("properties") : nullptr;
            const JSONValue* baseRequired = merged.count("required") ? &merged.at("required") : nullptr;
            std::optional<JSONValue> joinedProperties;
            std::optional<JSONValue> joinedRequired;
            if (const JSONValue* p = element.get("properties"); p && p->isObject() && baseProperties &&
                                                                  baseProperties->isObject()) {
                JSONValue::Object joined = *baseProperties->objectValue();
                for (const auto& [key, value] : *p->objectValue()) joined.insert_or_assign(key, value);
                joinedProperties = JSONValue(std::move(joined));
            }
            if (const JSONValue* r = element.get("required"); r && r->isArray() && baseRequired && baseRequired->isArray()) {
                JSONValue::Array joined = *baseRequired->arrayValue();
                for (const JSONValue& value : *r->arrayValue()) joined.push_back(value);
                joinedRequired = JSONValue(std::move(joined));
            }
            for (const auto& [key, value] : *own) merged.insert_or_assign(key, value);
            if (joinedProperties) merged.insert_or_assign("properties", std::move(*joinedProperties));
            if (joinedRequired) merged.insert_or_assign("required", std::move(*joinedRequired));
            choices.emplace_back(new Rule(JSONValue(std::move(merged)), root, name, depth + 1, false, nodes));
        }
    }
    // Branches of a oneOf told apart by their required members ("directory" or "directories"):
    // each branch leaves out what only the others require, or a record would match them all.
    if (exclusive)
        for (const auto& branch : choices)
            for (const auto& other : choices)
                if (other != branch)
                    for (const std::string& field : other->required)
                        if (!branch->required.count(field) && !required.count(field)) branch->omitted.insert(field);

    if (const JSONValue* f = keyword("format"); f && f->isString()) {
        const std::string& text = *f->stringValue();
        bool known = false;
        for (const std::string& candidate : Formats::all()) known = known || candidate == text;
        if (!known) throw YeltoError::usage("지원하지 않는 문자열 형식입니다. " + text);
        format = text;
    }

    if (const JSONValue* p = keyword("pattern"); p && p->isString()) {
        const std::string& text = *p->stringValue();
        Fragment parsed = PatternParser(text, YeltoError::usage(kPatternMessage)).parse();
        try {
            regex.emplace(text);
        } catch (const YeltoError&) {
            throw YeltoError::usage(kPatternMessage);
        }
        fragment = std::move(parsed);
    }
}

const JSONValue* Rule::keyword(std::string_view key) const {
    const auto it = raw.find(key);
    return it == raw.end() ? nullptr : &it->second;
}

bool Rule::patternFinds(std::string_view text) const {
    return !regex || regex->contains(RegexSubject(text, Unicode::UTF16Offsets::none)) == true;
}

bool Rule::validNumber(double x) const {
    if (!std::isfinite(x)) return false;
    const auto bound = [&](std::string_view key) -> std::optional<double> {
        const JSONValue* v = keyword(key);
        const double* d = v ? v->numberValue() : nullptr;
        return d ? std::optional<double>(*d) : std::nullopt;
    };
    if (const auto b = bound("minimum"); b && !(x >= *b)) return false;
    if (const auto b = bound("maximum"); b && !(x <= *b)) return false;
    if (const auto b = bound("exclusiveMinimum"); b && !(x > *b)) return false;
    if (const auto b = bound("exclusiveMaximum"); b && !(x < *b)) return false;
    if (const auto d = bound("multipleOf")) {
        if (*d <= 0) return false;
        const double q = x / *d;
        if (!std::isfinite(q)) return false;
        return std::fabs(q - std::round(q)) <= std::min(4 * ulp(q), 0.000001);
    }
    return true;
}

std::vector<std::string> Rule::errors(const JSONValue& value, const std::string& path) const {
    std::vector<std::string> out;
    collect(value, path, out);
    return out;
}

void Rule::collect(const JSONValue& value, const std::string& path, std::vector<std::string>& out) const {
    const auto fail = [&](std::string_view message) {
        std::string line = path;
        line += ' ';
        line += message;
        out.push_back(std::move(line));
    };
    if (!types.empty()) {
        const std::string_view type = typeName(value);
        bool allowed = false;
        for (const std::string& t : types) allowed = allowed || t == type || (type == "integer" && t == "number");
        if (!allowed) fail("자료형이 맞지 않습니다.");
    }
    if (const JSONValue* c = keyword("const"); c && *c != value) fail("고정값이 아닙니다.");
    if (const JSONValue* e = keyword("enum"); e && e->isArray()) {
        bool found = false;
        for (const JSONValue& entry : *e->arrayValue()) found = found || entry == value;
        if (!found) fail("허용된 값이 아닙니다.");
    }
    if (exclusive || keyword("anyOf")) {
        std::size_t passing = 0;
        std::vector<std::string> scratch;
        for (const auto& choice : choices) {
            scratch.clear();
            choice->collect(value, "$", scratch);
            passing += scratch.empty();
        }
        if (passing == 0 || (exclusive && passing != 1)) fail("선택 조건에 맞지 않습니다.");
    }
    if (const double* x = value.numberValue(); x && !validNumber(*x)) fail("숫자 범위나 배수가 맞지 않습니다.");
    if (const std::string* s = value.stringValue()) {
        const std::int64_t n = SynthRandom::scalarCount(*s);
        if (n < minLength || (maxLength && n > *maxLength)) fail("문자열 길이가 맞지 않습니다.");
        if (format && !Formats::matches(*s, *format)) fail(*format + " 형식이 아닙니다.");
        if (regex && !patternFinds(*s)) fail("정규식에 맞지 않습니다.");
    }
    if (const auto* array = value.arrayValue()) {
        const auto n = static_cast<std::int64_t>(array->size());
        if (n < minItems || (maxItems && n > *maxItems)) fail("배열 길이가 맞지 않습니다.");
        std::unordered_set<UniqueKey, UniqueKey::Hash> seen;
        for (std::size_t i = 0; i < array->size(); ++i) {
            const JSONValue& element = (*array)[i];
            if (uniqueItems) {
                try {
                    if (!seen.insert(UniqueKey(element)).second) fail("배열에 중복값이 있습니다.");
                } catch (const YeltoError&) {
                }
            }
            if (i < tuple.size()) tuple[i]->collect(element, path + "[" + std::to_string(i) + "]", out);
            else if (item) item->collect(element, path + "[" + std::to_string(i) + "]", out);
        }
    }
    if (const auto* object = value.objectValue()) {
        for (const auto& [field, child] : fields) {
            const auto it = object->find(field);
            if (it != object->end()) {
                child->collect(it->second, path + "." + field, out);
            } else if (required.count(field)) {
                out.push_back(path + " " + field + " 필드가 없습니다.");
            }
        }
    }
}

}  // namespace yelto
