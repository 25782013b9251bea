#include <algorithm>
#include <set>
#include <system_error>

#include "core/files.h"
#include "tool_kit/text_helpers.h"
#include "evidence/api_facts.h"
#include "evidence/model_reply.h"
#include "retrieval/gpu_files.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::APIFacts {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFileCharacters = 400000;
constexpr std::size_t kPackageCharacters = 3000000;
constexpr std::int64_t kSignatureCharacters = 200;
constexpr std::int64_t kMostDistance = 2;
constexpr std::size_t kMostSuggestions = 3;
constexpr std::size_t kManifestBytes = 16u << 20;

std::string group(const RegexSubject& subject, const RegexMatch& match, std::size_t index) {
    return index < match.groups.size() && match.groups[index] ? subject.slice(*match.groups[index]) : std::string();
}

// Whitespace-separated parts; the first is the imported name ("useId as uid" gives "useId").
std::string firstWord(std::string_view piece) {
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < piece.size()) {
        const std::size_t at = pos;
        const char32_t cp = Unicode::decodeNext(piece, pos);
        if (Unicode::isWhitespace(cp)) {
            if (start != std::string_view::npos) return std::string(piece.substr(start, at - start));
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    return start == std::string_view::npos ? std::string() : std::string(piece.substr(start));
}

bool refused(std::string_view pkg) {
    if (pkg.empty() || pkg.starts_with('/') || pkg.find('\0') != std::string_view::npos) return true;
    std::size_t start = 0;
    while (start <= pkg.size()) {
        std::size_t end = pkg.find('/', start);
        if (end == std::string_view::npos) end = pkg.size();
        if (pkg.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// The .d.ts files below the package folder in sorted order, never through a folder link or into
// a nested node_modules, read until the text passes the package bound.
std::string declarations(const fs::path& folder) {
    std::string text;
    std::size_t characters = 0;
    bool full = false;
    const auto walk = [&](const auto& self, const fs::path& dir, const std::string& relative) -> void {
        std::vector<std::pair<std::string, bool>> entries;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code sec;
            const fs::file_status status = it->symlink_status(sec);
            if (sec) continue;
            entries.emplace_back(it->path().filename().string(), fs::is_directory(status));
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, isFolder] : entries) {
            if (full) return;
            const std::string path = relative.empty() ? name : relative + "/" + name;
            if (isFolder) {
                if (name != "node_modules") self(self, dir / name, path);
                continue;
            }
            if (!path.ends_with(".d.ts")) continue;
            const auto file = VidazoZido::child(path, folder);
            if (!file) continue;
            const std::optional<std::string> content = GPUFiles::read(*file, kFileCharacters);
            if (!content) continue;
            text += *content;
            characters += Unicode::graphemeCount(*content);
            if (characters > kPackageCharacters) full = true;
        }
    };
    walk(walk, folder, "");
    return text;
}

std::optional<std::string> versionOf(const fs::path& manifest, bool& readable) {
    readable = false;
    std::string bytes;
    try {
        bytes = readFileSafely(manifest, kManifestBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::optional<JSONValue> value = parseJSON(bytes);
    if (!value) return std::nullopt;
    readable = true;
    const JSONValue* version = value->get("version");
    if (version && version->isString()) return *version->stringValue();
    return std::nullopt;
}

class Declarations {
public:
    explicit Declarations(std::string text) : text_(std::move(text)), subject_(text_) {}

    bool empty() const { return text_.empty(); }
    const std::string& text() const { return text_; }
    const RegexSubject& subject() const { return subject_; }

    // The exported functions, constants and classes, found once per package.
    const std::vector<std::string>& candidates() {
        if (!candidates_) {
            candidates_.emplace();
            std::set<std::string> seen;
            static const Regex exported("export\\s+(?:declare\\s+)?(?:function|const|class)\\s+(\\w+)");
            for (const RegexMatch& m : exported.findAll(subject_).matches) {
                std::string name = group(subject_, m, 0);
                if (seen.insert(name).second) candidates_->push_back(std::move(name));
            }
        }
        return *candidates_;
    }

private:
    std::string text_;
    RegexSubject subject_;
    std::optional<std::vector<std::string>> candidates_;
};

std::optional<std::string> firstGroup(std::string_view pattern, const RegexSubject& subject) {
    try {
        const auto m = Regex(pattern).findFirst(subject).match;
        if (m && !m->groups.empty() && m->groups[0]) return subject.slice(*m->groups[0]);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::vector<std::string> allGroups(std::string_view pattern, const RegexSubject& subject) {
    std::vector<std::string> out;
    try {
        for (const RegexMatch& m : Regex(pattern).findAll(subject).matches) out.push_back(group(subject, m, 0));
    } catch (const std::exception&) {
    }
    return out;
}

void nameFacts(const std::string& pkg, const std::string& name, const std::optional<std::string>& version,
               Declarations& declared, const RegexSubject& code, std::vector<Fact>& facts) {
    const std::string symbol = pkg + "." + name;
    if (declared.empty()) {
        facts.push_back({symbol, "unknown", std::nullopt, version, "타입 선언 없음", {}});
        return;
    }
    const std::string n = regexEscaped(name);
    // A name that does not stand in the text cannot match any pattern that holds it.
    const bool named = declared.text().find(name) != std::string::npos;
    if (named) {
        if (const auto type = firstGroup(
                "\\bexport\\s+(?:declare\\s+)?function\\s+" + n + "\\s*\\([^)]*\\)\\s*:\\s*(\\w+)\\s*;",
                declared.subject()))
            if (const auto body = firstGroup("\\binterface\\s+" + *type + "\\s*\\{([^{}\\[]*)\\}", declared.subject()))
                for (const std::string& variable :
                     allGroups("\\b(?:const|let|var)\\s+(\\w+)\\s*=\\s*" + n + "\\s*\\([^()]*\\)", code))
                    for (const std::string& method : allGroups("\\b" + variable + "\\s*\\.\\s*(\\w+)\\s*\\(", code))
                        if (!Regex("\\b" + method + "\\b").contains(*body).value_or(false))
                            facts.push_back({pkg + "." + *type + "." + method, "missing", std::nullopt, version,
                                             method, {}});
        try {
            const Regex exportPattern("(export\\s+(declare\\s+)?(function|const|class|let|type|interface|enum)\\s+" + n +
                                      "\\b)|(export\\s*\\{[^}]*\\b" + n + "\\b)");
            if (const auto m = exportPattern.findFirst(declared.subject()).match) {
                const std::size_t start = declared.subject().toUTF8(m->range).start;
                const std::string_view rest = std::string_view(declared.text()).substr(start);
                const std::string_view line = rest.substr(0, rest.find('\n'));
                facts.push_back({symbol, "ok", EvidenceModel::prefix(line, kSignatureCharacters), version,
                                 std::nullopt, {}});
                return;
            }
        } catch (const std::exception&) {
        }
    }
    std::vector<std::string> close;
    for (const std::string& candidate : declared.candidates())
        if (editDistance(candidate, name) <= kMostDistance) close.push_back(candidate);
    std::sort(close.begin(), close.end());
    if (close.size() > kMostSuggestions) close.resize(kMostSuggestions);
    facts.push_back({symbol, "missing", std::nullopt, version, std::nullopt, std::move(close)});
}

}  // namespace

std::vector<Import> nodeImports(std::string_view code) {
    static const Regex named("import\\s+\\{([^}]*)\\}\\s+from\\s+['\"]([^'\"]+)['\"]");
    static const Regex plain("(?:import\\s+\\w+\\s+from\\s+|require\\()\\s*['\"]([^'\"]+)['\"]");
    const RegexSubject subject(code);
    std::vector<Import> imports;
    for (const RegexMatch& m : named.findAll(subject).matches) {
        std::vector<std::string> names;
        const std::string list = group(subject, m, 0);
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            if (std::string name = firstWord(std::string_view(list).substr(start, end - start)); !name.empty())
                names.push_back(std::move(name));
            start = end + 1;
        }
        imports.emplace_back(group(subject, m, 1), std::move(names));
    }
    for (const RegexMatch& m : plain.findAll(subject).matches) {
        std::string pkg = group(subject, m, 0);
        if (std::none_of(imports.begin(), imports.end(), [&](const Import& i) { return i.first == pkg; }))
            imports.emplace_back(std::move(pkg), std::vector<std::string>{});
    }
    std::erase_if(imports, [](const Import& i) { return i.first.starts_with('.'); });
    return imports;
}

std::vector<Fact> checkNode(const std::vector<Import>& imports, const std::filesystem::path& project,
                            std::string_view code) {
    std::vector<Fact> facts;
    const RegexSubject codeSubject(code);
    for (const auto& [pkg, names] : imports) {
        if (refused(pkg)) continue;
        const auto folder = VidazoZido::child("node_modules/" + pkg, project);
        if (!folder) continue;
        std::error_code ec;
        const bool exists = fs::is_directory(*folder, ec);
        std::optional<fs::path> manifest = *folder / "package.json";
        if (exists) manifest = VidazoZido::child("package.json", *folder);
        if (!manifest) continue;
        bool readable = false;
        const std::optional<std::string> version = versionOf(*manifest, readable);
        if (!readable) {
            facts.push_back({pkg, "module_missing", std::nullopt, std::nullopt, "node_modules에 없음", {}});
            continue;
        }
        if (names.empty()) {
            facts.push_back({pkg, "ok", std::nullopt, version, std::nullopt, {}});
            continue;
        }
        Declarations declared(declarations(*folder));
        for (const std::string& name : names) nameFacts(pkg, name, version, declared, codeSubject, facts);
    }
    return facts;
}

std::int64_t editDistance(std::string_view a, std::string_view b) {
    const std::string lowerA = Unicode::toLower(a);
    const std::string lowerB = Unicode::toLower(b);
    const std::vector<std::string_view> x = Unicode::graphemes(lowerA);
    const std::vector<std::string_view> y = Unicode::graphemes(lowerB);
    std::vector<std::int64_t> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) row[j] = static_cast<std::int64_t>(j);
    for (std::size_t i = 1; i <= x.size(); ++i) {
        std::int64_t diagonal = row[0];
        row[0] = static_cast<std::int64_t>(i);
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::int64_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

}  // namespace yelto::APIFacts
