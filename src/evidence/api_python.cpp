#include <algorithm>
#include <set>
#include <unistd.h>

#include "tool_kit/shell.h"
#include "tool_kit/text_helpers.h"
#include "evidence/api_facts.h"
#include "evidence/check_shell.h"
#include "evidence/model_reply.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::APIFacts {

namespace {

namespace fs = std::filesystem;

constexpr double kProbeSeconds = 60;
constexpr std::int64_t kOutputLimit = 400000;
constexpr std::int64_t kErrorCharacters = 200;
// Linux refuses one environment string past 128 KiB (MAX_ARG_STRLEN); each probe's request
// stays well below it.
constexpr std::size_t kBatchBytes = 100000;

std::string_view trimBlanks(std::string_view text, std::string_view blanks = " \t") {
    const std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(blanks);
    return text.substr(start, end - start + 1);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string group(const RegexSubject& subject, const RegexMatch& match, std::size_t index) {
    return index < match.groups.size() && match.groups[index] ? subject.slice(*match.groups[index]) : std::string();
}

bool present(const RegexMatch& match, std::size_t index) {
    return index < match.groups.size() && match.groups[index].has_value();
}

bool keyName(std::string_view key) {
    if (key.empty()) return false;
    bool ok = true;
    Unicode::forEachCodePoint(key, [&](char32_t cp, std::size_t, std::size_t) {
        if (cp != '_' && !Unicode::isLetter(cp) && !Unicode::isNumber(cp)) ok = false;
    });
    return ok;
}

bool executableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<Fact> unknownFacts(const std::vector<Call>& calls, std::size_t from, std::size_t to,
                               std::string_view errors) {
    std::vector<Fact> facts;
    for (std::size_t i = from; i < to; ++i)
        facts.push_back({calls[i].first, "unknown", std::nullopt, std::nullopt,
                         "python3 확인 실패: " + EvidenceModel::prefix(errors, kErrorCharacters), {}});
    return facts;
}

std::optional<std::string> stringMember(const JSONValue& element, std::string_view key) {
    const JSONValue* v = element.isObject() ? element.get(key) : nullptr;
    if (v && v->isString()) return *v->stringValue();
    return std::nullopt;
}

std::optional<JSONValue> replyLine(const ShellResult& result) {
    if (!result.ok()) return std::nullopt;
    std::string_view last;
    for (std::string_view line : split(result.stdout, '\n'))
        if (!line.empty()) last = line;
    if (last.empty()) return std::nullopt;
    std::optional<JSONValue> value = parseJSON(last);
    if (!value || !value->isArray()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<Call> pythonCalls(std::string_view code) {
    static const Regex importLine("^import\\s+(.+)$");
    static const Regex importedName("^([\\w.]+)(?:\\s+as\\s+(\\w+))?$");
    static const Regex fromLine("^from\\s+([\\w.]+)\\s+import\\s+(.+)$");
    std::map<std::string, std::string> names;
    for (std::string_view line : split(code, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trimBlanks(line);
        if (line.empty()) continue;
        const RegexSubject subject(line);
        // import json, os.path as p: every module of the list.
        if (const auto m = importLine.findFirst(subject).match) {
            const std::string list = group(subject, *m, 0);
            for (std::string_view piece : split(list, ',')) {
                piece = trimBlanks(piece);
                if (const std::size_t comment = piece.find('#'); comment != std::string_view::npos)
                    piece = trimBlanks(piece.substr(0, comment));
                const RegexSubject pieceSubject(piece);
                const auto name = importedName.findFirst(pieceSubject).match;
                if (!name) continue;
                const std::string module = group(pieceSubject, *name, 0);
                if (present(*name, 1)) {
                    names[group(pieceSubject, *name, 1)] = module;
                } else {
                    const std::string head = module.substr(0, module.find('.'));
                    names[head] = head;
                }
            }
            continue;
        }
        if (const auto m = fromLine.findFirst(subject).match) {
            const std::string module = group(subject, *m, 0);
            const std::string list = group(subject, *m, 1);
            for (std::string_view piece : split(list, ',')) {
                piece = trimBlanks(piece, " ()");
                const std::size_t as = piece.find(" as ");
                const std::string_view name = trimBlanks(piece.substr(0, as));
                const std::string_view local =
                    as == std::string_view::npos ? name : trimBlanks(piece.substr(as + 4));
                if (name.empty() || name == "*") continue;
                names[std::string(local)] = module + "." + std::string(name);
            }
        }
    }

    std::vector<Call> calls;
    std::set<std::string> seen;
    std::set<std::string> symbols;
    static const Regex plainCall("\\b([A-Za-z_][\\w]*(?:\\.[A-Za-z_]\\w*)*)\\s*\\(([^()]*)\\)");
    const RegexSubject subject(code);
    for (const RegexMatch& m : plainCall.findAll(subject).matches) {
        const std::string name = group(subject, m, 0);
        const std::vector<std::string_view> parts = split(name, '.');
        if (parts.empty()) continue;
        const auto head = names.find(std::string(parts[0]));
        if (head == names.end()) continue;
        std::string symbol = head->second;
        for (std::size_t i = 1; i < parts.size(); ++i) symbol += "." + std::string(parts[i]);
        std::vector<std::string> keywords;
        const std::string arguments = group(subject, m, 1);
        for (std::string_view piece : split(arguments, ',')) {
            piece = trimBlanks(piece);
            const std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos || piece.starts_with("*")) continue;
            const std::string_view key = trimBlanks(piece.substr(0, eq));
            if (keyName(key)) keywords.emplace_back(key);
        }
        std::string key = symbol;
        for (std::size_t i = 0; i < keywords.size(); ++i) key += (i ? "," : "") + keywords[i];
        if (!seen.insert(key).second) continue;
        symbols.insert(symbol);
        calls.emplace_back(std::move(symbol), std::move(keywords));
    }

    static const Regex chained(
        "\\b([A-Za-z_]\\w*(?:\\.\\w+)*)\\([^()]*\\)\\s*\\.([A-Za-z_]\\w*)\\s*\\(([^()]*)\\)");
    static const Regex keyword("(?:^|,)\\s*([A-Za-z_]\\w*)\\s*=(?!=)");
    for (const RegexMatch& m : chained.findAll(subject).matches) {
        const std::string receiverText = group(subject, m, 0);
        const std::vector<std::string_view> parts = split(receiverText, '.');
        if (parts.empty()) continue;
        const auto head = names.find(std::string(parts[0]));
        if (head == names.end()) continue;
        const std::size_t afterHead = receiverText.find(parts[0]) + parts[0].size();
        const std::string receiver = head->second + receiverText.substr(afterHead);
        const std::size_t dot = receiver.rfind('.');
        const std::string_view last = std::string_view(receiver).substr(dot == std::string::npos ? 0 : dot + 1);
        if (last.empty() || !(last[0] >= 'A' && last[0] <= 'Z')) continue;
        std::vector<std::string> keywords;
        const std::string arguments = group(subject, m, 2);
        const RegexSubject argumentSubject(arguments);
        for (const RegexMatch& k : keyword.findAll(argumentSubject).matches)
            keywords.push_back(group(argumentSubject, k, 0));
        std::string symbol = receiver + "." + group(subject, m, 1);
        symbols.insert(symbol);
        calls.emplace_back(std::move(symbol), std::move(keywords));
    }

    for (const auto& [local, full] : names)
        if (full.find('.') != std::string::npos && symbols.insert(full).second) calls.emplace_back(full, std::vector<std::string>{});
    return calls;
}

std::string pythonInterpreter(const std::optional<std::filesystem::path>& project) {
    std::string interpreter = "python3";
    if (project)
        for (const char* candidate : {".venv/bin/python", "venv/bin/python"})
            if (const fs::path path = *project / candidate; executableFile(path))
                interpreter = Shell::quote(fs::absolute(path).native());
    return interpreter;
}

std::vector<std::string> requestBatches(const std::vector<Call>& calls, std::size_t maxBytes) {
    std::vector<std::string> batches;
    std::string current;
    for (const auto& [symbol, keywords] : calls) {
        JSONValue::Array list;
        for (const std::string& k : keywords) list.emplace_back(k);
        const std::string item =
            writeJSON(JSONValue::object({{"symbol", symbol}, {"keywords", JSONValue(std::move(list))}})).value_or("{}");
        if (!current.empty() && current.size() + 1 + item.size() + 1 > maxBytes) {
            batches.push_back(current + "]");
            current.clear();
        }
        current += current.empty() ? "[" : ",";
        current += item;
    }
    if (!current.empty()) batches.push_back(current + "]");
    return batches;
}

std::vector<Fact> checkPython(const std::vector<Call>& calls, const std::optional<std::filesystem::path>& project) {
    std::vector<Fact> facts;
    if (calls.empty()) return facts;
    const std::string command = pythonInterpreter(project) + " -c " + Shell::quote(probeScript());
    const std::vector<std::string> batches = requestBatches(calls, kBatchBytes);
    std::size_t from = 0;
    for (const std::string& request : batches) {
        // The number of calls in this batch: its top-level objects.
        const std::optional<JSONValue> parsed = parseJSON(request);
        const std::size_t count = parsed && parsed->isArray() ? parsed->arrayValue()->size() : 0;
        const std::size_t to = std::min(calls.size(), from + count);
        const ShellResult result =
            CheckShell::run(command, project, kProbeSeconds, kOutputLimit, {{"YELTO_API_REQ", request}});
        const std::optional<JSONValue> reply = replyLine(result);
        if (!reply) {
            const std::vector<Fact> failed = unknownFacts(calls, from, to, result.stderr);
            facts.insert(facts.end(), failed.begin(), failed.end());
        } else {
            for (const JSONValue& element : *reply->arrayValue()) {
                Fact fact;
                fact.symbol = stringMember(element, "symbol").value_or("");
                fact.status = stringMember(element, "status").value_or("unknown");
                fact.signature = stringMember(element, "signature");
                fact.version = stringMember(element, "version");
                fact.detail = stringMember(element, "detail");
                const JSONValue* s = element.isObject() ? element.get("suggestions") : nullptr;
                if (s && s->isArray())
                    for (const JSONValue& v : *s->arrayValue())
                        if (v.isString()) fact.suggestions.push_back(*v.stringValue());
                facts.push_back(std::move(fact));
            }
        }
        from = to;
    }
    return facts;
}

}  // namespace yelto::APIFacts
