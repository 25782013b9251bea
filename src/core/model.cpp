#include "core/model.h"

#include <cmath>

#include "core/error.h"

namespace yelto {

namespace {

std::optional<std::int64_t> wholeNumber(const JSONValue* value) {
    const double* d = value ? value->numberValue() : nullptr;
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!d || !std::isfinite(*d) || std::trunc(*d) != *d || *d < -kLimit || *d >= kLimit) return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

const std::string* stringMember(const JSONValue& object, std::string_view key) {
    const JSONValue* v = object.get(key);
    return v ? v->stringValue() : nullptr;
}

}  // namespace

JSONValue ChatMessage::json() const { return JSONValue::object({{"role", role}, {"content", content}}); }

std::optional<ChatMessage> ChatMessage::fromJSON(const JSONValue& value) {
    const std::string* role = stringMember(value, "role");
    const std::string* content = stringMember(value, "content");
    if (!role || !content) return std::nullopt;
    return ChatMessage{*role, *content};
}

JSONValue GenerateOptions::json() const {
    JSONValue out = JSONValue::object();
    out["model"] = model;
    out["temperature"] = temperature;
    out["n"] = static_cast<long long>(n);
    out["speculative"] = speculative;
    out["max_tokens"] = static_cast<long long>(maxTokens);
    if (prefixCacheKey) out["prefix_cache_key"] = *prefixCacheKey;
    if (adapter) out["adapter"] = *adapter;
    return out;
}

std::string GenerateOptions::jsonText() const {
    std::string out = "{\"model\":";
    appendJSONString(out, model);
    out += ",\"temperature\":";
    if (!appendJSONNumber(out, temperature))
        throw YeltoError::failed(
            "생성 설정을 JSON으로 쓸 수 없습니다: temperature가 유한한 숫자가 아닙니다.");
    out += ",\"n\":" + std::to_string(n);
    out += speculative ? ",\"speculative\":true" : ",\"speculative\":false";
    out += ",\"max_tokens\":" + std::to_string(maxTokens);
    if (prefixCacheKey) {
        out += ",\"prefix_cache_key\":";
        appendJSONString(out, *prefixCacheKey);
    }
    if (adapter) {
        out += ",\"adapter\":";
        appendJSONString(out, *adapter);
    }
    out += '}';
    return out;
}

std::optional<GenerateOptions> GenerateOptions::fromJSON(const JSONValue& value) {
    const std::string* model = stringMember(value, "model");
    const JSONValue* temperature = value.get("temperature");
    auto n = wholeNumber(value.get("n"));
    const JSONValue* speculative = value.get("speculative");
    auto maxTokens = wholeNumber(value.get("max_tokens"));
    if (!model || !temperature || !temperature->isNumber() || !n || !speculative || !speculative->isBool() ||
        !maxTokens)
        return std::nullopt;

    std::optional<std::string> prefixCacheKey;
    std::optional<std::string> adapter;
    if (const JSONValue* v = value.get("prefix_cache_key"); v && !v->isNull()) {
        if (!v->isString()) return std::nullopt;
        prefixCacheKey = *v->stringValue();
    }
    if (const JSONValue* v = value.get("adapter"); v && !v->isNull()) {
        if (!v->isString()) return std::nullopt;
        adapter = *v->stringValue();
    }
    return GenerateOptions(*model, *maxTokens, *temperature->numberValue(), *n, *speculative->boolValue(),
                           std::move(prefixCacheKey), std::move(adapter));
}

std::string GPUBackend::complete(const std::vector<ChatMessage>& messages,
                                 const GenerateOptions& options) const {
    GenerateOptions single = options;
    single.n = 1;
    std::vector<std::string> texts = generate(messages, single);
    return texts.empty() ? std::string() : std::move(texts.front());
}

}  // namespace yelto
