#include "code/commit_diff.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "core/error.h"
#include "core/git.h"
#include "core/utf8.h"
#include "text/unicode.h"

namespace yelto::CommitWriter {

namespace {

bool isWordByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// ICU's \s (White_Space) over ASCII: tab, LF, VT, FF, CR and space.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t skipSpaces(std::string_view s, std::size_t i) {
    while (i < s.size() && isSpace(s[i])) ++i;
    return i;
}

std::optional<std::string_view> nameAt(std::string_view s, std::size_t i) {
    i = skipSpaces(s, i);
    if (i >= s.size() || !isNameStart(s[i])) return std::nullopt;
    std::size_t end = i;
    while (end < s.size() && isWordByte(s[end])) ++end;
    return s.substr(i, end - i);
}

// symbolPattern over an ASCII line, without building a matcher: the modifiers are words that
// no keyword begins or ends, so taking them greedily finds what backtracking would.
std::optional<std::string_view> asciiDeclaredName(std::string_view s) {
    static constexpr std::array<std::string_view, 12> modifiers = {
        "public", "private", "internal", "fileprivate", "open", "static",
        "final",  "export",  "default",  "async",       "abstract", "override"};
    static constexpr std::array<std::string_view, 13> keywords = {
        "func", "fn", "def", "class", "struct", "enum", "protocol", "interface", "trait", "actor", "extension", "type",
        "function"};
    std::size_t i = skipSpaces(s, 0);
    for (bool more = true; more;) {
        more = false;
        std::size_t end = 0;
        for (std::string_view m : modifiers)
            if (s.substr(i).starts_with(m)) {
                end = i + m.size();
                break;
            }
        if (!end && s.substr(i).starts_with("pub")) {
            end = i + 3;
            if (end < s.size() && s[end] == '(') {
                std::size_t j = end + 1;
                while (j < s.size() && s[j] >= 'a' && s[j] <= 'z') ++j;
                if (j > end + 1 && j < s.size() && s[j] == ')' && j + 1 < s.size() && isSpace(s[j + 1])) end = j + 1;
            }
        }
        if (end && end < s.size() && isSpace(s[end])) {
            i = skipSpaces(s, end);
            more = true;
        }
    }
    const std::string_view rest = s.substr(i);
    for (std::string_view k : keywords) {
        if (!rest.starts_with(k) || (rest.size() > k.size() && isWordByte(rest[k.size()]))) continue;
        std::size_t at = i + k.size();
        // A Go method names its receiver first: "func (n *node) findRoute(".
        if (k == "func") {
            const std::size_t open = skipSpaces(s, at);
            if (open < s.size() && s[open] == '(') {
                const std::size_t close = s.find(')', open);
                if (close == std::string_view::npos) return std::nullopt;
                at = close + 1;
            }
        }
        if (auto name = nameAt(s, at)) return name;
    }
    if (rest.starts_with("const") && rest.size() > 5 && isSpace(rest[5])) {
        std::size_t j = skipSpaces(s, i + 5);
        const std::size_t word = j;
        while (j < s.size() && isWordByte(s[j])) ++j;
        if (j == word) return std::nullopt;
        j = skipSpaces(s, j);
        if (j >= s.size() || s[j] != '=') return std::nullopt;
        j = skipSpaces(s, j + 1);
        if (s.substr(j).starts_with("async")) {
            const std::size_t after = skipSpaces(s, j + 5);
            if (after < s.size() && s[after] == '(') j = after;
        }
        if (j >= s.size() || s[j] != '(') return std::nullopt;
        return nameAt(s, j + 1);
    }
    return std::nullopt;
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A C-quoted string at the start of s: its bytes and how much of s it took.
std::optional<std::pair<std::string, std::size_t>> unquoted(std::string_view s) {
    if (s.empty() || s[0] != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') return std::pair{utf8::sanitize(out), i + 1};
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= s.size()) return std::nullopt;
        const char e = s[i];
        if (e >= '0' && e <= '7') {
            int value = 0;
            std::size_t digits = 0;
            while (digits < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') {
                value = value * 8 + (s[i] - '0');
                ++i;
                ++digits;
            }
            --i;
            out.push_back(static_cast<char>(value & 0xFF));
            continue;
        }
        switch (e) {
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 't': out.push_back('\t'); break;
            case 'n': out.push_back('\n'); break;
            case 'v': out.push_back('\v'); break;
            case 'f': out.push_back('\f'); break;
            case 'r': out.push_back('\r'); break;
            default: out.push_back(e); break;  // \" and \\ and anything else as itself
        }
    }
    return std::nullopt;
}

std::string withoutPrefix(std::string text, std::string_view prefix) {
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
    return text;
}

// The old and new path of a "diff --git " header's remainder.
std::pair<std::string, std::string> headerPaths(std::string_view rest) {
    if (const auto first = unquoted(rest)) {
        std::string_view remainder = rest.substr(first->second);
        if (remainder.starts_with(' ')) remainder.remove_prefix(1);
        const auto second = unquoted(remainder);
        std::string newPath = second ? second->first : std::string(remainder);
        return {withoutPrefix(first->first, "a/"), withoutPrefix(std::move(newPath), "b/")};
    }
    if (rest.ends_with('"')) {
        const std::size_t at = rest.rfind(" \"b/");
        if (at != std::string_view::npos) {
            const auto second = unquoted(rest.substr(at + 1));
            if (second && second->second == rest.size() - at - 1)
                return {withoutPrefix(std::string(rest.substr(0, at)), "a/"), withoutPrefix(second->first, "b/")};
        }
    }
    const std::size_t at = rest.find(" b/");
    std::string oldPath = withoutPrefix(std::string(rest.substr(0, at)), "a/");
    if (at == std::string_view::npos) return {oldPath, oldPath};
    const std::string_view tail = rest.substr(at + 3);
    return {std::move(oldPath), std::string(tail.substr(0, tail.find(" b/")))};
}

}  // namespace

