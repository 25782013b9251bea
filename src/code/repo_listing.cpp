// Which files of a root the code map indexes: a walk that follows no link and lists regular
// files only.

#include "code/repo_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "code/code_map.h"
#include "core/files.h"
#include "core/utf8.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::size_t kMaxGitIgnoreBytes = std::size_t{1} << 20;

constexpr std::array<std::string_view, 19> kSkipDirs = {
    ".git",  ".build",   "node_modules", "dist",        "build", "DerivedData", ".swiftpm",
    "Pods",  "vendor",   "target",       "__pycache__", ".venv", "venv",        ".next",
    ".nuxt", "coverage", ".idea",        ".vscode",     "out"};

const std::map<std::string, std::string, std::less<>>& languageTable() {
    static const std::map<std::string, std::string, std::less<>> table = [] {
        std::map<std::string, std::string, std::less<>> t;
        const std::pair<std::string_view, std::vector<std::string_view>> rows[] = {
            {"swift", {"swift"}},      {"objc", {"m", "mm"}},
            {"c", {"h", "c"}},         {"cpp", {"cc", "cpp", "hpp"}},
            {"python", {"py"}},        {"js", {"js", "jsx", "mjs", "cjs"}},
            {"ts", {"ts", "tsx"}},     {"go", {"go"}},
            {"rust", {"rs"}},          {"java", {"java"}},
            {"kotlin", {"kt", "kts"}}, {"ruby", {"rb"}},
            {"php", {"php"}},          {"csharp", {"cs"}},
            {"scala", {"scala"}},      {"shell", {"sh", "bash", "zsh"}},
            {"sql", {"sql"}},          {"markdown", {"md", "mdx"}},
            {"json", {"json"}},        {"yaml", {"yml", "yaml"}},
            {"toml", {"toml"}},        {"html", {"html"}},
            {"css", {"css", "scss"}},  {"vue", {"vue"}},
            {"svelte", {"svelte"}},    {"dart", {"dart"}},
            {"lua", {"lua"}},          {"text", {"txt"}},
            {"proto", {"proto"}},      {"graphql", {"graphql"}},
        };
        for (const auto& [language, extensions] : rows)
            for (std::string_view e : extensions) t.emplace(e, language);
        return t;
    }();
    return table;
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

struct Walk {
    const GitIgnore& ignore;
    std::vector<ListedFile>& out;

    bool full() const { return out.size() >= CodeMap::maxFiles; }

    void folder(const std::string& absolute, const std::string& relativePrefix) {
        std::unique_ptr<DIR, DirCloser> dir(::opendir(absolute.c_str()));
        if (!dir) return;
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir.get())) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            names.emplace_back(name);
        }
        dir.reset();
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (full()) return;
            const std::string path = absolute == "/" ? "/" + name : absolute + "/" + name;
            const std::string relative = relativePrefix + name;
            struct stat st {};
            // Links to folders or files are never followed: a link to a private file would
            // otherwise be indexed, stored and previewed.
            if (::lstat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                const bool skipped = std::find(kSkipDirs.begin(), kSkipDirs.end(), name) != kSkipDirs.end() ||
                                     (name.starts_with('.') && name != ".github") ||
                                     ignore.ignores(relative, true);
                if (!skipped) folder(path, relative + "/");
                continue;
            }
            if (!S_ISREG(st.st_mode)) continue;
            if (CodeMap::language(relative).empty() || ignore.ignores(relative, false)) continue;
            if (st.st_size < 1 || st.st_size > CodeMap::maxFileBytes) continue;
            const double modified =
                static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
            out.push_back({relative, modified, static_cast<std::int64_t>(st.st_size)});
        }
    }
};

}  // namespace

GitIgnore::GitIgnore(const std::filesystem::path& root) {
    try {
        const std::string text = readFileSafely(root / ".gitignore", kMaxGitIgnoreBytes);
        if (utf8::isValid(text)) *this = parse(text);
    } catch (const FileReadError&) {
    }
}

GitIgnore GitIgnore::parse(std::string_view text) {
    GitIgnore rules;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Space separators and tabs go; a carriage return stays part of the pattern.
        const std::string_view line = Unicode::trimSpaces(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.starts_with('#') || line.starts_with('!')) continue;
        if (line.starts_with("*.") && line.substr(2).find('/') == std::string_view::npos) {
            rules.suffixes.emplace_back(line.substr(1));
            continue;
        }
        std::string_view p = line;
        if (p.starts_with('/')) p.remove_prefix(1);
        if (p.ends_with('/')) {
            p.remove_suffix(1);
            if (p.find('/') != std::string_view::npos) {
                rules.paths.push_back(std::string(p) + "/");
            } else {
                rules.dirNames.emplace(p);
            }
            continue;
        }
        if (p.find('*') != std::string_view::npos) continue;
        if (p.find('/') != std::string_view::npos) {
            rules.paths.emplace_back(p);
        } else {
            rules.names.emplace(p);
        }
    }
    return rules;
}

bool GitIgnore::ignores(std::string_view relative, bool dir) const {
    const std::string_view name = lastComponent(relative);
    if (names.contains(name)) return true;
    if (dir) {
        if (dirNames.contains(name)) return true;
    } else {
        for (const std::string& suffix : suffixes)
            if (name.ends_with(suffix)) return true;
    }
    for (const std::string& e : paths) {
        if (relative == e) return true;
        const std::string q = e.ends_with('/') ? e : e + "/";
        if (relative.starts_with(q)) return true;
    }
    return false;
}

std::string CodeMap::language(std::string_view path) {
    const std::string_view name = lastComponent(path);
    if (name == "Package.swift") return "swift";
    if (name == "Dockerfile" || name == "Makefile" || name == "Podfile" || name == "Gemfile") return "text";
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "";
    std::string extension(name.substr(dot + 1));
    if (Unicode::isASCII(extension)) {
        for (char& c : extension)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    } else {
        extension = Unicode::toLower(extension);
    }
    const auto& table = languageTable();
    const auto found = table.find(extension);
    return found == table.end() ? "" : found->second;
}

std::vector<ListedFile> CodeMap::listFiles(const std::filesystem::path& root) {
    std::vector<ListedFile> out;
    const GitIgnore ignore(root);
    Walk walk{ignore, out};
    walk.folder(standardizedPath(root), "");
    return out;
}

}  // namespace yelto
