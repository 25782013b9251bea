#include "core/args.h"

#include <cmath>
#include <filesystem>

#include "core/error.h"
#include "core/files.h"
#include "core/korean_particle.h"
#include "core/text_decoder.h"
#include "core/utf8.h"

namespace yelto {

namespace {

constexpr std::size_t kMaxTextFileBytes = std::size_t{256} << 20;

YeltoError kindError(std::string_view name, std::string_view text) {
    return YeltoError::usage(Particle::attach(name, text));
}

}  // namespace

const JSONValue* Args::lookup(std::string_view name) const {
    if (raw_.empty()) return nullptr;
    auto it = raw_.find(name);
    if (it == raw_.end() || it->second.isNull()) return nullptr;
    return &it->second;
}

std::optional<std::string> Args::string(std::string_view name) const {
    const JSONValue* v = lookup(name);
    if (!v) return std::nullopt;
    if (const std::string* s = v->stringValue()) return *s;
    throw kindError(name, ArgsText::string);
}

std::optional<std::vector<std::string>> Args::strings(std::string_view name) const {
    const JSONValue* v = lookup(name);
    if (!v) return std::nullopt;
    if (const std::string* s = v->stringValue()) return std::vector<std::string>{*s};
    if (const JSONValue::Array* items = v->arrayValue()) {
        std::vector<std::string> out;
        out.reserve(items->size());
        for (const JSONValue& item : *items) {
            const std::string* s = item.stringValue();
            if (!s) throw kindError(name, ArgsText::strings);
            out.push_back(*s);
        }
        return out;
    }
    throw kindError(name, ArgsText::strings);
}

bool Args::isInteger(const JSONValue& value) {
    const double* d = value.numberValue();
    // [-2^63, 2^63): both bounds are exact doubles.
    constexpr double kLimit = 9223372036854775808.0;
    return d && std::isfinite(*d) && std::trunc(*d) == *d && *d >= -kLimit && *d < kLimit;
}

std::optional<std::int64_t> Args::integer(std::string_view name) const {
    const JSONValue* v = lookup(name);
    if (!v) return std::nullopt;
    if (isInteger(*v)) return static_cast<std::int64_t>(*v->numberValue());
    throw kindError(name, ArgsText::integer);
}

std::int64_t Args::integer(std::string_view name, std::int64_t fallback, std::int64_t minimum) const {
    const double value = number(name).value_or(static_cast<double>(fallback));
    // 2^63 is the first double past the signed range; every double below it converts exactly.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(value) || value != std::floor(value) || value < -kLimit || value >= kLimit ||
        static_cast<std::int64_t>(value) < minimum)
        throw YeltoError::usage(std::string(name) + " 범위를 확인하세요.");
    return static_cast<std::int64_t>(value);
}

std::string Args::needed(std::string_view name) const {
    std::optional<std::string> value = string(name);
    if (!value || value->empty()) throw YeltoError::usage(Particle::attach(name, "가 필요합니다."));
    return std::move(*value);
}

std::optional<bool> Args::boolean(std::string_view name) const {
    const JSONValue* v = lookup(name);
    if (!v) return std::nullopt;
    if (const bool* b = v->boolValue()) return *b;
    throw kindError(name, ArgsText::boolean);
}

std::optional<double> Args::number(std::string_view name) const {
    const JSONValue* v = lookup(name);
    if (!v) return std::nullopt;
    if (const double* d = v->numberValue()) return *d;
    throw kindError(name, ArgsText::number);
}

namespace {

void refuseNUL(std::string_view name, std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        throw kindError(name, "는 NUL 문자(U+0000)가 없는 경로여야 합니다.");
}

}  // namespace

std::optional<std::string> Args::path(std::string_view name) const {
    std::optional<std::string> value = string(name);
    if (value) refuseNUL(name, *value);
    return value;
}

