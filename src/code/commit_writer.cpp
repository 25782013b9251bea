#include "code/commit_writer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "core/korean_particle.h"
#include "core/stable_sort.h"
#include "privacy/secret_scanner.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

std::string CommitDraft::message() const {
    std::string out = subject;
    if (!body.empty()) out += "\n";
    for (const std::string& line : body) out += "\n" + line;
    return out;
}

namespace CommitWriter {

namespace {

constexpr std::string_view kMinus = "−";  // U+2212

struct Verbs {
    std::string_view type;
    std::string_view korean;
    std::string_view english;
};

constexpr std::array<Verbs, 8> kVerbs = {{
    {"feat", "추가", "add"},
    {"fix", "수정", "fix"},
    {"docs", "문서 갱신", "update docs for"},
    {"test", "테스트 보강", "add tests for"},
    {"refactor", "정리", "restructure"},  // not "refactor: refactor …"
    {"build", "빌드 설정 변경", "update build for"},
    {"ci", "CI 변경", "update CI for"},
    {"chore", "정리", "tidy"},
}};

const Verbs& verbsOf(std::string_view type) {
    for (const Verbs& v : kVerbs)
        if (v.type == type) return v;
    return kVerbs.back();
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

const Regex& fixWords() {
    static const Regex re(R"re((?i)\b(fix|bug|crash|hotfix|regression|nil|null|overflow|leak|race)\b|고침|수정|버그|오류|누수)re");
    return re;
}

// Whether a changed line holds a fix word. An ASCII line without any of the words as a
// substring cannot match, so the pattern runs only on the few that do and on non-ASCII lines
// (whose case folding the pattern alone gets right).
bool hasFixWord(std::string_view line) {
    if (Unicode::isASCII(line)) {
        const std::string lower = asciiLower(line);
        static constexpr std::array<std::string_view, 9> words = {"fix", "bug", "crash", "regression", "nil",
                                                                  "null", "overflow", "leak", "race"};
        if (std::none_of(words.begin(), words.end(),
                         [&](std::string_view w) { return lower.find(w) != std::string::npos; }))
            return false;
    }
    return fixWords().contains(line).value_or(false);
}

// Whether the ASCII text holds the lower-case needle, in any letter case.
bool containsFolded(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < needle.size() && (text[i + j] | 0x20) == needle[j]) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

// The kind of a secret the secret scanner found on a line that no named shape describes.
constexpr std::string_view kOtherSecret = "비밀값";

struct SecretRule {
    std::string_view kind;
    // A cheap test that every match passes, so the pattern runs only on the few lines that do.
    bool (*mayMatch)(std::string_view line);
    Regex pattern;
};

bool hasNeedle(std::string_view line, std::string_view needle) { return line.find(needle) != std::string_view::npos; }

const std::vector<SecretRule>& secretRules() {
    static const std::vector<SecretRule> rules = [] {
        std::vector<SecretRule> out;
        out.push_back({"AWS 키", [](std::string_view l) { return hasNeedle(l, "AKIA"); },
                       Regex(R"re(AKIA[0-9A-Z]{16})re")});
        out.push_back({"GitHub 토큰",
                       [](std::string_view l) {
                           for (std::size_t at = l.find("gh"); at != std::string_view::npos; at = l.find("gh", at + 1))
                               if (at + 3 < l.size() && l[at + 3] == '_' &&
                                   std::string_view("pousr").find(l[at + 2]) != std::string_view::npos)
                                   return true;
                           return false;
                       },
                       Regex(R"re(gh[pousr]_[A-Za-z0-9]{30,})re")});
        out.push_back({"OpenAI·Anthropic 키", [](std::string_view l) { return hasNeedle(l, "sk-"); },
                       Regex(R"re(sk-(?:ant-|proj-)?[A-Za-z0-9_-]{20,})re")});
        out.push_back({"Slack 토큰", [](std::string_view l) { return hasNeedle(l, "xox"); },
                       Regex(R"re(xox[baprs]-[A-Za-z0-9-]{10,})re")});
        out.push_back({"개인 키", [](std::string_view l) { return hasNeedle(l, "-----BEGIN "); },
                       Regex(R"re(-----BEGIN (?:(?:RSA|EC|OPENSSH|DSA) )?PRIVATE KEY-----)re")});
        out.push_back({"Google API 키", [](std::string_view l) { return hasNeedle(l, "AIza"); },
                       Regex(R"re(AIza[0-9A-Za-z_-]{35})re")});
        out.push_back({"비밀번호 대입",
                       [](std::string_view l) {
                           // Case folding may reach these words from non-ASCII letters too.
                           if (!Unicode::isASCII(l)) return true;
                           return (hasNeedle(l, "=") || hasNeedle(l, ":")) &&
                                  (containsFolded(l, "pass") || containsFolded(l, "secret") ||
                                   containsFolded(l, "api") || containsFolded(l, "token"));
                       },
                       Regex(R"re((?i)\b(?:password|passwd|secret|api_?key|token)\s*[:=]\s*["'][^"'\s]{8,}["'])re")});
        return out;
    }();
    return rules;
}

template <typename F>
void forEachLine(std::string_view text, F&& f) {
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t newline = std::min(text.find('\n', start), text.size());
        f(text.substr(start, newline - start));
        start = newline + 1;
    }
}

bool isCode(const DiffFile& f) { return !isTest(f.path) && !isDocumentation(f.path); }

std::vector<std::string> directoryParts(std::string_view path) {
    static constexpr std::array<std::string_view, 9> roots = {"Sources", "src",      "lib", "Tests", "app",
                                                              "packages", "pkg", "internal", "cmd"};
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.emplace_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    if (!parts.empty()) parts.pop_back();
    if (!parts.empty() && std::find(roots.begin(), roots.end(), parts.front()) != roots.end())
        parts.erase(parts.begin());
    return parts;
}

std::string joined(const std::vector<std::string>& items, std::size_t limit, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

std::string stem(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A constant's name: upper-case words with digits and underscores ("DEFAULT_POOLSIZE"), or
// the k-prefixed style ("kMaxItems").
bool isConstantName(std::string_view name) {
    if (name.size() < 2) return false;
    if (name.size() >= 2 && name[0] == 'k' && name[1] >= 'A' && name[1] <= 'Z')
        return std::all_of(name.begin(), name.end(), [](char c) { return isLetterOrDigit(c) || c == '_'; });
    bool letters = false;
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z') letters = true;
        else if (!((c >= '0' && c <= '9') || c == '_')) return false;
    }
    return letters && name[0] >= 'A' && name[0] <= 'Z';
}

// The constant a changed line sets and its value: "NAME = value", "NAME: int = value",
// "const int kName = value;", "#define NAME value".
std::optional<std::pair<std::string, std::string>> constantOf(std::string_view line) {
    line = trimmed(line);
    if (line.starts_with("#define ")) {
        std::string_view rest = trimmed(line.substr(8));
        const std::size_t space = rest.find_first_of(" \t");
        if (space == std::string_view::npos) return std::nullopt;
        const std::string_view name = rest.substr(0, space);
        if (!isConstantName(name)) return std::nullopt;
        return std::pair{std::string(name), std::string(trimmed(rest.substr(space)))};
    }
    std::size_t eq = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '=') continue;
        const char before = i > 0 ? line[i - 1] : ' ';
        const char after = i + 1 < line.size() ? line[i + 1] : ' ';
        if (after == '=' || after == '>' || before == '=' || before == '!' || before == '<' || before == '>') return std::nullopt;
        eq = i;
        break;
    }
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    std::string_view left = trimmed(line.substr(0, eq));
    if (left.ends_with(':')) left.remove_suffix(1);  // Go's :=
    // A type annotation after the name ("NAME: int") stands between it and the sign.
    if (const std::size_t colon = left.find(':'); colon != std::string_view::npos && left.find("::") == std::string_view::npos)
        left = trimmed(left.substr(0, colon));
    std::size_t start = left.size();
    while (start > 0 && (isLetterOrDigit(left[start - 1]) || left[start - 1] == '_')) --start;
    const std::string_view name = left.substr(start);
    if (start > 0 && left[start - 1] != ' ' && left[start - 1] != '\t') return std::nullopt;
    if (!isConstantName(name)) return std::nullopt;
    std::string_view value = trimmed(line.substr(eq + 1));
    while (!value.empty() && (value.back() == ';' || value.back() == ',')) value.remove_suffix(1);
    return std::pair{std::string(name), std::string(trimmed(value))};
}

bool isLockFile(std::string_view path) {
    const std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    return name.ends_with(".lock") || name.ends_with("-lock.json") || name.ends_with("-lock.yaml") ||
           name == "go.sum" || name == "Package.resolved";
}

// The dependency a manifest line names and its version: "requests==2.32.0", "\"lodash\": \"^4.17.21\"",
// "serde = \"1.0.200\"", "serde = { version = \"1.0\" }", "golang.org/x/net v0.25.0", "gem 'rails', '~> 7.1'".
std::optional<std::pair<std::string, std::string>> dependencyOf(std::string_view line) {
    line = trimmed(line);
    for (const std::string_view lead : {"require ", "gem ", "implementation ", "api "})
        if (line.starts_with(lead)) line = trimmed(line.substr(lead.size()));
    std::size_t i = 0;
    if (i < line.size() && (line[i] == '"' || line[i] == '\'')) ++i;
    const std::size_t nameStart = i;
    const auto nameChar = [](char c) { return isLetterOrDigit(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == '@'; };
    while (i < line.size() && nameChar(line[i])) ++i;
    const std::string_view name = line.substr(nameStart, i - nameStart);
    if (name.empty() || !std::any_of(name.begin(), name.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }))
        return std::nullopt;
    if (i < line.size() && line[i] == '[') {  // extras: requests[socks]
        const std::size_t close = line.find(']', i);
        if (close == std::string_view::npos) return std::nullopt;
        i = close + 1;
    }
    if (i < line.size() && (line[i] == '"' || line[i] == '\'')) ++i;
    // Between the name and the version: signs, quotes, blanks, a table's "{ version =".
    std::string_view rest = line.substr(i);
    if (const std::size_t version = rest.find("version"); version != std::string_view::npos && version < 8)
        rest = rest.substr(version + 7);
    std::size_t k = 0;
    bool separated = false;
    while (k < rest.size() && std::string_view(" \t=:~^><!,\"'{v").find(rest[k]) != std::string_view::npos) {
        separated = true;
        ++k;
    }
    if (!separated || k >= rest.size() || rest[k] < '0' || rest[k] > '9') return std::nullopt;
    const std::size_t from = k;
    while (k < rest.size() && (isLetterOrDigit(rest[k]) || rest[k] == '.' || rest[k] == '-' || rest[k] == '+')) ++k;
    std::string_view version = rest.substr(from, k - from);
    if (version.find('.') == std::string_view::npos) return std::nullopt;  // a version has a dot
    return std::pair{std::string(name), std::string(version)};
}

// The package a manifest block speaks of, kept across the lines of a hunk, so that a bare
// "version = ..." line is that package's: Cargo's "[dependencies.clap]" table, a lock file's
// "name = \"libc\"" entry, package-lock's "\"node_modules/lodash\": {". Other table headers
// end the block.
void followOwner(std::string_view line, std::string& owner) {
    line = trimmed(line);
    const auto unquoted = [](std::string_view s) {
        s = trimmed(s);
        if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s = s.substr(1, s.size() - 2);
        return std::string(s);
    };
    if (line.starts_with('[')) {
        owner.clear();
        if (line.starts_with("[[") || !line.ends_with(']')) return;
        const std::string_view header = line.substr(1, line.size() - 2);
        const std::size_t dot = header.rfind('.');
        if (dot != std::string_view::npos && header.substr(0, dot).ends_with("dependencies"))
            owner = unquoted(header.substr(dot + 1));
        return;
    }
    if (line.starts_with("name = ") || line.starts_with("name=")) {
        owner = unquoted(line.substr(line.find('=') + 1));
        return;
    }
    if (line.starts_with('"') && line.ends_with('{')) {
        const std::size_t close = line.find('"', 1);
        if (close == std::string_view::npos || trimmed(line.substr(close + 1)) != ": {") return;
        std::string_view name = line.substr(1, close - 1);
        if (const std::size_t modules = name.rfind("node_modules/"); modules != std::string_view::npos)
            name = name.substr(modules + 13);
        if (!name.empty()) owner = std::string(name);
    }
}

// What a diff changed in place, read from its removed and added lines, file by file:
// dependencies whose version moved (or that are new), constants given another value, and
// declarations edited where they stand.
struct ChangeFacts {
    struct Moved {
        std::string name;
        std::string from;  // empty for a new one
        std::string to;
    };
    std::vector<Moved> dependencies;
    std::vector<Moved> constants;
    std::vector<std::string> edited;
    // Word corrections, when every changed line only corrects the spelling of words.
    std::vector<std::pair<std::string, std::string>> spelling;
    // The project's own version in its manifest, when it moved: a release.
    std::optional<Moved> release;
    // The string literals of the added lines, when code only gained lines.
    std::vector<std::string> addedLiterals;
};

bool isCMakeFile(std::string_view path) {
    const std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    return name == "CMakeLists.txt" || name.ends_with(".cmake");
}

// The version a manifest gives its own project, from one of its lines: "version = \"1.2.0\"" of
// Cargo.toml or pyproject.toml in the package's table (or a hunk that shows none), "\"version\": \"1.2.0\"" at the top
// of package.json, "<version>1.2.0</version>" near the top of pom.xml.
std::optional<std::string> ownVersionOf(std::string_view path, std::string_view line, const std::string& section) {
    const std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    const std::size_t indent = std::min(line.find_first_not_of(" \t"), line.size());
    const std::string_view body = trimmed(line);
    const auto quoted = [](std::string_view rest) -> std::optional<std::string> {
        const std::size_t open = rest.find('"');
        const std::size_t close = open == std::string_view::npos ? open : rest.find('"', open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view v = rest.substr(open + 1, close - open - 1);
        if (v.empty() || v.front() < '0' || v.front() > '9' || v.find('.') == std::string_view::npos) return std::nullopt;
        return std::string(v);
    };
    const bool ownTable = section.empty() || section == "package" || section == "project" ||
                          section == "tool.poetry" || section == "workspace.package";
    if ((name == "Cargo.toml" || name == "pyproject.toml") && ownTable && body.starts_with("version") &&
        trimmed(body.substr(7)).starts_with('='))
        return quoted(body.substr(7));
    if (name == "package.json" && indent <= 2 && body.starts_with("\"version\"")) return quoted(body.substr(9));
    if (name == "pom.xml" && indent <= 4 && body.starts_with("<version>") && body.ends_with("</version>")) {
        const std::string_view v = body.substr(9, body.size() - 19);
        if (!v.empty() && v.front() >= '0' && v.front() <= '9') return std::string(v);
    }
    return std::nullopt;
}

// The string literals of a line of code, in order.
std::vector<std::string> literalsOf(std::string_view line) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char quote = line[i];
        if (quote != '"' && quote != '\'') continue;
        std::size_t j = i + 1;
        while (j < line.size() && line[j] != quote) j += line[j] == '\\' ? 2 : 1;
        if (j >= line.size()) break;
        const std::string_view text = line.substr(i + 1, j - i - 1);
        const bool wordy = std::any_of(text.begin(), text.end(), [](char c) { return isLetterOrDigit(c); });
        if (wordy && Unicode::graphemeCount(text) <= 40 && text.find_first_of(" \t\\%") == std::string_view::npos)
            out.emplace_back(text);
        i = j;
    }
    return out;
}