const Regex& symbolPattern() {
    // Each keyword ends at a word boundary, so "function f" declares f and "classify(x)" nothing;
    // a Go method's receiver comes before its name.
    static const Regex re(
        R"re(^\s*(?:(?:public|private|internal|fileprivate|open|static|final|export|default|async|pub(?:\([a-z]+\))?|abstract|override)\s+)*)re"
        R"re((?:func\b(?:\s*\([^)]*\))?|(?:fn|def|class|struct|enum|protocol|interface|trait|actor|extension|type|function)\b|const\s+\w+\s*=\s*(?:async\s*)?\())re"
        R"re(\s*([A-Za-z_][A-Za-z0-9_]*))re");
    return re;
}

std::optional<std::string_view> declaredName(std::string_view line) {
    if (Unicode::isASCII(line)) return asciiDeclaredName(line);
    const RegexSubject subject(line);
    const RegexFirst first = symbolPattern().findFirst(subject, 0, true);
    if (!first.match || first.match->utf8Groups.empty() || !first.match->utf8Groups[0]) return std::nullopt;
    const RegexRange name = *first.match->utf8Groups[0];
    return line.substr(name.start, name.end - name.start);
}

bool isTest(std::string_view path) {
    const std::string p = Unicode::toLower(path);
    return p.find("/tests/") != std::string::npos || p.starts_with("tests/") || p.starts_with("test/") ||
           p.find("/test/") != std::string::npos || p.find("__tests__") != std::string::npos ||
           p.ends_with("tests.swift") || p.ends_with("test.swift") || p.find(".test.") != std::string::npos ||
           p.find(".spec.") != std::string::npos || p.find("_test.") != std::string::npos ||
           lastComponent(p).starts_with("test_");
}

bool isDocumentation(std::string_view path) {
    const std::string p = Unicode::toLower(path);
    return p.ends_with(".md") || p.ends_with(".txt") || p.ends_with(".rst") || p.starts_with("docs/") ||
           p.find("/docs/") != std::string::npos;
}

bool isCI(std::string_view path) {
    // Everything under .github/ (workflows, actions, dependabot) drives the CI service.
    static constexpr std::array<std::string_view, 8> files = {
        "Jenkinsfile", ".travis.yml", "azure-pipelines.yml", "appveyor.yml", ".appveyor.yml", ".drone.yml",
        "bitbucket-pipelines.yml", "cloudbuild.yaml"};
    return path.starts_with(".github/") || path.starts_with(".gitlab-ci") || path.starts_with(".gitlab/ci/") ||
           path.starts_with(".circleci/") || path.starts_with(".buildkite/") || path.starts_with(".woodpecker") ||
           std::find(files.begin(), files.end(), path) != files.end();
}

bool isBuildFile(std::string_view path) {
    // Dependency manifests and their lock files, and the files that drive a build.
    static constexpr std::array<std::string_view, 43> names = {
        "Package.swift", "Package.resolved", "package.json", "package-lock.json", "pnpm-lock.yaml", "yarn.lock",
        "bun.lockb", "Cargo.toml", "Cargo.lock", "go.mod", "go.sum", "go.work", "requirements.txt", "pyproject.toml",
        "setup.py", "setup.cfg", "Pipfile", "Pipfile.lock", "poetry.lock", "uv.lock", "environment.yml", "Podfile",
        "Podfile.lock", "Gemfile", "Gemfile.lock", "build.gradle", "build.gradle.kts", "settings.gradle",
        "settings.gradle.kts", "pom.xml", "composer.json", "composer.lock", "mix.exs", "mix.lock", "pubspec.yaml",
        "pubspec.lock", "CMakeLists.txt", "meson.build", "conanfile.txt", "vcpkg.json", "Makefile", "Dockerfile",
        "Directory.Packages.props"};
    const std::string_view name = lastComponent(path);
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    // requirements-dev.txt, requirements/base.txt, App.csproj
    return (name.starts_with("requirements") && name.ends_with(".txt")) || path.starts_with("requirements/") ||
           name.ends_with(".csproj");
}

