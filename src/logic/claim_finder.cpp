#include "logic/claim_finder.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/utf8.h"
#include "logic/logic_support.h"
#include "logic/word_scanner.h"
#include "text/qualified_names.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace ClaimFinder {

namespace {

constexpr std::string_view kClaimPattern =
    R"([A-Za-z_]\w*(?:\.\w+)+\s*\(|--[\w-]+|(?:@?[\w./-]+@|버전\s+)\d+(?:\.\d+)+(?:-[\w.-]+)?|(?:\.{0,2}/(?:[\w.-]+/)*|(?:[\w.-]+/)+)[\w.-]*[\w-]|[\w-]+\.(?:swift|py|js|tsx?|jsx|rs|go|java|cpp|c|h|rb|sh|json|ya?ml|toml|md|txt|env|plist|lock|csv|xml|html|css)\b|[A-Za-z_]\w*(?:\.\w+)+|[A-Za-z_]\w*(?=\s*\()|\b(?=[A-Z0-9_]{4,}\b)[A-Z]+_[A-Z0-9_]+\b)";
constexpr std::string_view kPathPattern =
    R"(^(?:(?:\.{0,2}/(?:[\w.-]+/)*|(?:[\w.-]+/)+)[\w.-]*[\w-]|[\w-]+\.(?:swift|py|js|tsx?|jsx|rs|go|java|cpp|c|h|rb|sh|json|ya?ml|toml|md|txt|env|plist|lock|csv|xml|html|css)\b)$)";

std::string trimmed(std::string_view s) { return std::string(Unicode::trimWhitespace(s)); }

bool matchesWhole(const Regex& r, std::string_view text) {
    const RegexSubject subject(text);
    return r.matchesWhole(subject).value_or(false);
}

std::vector<std::string> matchTexts(const Regex& r, std::string_view text) {
    const RegexSubject subject(text);
    std::vector<std::string> out;
    for (const RegexMatch& m : r.findAll(subject, {.groups = false}).matches) out.push_back(subject.slice(m.range));
    return out;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// Each ASCII character that is not a letter, digit or "_" escaped on its own, so no text of the
// claim can end a quoted span or open a construct.
std::string escaped(std::string_view claim) {
    std::string out;
    for (char c : claim) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && !std::isalnum(u) && c != '_') out += '\\';
        out += c;
    }
    return out;
}