// Levenshtein distance of two short words, stopping past 2.
std::size_t nearDistance(std::string_view a, std::string_view b) {
    if (a.size() > b.size() + 2 || b.size() > a.size() + 2) return 3;
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The words of a line (runs of ASCII letters) and what stands between them.
std::pair<std::vector<std::string_view>, std::string> wordsAndRest(std::string_view line) {
    std::vector<std::string_view> words;
    std::string rest;
    std::size_t i = 0;
    while (i < line.size()) {
        const auto letter = [&](std::size_t k) { return ((line[k] | 0x20) >= 'a' && (line[k] | 0x20) <= 'z'); };
        if (!letter(i)) {
            rest += line[i++];
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && letter(i)) ++i;
        words.push_back(line.substr(start, i - start));
        rest += '\x01';
    }
    return {std::move(words), std::move(rest)};
}

// The corrections that turn a removed line into its added one, when that is all it does:
// the same text with a few words of at least 3 letters each changed by at most two letters.
std::optional<std::vector<std::pair<std::string, std::string>>> corrections(std::string_view removed,
                                                                             std::string_view added) {
    const auto [oldWords, oldRest] = wordsAndRest(removed);
    const auto [newWords, newRest] = wordsAndRest(added);
    if (oldRest != newRest || oldWords.size() != newWords.size()) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t k = 0; k < oldWords.size(); ++k) {
        if (oldWords[k] == newWords[k]) continue;
        if (oldWords[k].size() < 3 || newWords[k].size() < 3 || nearDistance(oldWords[k], newWords[k]) > 2)
            return std::nullopt;
        out.emplace_back(oldWords[k], newWords[k]);
    }
    if (out.empty() || out.size() > 3) return std::nullopt;
    return out;
}

