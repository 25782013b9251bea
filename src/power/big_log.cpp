#include "power/big_log.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/utf8.h"
#include "power/big_data.h"
#include "power/big_data_internal.h"
#include "power/file_lines.h"
#include "power/power_support.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::BigData {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kErrorPattern =
    "(?i)error|fail|fatal|exception|traceback|panic|assert|undefined|cannot|not found|denied|warn|timeout|오류|실패|경고";
constexpr std::string_view kVariablePattern =
    R"((?i)\b[0-9a-f]{8}(?:-[0-9a-f]{4}){3}-[0-9a-f]{12}\b|\d{2}:\d{2}:\d{2}(?:[.,]\d+)?|0x[0-9a-f]+|\b[0-9a-f]{8,}\b|\d+)";

const Regex& errorRegex() {
    static const Regex r(kErrorPattern);
    return r;
}
const Regex& variableRegex() {
    static const Regex r(kVariablePattern);
    return r;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isWord(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

std::size_t hexRun(std::string_view s, std::size_t at) {
    std::size_t j = at;
    while (j < s.size() && isHex(s[j])) ++j;
    return j - at;
}

// The length of the variable part that starts at i, 0 when none does (the alternatives in order).
std::size_t variableAt(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    const bool boundaryBefore = i == 0 || !isWord(s[i - 1]);
    auto boundaryAt = [&](std::size_t j) { return j == n || !isWord(s[j]); };
    if (boundaryBefore && isHex(s[i])) {
        // UUID: 8-4-4-4-12.
        static constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
        std::size_t j = i;
        bool ok = true;
        for (std::size_t g = 0; g < 5 && ok; ++g) {
            if (g > 0) {
                if (j >= n || s[j] != '-') ok = false;
                else ++j;
            }
            for (std::size_t k = 0; k < groups[g] && ok; ++k, ++j)
                if (j >= n || !isHex(s[j])) ok = false;
        }
        if (ok && boundaryAt(j)) return j - i;
    }
    if (i + 8 <= n && isDigit(s[i]) && isDigit(s[i + 1]) && s[i + 2] == ':' && isDigit(s[i + 3]) && isDigit(s[i + 4]) &&
        s[i + 5] == ':' && isDigit(s[i + 6]) && isDigit(s[i + 7])) {
        std::size_t j = i + 8;
        if (j + 1 < n && (s[j] == '.' || s[j] == ',') && isDigit(s[j + 1])) {
            j += 1;
            while (j < n && isDigit(s[j])) ++j;
        }
        return j - i;
    }
    if (s[i] == '0' && i + 2 < n && (s[i + 1] == 'x' || s[i + 1] == 'X') && isHex(s[i + 2])) return 2 + hexRun(s, i + 2);
    if (boundaryBefore) {
        const std::size_t run = hexRun(s, i);
        if (run >= 8 && boundaryAt(i + run)) return run;
    }
    if (isDigit(s[i])) {
        std::size_t j = i;
        while (j < n && isDigit(s[j])) ++j;
        return j - i;
    }
    return 0;
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct Event {
    std::string kind;
    bool related = false;
    std::int64_t count = 0;
    std::int64_t firstLine = 0;
    std::int64_t lastLine = 0;
    std::string example;
};

}  // namespace

bool isErrorLine(std::string_view line) {
    if (!Unicode::isASCII(line)) {
        // The Korean words are plain bytes; other letters may fold onto ASCII ones, so the pattern decides.
        for (std::string_view word : {"오류", "실패", "경고"})
            if (line.find(word) != std::string_view::npos) return true;
        return errorRegex().contains(line).value_or(false);
    }
    thread_local std::string lower;
    lower.resize(line.size());
    std::transform(line.begin(), line.end(), lower.begin(), lowerASCII);
    static constexpr std::string_view words[] = {"error",  "fail",   "fatal",   "exception", "traceback",
                                                 "panic",  "assert", "undefined", "cannot",  "not found",
                                                 "denied", "warn",   "timeout"};
    const std::string_view text(lower);
    for (std::string_view word : words)
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

std::string logTemplate(std::string_view line) {
    if (!Unicode::isASCII(line)) {
        const RegexSubject subject(line);
        if (auto replaced = variableRegex().replaceAll(subject, "#")) return *replaced;
        return std::string(line);
    }
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t length = variableAt(line, i);
        if (length > 0) {
            out += '#';
            i += length;
        } else {
            out += line[i++];
        }
    }
    return out;
}

MCPToolResult logs(const Args& args, const GPUBackend& backend) {
    const std::string question = powerString(args, "question");
    const fs::path path = expandTilde(powerPath(args, "path"));
    const std::int64_t maxLines = powerLimit(args, "maxLines", 200'000);

    std::unordered_map<std::string, Event> events;
    {
        std::optional<StreamedFile> file;
        const std::unique_ptr<DecodedFile> decodedFile = decodedInput(path);
        try {
            file.emplace(decodedFile->path());
        } catch (const FileReadError&) {
            failOpen(path);
        }
        // The template key is the whole line, so a line is cut to its first 64 KiB before matching.
        FileLines reader(*file, kLogLineBytes);
        std::string_view raw;
        bool cut = false;
        std::string decoded;
        std::int64_t number = 0;
        try {
            while (number < maxLines && reader.next(raw, cut)) {
                ++number;
                std::string_view line = upToNUL(raw);
                if (!utf8::isValid(line)) {
                    decoded = utf8::sanitize(line);
                    line = decoded;
                }
                line = trimLineBreaks(line);
                if (!isErrorLine(line)) continue;
                std::string key = logTemplate(line);
                auto it = events.find(key);
                if (it == events.end()) {
                    Event fresh;
                    fresh.kind = std::string(Unicode::graphemePrefix(key, 120));
                    fresh.firstLine = number;
                    fresh.example = std::string(Unicode::graphemePrefix(line, 500));
                    it = events.emplace(std::move(key), std::move(fresh)).first;
                }
                ++it->second.count;
                it->second.lastLine = number;
            }
        } catch (const FileReadError&) {
            throw YeltoError::usage("읽기 오류");
        }
    }

    std::vector<Event> kept;
    kept.reserve(events.size());
    for (auto& [key, event] : events) kept.push_back(std::move(event));
    auto before = [](const Event& a, const Event& b) {
        return a.count != b.count ? a.count > b.count : a.firstLine < b.firstLine;
    };
    const std::size_t keep = std::min<std::size_t>(kMaxLogEvents, kept.size());
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(keep), kept.end(), before);
    kept.resize(keep);

    std::vector<std::string> pieces;
    for (std::size_t at = 0; at <= question.size();) {
        const std::size_t space = std::min(question.find(' ', at), question.size());
        if (space > at) pieces.push_back(Unicode::toLower(std::string_view(question).substr(at, space - at)));
        at = space + 1;
    }
    for (Event& event : kept) {
        const std::optional<JSONValue> reply =
            powerJSON(backend, kLogSystemText, "질문: " + question + "\n로그 줄:\n" + event.example);
        const JSONValue::Object* object = reply ? reply->objectValue() : nullptr;
        if (object) {
            const JSONValue* kind = reply->get("kind");
            if (kind && kind->stringValue() && !kind->stringValue()->empty() &&
                checkedNumbers(*kind->stringValue(), event.example))
                event.kind = *kind->stringValue();
        }
        const JSONValue* related = object ? reply->get("related") : nullptr;
        if (related && related->boolValue()) {
            event.related = *related->boolValue();
        } else {
            const std::string example = Unicode::toLower(event.example);
            event.related = std::any_of(pieces.begin(), pieces.end(),
                                        [&](const std::string& piece) { return example.find(piece) != std::string::npos; });
        }
    }

    JSONValue::Array list;
    std::string text;
    for (const Event& event : kept) {
        list.push_back(RecordBuilder()
                           .field("kind", event.kind)
                           .field("related", event.related)
                           .field("count", event.count)
                           .field("firstLine", event.firstLine)
                           .field("lastLine", event.lastLine)
                           .field("example", event.example)
                           .build());
        if (!text.empty()) text += '\n';
        text += event.kind + " " + std::to_string(event.count) + "회 " + std::to_string(event.firstLine) + "~" +
                std::to_string(event.lastLine) + "행 · " + event.example;
    }
    const JSONValue value = JSONValue::object({{"events", JSONValue(std::move(list))}});
    if (args.wantsJSON()) return MCPToolResult::json(Output::json(value), value);
    return MCPToolResult::json(std::move(text), value);
}

}  // namespace yelto::BigData