bool caselessEqual(const std::string& a, const std::string& b) {
    if (Unicode::isASCII(a) && Unicode::isASCII(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    return Unicode::foldCase(a) == Unicode::foldCase(b);
}

// Counts code points without decoding twice.
std::size_t codePointCount(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void addJSONLockfile(Dependencies& deps, const JSONValue::Object& top) {
    const JSONValue* objectMember = nullptr;
    if (auto it = top.find("object"); it != top.end() && it->second.isObject()) objectMember = &it->second;
    const JSONValue::Object& obj = objectMember ? *objectMember->objectValue() : top;
    if (auto it = obj.find("pins"); it != obj.end() && it->second.isArray()) {
        const auto& pins = *it->second.arrayValue();
        const bool allObjects = std::all_of(pins.begin(), pins.end(), [](const JSONValue& p) { return p.isObject(); });
        if (allObjects) {
            for (const JSONValue& pin : pins) {
                const JSONValue* name = pin.get("identity");
                if (!name) name = pin.get("package");
                if (!name || !name->isString()) continue;
                const JSONValue* state = pin.get("state");
                const JSONValue* version = state ? state->get("version") : nullptr;
                if (!version || !version->isString()) continue;
                deps.add(*name->stringValue(), *version->stringValue());
            }
        }
    }
    for (const char* key : {"packages", "dependencies", "default", "develop"})
        if (auto it = top.find(key); it != top.end() && it->second.isObject()) deps.readPackages(*it->second.objectValue());
    deps.readPackages(top);
}

void addTextLockfile(Dependencies& deps, std::string_view text) {
    static const Regex dotted(R"(\d+(?:\.\d+)+)");
    static const Regex module(R"((?m)^[\w./-]+\s+v\d+(?:\.\d+)+(?:-[\w.-]+)?)");
    static const Regex pair(R"re((?m)^name\s*=\s*"[\w.-]+"\s+version\s*=\s*"[\w.+-]+")re");
    static const Regex atPin(R"(@?[\w./-]+@\d+(?:\.\d+)+(?:-[\w.-]+)?)");
    for (auto& v : matchTexts(dotted, text)) deps.versions.insert(std::move(v));
    for (const auto& m : matchTexts(module, text)) {
        const std::size_t space = m.find_first_of(" \t\r\n\v\f");
        if (space == std::string::npos) continue;
        const std::size_t second = m.find_first_not_of(" \t\r\n\v\f", space);
        if (second == std::string::npos) continue;
        deps.add(m.substr(0, space), m.substr(second + 1));
    }
    for (const auto& m : matchTexts(pair, text)) {
        const auto pieces = split(m, '"');
        if (pieces.size() >= 4) deps.add(pieces[1], pieces[3]);
    }
    for (const auto& m : matchTexts(atPin, text)) {
        const std::size_t at = m.rfind('@');
        if (at == std::string::npos || at == 0) continue;
        deps.add(m.substr(0, at), m.substr(at + 1));
    }
}

// PEP 503 names: case and the separators "-", "_", "." do not count.
std::string packageKey(std::string_view name) {
    std::string out = Unicode::toLower(name);
    for (char& c : out)
        if (c == '_' || c == '.') c = '-';
    return out;
}

// Requirements as Python manifests write them: quoted ("chardet>=3.0.2,<6" in pyproject.toml
// or setup.py) or one a line (requirements files, setup.cfg), and the Python version asked for.
void readRequirements(Dependencies& deps, std::string_view text) {
    static const Regex requirement(
        R"re((?m)(?:^|["'])[ \t]*([A-Za-z][\w.-]*)[ \t]*(?:\[[^\]\r\n]*\])?[ \t]*((?:===|[<>=!~]=|[<>])[ \t]*[\w.*+!-]+(?:[ \t]*,[ \t]*(?:===|[<>=!~]=|[<>])[ \t]*[\w.*+!-]+)*))re");
    static const Regex python(R"re((?:requires-python|python_requires)\s*=\s*["']([^"'\r\n]+)["'])re");
    const RegexSubject subject(text);
    for (const RegexMatch& m : requirement.findAll(subject).matches)
        if (m.groups.size() >= 2 && m.groups[0] && m.groups[1])
            deps.addSpec(subject.slice(*m.groups[0]), subject.slice(*m.groups[1]));
    for (const RegexMatch& m : python.findAll(subject).matches)
        if (!m.groups.empty() && m.groups[0]) deps.addSpec("python", subject.slice(*m.groups[0]));
}

}  // namespace

void Dependencies::add(const std::string& name, const std::string& version) {
    byName[name].insert(version);
    versions.insert(version);
}

void Dependencies::readPackages(const JSONValue::Object& packages) {
    static constexpr std::string_view kModules = "node_modules/";
    for (const auto& [key, value] : packages) {
        const JSONValue* version = value.get("version");
        if (!value.isObject() || !version || !version->isString()) continue;
        std::string name = key;
        for (std::size_t at; (at = name.find(kModules)) != std::string::npos;) name = name.substr(at + kModules.size());
        std::string v = *version->stringValue();
        if (v.rfind("==", 0) == 0) v = v.substr(2);
        add(name, v);
    }
}

void Dependencies::addSpec(std::string_view name, std::string_view spec) {
    std::string compact;
    for (char c : spec)
        if (c != ' ' && c != '\t') compact.push_back(c);
    if (!compact.empty()) specs[packageKey(name)].insert(std::move(compact));
}

void Dependencies::read(const std::filesystem::path& file, std::string_view text) {
    static const Regex requirementsName(R"(^requirements(?:[._-].*)?\.txt$)");
    static const Regex lockName(R"((?:^|[.-])lock(?:$|\.)|\.resolved$|^go\.sum$)");
    const std::string name = Unicode::toLower(file.filename().native());
    if (matchesWhole(requirementsName, name) || name == "pyproject.toml" || name == "setup.py" || name == "setup.cfg" ||
        name == "pipfile")
        readRequirements(*this, text);
    if (matchesWhole(requirementsName, name)) {
        static const Regex pin(R"((?m)^\s*[\w.-]+(?:\[[^\]]+\])?\s*==\s*\d[\w.+-]*(?=\s|;|$))");
        for (const auto& m : matchTexts(pin, text)) {
            const std::size_t eq = m.find("==");
            std::string left = m.substr(0, eq);
            left = left.substr(0, left.find('['));
            std::string right = m.substr(eq + 2);
            right = right.substr(0, right.find("=="));
            add(trimmed(left), trimmed(right));
        }
        return;
    }
    if (name == "metadata" && file.parent_path().extension() == ".dist-info") {
        const std::string_view header = text.substr(0, text.find("\n\n"));
        static const Regex nameLine(R"((?m)^Name: [\w.-]+)");
        static const Regex versionLine(R"((?m)^Version: [\w.+-]+)");
        const RegexSubject subject(header);
        const RegexFirst n = nameLine.findFirst(subject);
        const RegexFirst v = versionLine.findFirst(subject);
        if (n.match && v.match) add(subject.slice(n.match->range).substr(6), subject.slice(v.match->range).substr(9));
        return;
    }
    const RegexSubject subject(name);
    if (!lockName.contains(subject).value_or(false)) return;
    if (const auto parsed = parseJSON(text); parsed && parsed->isObject()) {
        addJSONLockfile(*this, *parsed->objectValue());
        return;
    }
    addTextLockfile(*this, text);
}

namespace {

// A requirement claim split into its package ("python" for the interpreter) and its
// requirement without spaces; nothing for other version claims ("x@1.2", "버전 1.2").
std::optional<std::pair<std::string, std::string>> requirementClaim(std::string_view claim) {
    std::string compact;
    for (char c : claim)
        if (c != ' ' && c != '\t' && c != '"' && c != '\'') compact.push_back(c);
    for (std::string_view prefix : {"requires-python=", "python_requires="})
        if (compact.starts_with(prefix)) return std::pair{std::string("python"), compact.substr(prefix.size())};
    const std::size_t op = compact.find_first_of("<>=!~");
    if (op == 0 || op == std::string::npos || compact.find('@') != std::string::npos) return std::nullopt;
    return std::pair{compact.substr(0, op), compact.substr(op)};
}

// "I/O", "TCP/IP", "and/or": two short or capitalised words joined by one slash, without a
// file name's extension or a folder's own slash, are prose, not a path.
bool proseSlash(std::string_view t) {
    if (std::count(t.begin(), t.end(), '/') != 1 || t.front() == '/' || t.back() == '/' || t.starts_with("./"))
        return false;
    const std::size_t slash = t.find('/');
    for (const std::string_view part : {t.substr(0, slash), t.substr(slash + 1)}) {
        if (part.empty()) return false;
        const bool letters = std::all_of(part.begin(), part.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
        if (!letters) return false;
    }
    for (const std::string_view part : {t.substr(0, slash), t.substr(slash + 1)}) {
        const bool upper = std::all_of(part.begin(), part.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        if (part.size() <= 3 || upper) return true;
    }
    return false;
}

}  // namespace

std::map<std::string, std::string> claims(std::string_view answer) {
    static const Regex claimPattern(kClaimPattern);
    static const Regex particle(R"((?<=[A-Za-z0-9])(?:을|를|이|가|은|는|의|에서|에|으로|로|와|과)$)");
    static const Regex pathPattern(kPathPattern);
    static const Regex backticked("\\x60[^\\x60\\n]+\\x60");
    static const Regex identifierWhole(R"(^[\w-]+$)");
    static const Regex fileWhole(R"(^[\w.-]+\.[a-z0-9]+$)");
    std::map<std::string, std::string> out;
    for (const std::string& match : matchTexts(claimPattern, answer)) {
        if (!match.empty() && match.back() == '(') {
            std::vector<std::string> pieces;
            for (auto& p : split(std::string_view(match).substr(0, match.size() - 1), '.'))
                if (!p.empty()) pieces.push_back(std::move(p));
            if (!pieces.empty()) {
                out[trimmed(pieces.back())] = "identifier";
                continue;
            }
        }
        const RegexSubject subject(match);
        const std::string t = particle.replaceAll(subject, "").value_or(match);
        if (t.empty()) continue;
        std::string kind;
        if (t.find('@') != std::string::npos || t.rfind("버전", 0) == 0)
            kind = "version";
        else if (t.rfind("--", 0) == 0)
            kind = "flag";
        else if (matchesWhole(pathPattern, t) && !proseSlash(t))
            kind = "path";
        else if (matchesWhole(pathPattern, t))
            continue;
        else if (std::count(t.begin(), t.end(), '.') >= 2)
            kind = "key";
        else if (t.find('_') != std::string::npos && t == Unicode::toUpper(t))
            kind = "key";
        else
            kind = "identifier";
        out[t] = kind;
    }
    // Requirements: "chardet==5.2.0", "requires-python = \">=3.8\"", "python_requires='>=3.8'". The
    // first version holds a dot, so a comparison in prose ("count==0") is no requirement.
    static const Regex requirement(
        R"re((?<![\w.-])[A-Za-z][\w.-]*(?:===|[<>=!~]=)\d[\w*+!-]*(?:\.[\w*+!-]+)+(?:,(?:===|[<>=!~]=|[<>])\d[\w*+!-]*(?:\.[\w*+!-]+)*)*)re");
    static const Regex python(R"re((?:requires-python|python_requires)\s*=\s*["'][^"'\r\n]+["'])re");
    for (const std::string& match : matchTexts(requirement, answer)) out[match] = "version";
    for (const std::string& match : matchTexts(python, answer)) out[match] = "version";
    for (const std::string& span : matchTexts(backticked, answer)) {
        const std::string inner = span.substr(1, span.size() - 2);
        if (out.contains(inner)) continue;
        if (matchesWhole(identifierWhole, inner))
            out[inner] = "identifier";
        else if (matchesWhole(fileWhole, inner))
            out[inner] = "path";
    }
    return out;
}

std::set<std::string> yamlKeys(std::string_view yaml) {
    static const Regex keyWhole(R"(^[\w.-]+$)");
    std::set<std::string> out;
    std::vector<std::pair<std::size_t, std::string>> stack;
    std::size_t start = 0;
    while (start <= yaml.size()) {
        std::size_t end = yaml.find_first_of("\n\r\v\f", start);
        if (end == std::string_view::npos) end = yaml.size();
        const std::string_view line = yaml.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        std::size_t indent = 0, pos = 0;
        while (pos < line.size()) {
            std::size_t next = pos;
            if (!Unicode::isWhitespace(Unicode::decodeNext(line, next))) break;
            pos = next;
            ++indent;
        }
        const std::string_view rest = line.substr(pos);
        if (rest.empty() || rest.front() == '#') continue;
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) continue;
        while (!stack.empty() && stack.back().first >= indent) stack.pop_back();
        std::string_view key = Unicode::trimWhitespace(rest.substr(0, colon));
        while (!key.empty() && (key.front() == '"' || key.front() == '\'')) key.remove_prefix(1);
        while (!key.empty() && (key.back() == '"' || key.back() == '\'')) key.remove_suffix(1);
        if (!matchesWhole(keyWhole, key)) continue;
        const std::string path = stack.empty() ? std::string(key) : stack.back().second + "." + std::string(key);
        out.insert(path);
        const std::string_view value = Unicode::trimWhitespace(rest.substr(colon + 1));
        if (value.empty() || value.front() == '#') stack.emplace_back(indent, path);
    }
    return out;
}

bool close(std::string_view a, std::string_view b) {
    const std::size_t la = codePointCount(a), lb = codePointCount(b);
    if ((la > lb ? la - lb : lb - la) > 2) return false;
    const auto ca = Unicode::codePoints(a), cb = Unicode::codePoints(b);
    std::vector<std::size_t> previous(cb.size() + 1), current(cb.size() + 1);
    for (std::size_t j = 0; j <= cb.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= ca.size(); ++i) {
        current[0] = i;
        std::size_t best = current[0];
        for (std::size_t j = 1; j <= cb.size(); ++j) {
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (ca[i - 1] == cb[j - 1] ? 0 : 1)});
            best = std::min(best, current[j]);
        }
        if (best > 2) return false;
        std::swap(previous, current);
    }
    return previous[cb.size()] <= 2;
}

JSONValue run(std::string_view project, std::string_view answer) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(expandTilde(project));
    const std::vector<fs::path> files = logicFiles(root);
    const std::map<std::string, std::string> found = claims(answer);

    bool wantVersions = false;
    // The whole-word test of each identifier, flag and key, compiled once.
    struct Sought {
        const std::string* claim;
        Regex word;
        std::optional<QualifiedNames::Name> qualified;
    };
    std::vector<Sought> sought;
    for (const auto& [claim, kind] : found) {
        if (kind == "version") wantVersions = true;
        if (kind == "identifier" || kind == "flag" || kind == "key")
            sought.push_back({&claim, Regex("(?<![\\w-])" + escaped(claim) + "(?![\\w-])"),
                              kind == "flag" ? std::nullopt : QualifiedNames::parse(claim)});
    }

    std::unordered_set<std::string> pathSet;
    WordScanner::WordSet words;
    std::map<std::string, std::string> where;
    Dependencies deps;
    // The walk does not follow links, so a file's path below the root as listed is its path
    // below the resolved root too.
    const std::string listedRoot = root.native();
    for (const fs::path& file : files) {
        const std::string& listed = file.native();
        const std::string rel = listed.size() > listedRoot.size() && listed.compare(0, listedRoot.size(), listedRoot) == 0 &&
                                        (listed[listedRoot.size()] == '/' || listedRoot.ends_with('/'))
                                    ? listed.substr(listedRoot.size() + (listedRoot.ends_with('/') ? 0 : 1))
                                    : logicRelative(file, root);
        pathSet.insert(rel);
        pathSet.insert(file.filename().native());
        std::string text;
        try {
            text = readFileSafely(file, kMaxFileBytes);
        } catch (const FileReadError&) {
            continue;
        }
        if (!utf8::isValid(text)) continue;
        if (wantVersions) deps.read(file, text);
        const std::string extension = Unicode::toLower(file.extension().native());
        if (extension == ".yaml" || extension == ".yml") {
            for (const std::string& key : yamlKeys(text)) {
                if (found.contains(key) && !where.contains(key)) where[key] = rel;
                words.insert(key);
            }
        }
        WordScanner::collect(text, words);
        for (const Sought& s : sought) {
            if (where.contains(*s.claim)) continue;
            // A dotted name resolves through its class, type or module as well as literally.
            if (s.qualified && QualifiedNames::definedIn(*s.qualified, rel, text)) {
                where[*s.claim] = rel;
                continue;
            }
            if (text.find(*s.claim) == std::string::npos) continue;
            const RegexSubject subject(text);
            if (s.word.contains(subject).value_or(false)) where[*s.claim] = rel;
        }
    }

    std::string rootText = root.native();
    while (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
    std::error_code ec;
    std::string canonicalRoot = fs::weakly_canonical(root, ec).native();
    if (ec) canonicalRoot = rootText;

    JSONValue::Array records;
    std::set<std::string> actual;
    for (const auto& [claim, kind] : found) {
        bool exists = false;
        std::vector<std::string> candidates;
        std::string target = claim;
        if (kind == "path") {
            if (target.rfind("./", 0) == 0) {
                target = target.substr(2);
            } else {
                for (const std::string& prefix : {rootText + "/", canonicalRoot + "/"}) {
                    if (prefix != "//" && target.rfind(prefix, 0) == 0) {
                        target = target.substr(prefix.size());
                        break;
                    }
                }
            }
            exists = pathSet.contains(target);
            if (!exists)
                for (const auto& p : pathSet)
                    if (close(p, target)) candidates.push_back(p);
        } else if (kind == "version" && requirementClaim(claim)) {
            const auto [name, spec] = *requirementClaim(claim);
            const std::string key = packageKey(name);
            const auto asked = deps.specs.find(key);
            if (spec.starts_with("==") && spec.find(',') == std::string::npos) {
                const std::string version = spec.substr(2);
                for (const auto& [pinName, versions] : deps.byName)
                    if (packageKey(pinName) == key && versions.contains(version)) exists = true;
            }
            if (asked != deps.specs.end() && asked->second.contains(spec)) exists = true;
            if (!exists) {
                if (asked != deps.specs.end()) candidates.assign(asked->second.begin(), asked->second.end());
                for (const auto& [pinName, versions] : deps.byName)
                    if (packageKey(pinName) == key)
                        for (const std::string& v : versions) candidates.push_back("==" + v);
            }
        } else if (kind == "version") {
            const auto pieces = split(claim, '@');
            std::string name, version;
            if (pieces.size() == 1) {
                version = trimmed(std::string_view(claim).substr(std::string_view("버전").size()));
            } else {
                version = pieces.back();
                for (std::size_t i = 0; i + 1 < pieces.size(); ++i) name += (i ? "@" : "") + pieces[i];
            }
            static const std::set<std::string> none;
            const std::set<std::string>* known = &deps.versions;
            if (!name.empty()) {
                const auto it = deps.byName.find(name);
                known = it == deps.byName.end() ? &none : &it->second;
            }
            exists = known->contains(version);
            if (!exists) {
                candidates.assign(known->begin(), known->end());
                actual.insert(known->begin(), known->end());
            }
        } else {
            exists = where.contains(claim);
            if (!exists) {
                for (const auto& w : words)
                    if ((kind == "identifier" && caselessEqual(w, claim)) || close(w, claim)) candidates.push_back(w);
            }
        }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        if (candidates.size() > 8) candidates.resize(8);
        const auto file = where.find(claim);
        records.push_back(JSONValue::object({
            {"claim", claim},
            {"kind", kind},
            {"exists", exists},
            {"file", file == where.end() ? JSONValue() : JSONValue(file->second)},
            {"suggestions", exists ? JSONValue::array() : jsonTexts(candidates)},
        }));
    }
    // What is wrong comes first, so a text view that shows only the first few shows it.
    std::stable_partition(records.begin(), records.end(), [](const JSONValue& record) {
        const JSONValue* exists = record.get("exists");
        return exists && exists->boolValue() && !*exists->boolValue();
    });
    JSONValue result = JSONValue::object({{"claims", JSONValue(std::move(records))}});
    if (actual.size() == 1) result["actualVersion"] = *actual.begin();
    return result;
}

}  // namespace ClaimFinder

}  // namespace yelto