ChangeFacts changeFacts(std::string_view diff) {
    ChangeFacts facts;
    std::vector<ChangeFacts::Moved> lockDependencies;
    std::string path;
    std::vector<std::pair<std::string, std::string>> oldDeps, newDeps, oldConsts, newConsts;
    // A requirement as written after its name, for bounds that move while its first version stays.
    std::vector<std::pair<std::string, std::string>> oldSpecs, newSpecs;
    std::optional<std::string> oldOwnVersion, newOwnVersion;
    std::size_t removedCode = 0;
    std::vector<std::string> literals;
    std::vector<std::string> oldNames, newNames;
    // The run of removed lines and the added lines after it, paired for spelling.
    std::vector<std::string_view> removedRun, addedRun;
    bool spellingOnly = true;
    const auto closeRun = [&] {
        if (removedRun.size() != addedRun.size()) spellingOnly = false;
        for (std::size_t k = 0; spellingOnly && k < removedRun.size(); ++k) {
            const auto fixed = corrections(removedRun[k], addedRun[k]);
            if (!fixed) spellingOnly = false;
            else facts.spelling.insert(facts.spelling.end(), fixed->begin(), fixed->end());
        }
        removedRun.clear();
        addedRun.clear();
    };
    const auto flush = [&] {
        closeRun();
        const bool manifest = isBuildFile(path) || isLockFile(path);
        auto& into = isLockFile(path) ? lockDependencies : facts.dependencies;
        if (manifest)
            for (const auto& dependency : newDeps) {
                // Named, not bound: a structured binding cannot be captured in C++20.
                const auto& name = dependency.first;
                const auto& to = dependency.second;
                const auto old =
                    std::find_if(oldDeps.begin(), oldDeps.end(), [&](const auto& d) { return d.first == name; });
                if (std::any_of(into.begin(), into.end(), [&](const ChangeFacts::Moved& m) { return m.name == name; }))
                    continue;
                if (old != oldDeps.end() && old->second == to) {
                    // "chardet>=3.0.2,<6" to "chardet>=3.0.2,<7": the bound moved.
                    const auto specOf = [&](const auto& specs) {
                        const auto found = std::find_if(specs.begin(), specs.end(), [&](const auto& d) { return d.first == name; });
                        return found == specs.end() ? std::string() : found->second;
                    };
                    const std::string from = specOf(oldSpecs), spec = specOf(newSpecs);
                    if (!from.empty() && !spec.empty() && from != spec) into.push_back({name, from, spec});
                    continue;
                }
                into.push_back({name, old == oldDeps.end() ? std::string() : old->second, to});
            }
        if (!manifest)
            for (const auto& constant : newConsts) {
                const auto& name = constant.first;
                const auto& to = constant.second;
                const auto old =
                    std::find_if(oldConsts.begin(), oldConsts.end(), [&](const auto& c) { return c.first == name; });
                if (old == oldConsts.end() || old->second == to) continue;
                if (std::none_of(facts.constants.begin(), facts.constants.end(),
                                 [&](const ChangeFacts::Moved& m) { return m.name == name; }))
                    facts.constants.push_back({name, old->second, to});
            }
        for (const std::string& name : newNames)
            if (std::find(oldNames.begin(), oldNames.end(), name) != oldNames.end() &&
                std::find(facts.edited.begin(), facts.edited.end(), name) == facts.edited.end())
                facts.edited.push_back(name);
        oldDeps.clear();
        newDeps.clear();
        oldSpecs.clear();
        newSpecs.clear();
        oldConsts.clear();
        newConsts.clear();
        oldNames.clear();
        newNames.clear();
    };
    std::string owner;
    std::string section;  // the TOML table the hunk is in, when it shows its header
    forEachLine(diff, [&](std::string_view line) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("diff --git ")) {
            flush();
            path.clear();
            owner.clear();
            section.clear();
            return;
        }
        if (line.starts_with("@@")) {
            owner.clear();
            section.clear();
        }
        const bool manifestLine = (isBuildFile(path) || isLockFile(path)) && !line.starts_with("+++ ") &&
                                  !line.starts_with("--- ") && !line.starts_with("@@");
        if (manifestLine && !line.empty()) {
            followOwner(line.substr(1), owner);
            const std::string_view header = trimmed(line.substr(1));
            if (header.starts_with('[') && header.ends_with(']'))
                section = std::string(trimmed(header.substr(header.starts_with("[[") ? 2 : 1,
                                                          header.size() - (header.starts_with("[[") ? 4 : 2))));
        }
        if (line.starts_with("+++ ")) {
            path = headerPath(line.substr(4));
            if (path.starts_with("b/")) path.erase(0, 2);
            return;
        }
        if (line.starts_with("--- ")) return;
        const bool plus = line.starts_with('+');
        if (!plus && !line.starts_with('-')) {
            closeRun();
            return;
        }
        const std::string_view body = line.substr(1);
        if (!plus && !addedRun.empty()) closeRun();
        (plus ? addedRun : removedRun).push_back(body);
        if (manifestLine) {
            if (auto own = ownVersionOf(path, body, section)) {
                (plus ? newOwnVersion : oldOwnVersion) = std::move(*own);
                return;
            }
            if (auto dep = dependencyOf(body)) {
                // CMake's words are upper case ("VERSION_LESS 3.8"); a package's name is not.
                if (isCMakeFile(path) && std::none_of(dep->first.begin(), dep->first.end(),
                                                      [](char c) { return c >= 'a' && c <= 'z'; }))
                    return;
                if (dep->first == "version" && !owner.empty()) dep->first = owner;
                std::string_view spec = trimmed(body);
                if (const std::size_t at = spec.find(dep->first); at != std::string_view::npos)
                    spec = trimmed(spec.substr(at + dep->first.size()));
                while (!spec.empty() && (spec.front() == '"' || spec.front() == '\'' || spec.front() == ':'))
                    spec = trimmed(spec.substr(1));
                while (!spec.empty() && (spec.back() == ',' || spec.back() == '"' || spec.back() == '\''))
                    spec.remove_suffix(1);
                (plus ? newSpecs : oldSpecs).emplace_back(dep->first, std::string(spec));
                (plus ? newDeps : oldDeps).push_back(std::move(*dep));
            }
            return;
        }
        // Tests and documents that come with the change say nothing of what the code gained.
        const bool code = !isTest(path) && !isDocumentation(path);
        if (code && !plus) ++removedCode;
        if (code && plus && !SecretScanner::holdsSecret(body))
            for (std::string& literal : literalsOf(body))
                if (std::find(literals.begin(), literals.end(), literal) == literals.end()) literals.push_back(std::move(literal));
        if (auto constant = constantOf(body)) (plus ? newConsts : oldConsts).push_back(std::move(*constant));
        if (auto name = declaredName(body)) (plus ? newNames : oldNames).emplace_back(*name);
    });
    flush();
    if (facts.dependencies.empty()) facts.dependencies = std::move(lockDependencies);
    if (!spellingOnly) facts.spelling.clear();
    if (oldOwnVersion && newOwnVersion && *oldOwnVersion != *newOwnVersion)
        facts.release = ChangeFacts::Moved{"", *oldOwnVersion, *newOwnVersion};
    if (removedCode == 0) facts.addedLiterals = std::move(literals);
    return facts;
}

