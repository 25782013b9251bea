#include "core/reply_bound.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/tool.h"

namespace yelto {

namespace {

// Room kept for the note: its fixed part and two 20-digit numbers.
constexpr std::size_t kNoteBytes = 96;

}  // namespace

std::string omittedLinesNote(std::size_t linesLeft, std::size_t maxBytes) {
    return "… 응답이 길어 나머지 " + std::to_string(linesLeft) + "줄 생략 (최대 " + std::to_string(maxBytes) +
           "바이트)";
}

std::string boundReplyContent(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    const std::size_t room = maxBytes > kNoteBytes ? maxBytes - kNoteBytes : 0;
    const std::string_view whole(text);
    std::size_t keep = room == 0 ? std::string_view::npos : whole.rfind('\n', room - 1);
    std::size_t resume = 0;  // where the lines left out begin
    if (keep == std::string_view::npos) {
        // Not even the first line fits: its start, on a code-point boundary.
        keep = std::min(room, whole.size());
        while (keep > 0 && (static_cast<unsigned char>(whole[keep]) & 0xC0) == 0x80) --keep;
        resume = keep;
    } else {
        resume = keep + 1;
    }
    std::size_t left = 1 + static_cast<std::size_t>(std::count(whole.begin() + static_cast<std::ptrdiff_t>(resume),
                                                                whole.end(), '\n'));
    if (whole.ends_with('\n')) --left;
    text.resize(keep);
    text += '\n';
    text += omittedLinesNote(left, maxBytes);
    return text;
}

namespace {

// Room for the result's fixed members, the reading note the server may add and the escapes of
// an omission note.
constexpr std::size_t kResultFrameBytes = 1024;
// Below these a structured value is replaced by its note alone rather than cut further.
constexpr std::size_t kLeastStringBytes = 32;

std::size_t escapedSize(std::string_view text) {
    std::string out;
    appendJSONString(out, text);
    return out.size();
}

std::size_t writtenSize(const JSONValue& value) {
    std::string out;
    return appendJSON(out, value) ? out.size() : 0;
}

// The start of text in at most maxBytes bytes, on a code-point boundary.
std::string_view codePointPrefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::size_t longestArray(const JSONValue& value) {
    std::size_t most = 0;
    if (const auto* array = value.arrayValue()) {
        most = array->size();
        for (const JSONValue& item : *array) most = std::max(most, longestArray(item));
    } else if (const auto* object = value.objectValue()) {
        most = object->size();
        for (const auto& [key, item] : *object) most = std::max(most, longestArray(item));
    }
    return most;
}

// The text cut to at most maxBytes with omittedLinesNote: at a line break when one is near the
// cut, else inside the line (on a code point), so one long line, such as a model's answer,
// keeps its start instead of going whole.
std::string cutText(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    const std::size_t room = maxBytes > kNoteBytes ? maxBytes - kNoteBytes : 0;
    std::size_t keep = codePointPrefix(text, room).size();
    std::size_t resume = keep;
    const std::size_t lineEnd = keep == 0 ? std::string::npos : text.rfind('\n', keep - 1);
    if (lineEnd != std::string::npos && lineEnd >= keep - keep / 4) {
        keep = lineEnd;
        resume = lineEnd + 1;
    }
    std::size_t left = 1 + static_cast<std::size_t>(
                               std::count(text.begin() + static_cast<std::ptrdiff_t>(resume), text.end(), '\n'));
    if (text.ends_with('\n')) --left;
    text.resize(keep);
    text += '\n';
    text += omittedLinesNote(left, maxBytes);
    return text;
}

struct Cuts {
    bool strings = false;
    bool items = false;
};

// A copy of value with every string past stringBytes cut (saying how much went) and every
// array or object past items elements or members ended there.
JSONValue shrunk(const JSONValue& value, std::size_t stringBytes, std::size_t items, Cuts& cuts) {
    if (const auto* text = value.stringValue()) {
        if (text->size() <= stringBytes) return value;
        cuts.strings = true;
        const std::string_view kept = codePointPrefix(*text, stringBytes);
        return std::string(kept) + "…(" + std::to_string(text->size() - kept.size()) + "바이트 생략)";
    }
    if (const auto* array = value.arrayValue()) {
        JSONValue::Array out;
        const std::size_t n = std::min(array->size(), items);
        if (n < array->size()) cuts.items = true;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(shrunk((*array)[i], stringBytes, items, cuts));
        return out;
    }
    if (const auto* object = value.objectValue()) {
        JSONValue::Object out;
        std::size_t n = 0;
        for (const auto& [key, item] : *object) {
            if (n++ == items) {
                cuts.items = true;
                break;
            }
            out.emplace(key, shrunk(item, stringBytes, items, cuts));
        }
        return out;
    }
    return value;
}

// The structured value cut until it is written in at most budget bytes, noted in its object.
// Long strings are cut first; lists lose their tails only when strings alone do not do.
JSONValue boundStructure(const JSONValue& value, std::size_t budget, std::size_t maxBytes) {
    const std::string note = omittedStructureNote(maxBytes);
    const auto noted = [&](JSONValue v) {
        if (!v.isObject()) v = JSONValue::object({{"result", std::move(v)}});
        v[kOmittedMember] = note;
        return v;
    };
    std::size_t stringBytes = budget / 2;
    std::size_t items = std::max<std::size_t>(longestArray(value), 1);
    for (int round = 0; round < 64; ++round) {
        Cuts cuts;
        JSONValue candidate = noted(shrunk(value, stringBytes, items, cuts));
        const std::size_t size = writtenSize(candidate);
        if (size != 0 && size <= budget) return candidate;
        // Shrink by the share that is over, with a margin, so few rounds are needed.
        const double share = size == 0 ? 0.5 : 0.9 * static_cast<double>(budget) / static_cast<double>(size);
        if (cuts.strings && stringBytes > kLeastStringBytes) {
            stringBytes = std::max(kLeastStringBytes,
                                   std::min(stringBytes - 1, static_cast<std::size_t>(static_cast<double>(stringBytes) * share)));
        } else if (items > 1) {
            items = std::max<std::size_t>(1, std::min(items - 1, static_cast<std::size_t>(static_cast<double>(items) * share)));
        } else if (stringBytes > kLeastStringBytes) {
            stringBytes = kLeastStringBytes;
        } else {
            break;
        }
    }
    return noted(JSONValue::object());
}

}  // namespace

std::string omittedStructureNote(std::size_t maxBytes) {
    return "응답이 길어 구조화된 내용 일부 생략 (최대 " + std::to_string(maxBytes) + "바이트)";
}

void boundWholeResult(MCPToolResult& result, std::size_t maxBytes) {
    const std::size_t room = maxBytes > kResultFrameBytes ? maxBytes - kResultFrameBytes : maxBytes / 2;
    const std::size_t textSize = escapedSize(result.content);
    std::size_t structuredSize = result.structured ? writtenSize(*result.structured) : 0;
    if (textSize + structuredSize <= room) return;
    if (result.structured && structuredSize > room - std::min(textSize, room / 2)) {
        result.structured = boundStructure(*result.structured, room - std::min(textSize, room / 2), maxBytes);
        structuredSize = writtenSize(*result.structured);
    }
    const std::size_t textRoom = room > structuredSize ? room - structuredSize : 0;
    // Escapes make a text longer on the wire than in memory: cut by the text's own bytes, then
    // more while its written form still passes.
    for (int i = 0; i < 8; ++i) {
        const std::size_t written = escapedSize(result.content);
        if (written <= textRoom) break;
        const auto cap = static_cast<std::size_t>(static_cast<double>(result.content.size()) *
                                                  static_cast<double>(textRoom) / static_cast<double>(written));
        result.content = cutText(std::move(result.content), cap);
    }
}

}  // namespace yelto
