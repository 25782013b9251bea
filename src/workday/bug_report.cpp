#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <unordered_set>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/sha256.h"
#include "core/strings.h"
#include "core/text_decoder.h"
#include "tool_kit/mask.h"
#include "tool_kit/text_helpers.h"
#include "power/power_support.h"
#include "text/regex.h"
#include "text/unicode.h"
#include "workday/workday_tools.h"

namespace yelto::BugReport {

namespace {

constexpr std::size_t kWindow = 2'097'152;

std::string masked(std::string_view text) { return powerSafe(Mask::secrets(text).text); }

// Line feeds in the first `bytes` bytes of a file, read in chunks.
std::int64_t lineFeedsBefore(const std::filesystem::path& path, std::uint64_t bytes) {
    StreamedFile file(path);
    std::vector<char> buffer(1 << 20);
    std::int64_t count = 0;
    while (bytes > 0) {
        const std::size_t n = file.read(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(bytes, buffer.size())));
        if (n == 0) break;
        count += std::count(buffer.data(), buffer.data() + n, '\n');
        bytes -= n;
    }
    return count;
}

// The last bytes of a log file as UTF-8, through the shared decoder, so a UTF-16 log (what a
// Windows shell writes with ">") or a CP949 one reads as text. head is the file's start when the
// window does not reach it: a byte-order mark there still decides, the window aligned to whole
// code units.
std::string decodedWindow(std::string window, std::string_view head, std::uint64_t fileSize) {
    std::size_t mark = 0;
    const TextEncoding encoding = head.empty() ? TextEncoding::UTF8 : TextDecoder::detect(head, &mark);
    const std::size_t unit = encoding == TextEncoding::UTF16LE || encoding == TextEncoding::UTF16BE ? 2
                             : encoding == TextEncoding::UTF32LE || encoding == TextEncoding::UTF32BE ? 4
                                                                                                     : 1;
    if (mark > 0 && unit > 1) {
        const auto skew = static_cast<std::size_t>((fileSize - window.size()) % unit);
        return TextDecoder::convert(std::string_view(window).substr(std::min((unit - skew) % unit, window.size())),
                                    TextDecoder::converterName(encoding));
    }
    std::string text = TextDecoder::decode(std::move(window)).text;
    // The mark of a UTF-8 file is no part of its first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

std::string replaceLeading(std::string_view pattern, const std::string& text) {
    const Regex regex(pattern);
    return regex.replaceAll(RegexSubject(text), "").value_or(text);
}

std::optional<std::int64_t> wholeNumber(const JSONValue& value) {
    if (!Args::isInteger(value)) return std::nullopt;
    return static_cast<std::int64_t>(*value.numberValue());
}

}  // namespace

Tail tail(const std::string& path, const JSONValue* files) {
    if (files) {
        const JSONValue* member = files->get(path);
        const std::string* text = member ? member->stringValue() : nullptr;
        if (!text) throw YeltoError::notFound(path);
        if (text->size() <= kWindow) return {*text, 0};
        const std::string_view prefix = std::string_view(*text).substr(0, text->size() - kWindow);
        return {Unicode::toUTF8(Unicode::toUTF16(std::string_view(*text).substr(text->size() - kWindow))),
                static_cast<std::int64_t>(std::count(prefix.begin(), prefix.end(), '\n'))};
    }
    const std::filesystem::path file = expandTilde(path);
    std::uint64_t size = 0;
    std::string bytes = readFileTail(file, kWindow, &size);
    const bool cut = size > bytes.size();
    Tail out{decodedWindow(std::move(bytes), cut ? readFileHead(file, 4) : std::string(), size), 0};
    if (cut) out.skippedLines = lineFeedsBefore(file, size - std::min<std::uint64_t>(size, kWindow));
    return out;
}

std::string fingerprint(std::string_view text) {
    static const Regex volatileParts(
        R"((?i)\b[\da-f]{8}-(?:[\da-f]{4}-){3}[\da-f]{12}\b|\d{1,2}:\d\d:\d\d(?:[.,]\d+)?|0x[\da-f]+|\b[\da-f]{8,}\b|\d+)");
    const std::optional<std::string> normal = volatileParts.replaceAll(RegexSubject(text), "#");
    if (!normal) throw YeltoError::usage("SHA256 계산 실패");
    return SHA256::hexPrefix(*normal, 12);
}

MCPToolResult run(const GuardKit& kit, const Args& args) {
    const std::int64_t maxLines = powerLimit(args, "maxLines", 400);
    const std::vector<std::string> logs = args.strings("logs").value_or(std::vector<std::string>{});
    if (logs.empty()) throw YeltoError::usage("logs 필요");
    const auto filesIt = args.raw().find("files");
    const JSONValue* files = filesIt == args.raw().end() ? nullptr : &filesIt->second;

    static const Regex warnWord("(?i)warn|crash|segfault");
    static const Regex envWord(R"((?i)\b(version|os|macos|linux|windows|node|python|swift)\b|버전)");

    std::int64_t offset = 0;
    JSONValue::Array environment;
    std::vector<std::string> evidenceLines;
    std::vector<std::int64_t> primaryNumbers;
    std::map<std::int64_t, JSONValue> table;

    for (const std::string& path : logs) {
        Tail read = tail(path, files);
        // Key blocks go first, over the whole window, so no body line survives the line masking.
        const std::string text = Mask::keyBlockLines(Strings::replaceAll(std::move(read.text), "\r\n", "\n"));
        const std::vector<std::string_view> lines = Strings::lines(text);
        const std::int64_t first = read.skippedLines;  // true number of the window's first line, less one
        std::string numbered;
        numbered.reserve(lines.size() * 16);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string line(lines[i]);
            if (envWord.contains(line).value_or(false)) environment.emplace_back(masked(line));
            if (i) numbered += '\n';
            numbered += std::to_string(first + static_cast<std::int64_t>(i) + 1);
            if (warnWord.contains(line).value_or(false)) numbered += " ERROR";
            numbered += ' ';
            numbered += line;
        }
        auto numbers = [&](std::int64_t context) {
            std::vector<std::int64_t> out;
            std::unordered_set<std::int64_t> seen;
            for (const std::string& line : VidazoZido::errorLines(numbered, context, maxLines)) {
                std::size_t digits = 0;
                while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
                std::int64_t n = 0;
                if (digits == 0 || std::from_chars(line.data(), line.data() + digits, n).ec != std::errc()) continue;
                if (seen.insert(n).second) out.push_back(n);
            }
            return out;
        };
        const std::vector<std::int64_t> primary = numbers(0);
        const std::vector<std::int64_t> wide = numbers(2);
        const std::set<std::int64_t> primarySet(primary.begin(), primary.end());
        std::vector<std::int64_t> selected = primary;
        const std::int64_t room = maxLines - static_cast<std::int64_t>(primary.size());
        std::int64_t added = 0;
        for (std::int64_t n : wide) {
            if (added >= room) break;
            if (primarySet.contains(n)) continue;
            selected.push_back(n);
            ++added;
        }
        std::sort(selected.begin(), selected.end());
        for (std::int64_t n : primary) primaryNumbers.push_back(offset + n);
        const std::string file = masked(path);
        for (std::int64_t n : selected) {
            const std::int64_t index = n - first - 1;
            if (index < 0 || index >= static_cast<std::int64_t>(lines.size())) continue;
            const std::string text = masked(lines[static_cast<std::size_t>(index)]);
            table[offset + n] = JSONValue::object({{"file", file}, {"line", static_cast<long long>(n)}, {"text", text}});
            evidenceLines.push_back(std::to_string(offset + n) + " " + text);
        }
        offset += first + static_cast<std::int64_t>(lines.size());
    }