// "a, b and 2 more" / "a, b 외 2개" of at most three names.
std::string named(const std::vector<std::string>& names, bool english) {
    std::string out = joined(names, 3, ", ");
    if (names.size() > 3) {
        const std::string more = std::to_string(names.size() - 3);
        out += english ? " and " + more + " more" : " 외 " + more + "개";
    }
    return out;
}

// A subject that says what moved, when the diff's facts tell: a dependency and its version, or
// a constant and its value. Nothing when they do not.
std::optional<std::string> movedSubject(const ChangeFacts& facts, std::string_view type, bool english) {
    if (type == "chore" && facts.release) {
        const ChangeFacts::Moved& r = *facts.release;
        return english ? "release " + r.from + " → " + r.to : r.from + " → " + r.to + " 릴리스";
    }
    if (type == "feat" && !facts.addedLiterals.empty())
        return english ? "add " + named(facts.addedLiterals, true) : named(facts.addedLiterals, false) + " 추가";
    if (type == "build" && !facts.dependencies.empty()) {
        const ChangeFacts::Moved& d = facts.dependencies.front();
        const std::size_t others = facts.dependencies.size() - 1;
        std::string out;
        if (english) {
            out = d.from.empty() ? "add dependency " + d.name + " " + d.to : "bump " + d.name + " from " + d.from + " to " + d.to;
            if (others) out += " and " + std::to_string(others) + " more";
        } else {
            out = d.from.empty() ? "의존성 " + d.name + " " + d.to : d.name + " " + d.from + " → " + d.to;
            if (others) out += " 외 " + std::to_string(others) + "개";
            out += d.from.empty() ? " 추가" : " 올림";
        }
        return out;
    }
    if (!facts.spelling.empty()) {
        std::vector<std::string> fixes;
        for (const auto& [from, to] : facts.spelling) {
            std::string fix = from + " → " + to;
            if (std::find(fixes.begin(), fixes.end(), fix) == fixes.end()) fixes.push_back(std::move(fix));
        }
        return english ? "fix spelling: " + named(fixes, true) : "철자 수정: " + named(fixes, false);
    }
    if (facts.constants.size() == 1 && Unicode::graphemeCount(facts.constants.front().to) <= 24) {
        const ChangeFacts::Moved& c = facts.constants.front();
        return english ? "set " + c.name + " to " + c.to : c.name + " 값을 " + Particle::attach(c.to, "으로 변경");
    }
    if (facts.constants.size() > 1) {
        std::vector<std::string> names;
        for (const ChangeFacts::Moved& c : facts.constants) names.push_back(c.name);
        return english ? "change " + named(names, true) : named(names, false) + " 값 변경";
    }
    return std::nullopt;
}

}  // namespace

