#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/strings.h"
#include "tool_kit/mask.h"
#include "tool_kit/shell.h"
#include "tool_kit/text_helpers.h"
#include "power/power_support.h"
#include "text/unicode.h"
#include "workday/workday_tools.h"

namespace yelto::EnvFacts {

namespace {

constexpr std::int64_t kLimit = 400'000;

std::string masked(std::string_view text) { return powerSafe(Mask::secrets(text).text); }

bool validUTF8(std::string_view text) { return Unicode::toUTF8(Unicode::toUTF16(text)) == text; }

struct Probe {
    std::string_view tool;
    std::string_view second;  // run when the first ends with a non-zero status
};
constexpr Probe kProbes[] = {{"swift", ""}, {"python3", ""}, {"node", ""}, {"npm", ""},
                             {"git", ""},   {"xcodebuild", "xcodebuild -version"},
                             {"java", ""},  {"go", "go version"}, {"cargo", ""}, {"docker", ""}};

constexpr std::string_view kManifests[] = {"package.json",   "package-lock.json", "yarn.lock", "requirements.txt",
                                           "pyproject.toml", "Package.swift",     "Package.resolved",
                                           ".nvmrc",         ".python-version",   "Dockerfile"};

const std::vector<std::string>& aliases(std::string_view key) {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"python3", {"python", "파이썬"}}, {"node", {"노드"}},        {"swift", {"스위프트"}},
        {"docker", {"도커"}},              {"go", {"golang", "고 "}}, {"java", {"자바"}},
        {"cargo", {"rust", "러스트"}}};
    static const std::vector<std::string> none;
    for (const auto& entry : table)
        if (entry.first == key) return entry.second;
    return none;
}

std::vector<std::string> versions(const JSONValue* value, bool nested) {
    std::vector<std::string> out;
    const JSONValue::Object* object = value ? value->objectValue() : nullptr;
    if (!object) return out;
    for (const auto& [rawName, member] : *object) {
        const std::string name = rawName.starts_with("node_modules/") ? rawName.substr(13) : rawName;
        if (name.empty() || name.find("/node_modules/") != std::string::npos) continue;
        if (!nested) {
            if (member.stringValue()) out.push_back(name + " " + *member.stringValue());
        } else if (const JSONValue* v = member.get("version"); v && v->stringValue()) {
            out.push_back(name + " " + *v->stringValue());
        }
    }
    return out;
}

std::string firstLine(std::string_view text) {
    for (std::string_view line : splitLineBreaks(text, false))
        if (!line.empty()) return std::string(line);
    return "";
}

std::optional<std::string> stringOf(const JSONValue* v) {
    if (v && v->stringValue()) return *v->stringValue();
    return std::nullopt;
}

}  // namespace

std::string configFacts(std::string_view name, std::string_view content) {
    std::vector<std::string> items;
    if (name == "package.json" || name == "package-lock.json" || name == "Package.resolved") {
        const std::optional<JSONValue> json = parseJSON(content);
        if (!json) return "";
        if (name == "package.json") {
            for (std::string_view key : {"engines", "dependencies"})
                for (const std::string& item : versions(json->get(key), false))
                    items.push_back(std::string(key) + " " + item);
        } else if (name == "package-lock.json") {
            const JSONValue* packages = json->get("packages");
            items = versions(packages ? packages : json->get("dependencies"), true);
        } else {
            const JSONValue* pins = json->get("pins");
            if (!pins)
                if (const JSONValue* object = json->get("object")) pins = object->get("pins");
            if (pins && pins->isArray())
                for (const JSONValue& pin : *pins->arrayValue()) {
                    if (!pin.objectValue() || pin.objectValue()->empty()) continue;
                    const JSONValue* id = pin.get("identity");
                    if (!id) id = pin.get("package");
                    if (!id || !id->stringValue()) continue;
                    const JSONValue* state = pin.get("state");
                    if (!state || !state->isObject()) continue;
                    if (const JSONValue* version = state->get("version")) {
                        if (version->stringValue()) items.push_back(*id->stringValue() + " " + *version->stringValue());
                    } else if (const JSONValue* revision = state->get("revision"); revision && revision->stringValue()) {
                        items.push_back(*id->stringValue() + " " + *revision->stringValue());
                    }
                }
        }
    } else if (name == "yarn.lock") {
        std::string header;
        for (std::string_view line : splitLineBreaks(content, true)) {
            if (!line.empty() && line.front() != ' ' && line.front() != '\t') header = std::string(line);
            const std::string_view trimmed = Unicode::trimWhitespace(line);
            if (!header.empty() && !header.starts_with("__metadata") &&
                (trimmed.starts_with("version ") || trimmed.starts_with("version:"))) {
                items.push_back(header + " " + std::string(trimmed));
                if (items.size() >= 12) break;
            }
        }
    } else if (name == "Package.swift") {
        items = powerMatches(content, R"(swift-tools-version:\s*[\d.]+)");
    } else if (name == "Dockerfile") {
        items = powerMatches(content, R"((?im)^[ \t]*FROM\s+[^\r\n]+)");
    } else if (name == "pyproject.toml") {
        items = powerMatches(content, "(?m)^[ \\t]*(?:requires-python|python|version|dependencies)\\s*=.*$"
                                      "|^[ \\t]*[\"'][\\w.-]+[<>=!~].*$");
    } else {
        for (std::string_view line : splitLineBreaks(content, true)) {
            const std::string_view trimmed = Unicode::trimWhitespace(line);
            if (!trimmed.empty() && trimmed.front() != '#') items.emplace_back(trimmed);
        }
    }
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < 12; ++i) out += (i ? ", " : "") + items[i];
    return out;
}

