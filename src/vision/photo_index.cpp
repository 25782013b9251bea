#include "vision/photo_index.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"

namespace yelto {

namespace {

// The index holds a vector per photo: 100,000 photos of 768 numbers stay well below this.
constexpr std::size_t kMaxIndexBytes = std::size_t{2} << 30;

void appendKey(std::string& out, std::string_view key) {
    appendJSONString(out, key);
    out.push_back(':');
}

void appendNumber(std::string& out, double value) {
    if (!appendJSONNumber(out, value)) throw YeltoError::failed("사진 색인에 숫자가 아닌 값이 있습니다.");
}

// A float in the shortest form that reads back as the same float.
void appendFloat(std::string& out, float value) {
    if (!std::isfinite(value)) throw YeltoError::failed("사진 색인에 숫자가 아닌 값이 있습니다.");
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

[[noreturn]] void mismatch(std::size_t index, std::string_view key) {
    throw YeltoError::usage("사진 항목 " + std::to_string(index) + "의 " + std::string(key) +
                            " 값을 읽을 수 없습니다.");
}

const JSONValue* present(const JSONValue::Object& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->second.isNull()) return nullptr;
    return &it->second;
}

std::optional<std::string> optionalString(const JSONValue::Object& object, std::string_view key, std::size_t index) {
    const JSONValue* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->isString()) mismatch(index, key);
    return *value->stringValue();
}

PhotoEntry decodeEntry(const JSONValue& value, std::size_t index) {
    if (!value.isObject()) mismatch(index, "항목");
    const JSONValue::Object& object = *value.objectValue();
    PhotoEntry entry;
    const JSONValue* id = present(object, "id");
    if (!id || !id->isString()) mismatch(index, "id");
    entry.id = *id->stringValue();
    entry.path = optionalString(object, "path", index);
    entry.date = optionalString(object, "date", index);
    entry.place = optionalString(object, "place", index);
    if (const JSONValue* labels = present(object, "labels")) {
        if (!labels->isArray()) mismatch(index, "labels");
        for (const JSONValue& item : *labels->arrayValue()) {
            const JSONValue* label = item.isObject() ? item.get("label") : nullptr;
            const JSONValue* confidence = item.isObject() ? item.get("confidence") : nullptr;
            if (!label || !label->isString() || !confidence || !confidence->isNumber()) mismatch(index, "labels");
            entry.labels.push_back({*label->stringValue(), *confidence->numberValue()});
        }
    }
    if (const JSONValue* text = present(object, "text")) {
        if (!text->isString()) mismatch(index, "text");
        entry.text = *text->stringValue();
    }
    if (const JSONValue* faces = present(object, "faces")) {
        if (!Args::isInteger(*faces)) mismatch(index, "faces");
        entry.faces = static_cast<std::int64_t>(*faces->numberValue());
    }
    if (const JSONValue* vector = present(object, "vector")) {
        if (!vector->isArray()) mismatch(index, "vector");
        std::vector<float> values;
        values.reserve(vector->arrayValue()->size());
        for (const JSONValue& x : *vector->arrayValue()) {
            if (!x.isNumber()) mismatch(index, "vector");
            values.push_back(static_cast<float>(*x.numberValue()));
        }
        entry.vector = std::move(values);
    }
    return entry;
}

}  // namespace

namespace PhotoJSON {

void appendEntry(std::string& out, const PhotoEntry& entry) {
    out.push_back('{');
    appendKey(out, "id");
    appendJSONString(out, entry.id);
    const auto optional = [&](std::string_view key, const std::optional<std::string>& value) {
        if (!value) return;
        out.push_back(',');
        appendKey(out, key);
        appendJSONString(out, *value);
    };
    optional("path", entry.path);
    optional("date", entry.date);
    optional("place", entry.place);
    out.push_back(',');
    appendKey(out, "labels");
    out.push_back('[');
    for (std::size_t i = 0; i < entry.labels.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += "{\"label\":";
        appendJSONString(out, entry.labels[i].label);
        out += ",\"confidence\":";
        appendNumber(out, entry.labels[i].confidence);
        out.push_back('}');
    }
    out += "],";
    appendKey(out, "text");
    appendJSONString(out, entry.text);
    out.push_back(',');
    appendKey(out, "faces");
    appendNumber(out, static_cast<double>(entry.faces));
    if (entry.vector) {
        out.push_back(',');
        appendKey(out, "vector");
        out.push_back('[');
        for (std::size_t i = 0; i < entry.vector->size(); ++i) {
            if (i > 0) out.push_back(',');
            appendFloat(out, (*entry.vector)[i]);
        }
        out.push_back(']');
    }
    out.push_back('}');
}

std::string entries(const std::vector<PhotoEntry>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out.push_back(',');
        appendEntry(out, list[i]);
    }
    out.push_back(']');
    return out;
}

JSONValue hit(const PhotoHit& hit) {
    JSONValue out = JSONValue::object({{"id", hit.id}, {"score", hit.score}, {"why", hit.why}});
    if (hit.path) out["path"] = *hit.path;
    return out;
}

PhotoEntry entry(const JSONValue& value) { return decodeEntry(value, 0); }

std::vector<PhotoEntry> entries(const JSONValue& value) {
    if (!value.isArray()) throw YeltoError::usage("사진 정보는 배열이어야 합니다.");
    std::vector<PhotoEntry> out;
    out.reserve(value.arrayValue()->size());
    for (std::size_t i = 0; i < value.arrayValue()->size(); ++i) out.push_back(decodeEntry((*value.arrayValue())[i], i));
    return out;
}

PhotoHit hitFrom(const JSONValue& value) {
    const JSONValue::Object* object = value.objectValue();
    if (!object) throw YeltoError::usage("검색 결과를 읽을 수 없습니다.");
    const JSONValue* id = present(*object, "id");
    const JSONValue* score = present(*object, "score");
    const JSONValue* why = present(*object, "why");
    if (!id || !id->isString() || !score || !score->isNumber() || !why || !why->isString())
        throw YeltoError::usage("검색 결과를 읽을 수 없습니다.");
    PhotoHit hit{*id->stringValue(), optionalString(*object, "path", 0), *score->numberValue(), *why->stringValue()};
    return hit;
}

}  // namespace PhotoJSON

namespace PhotoIndexStore {

std::filesystem::path url(const std::filesystem::path& folder) { return folder / "photo-index.json"; }

std::vector<PhotoEntry> load(const std::filesystem::path& folder) {
    try {
        const std::string bytes = readFileSafely(url(folder), kMaxIndexBytes);
        auto value = parseJSON(bytes);
        if (!value) return {};
        return PhotoJSON::entries(*value);
    } catch (const std::exception&) {
        return {};
    }
}

void save(const std::vector<PhotoEntry>& entries, const std::filesystem::path& folder) {
    createPrivateDirectories(folder);
    writeFileAtomically(url(folder), PhotoJSON::entries(entries));
}

}  // namespace PhotoIndexStore

}  // namespace yelto