std::string classify(const std::vector<DiffFile>& files, std::string_view diff) {
    if (files.empty()) return "chore";
    const auto all = [&](const std::function<bool(const DiffFile&)>& test) {
        return std::all_of(files.begin(), files.end(), test);
    };
    // requirements.txt and CMakeLists.txt end like documents but are manifests: a bump is "build".
    if (all([](const DiffFile& f) { return isDocumentation(f.path) && !isBuildFile(f.path); })) return "docs";
    if (all([](const DiffFile& f) { return isTest(f.path); })) return "test";
    if (all([](const DiffFile& f) { return isCI(f.path); })) return "ci";
    if (all([](const DiffFile& f) { return isBuildFile(f.path) || isCI(f.path); })) return "build";

    std::size_t newSymbols = 0, added = 0, removed = 0;
    bool addedFile = false;
    for (const DiffFile& f : files) {
        if (!isCode(f)) continue;
        addedFile = addedFile || f.status == "added";
        newSymbols += f.newSymbols.size();
        added += f.added;
        removed += f.removed;
    }
    if (addedFile || newSymbols >= 2) return "feat";
    bool fix = false;
    forEachLine(diff, [&](std::string_view line) {
        if (!fix && (line.starts_with('+') || line.starts_with('-')) && hasFixWord(line)) fix = true;
    });
    if (fix) return "fix";
    if (newSymbols == 1 && removed <= 2 * added) return "feat";
    // Lines only added restructure nothing: new code is a feature, new comments are documentation.
    if (removed == 0 && added > 0) {
        bool commentsOnly = true;
        forEachLine(diff, [&](std::string_view line) {
            if (!line.starts_with('+') || line.starts_with("+++ ")) return;
            const std::string_view body = trimmed(line.substr(1));
            if (!body.empty() && !body.starts_with('#') && !body.starts_with("//") && !body.starts_with("/*") &&
                !body.starts_with('*') && !body.starts_with("--"))
                commentsOnly = false;
        });
        return commentsOnly ? "docs" : "feat";
    }
    return "refactor";
}

