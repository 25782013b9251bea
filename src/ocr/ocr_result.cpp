#include "ocr/ocr_result.h"

#include <cmath>

#include "core/output.h"

namespace yelto {
namespace {

std::optional<double> number(const JSONValue& object, std::string_view key) {
    const JSONValue* v = object.get(key);
    if (!v || !v->numberValue()) return std::nullopt;
    return *v->numberValue();
}

std::optional<std::int64_t> integer(const JSONValue& object, std::string_view key) {
    const auto n = number(object, key);
    if (!n || std::trunc(*n) != *n || std::fabs(*n) > 9.007199254740992e15) return std::nullopt;
    return static_cast<std::int64_t>(*n);
}

std::optional<std::string> string(const JSONValue& object, std::string_view key) {
    const JSONValue* v = object.get(key);
    if (!v || !v->stringValue()) return std::nullopt;
    return *v->stringValue();
}

}  // namespace

JSONValue NormalizedBox::toJSON() const {
    return RecordBuilder().field("x", x).field("y", y).field("width", width).field("height", height).build();
}

std::optional<NormalizedBox> NormalizedBox::fromJSON(const JSONValue& value) {
    const auto x = number(value, "x"), y = number(value, "y"), w = number(value, "width"),
               h = number(value, "height");
    if (!x || !y || !w || !h) return std::nullopt;
    return NormalizedBox{*x, *y, *w, *h};
}

JSONValue OCRLine::toJSON() const {
    return RecordBuilder().field("text", text).field("confidence", confidence).field("box", box.toJSON()).build();
}

std::optional<OCRLine> OCRLine::fromJSON(const JSONValue& value) {
    const auto text = string(value, "text");
    const auto confidence = number(value, "confidence");
    const JSONValue* box = value.get("box");
    if (!text || !confidence || !box) return std::nullopt;
    const auto decodedBox = NormalizedBox::fromJSON(*box);
    if (!decodedBox) return std::nullopt;
    return OCRLine{*text, *confidence, *decodedBox};
}

std::string OCRResult::text() const {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out += lines[i].text;
    }
    return out;
}

JSONValue OCRResult::toJSON() const {
    JSONValue::Array langs(languages.begin(), languages.end());
    JSONValue::Array lineValues;
    lineValues.reserve(lines.size());
    for (const auto& line : lines) lineValues.push_back(line.toJSON());
    return RecordBuilder()
        .field("source", source)
        .field("width", width)
        .field("height", height)
        .field("languages", JSONValue(std::move(langs)))
        .field("device", device)
        .field("elapsedMs", elapsedMs)
        .field("lines", JSONValue(std::move(lineValues)))
        .build();
}

std::optional<OCRResult> OCRResult::fromJSON(const JSONValue& value) {
    OCRResult r;
    const auto source = string(value, "source");
    const auto width = integer(value, "width"), height = integer(value, "height"),
               elapsed = integer(value, "elapsed_ms");
    const auto device = string(value, "device");
    const JSONValue* langs = value.get("languages");
    const JSONValue* lines = value.get("lines");
    if (!source || !width || !height || !elapsed || !device || !langs || !langs->arrayValue() || !lines ||
        !lines->arrayValue())
        return std::nullopt;
    r.source = *source;
    r.width = *width;
    r.height = *height;
    r.device = *device;
    r.elapsedMs = *elapsed;
    for (const auto& l : *langs->arrayValue()) {
        if (!l.stringValue()) return std::nullopt;
        r.languages.push_back(*l.stringValue());
    }
    for (const auto& l : *lines->arrayValue()) {
        auto line = OCRLine::fromJSON(l);
        if (!line) return std::nullopt;
        r.lines.push_back(std::move(*line));
    }
    return r;
}

JSONValue toJSON(const std::vector<OCRResult>& results) {
    JSONValue::Array out;
    out.reserve(results.size());
    for (const auto& r : results) out.push_back(r.toJSON());
    return JSONValue(std::move(out));
}

}  // namespace yelto
