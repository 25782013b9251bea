// Which files of a root the code map indexes: a walk that follows no link and lists regular
// files only.

#include "code/repo_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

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

// The most folders read ahead in parallel, and the listable files found ahead after which the
// reading ahead stops: the ordered walk reads whatever was not read ahead itself.
constexpr std::size_t kMaxReadAheadFolders = 100000;
constexpr std::size_t kReadAheadFiles = 2 * CodeMap::maxFiles;
constexpr unsigned kReadAheadThreads = 8;

struct Item {
    std::string name;
    struct stat st;
};

// A folder's items in name order with their kind, size and time, asked relative to the open
// folder (no path lookup per item) and without following links: a link to a private file would
// otherwise be indexed, stored and previewed.
std::vector<Item> readFolder(const std::string& absolute) {
    std::vector<Item> items;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(absolute.c_str()));
    if (!dir) return items;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        items.push_back({std::string(name), st});
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    return items;
}

std::string childPath(const std::string& absolute, const std::string& name) {
    return absolute == "/" ? "/" + name : absolute + "/" + name;
}

bool entersFolder(const GitIgnore& ignore, const std::string& name, const std::string& relative) {
    return std::find(kSkipDirs.begin(), kSkipDirs.end(), name) == kSkipDirs.end() &&
           !(name.starts_with('.') && name != ".github") && !ignore.ignores(relative, true);
}

bool listable(const GitIgnore& ignore, const struct stat& st, const std::string& relative) {
    return S_ISREG(st.st_mode) && st.st_size >= 1 && st.st_size <= CodeMap::maxFileBytes &&
           !CodeMap::language(relative).empty() && !ignore.ignores(relative, false);
}

// Reads the folders of a tree on several threads, so the ordered walk finds them ready.
class ReadAhead {
public:
    ReadAhead(const GitIgnore& ignore, const std::string& root) : ignore_(ignore) {
        queue_.push_back({root, ""});
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < kReadAheadThreads; ++t) threads.emplace_back([this] { work(); });
        for (std::thread& t : threads) t.join();
    }

    // The items of a folder read ahead, taken out; none when it was not read.
    std::optional<std::vector<Item>> take(const std::string& absolute) {
        const auto found = read_.find(absolute);
        if (found == read_.end()) return std::nullopt;
        std::vector<Item> items = std::move(found->second);
        read_.erase(found);
        return items;
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return !queue_.empty() || active_ == 0 || stopped(); });
            if (stopped() || queue_.empty()) {
                ready_.notify_all();
                return;
            }
            auto [absolute, relativePrefix] = std::move(queue_.front());
            queue_.pop_front();
            ++active_;
            lock.unlock();
            std::vector<Item> items = readFolder(absolute);
            std::vector<std::pair<std::string, std::string>> folders;
            std::size_t files = 0;
            for (const Item& item : items) {
                const std::string relative = relativePrefix + item.name;
                if (S_ISDIR(item.st.st_mode)) {
                    if (entersFolder(ignore_, item.name, relative))
                        folders.emplace_back(childPath(absolute, item.name), relative + "/");
                } else if (listable(ignore_, item.st, relative)) {
                    ++files;
                }
            }
            lock.lock();
            --active_;
            files_ += files;
            read_.emplace(std::move(absolute), std::move(items));
            for (auto& f : folders) queue_.push_back(std::move(f));
            ready_.notify_all();
        }
    }
    bool stopped() const { return files_ >= kReadAheadFiles || read_.size() >= kMaxReadAheadFolders; }

    const GitIgnore& ignore_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::pair<std::string, std::string>> queue_;
    std::unordered_map<std::string, std::vector<Item>> read_;
    std::size_t files_ = 0;
    int active_ = 0;
};

// The ordered depth-first walk: name order within a folder, first maxFiles files met.
struct Walk {
    const GitIgnore& ignore;
    ReadAhead& ahead;
    std::vector<ListedFile>& out;

    bool full() const { return out.size() >= CodeMap::maxFiles; }

    void folder(const std::string& absolute, const std::string& relativePrefix) {
        std::optional<std::vector<Item>> read = ahead.take(absolute);
        const std::vector<Item> items = read ? std::move(*read) : readFolder(absolute);
        for (const Item& item : items) {
            if (full()) return;
            const std::string relative = relativePrefix + item.name;
            if (S_ISDIR(item.st.st_mode)) {
                if (entersFolder(ignore, item.name, relative))
                    folder(childPath(absolute, item.name), relative + "/");
                continue;
            }
            if (!listable(ignore, item.st, relative)) continue;
            const double modified = static_cast<double>(item.st.st_mtim.tv_sec) +
                                    static_cast<double>(item.st.st_mtim.tv_nsec) / 1e9;
            out.push_back({relative, modified, static_cast<std::int64_t>(item.st.st_size)});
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
    const std::string base = standardizedPath(root);
    ReadAhead ahead(ignore, base);
    Walk walk{ignore, ahead, out};
    walk.folder(base, "");
    return out;
}

}  // namespace yelto