std::optional<std::string> scope(const std::vector<DiffFile>& files) {
    if (files.empty()) return std::nullopt;
    std::vector<std::vector<std::string>> parts;
    for (const DiffFile& f : files) parts.push_back(directoryParts(f.path));
    const std::vector<std::string>& first = parts.front();
    if (first.empty()) return std::nullopt;
    std::size_t run = 0;
    while (run < first.size() && std::all_of(parts.begin(), parts.end(), [&](const std::vector<std::string>& p) {
               return run < p.size() && p[run] == first[run];
           }))
        ++run;
    if (run > 0) return first[run - 1];
    std::vector<std::string> heads;
    for (const std::vector<std::string>& p : parts) {
        if (p.empty()) continue;
        std::string head = p.front();
        if (head.ends_with("Tests")) head.resize(head.size() - 5);
        if (std::find(heads.begin(), heads.end(), head) == heads.end()) heads.push_back(std::move(head));
    }
    if (heads.size() == 1) return heads.front();
    return std::nullopt;
}

std::string secretKindName(std::string_view kind, bool english) {
    if (!english) return std::string(kind);
    static constexpr std::pair<std::string_view, std::string_view> kEnglish[] = {
        {"AWS 키", "AWS key"},
        {"GitHub 토큰", "GitHub token"},
        {"OpenAI·Anthropic 키", "OpenAI/Anthropic key"},
        {"Slack 토큰", "Slack token"},
        {"개인 키", "private key"},
        {"Google API 키", "Google API key"},
        {"비밀번호 대입", "password assignment"},
        {kOtherSecret, "secret"},
    };
    for (const auto& [ko, en] : kEnglish)
        if (ko == kind) return std::string(en);
    return std::string(kind);
}