std::optional<std::string> mapSafeNote(std::string_view note, std::string_view factsText) {
    static constexpr std::string_view pattern = R"(\d+(?:\.\d+)*)";
    const std::vector<std::string> known = powerMatches(factsText, pattern);
    const std::set<std::string> set(known.begin(), known.end());
    if (note.empty()) return std::nullopt;
    for (const std::string& n : powerMatches(note, pattern))
        if (!set.contains(n)) return std::nullopt;
    return masked(note);
}

std::optional<std::string> osRelease(std::string_view text) {
    std::map<std::string, std::string> fields;
    for (std::string_view line : splitLineBreaks(text, true)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || line.starts_with("#")) continue;
        std::string value(Unicode::trimWhitespace(line.substr(eq + 1)));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string plain;  // shell-style escapes of a quoted value
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            plain += value[i];
        }
        fields[std::string(Unicode::trimWhitespace(line.substr(0, eq)))] = plain;
    }
    if (auto it = fields.find("PRETTY_NAME"); it != fields.end() && !Unicode::trimWhitespace(it->second).empty())
        return it->second;
    std::string joined = fields.contains("NAME") ? fields["NAME"] : "";
    if (fields.contains("VERSION_ID")) joined += (joined.empty() ? "" : " ") + fields["VERSION_ID"];
    if (Unicode::trimWhitespace(joined).empty()) return std::nullopt;
    return joined;
}