std::optional<std::vector<std::string>> Args::paths(std::string_view name) const {
    std::optional<std::vector<std::string>> values = strings(name);
    if (values)
        for (const std::string& value : *values) refuseNUL(name, value);
    return values;
}

bool Args::wantsJSON() const {
    const JSONValue* v = lookup("format");
    const std::string* s = v ? v->stringValue() : nullptr;
    return s && *s == "json";
}

std::string Args::fileBytes() const {
    auto given = path("path");
    if (!given) throw YeltoError::usage("text 또는 path가 필요합니다.");
    try {
        return readFileSafely(std::filesystem::path(expandTilde(*given)), kMaxTextFileBytes);
    } catch (const FileReadError& error) {
        if (error.reason() == FileReadError::Reason::TooLarge)
            throw YeltoError::failed("파일이 너무 큽니다 (256MiB 초과): " + *given);
        // FIFOs, devices and folders are refused like a missing file rather than read.
        throw YeltoError::notFound("파일이 없습니다: " + *given);
    }
}

std::string Args::textOrFile() const {
    if (auto text = string("text")) {
        // A mark pasted with a file's text is no part of it, as it is none of the file's.
        if (text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
        return std::move(*text);
    }
    DecodedText decoded = TextDecoder::decode(fileBytes());
    ReadingNotes::report(decoded);
    return std::move(decoded.text);
}

std::optional<std::uint64_t> Args::fileSize() const {
    if (string("text")) return std::nullopt;
    auto given = path("path");
    if (!given) throw YeltoError::usage("text 또는 path가 필요합니다.");
    try {
        return StreamedFile(std::filesystem::path(expandTilde(*given))).size();
    } catch (const FileReadError&) {
        throw YeltoError::notFound("파일이 없습니다: " + *given);
    }
}

std::unique_ptr<StreamedFile> Args::textFile() const {
    if (string("text")) return nullptr;
    auto given = path("path");
    if (!given) throw YeltoError::usage("text 또는 path가 필요합니다.");
    const std::filesystem::path file(expandTilde(*given));
    try {
        if (StreamedFile(file).size() > kMaxTextFileBytes)
            throw YeltoError::failed("파일이 너무 큽니다 (256MiB 초과): " + *given);
        // A legacy encoding is read from a UTF-8 copy; the open file outlives the copy's folder.
        const DecodedFile decoded(file, true);
        ReadingNotes::report(decoded.reading());
        return std::make_unique<StreamedFile>(decoded.path());
    } catch (const FileReadError&) {
        throw YeltoError::notFound("파일이 없습니다: " + *given);
    }
}

JSONValue schema(JSONValue::Object properties, const std::vector<std::string>& required) {
    JSONValue out = JSONValue::object();
    out["type"] = "object";
    out["properties"] = JSONValue(std::move(properties));
    out["additionalProperties"] = false;
    if (!required.empty()) {
        JSONValue names = JSONValue::array();
        for (const auto& name : required) names.push(name);
        out["required"] = std::move(names);
    }
    return out;
}

JSONValue prop(std::string_view type, std::string_view description) {
    JSONValue out = JSONValue::object();
    out["type"] = type;
    out["description"] = description;
    return out;
}

JSONValue prop(std::string_view type, std::string_view description,
               const std::vector<std::string>& enumValues) {
    JSONValue out = prop(type, description);
    JSONValue values = JSONValue::array();
    for (const auto& value : enumValues) values.push(value);
    out["enum"] = std::move(values);
    return out;
}

JSONValue stringArray(std::string_view description) {
    JSONValue out = JSONValue::object();
    out["type"] = "array";
    out["items"] = JSONValue::object({{"type", "string"}});
    out["description"] = description;
    return out;
}

const JSONValue& formatProp() {
    static const JSONValue value =
        prop("string", "text(기본, 짧음) 또는 json(위치·신뢰도 포함)", {"text", "json"});
    return value;
}

}  // namespace yelto