std::vector<SecretHit> secrets(std::string_view diff) {
    std::vector<SecretHit> hits;
    std::string path;
    forEachLine(diff, [&](std::string_view line) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("+++ b/")) {
            path = std::string(line.substr(6));
            return;
        }
        if (line.starts_with("+++ \"b/")) {
            path = headerPath(line.substr(4)).substr(2);
            return;
        }
        if (!line.starts_with('+') || line.starts_with("+++")) return;
        auto add = [&](std::string_view kind) {
            SecretHit hit{path, std::string(kind)};
            if (std::find(hits.begin(), hits.end(), hit) == hits.end()) hits.push_back(std::move(hit));
        };
        bool named = false;
        for (const SecretRule& rule : secretRules()) {
            if (!rule.mayMatch(line) || !rule.pattern.contains(line).value_or(false)) continue;
            add(rule.kind);
            named = true;
        }
        // The named shapes above say what a hit is; the secret scanner finds what they miss.
        if (!named && SecretScanner::holdsSecret(line.substr(1))) add(kOtherSecret);
    });
    return hits;
}

std::string prBody(const std::vector<DiffFile>& files, std::string_view, std::string_view subject,
                   const std::vector<SecretHit>& secrets, bool korean) {
    const auto pick = [&](std::string_view en, std::string_view ko) { return std::string(korean ? ko : en); };
    std::vector<std::string> lines;
    lines.push_back(pick("## Summary", "## 요약"));
    lines.push_back("- " + std::string(subject));
    lines.emplace_back();
    lines.push_back(pick("## Files", "## 바뀐 파일"));
    lines.push_back(pick("| File | Status | +/− |", "| 파일 | 상태 | +/− |"));
    lines.push_back("|-|-|-|");
    for (std::size_t i = 0; i < files.size() && i < 30; ++i)
        lines.push_back("| `" + files[i].path + "` | " + files[i].status + " | +" + std::to_string(files[i].added) +
                        " " + std::string(kMinus) + std::to_string(files[i].removed) + " |");
    if (files.size() > 30) {
        const std::string more = std::to_string(files.size() - 30);
        lines.push_back(korean ? "| 그 밖 " + more + "개 | | |" : "| " + more + " more | | |");
    }
    lines.emplace_back();
    lines.push_back(pick("## Tests", "## 테스트"));
    bool anyTest = false;
    for (const DiffFile& f : files)
        if (isTest(f.path)) {
            lines.push_back("- `" + f.path + "`");
            anyTest = true;
        }
    if (!anyTest) lines.push_back(pick("- No test changes. Please verify.", "- 테스트 변경 없음. 확인 필요."));

    std::vector<std::string> risks;
    const auto count = [&](const std::function<bool(const DiffFile&)>& test) {
        return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), test));
    };
    if (const std::size_t deleted = count([](const DiffFile& f) { return f.status == "deleted"; }))
        risks.push_back(korean ? "삭제 파일 " + std::to_string(deleted) + "개" : std::to_string(deleted) + " deleted files");
    if (count([](const DiffFile& f) { return isBuildFile(f.path); }))
        risks.push_back(pick("dependency or build changes", "의존성·빌드 설정 변경"));
    if (count([](const DiffFile& f) { return isCI(f.path); })) risks.push_back(pick("CI changes", "CI 설정 변경"));
    if (count([](const DiffFile& f) { return Unicode::toLower(f.path).find("migration") != std::string::npos; }))
        risks.push_back(pick("includes DB migration", "DB 마이그레이션 포함"));
    for (const SecretHit& hit : secrets)
        risks.push_back(pick("possible secret: ", "비밀값 의심: ") + secretKindName(hit.kind, !korean) + " (" + hit.path + ")");
    if (!risks.empty()) {
        lines.emplace_back();
        lines.push_back(pick("## Risks", "## 주의"));
        for (const std::string& risk : risks) lines.push_back("- " + risk);
    }
    return joined(lines, lines.size(), "\n");
}