std::string headerPath(std::string_view written) {
    if (const auto quoted = unquoted(written)) return quoted->first;
    return std::string(written);
}

std::vector<DiffFile> parse(std::string_view diff) {
    std::vector<DiffFile> files;
    std::optional<DiffFile> current;
    // Contexts as found, before the cut, for the duplicate test.
    std::vector<std::string> seenContexts;
    // Views into the diff, which outlives the parse.
    std::unordered_set<std::string_view> added, removed;
    // The hunk's context until its first change: the header's, or a declaration among the
    // unchanged lines above that change, which is the one around it.
    std::string_view around;
    bool hunkChanged = true;
    const auto noteContext = [&] {
        if (hunkChanged) return;
        hunkChanged = true;
        if (around.empty() || current->contexts.size() >= 5 ||
            std::find(seenContexts.begin(), seenContexts.end(), around) != seenContexts.end())
            return;
        seenContexts.emplace_back(around);
        current->contexts.emplace_back(Unicode::graphemePrefix(around, 80));
    };
    const auto finish = [&] {
        if (current) {
            // A declaration edited in place is neither new nor removed.
            std::erase_if(current->newSymbols, [&](const std::string& name) { return removed.contains(name); });
            std::erase_if(current->removedSymbols, [&](const std::string& name) { return added.contains(name); });
            files.push_back(std::move(*current));
        }
        current.reset();
        around = {};
        hunkChanged = true;
        seenContexts.clear();
        added.clear();
        removed.clear();
    };
    for (std::size_t start = 0; start <= diff.size();) {
        const std::size_t newline = std::min(diff.find('\n', start), diff.size());
        std::string_view line = diff.substr(start, newline - start);
        start = newline + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);

        if (line.starts_with("diff --git ")) {
            finish();
            auto [oldPath, newPath] = headerPaths(line.substr(11));
            current.emplace();
            current->path = newPath;
            if (oldPath != newPath) {
                current->status = "renamed";
                current->oldPath = std::move(oldPath);
            }
            continue;
        }
        if (!current) continue;
        if (line.starts_with("new file mode")) {
            current->status = "added";
        } else if (line.starts_with("deleted file mode")) {
            current->status = "deleted";
        } else if (line.starts_with("rename from ")) {
            current->oldPath = headerPath(line.substr(12));
            current->status = "renamed";
        } else if (line.starts_with("Binary files")) {
            current->binary = true;
        } else if (line.starts_with("+++ ") || line.starts_with("--- ") || line.starts_with("index ")) {
        } else if (line.starts_with("@@")) {
            const std::size_t last = line.rfind("@@");
            if (last == 0) continue;
            around = Unicode::trimSpaces(line.substr(last + 2));
            hunkChanged = false;
        } else if (line.starts_with(' ')) {
            if (!hunkChanged && declaredName(line.substr(1))) around = Unicode::trimSpaces(line.substr(1));
        } else if (line.starts_with('+')) {
            noteContext();
            ++current->added;
            if (auto name = declaredName(line.substr(1)); name && added.insert(*name).second)
                current->newSymbols.emplace_back(*name);
        } else if (line.starts_with('-')) {
            noteContext();
            ++current->removed;
            if (auto name = declaredName(line.substr(1)); name && removed.insert(*name).second)
                current->removedSymbols.emplace_back(*name);
        }
    }
    finish();
    return files;
}

std::string gitDiff(const std::string& repository, bool staged) {
    using namespace std::chrono_literals;
    const Git::Limits limits{120s, std::size_t{256} << 20};
    const auto run = [&](std::vector<std::string> args) {
        ProcessResult result;
        try {
            result = Git::run(repository, args, limits);
        } catch (const ProcessStartError& e) {
            throw YeltoError::failed(e.what());
        }
        // git's own error text stays out: it may quote paths and content of the repository.
        if (!result.succeeded()) throw YeltoError::failed("git diff 실패: " + repository);
        return utf8::sanitize(result.out);
    };
    if (staged) {
        std::string cached = run({"diff", "--no-color", "--no-ext-diff", "--cached"});
        if (!cached.empty()) return cached;
    }
    return run({"diff", "--no-color", "--no-ext-diff"});
}

}  // namespace yelto::CommitWriter