    auto recordText = [&](std::int64_t global) -> std::string {
        const auto it = table.find(global);
        if (it == table.end()) return "";
        return *it->second.get("text")->stringValue();
    };
    const std::string firstError = primaryNumbers.empty() ? "" : recordText(primaryNumbers.front());
    const std::string question = masked(args.string("note").value_or("로그 오류 분석"));

    std::string material;
    for (std::size_t i = 0; i < evidenceLines.size(); ++i) material += (i ? "\n" : "") + evidenceLines[i];
    const std::optional<JSONValue> reply = kit.extraJSON(
        "버그 보고서를 쓴다. title은 한 줄이며 원인 오류 줄의 핵심 영어 오류 문구(예외 이름·오류 낱말)를 글자 그대로 "
        "넣는다. 무관한 경고는 무시하고 실제 실패를 고른다. severity는 crash(프로세스 종료·panic·segfault·OOM)|"
        "error|warning|cosmetic 중 하나. evidenceLines는 원인 줄 번호만. 견본: {\"title\":\"주문 저장 중 nil pointer "
        "dereference\",\"steps\":[\"재현 단계\"],\"expected\":\"기대\",\"actual\":\"현상\",\"severity\":\"crash\","
        "\"evidenceLines\":[1]}",
        question, material);
    const JSONValue* said = reply && reply->isObject() ? &*reply : nullptr;
    auto member = [&](std::string_view key) -> const JSONValue* { return said ? said->get(key) : nullptr; };
    auto stringMember = [&](std::string_view key) -> const std::string* {
        const JSONValue* v = member(key);
        return v ? v->stringValue() : nullptr;
    };

    // Evidence.
    std::vector<std::int64_t> chosen;
    bool evidenceFallback = false;
    const JSONValue* evidenceMember = member("evidenceLines");
    if (evidenceMember && evidenceMember->isArray()) {
        std::unordered_set<std::int64_t> seen;
        for (const JSONValue& v : *evidenceMember->arrayValue()) {
            const std::optional<std::int64_t> n = wholeNumber(v);
            if (n && table.contains(*n) && seen.insert(*n).second) chosen.push_back(*n);
        }
    } else {
        evidenceFallback = true;
        std::unordered_set<std::int64_t> seen;
        for (std::int64_t n : primaryNumbers)
            if (seen.insert(n).second) chosen.push_back(n);
    }
    JSONValue::Array evidence;
    for (std::int64_t n : chosen)
        if (const auto it = table.find(n); it != table.end()) evidence.push_back(it->second);