CommitDraft draft(std::string_view diff, std::string_view language, const std::optional<std::string>& hint) {
    const bool english = language == "en";
    CommitDraft out;
    out.files = parse(diff);
    out.type = classify(out.files, diff);
    out.scope = scope(out.files);

    std::vector<const DiffFile*> ranked;
    for (const DiffFile& f : out.files)
        if (isCode(f)) ranked.push_back(&f);
    if (ranked.empty())
        for (const DiffFile& f : out.files) ranked.push_back(&f);
    stableSort(ranked, [](const DiffFile* a, const DiffFile* b) { return a->added + a->removed > b->added + b->removed; });
    std::vector<std::string> symbols;
    for (const DiffFile* f : ranked) symbols.insert(symbols.end(), f->newSymbols.begin(), f->newSymbols.end());

    // Without a hint or a new declaration, the subject names what changed in place: a
    // dependency's version, a constant, an edited or removed declaration, the function around
    // the change; only then the file.
    std::optional<std::string> moved;
    std::string topic;
    if (hint && !hint->empty()) {
        topic = *hint;
    } else if (!symbols.empty()) {
        topic = joined(symbols, 3, ", ");
    } else {
        const ChangeFacts facts = changeFacts(diff);
        // Code whose only change corrects the spelling of words is a fix, not a refactoring.
        if (!facts.spelling.empty() && out.type == "refactor") out.type = "fix";
        // The project's own version moved in its manifest, with at most documents beside it.
        if (facts.release && std::all_of(out.files.begin(), out.files.end(), [](const DiffFile& f) {
                return isBuildFile(f.path) || isLockFile(f.path) || isDocumentation(f.path);
            })) {
            out.type = "chore";
            out.scope.reset();
        }
        // A subject never quotes the diff's words where it holds a secret.
        ChangeFacts shown = facts;
        if (!secrets(diff).empty()) shown.addedLiterals.clear();
        moved = movedSubject(shown, out.type, english);
        std::vector<std::string> removedNames;
        for (const DiffFile* f : ranked) removedNames.insert(removedNames.end(), f->removedSymbols.begin(), f->removedSymbols.end());
        std::optional<std::string> around;
        for (const DiffFile* f : ranked) {
            for (const std::string& context : f->contexts)
                if (const auto name = declaredName(context)) {
                    around = std::string(*name);
                    break;
                }
            if (around) break;
        }
        if (!facts.edited.empty())
            topic = named(facts.edited, english);
        else if (!removedNames.empty())
            topic = named(removedNames, english);
        else if (around)
            topic = *around;
        else if (!ranked.empty())
            topic = stem(ranked.front()->path);
        else
            topic = english ? "changes" : "변경";
    }
    const Verbs& verbs = verbsOf(out.type);
    const std::string head = out.type + (out.scope ? "(" + *out.scope + "): " : ": ");
    if (moved)
        out.subject = head + *moved;
    else
        out.subject = english ? head + std::string(verbs.english) + " " + topic : head + topic + " " + std::string(verbs.korean);

    for (std::size_t i = 0; i < ranked.size() && i < 8; ++i) {
        const DiffFile& f = *ranked[i];
        std::string line = "- " + f.path;
        if (f.status == "added")
            line += english ? ": new file" : ": 새 파일";
        else if (f.status == "deleted")
            line += english ? ": deleted" : ": 삭제";
        else if (f.status == "renamed")
            line += english ? ": renamed from " + f.oldPath.value_or("") : ": " + f.oldPath.value_or("") + "에서 이름 변경";
        else
            line += " (+" + std::to_string(f.added) + " " + std::string(kMinus) + std::to_string(f.removed) + ")";
        if (!f.newSymbols.empty()) line += (english ? ", adds " : ", 추가: ") + joined(f.newSymbols, 4, ", ");
        if (!f.removedSymbols.empty()) line += (english ? ", removes " : ", 제거: ") + joined(f.removedSymbols, 4, ", ");
        out.body.push_back(std::move(line));
    }
    if (ranked.size() > 8) {
        const std::string more = std::to_string(ranked.size() - 8);
        out.body.push_back(english ? "- " + more + " more files" : "- 그 밖 " + more + "개 파일");
    }
    const bool anyCode = std::any_of(out.files.begin(), out.files.end(), isCode);
    const auto tests = static_cast<std::size_t>(
        std::count_if(out.files.begin(), out.files.end(), [](const DiffFile& f) { return isTest(f.path); }));
    if (anyCode && tests > 0) {
        const std::string t = std::to_string(tests);
        out.body.push_back(english ? "- " + t + " test files changed" : "- 테스트 " + t + "개 파일 변경");
    }
    out.secrets = secrets(diff);
    out.prBody = prBody(out.files, out.type, out.subject, out.secrets, !english);
    return out;
}

}  // namespace CommitWriter

}  // namespace yelto
