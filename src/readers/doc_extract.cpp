#include "readers/doc_extract.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/error.h"
#include "core/korean_particle.h"
#include "core/output.h"
#include "retrieval/gpu_map.h"
#include "text/json_repair.h"
#include "text/schema_conformance.h"
#include "text/unicode.h"

namespace yelto::DocExtract {
namespace {

const JSONValue::Object kEmptyObject;

const JSONValue::Object& objectOr(const JSONValue& value) {
    const auto* o = value.objectValue();
    return o != nullptr ? *o : kEmptyObject;
}

const JSONValue* member(const JSONValue::Object& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

std::optional<std::string> typeOf(const JSONValue::Object& schema) {
    const JSONValue* type = member(schema, "type");
    if (type == nullptr || !type->isString()) return std::nullopt;
    return *type->stringValue();
}

const JSONValue::Object& propertiesOf(const JSONValue::Object& schema) {
    const JSONValue* p = member(schema, "properties");
    return p == nullptr ? kEmptyObject : objectOr(*p);
}

JSONValue itemsOf(const JSONValue::Object& schema) {
    const JSONValue* items = member(schema, "items");
    return items == nullptr ? JSONValue() : *items;
}

std::string cell(const JSONValue* value) {
    if (value == nullptr) return "";
    std::string text;
    switch (value->kind()) {
        case JSONValue::Kind::Bool: text = *value->boolValue() ? "true" : "false"; break;
        case JSONValue::Kind::Number: text = fmt(*value->numberValue()); break;
        case JSONValue::Kind::String: text = *value->stringValue(); break;
        case JSONValue::Kind::Null: break;
        case JSONValue::Kind::Array:
        case JSONValue::Kind::Object:
            try {
                text = Output::json(*value);
            } catch (const YeltoError&) {
                text.clear();
            }
            break;
    }
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace

JSONValue PageResult::json() const {
    JSONValue::Array list;
    for (const auto& c : checks) list.emplace_back(c);
    JSONValue out = JSONValue::object({{"source", source}, {"checks", JSONValue(std::move(list))}, {"retried", retried}});
    if (data) out["data"] = *data;
    if (error) out["error"] = *error;
    return out;
}

std::optional<PageResult> PageResult::fromJSON(const JSONValue& value) {
    const JSONValue* source = value.get("source");
    const JSONValue* checks = value.get("checks");
    const JSONValue* retried = value.get("retried");
    if (source == nullptr || !source->isString() || checks == nullptr || !checks->isArray() || retried == nullptr ||
        !retried->isBool())
        return std::nullopt;
    PageResult r;
    r.source = *source->stringValue();
    for (const auto& c : *checks->arrayValue()) {
        if (!c.isString()) return std::nullopt;
        r.checks.push_back(*c.stringValue());
    }
    r.retried = *retried->boolValue();
    if (const JSONValue* data = value.get("data")) r.data = *data;
    if (const JSONValue* error = value.get("error")) {
        if (!error->isString()) return std::nullopt;
        r.error = *error->stringValue();
    }
    return r;
}

const JSONValue& invoiceSchema() {
    static const JSONValue schema = [] {
        auto typed = [](const char* type) { return JSONValue::object({{"type", type}}); };
        JSONValue item = JSONValue::object(
            {{"type", "object"},
             {"properties", JSONValue::object({{"name", typed("string")},
                                               {"qty", typed("number")},
                                               {"unit_price", typed("number")},
                                               {"amount", typed("number")}})}});
        JSONValue properties = JSONValue::object(
            {{"doc_type", typed("string")},
             {"issuer", typed("string")},
             {"receiver", typed("string")},
             {"date", JSONValue::object({{"type", "string"}, {"description", "YYYY-MM-DD"}})},
             {"total", JSONValue::object({{"type", "number"}, {"description", "부가세 포함 최종 합계"}})},
             {"items", JSONValue::object({{"type", "array"}, {"items", std::move(item)}})}});
        return JSONValue::object({{"type", "object"}, {"properties", std::move(properties)}});
    }();
    return schema;
}

std::string fmt(double value) {
    if (std::isfinite(value) && value == std::floor(value)) {
        if (value == 0) return "0";
        if (std::fabs(value) < 9223372036854775808.0) return std::to_string(static_cast<long long>(value));
        char buffer[400];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        if (r.ec == std::errc()) return std::string(buffer, r.ptr);
    }
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("nan");
}

JSONValue templateValue(const JSONValue& schema) {
    const JSONValue::Object& s = objectOr(schema);
    const auto type = typeOf(s);
    if (!type) return JSONValue();
    if (*type == "object") {
        JSONValue out = JSONValue::object();
        for (const auto& [name, property] : propertiesOf(s)) out[name] = templateValue(property);
        return out;
    }
    if (*type == "array") return JSONValue::array({templateValue(itemsOf(s))});
    if (*type == "number" || *type == "integer") return JSONValue(0);
    if (*type == "boolean") return JSONValue(false);
    if (*type == "string") {
        const JSONValue* d = member(s, "description");
        return d != nullptr && d->isString() ? *d : JSONValue("");
    }
    return JSONValue();
}

JSONValue unwrap(const JSONValue& value, const JSONValue& schema) {
    const JSONValue::Object& s = objectOr(schema);
    const auto type = typeOf(s);
    if (!type) return value;
    if (*type == "object") {
        if (!value.isObject()) return value;
        const JSONValue::Object& properties = propertiesOf(s);
        JSONValue current = value;
        if (properties.find("properties") == properties.end()) {
            const JSONValue* inner = value.get("properties");
            if (inner != nullptr && inner->isObject()) {
                const auto& members = *inner->objectValue();
                const bool shares = std::any_of(members.begin(), members.end(), [&](const auto& m) {
                    return properties.find(m.first) != properties.end();
                });
                if (shares) current = *inner;
            }
        }
        auto& members = *current.objectValue();
        for (const auto& [name, property] : properties) {
            auto it = members.find(name);
            if (it != members.end()) it->second = unwrap(it->second, property);
        }
        return current;
    }
    if (*type == "array") {
        if (const auto* array = value.arrayValue()) {
            const JSONValue items = itemsOf(s);
            JSONValue::Array out;
            out.reserve(array->size());
            for (const auto& element : *array) out.push_back(unwrap(element, items));
            return JSONValue(std::move(out));
        }
        if (value.isObject()) {
            const JSONValue* inner = value.get("items");
            if (inner != nullptr && inner->isArray()) return unwrap(*inner, schema);
        }
        return value;
    }
    return value;
}

std::vector<std::string> check(const JSONValue& value) {
    if (!value.isObject()) return {"JSON 객체가 아님"};
    std::vector<std::string> messages;
    double sum = 0;
    bool allAmounts = true;
    if (const JSONValue* items = value.get("items"); items != nullptr && items->isArray()) {
        std::size_t number = 0;
        for (const auto& raw : *items->arrayValue()) {
            ++number;
            const JSONValue::Object& item = objectOr(raw);
            const JSONValue* amount = member(item, "amount");
            if (amount == nullptr || !amount->isNumber()) {
                allAmounts = false;
                continue;
            }
            const double a = *amount->numberValue();
            const JSONValue* qty = member(item, "qty");
            const JSONValue* price = member(item, "unit_price");
            if (qty != nullptr && qty->isNumber() && price != nullptr && price->isNumber()) {
                const double product = *qty->numberValue() * *price->numberValue();
                const double difference = std::fabs(product - a);
                if (difference > std::max(std::fabs(a) * 0.001, 1.0))
                    messages.push_back("항목 " + std::to_string(number) + ": 수량×단가(" + fmt(product) + ")와 금액(" +
                                       fmt(a) + ")이 다름");
            }
            sum += a;
        }
    }
    const JSONValue* total = value.get("total");
    if (total != nullptr && total->isNumber() && allAmounts && sum > 0) {
        const double t = *total->numberValue();
        const double vat = std::round(sum * 1.1);
        const double tolerance = std::max(1.0, t * 0.002);
        if (!(std::fabs(sum - t) <= tolerance) && !(std::fabs(vat - t) <= tolerance))
            messages.push_back("항목 합 " + Particle::attach(fmt(sum), "이 합계 ") + Particle::attach(fmt(t), "와 맞지 않음(부가세 10% 포함 ") + fmt(vat) + ")");
    }
    return messages;
}

std::vector<ChatMessage> prompt(const JSONValue& schema, std::string_view text, bool hasImage,
                                const std::optional<std::string>& feedback) {
    std::string example;
    try {
        example = Output::json(templateValue(schema));
    } catch (const YeltoError&) {
        example = "{}";
    }
    std::string user = hasImage ? "그림의 문서를 읽고" : "아래 문서를 읽고";
    user += " 아래 견본과 같은 키의 JSON에 값을 채운다(견본의 값은 자리표시). 숫자는 쉼표·통화 기호 없이 숫자로, 날짜는 "
            "YYYY-MM-DD로 쓴다. 없는 값은 null. JSON 하나만 출력한다.\n견본:\n";
    user += example;
    if (!text.empty()) {
        user += "\n\n문서 글(OCR, 줄 순서가 틀릴 수 있음):\n";
        user += Unicode::graphemePrefix(text, kPageCharacters);
    }
    if (feedback) {
        user += "\n\n앞선 답의 문제: ";
        user += *feedback;
        user += "\n다시 확인해 고친 JSON만 출력한다.";
    }
    return {ChatMessage::system("너는 문서에서 구조화된 값을 정확히 옮기는 추출기다. 원문에 없는 값을 지어내지 않는다."),
            ChatMessage::user(std::move(user))};
}

PageResult extract(const Page& page, const JSONValue& schema, const GPUBackend& backend) {
    PageResult result;
    result.source = page.source;
    bool askedAgain = false;
    std::optional<std::string> feedback;
    const bool invoice = schema == invoiceSchema();
    while (true) {
        const auto messages = prompt(schema, page.text, page.imagePath.has_value(), feedback);
        std::string reply;
        if (page.imagePath) {
            reply = backend.see({*page.imagePath}, messages[0].content + "\n\n" + messages[1].content, 2048);
        } else {
            reply = backend.complete(messages, GenerateOptions("big", 2048, 0, 1, false));
        }
        const RepairResult repaired = JSONRepair::repair(reply);
        if (!repaired.value) {
            result.error = std::string(kUnreadable);
            result.retried = askedAgain;
            feedback = "JSON 형식이 아님";
        } else {
            const JSONValue unwrapped = unwrap(*repaired.value, schema);
            JSONValue conformed = SchemaRepair::conform(unwrapped, schema).value;
            result.checks = check(conformed);
            result.data = std::move(conformed);
            result.error.reset();
            result.retried = askedAgain;
            if (result.checks.empty() || !invoice) return result;
            std::string joined;
            for (const auto& c : result.checks) {
                if (!joined.empty()) joined += "; ";
                joined += c;
            }
            feedback = std::move(joined);
        }
        if (askedAgain) return result;
        askedAgain = true;
    }
}

std::vector<PageResult> run(const std::vector<Page>& pages, const JSONValue& schema, std::int64_t parallel,
                            const GPUBackend& backend) {
    std::vector<PageResult> slots(pages.size());
    if (pages.empty()) return slots;
    gpuMapIndexed(pages.size(), std::max<std::int64_t>(1, parallel), [&](std::size_t i) {
        slots[i] = extract(pages[i], schema, backend);
        return std::string();
    });
    return slots;
}

std::string csv(const std::vector<PageResult>& results) {
    std::string out = "source,doc_type,issuer,receiver,date,total,item,qty,unit_price,amount";
    for (const auto& result : results) {
        const JSONValue::Object& record = result.data ? objectOr(*result.data) : kEmptyObject;
        const JSONValue source(result.source);
        std::string lead = cell(&source);
        for (const char* key : {"doc_type", "issuer", "receiver", "date", "total"}) {
            lead += ',';
            lead += cell(member(record, key));
        }
        const JSONValue* items = member(record, "items");
        if (items == nullptr || !items->isArray() || items->arrayValue()->empty()) {
            out += '\n';
            out += lead;
            out += ",,,,";
            continue;
        }
        for (const auto& raw : *items->arrayValue()) {
            const JSONValue::Object& item = objectOr(raw);
            out += '\n';
            out += lead;
            for (const char* key : {"name", "qty", "unit_price", "amount"}) {
                out += ',';
                out += cell(member(item, key));
            }
        }
    }
    return out;
}

}  // namespace yelto::DocExtract