MCPToolResult run(const GuardKit& kit, const Args& args) {
    const auto factsIt = args.raw().find("facts");
    const JSONValue* given = factsIt == args.raw().end() ? nullptr : &factsIt->second;
    const std::optional<std::string> project = args.string("project");

    struct Fact {
        std::string key, value, source;
    };
    std::vector<Fact> facts;
    auto add = [&](std::string_view key, const std::optional<std::string>& value, std::string_view source) {
        if (!value) return;
        const std::string_view trimmed = Unicode::trimWhitespace(*value);
        if (trimmed.empty()) return;
        facts.push_back({masked(key), std::string(Unicode::graphemePrefix(masked(trimmed), 500)), masked(source)});
    };
    auto addConfig = [&](std::string_view name, std::string_view content, std::string_view path) {
        if (name == "package.json")
            if (const std::optional<JSONValue> json = parseJSON(content))
                if (const JSONValue* engines = json->get("engines"); engines && engines->objectValue())
                    for (const auto& [engine, value] : *engines->objectValue())
                        add("package.json:engines." + engine, stringOf(&value), path);
        add(name, configFacts(name, content), path);
    };

    // Operating system.
    if (!given) {
        try {
            add("os", osRelease(readFileSafely("/etc/os-release", 1 << 20)), "/etc/os-release");
        } catch (const std::exception&) {
        }
    } else {
        add("os", stringOf(given->get("os")), "os");
    }

    // Tool versions.
    if (!given) {
        for (const Probe& probe : kProbes) {
            std::string command = std::string(probe.tool) + " --version";
            ShellResult result = Shell::run(command, std::nullopt, 3, std::nullopt, kLimit);
            if (!result.ok() && !result.timedOut && !probe.second.empty()) {
                command = std::string(probe.second);
                result = Shell::run(command, std::nullopt,
                                    std::max(0.0, 3.0 - static_cast<double>(result.milliseconds) / 1000.0),
                                    std::nullopt, kLimit);
            }
            if (result.ok()) add(probe.tool, firstLine(result.combined()), command);
        }
    } else if (const JSONValue* tools = given->get("tools"); tools && tools->objectValue()) {
        for (const auto& [name, value] : *tools->objectValue()) add(name, stringOf(&value), name + " --version");
    }

    // Manifests.
    static const JSONValue emptyFiles = JSONValue(JSONValue::Object{});
    const JSONValue* files = &emptyFiles;
    if (given)
        if (const JSONValue* f = given->get("files"); f && f->objectValue()) files = f;
    for (std::string_view manifest : kManifests) {
        if (!given) {
            if (!project) continue;
            const std::filesystem::path path = VidazoZido::expand(*project) / std::string(manifest);
            std::string content;
            try {
                content = readFileSafely(path, 64u << 20);
            } catch (const std::exception&) {
                continue;
            }
            if (!validUTF8(content)) continue;
            addConfig(manifest, content, path.string());
        } else {
            for (const auto& [name, value] : *files->objectValue()) {
                if (!value.stringValue() || std::filesystem::path(name).filename() != manifest) continue;
                addConfig(manifest, *value.stringValue(), name);
            }
        }
    }

    // Recent errors.
    std::vector<std::pair<std::string, std::string>> errors;
    for (const std::string& path : args.strings("logs").value_or(std::vector<std::string>{})) {
        const std::string text =
            Strings::replaceAll(BugReport::tail(path, given ? files : nullptr).text, "\r\n", "\n");
        for (std::string& line : VidazoZido::errorLines(text, 0, std::numeric_limits<std::int64_t>::max()))
            if (line != "…") errors.emplace_back(std::move(line), path);
        if (errors.size() > 5) errors.erase(errors.begin(), errors.end() - 5);
    }
    for (const auto& [line, path] : errors) add("error", line, path);

    std::vector<std::string> factLines;
    std::string numbered, valuesText;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        factLines.push_back(facts[i].key + ": " + facts[i].value);
        numbered += (i ? "\n" : "") + std::to_string(i + 1) + " " + factLines.back();
        valuesText += (i ? "\n" : "") + facts[i].value;
    }
    const std::string question = masked(Unicode::trimWhitespace(args.string("question").value_or("")));

    std::optional<JSONValue> reply;
    if (!question.empty())
        reply = kit.extraJSON("질문에 관련된 사실 번호와 한두 문장을 반환한다. 목록에 있는 버전만 쓴다. "
                              "{\"relevant\":[1],\"note\":\"설명\"}",
                              question, numbered);

    std::vector<std::size_t> chosen;
    const JSONValue* relevant = reply ? reply->get("relevant") : nullptr;
    const bool relevantArray = relevant && relevant->isArray();
    if (relevantArray) {
        std::set<std::size_t> seen;
        for (const JSONValue& v : *relevant->arrayValue()) {
            if (!Args::isInteger(v)) continue;
            const double n = *v.numberValue();
            if (n < 1 || n > static_cast<double>(facts.size())) continue;
            const auto index = static_cast<std::size_t>(n) - 1;
            if (seen.insert(index).second) chosen.push_back(index);
        }
    }
    if (chosen.empty()) {
        const std::string folded = Unicode::foldCase(question);
        for (std::size_t i = 0; i < facts.size(); ++i) {
            std::vector<std::string> words = aliases(facts[i].key);
            words.insert(words.begin(), facts[i].key);
            if (std::any_of(words.begin(), words.end(), [&](const std::string& w) {
                    return !w.empty() && folded.find(Unicode::foldCase(w)) != std::string::npos;
                }))
                chosen.push_back(i);
        }
    }
    if (chosen.empty())
        for (std::size_t i = 0; i < facts.size(); ++i) chosen.push_back(i);

    std::vector<std::string> cardLines;
    for (std::size_t i = 0; i < chosen.size() && i < 8; ++i)
        cardLines.emplace_back(Unicode::graphemePrefix(factLines[chosen[i]], 150));

    std::optional<std::string> note;
    if (relevantArray)
        if (const JSONValue* said = reply->get("note"); said && said->stringValue())
            note = mapSafeNote(Unicode::trimWhitespace(*said->stringValue()), valuesText);
    const bool modelNote = note.has_value();
    if (!note) {
        if (cardLines.empty()) {
            note = "확인된 환경 정보가 없습니다.";
        } else {
            std::string firstTwo = cardLines[0];
            if (cardLines.size() > 1) firstTwo += ", " + cardLines[1];
            note = "확인한 환경은 " + firstTwo + "입니다.";
        }
    }
    std::string card = "# 환경 사실\n" + *note;
    for (const std::string& line : cardLines) card += "\n- " + line;

    JSONValue::Array factArray, keys;
    for (const Fact& f : facts)
        factArray.push_back(JSONValue::object({{"key", f.key}, {"value", f.value}, {"source", f.source}}));
    for (std::size_t i : chosen) keys.emplace_back(facts[i].key);
    JSONValue result = JSONValue::object({{"card", card},
                                          {"facts", JSONValue(std::move(factArray))},
                                          {"relevant", JSONValue(std::move(keys))},
                                          {"note", *note},
                                          {"fallback", !question.empty() && !modelNote}});
    std::string text = Output::json(result);
    return MCPToolResult::json(std::move(text), std::move(result));
}

}  // namespace yelto::EnvFacts