    // Severity.
    const std::string modelSeverity = stringMember("severity") ? *stringMember("severity") : "";
    const bool severityValid = modelSeverity == "crash" || modelSeverity == "error" || modelSeverity == "warning" ||
                               modelSeverity == "cosmetic";
    std::string severity = modelSeverity;
    if (!severityValid) {
        std::string joined;
        for (std::size_t i = 0; i < primaryNumbers.size(); ++i) joined += (i ? "\n" : "") + recordText(primaryNumbers[i]);
        joined = Unicode::toLower(joined);
        auto has = [&](std::string_view w) { return joined.find(w) != std::string::npos; };
        // A line the error finder took for its failure words is an error, not a cosmetic flaw.
        static constexpr std::string_view failures[] = {"error",  "exception", "fail",      "traceback", "assert",
                                                        "cannot", "not found", "denied",    "undefined", "오류",
                                                        "실패"};
        severity = has("fatal") || has("panic") || has("crash") || has("segfault") ? "crash"
                   : std::any_of(std::begin(failures), std::end(failures), has)     ? "error"
                   : has("warn")                                                     ? "warning"
                                                                                     : "cosmetic";
    }

    // Title.
    const std::string base = masked(stringMember("title") ? *stringMember("title") : firstError);
    std::string cleaned = evidence.empty() ? firstError : *evidence.front().get("text")->stringValue();
    cleaned = replaceLeading(R"(^\s*\d+\s+)", cleaned);
    cleaned = replaceLeading(R"(^[\[\]\dTZ:.+\-\s/]*)", cleaned);
    cleaned = replaceLeading(R"(^(?i)(fatal|error|warn(ing)?|info|debug|panic|critical)[:\]\s]*)", cleaned);
    std::set<std::string> keyWords;
    {
        std::string piece;
        bool ascii = true;
        std::size_t count = 0;
        auto flush = [&] {
            if (count >= 4 && ascii) keyWords.insert(piece);
            piece.clear();
            ascii = true;
            count = 0;
        };
        Unicode::forEachCodePoint(Unicode::toLower(cleaned), [&](char32_t cp, std::size_t, std::size_t) {
            if (!Unicode::isLetter(cp)) return flush();
            Unicode::appendUTF8(piece, cp);
            if (cp >= 0x80) ascii = false;
            ++count;
        });
        flush();
    }
    std::string title = base;
    if (!keyWords.empty()) {
        const std::string lowered = Unicode::toLower(base);
        const bool named = std::any_of(keyWords.begin(), keyWords.end(),
                                       [&](const std::string& w) { return lowered.find(w) != std::string::npos; });
        if (!named) title = masked(base + " — " + std::string(Unicode::graphemePrefix(cleaned, 60)));
    }

    JSONValue::Array steps;
    if (const JSONValue* s = member("steps"); s && s->isArray())
        for (const JSONValue& v : *s->arrayValue())
            if (v.stringValue()) steps.emplace_back(masked(*v.stringValue()));
    const std::string expected = masked(stringMember("expected") ? *stringMember("expected") : "");
    const std::string actual = masked(stringMember("actual") ? *stringMember("actual") : firstError);
    const std::string print = fingerprint(firstError);

    std::string markdown = "# " + title + "\n" + severity + " · " + print + "\n## 환경";
    for (const JSONValue& line : environment) markdown += "\n" + *line.stringValue();
    markdown += "\n## 재현";
    for (const JSONValue& step : steps) markdown += "\n" + *step.stringValue();
    markdown += "\n## 기대\n" + expected + "\n## 실제\n" + actual + "\n## 근거";
    for (const JSONValue& e : evidence)
        markdown += "\n" + *e.get("file")->stringValue() + ":" +
                    std::to_string(static_cast<long long>(*e.get("line")->numberValue())) + " " +
                    *e.get("text")->stringValue();

    const bool fallback = !said || !stringMember("title") || !severityValid || evidenceFallback;
    JSONValue report = JSONValue::object({{"title", title},
                                          {"severity", severity},
                                          {"fingerprint", print},
                                          {"environment", JSONValue(std::move(environment))},
                                          {"steps", JSONValue(std::move(steps))},
                                          {"expected", expected},
                                          {"actual", actual},
                                          {"evidence", JSONValue(std::move(evidence))},
                                          {"markdown", markdown},
                                          {"fallback", fallback}});
    std::string text = Output::json(report);
    return MCPToolResult::json(std::move(text), std::move(report));
}

}  // namespace yelto::BugReport
