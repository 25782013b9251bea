// Which files of a root the code map indexes: a walk that follows no link and lists regular
// files only.

#include "code/repo_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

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

// Folders read ahead in parallel, and listable files found, after which the reading ahead stops:
// the ordered walk reads whatever was not read ahead itself.
constexpr std::size_t kMaxReadAheadFolders = 100000;
constexpr std::size_t kReadAheadFiles = 2 * CodeMap::maxFiles;
constexpr unsigned kReadAheadThreads = 8;
// Folders the reader of their parent may open ahead (relative to the parent's descriptor);
// beyond that they are opened by path when read.
constexpr int kMaxOpenFolders = 256;

bool entersFolder(const GitIgnore& ignore, std::string_view name, std::string_view relative) {
    return std::find(kSkipDirs.begin(), kSkipDirs.end(), name) == kSkipDirs.end() &&
           !(name.starts_with('.') && name != ".github") && !ignore.ignores(relative, true);
}

// One folder of the walk: once read, its listed files and entered folders in name order.
struct Folder {
    struct Entry {
        ListedFile file;
        std::unique_ptr<Folder> folder;  // set for a folder
    };

    explicit Folder(std::string relativePrefix) : relative(std::move(relativePrefix)) {}
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (fd >= 0) ::close(fd);
    }

    std::string relative;  // "" for the root, else "a/b/"
    int fd = -1;           // opened ahead by the reader of the parent
    bool read = false;
    std::vector<Entry> entries;
};

// What one reading thread reuses from folder to folder.
struct Scratch {
    std::vector<char> buffer = std::vector<char>(std::size_t{32} << 10);
    std::vector<std::pair<std::string, unsigned char>> names;  // name, d_type
    std::string relative;
};

class Lister {
public:
    Lister(const GitIgnore& ignore, std::string base) : ignore_(ignore), base_(std::move(base)) {}

    // Reads a folder: the items asked relative to the open folder and without following links
    // (a link to a private file would otherwise be indexed, stored and previewed). Only files that
    // could be listed by name are asked for their size and time.
    void read(Folder& folder, Scratch& scratch) {
        folder.read = true;
        int fd = folder.fd;
        folder.fd = -1;
        if (fd >= 0) {
            openAhead_.fetch_sub(1, std::memory_order_relaxed);
        } else {
            const std::string absolute = absolutePath(folder.relative);
            // Too long a path to open by name: its files could not be read by name either.
            if (absolute.size() >= PATH_MAX) return;
            const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.relative.empty() ? 0 : O_NOFOLLOW);
            fd = ::open(absolute.c_str(), flags);
        }
        if (fd < 0) return;

        scratch.names.clear();
        for (;;) {
            const ssize_t n = ::getdents64(fd, scratch.buffer.data(), scratch.buffer.size());
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct dirent64*>(scratch.buffer.data() + at);
                at += e->d_reclen;
                const std::string_view name = e->d_name;
                if (name == "." || name == "..") continue;
                scratch.names.emplace_back(name, e->d_type);
            }
        }
        std::sort(scratch.names.begin(), scratch.names.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });

        for (const auto& [name, type] : scratch.names) {
            scratch.relative.assign(folder.relative).append(name);
            const std::string& relative = scratch.relative;
            struct stat st {};
            bool statted = false;
            unsigned char kind = type;
            if (kind == DT_UNKNOWN) {
                if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                statted = true;
                kind = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (kind == DT_DIR) {
                if (!entersFolder(ignore_, name, relative)) continue;
                auto child = std::make_unique<Folder>(relative + "/");
                if (openAhead_.fetch_add(1, std::memory_order_relaxed) < kMaxOpenFolders) {
                    child->fd = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (child->fd < 0) openAhead_.fetch_sub(1, std::memory_order_relaxed);
                } else {
                    openAhead_.fetch_sub(1, std::memory_order_relaxed);
                }
                folder.entries.push_back({{}, std::move(child)});
                continue;
            }
            if (kind != DT_REG || CodeMap::language(name).empty() || ignore_.ignores(relative, false))
                continue;
            if (!statted && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISREG(st.st_mode) || st.st_size < 1 || st.st_size > CodeMap::maxFileBytes) continue;
            const double modified =
                static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
            folder.entries.push_back({{relative, modified, static_cast<std::int64_t>(st.st_size)}, nullptr});
        }
        ::close(fd);
    }

    // Reads the tree on several threads, each from its own stack of folders, taking from the
    // others' when its own runs dry.
    void readAhead(Folder& root) {
        queues_ = std::vector<Queue>(kReadAheadThreads);
        queues_[0].folders.push_back(&root);
        pending_ = 1;
        std::vector<std::thread> threads;
        for (unsigned t = 1; t < kReadAheadThreads; ++t) threads.emplace_back([this, t] { work(t); });
        work(0);
        for (std::thread& t : threads) t.join();
    }

    // The ordered depth-first walk: name order within a folder, first maxFiles files met.
    void walk(Folder& folder, Scratch& scratch, std::vector<ListedFile>& out) {
        if (!folder.read) read(folder, scratch);
        for (Folder::Entry& entry : folder.entries) {
            if (out.size() >= CodeMap::maxFiles) return;
            if (entry.folder) {
                walk(*entry.folder, scratch, out);
                entry.folder.reset();
            } else {
                out.push_back(std::move(entry.file));
            }
        }
    }

private:
    struct Queue {
        std::mutex mutex;
        std::deque<Folder*> folders;
    };

    std::string absolutePath(const std::string& relative) const {
        if (relative.empty()) return base_;
        const std::string_view trimmed(relative.data(), relative.size() - 1);
        return base_ == "/" ? "/" + std::string(trimmed) : base_ + "/" + std::string(trimmed);
    }

    Folder* take(unsigned self) {
        {
            Queue& own = queues_[self];
            std::lock_guard lock(own.mutex);
            if (!own.folders.empty()) {
                Folder* f = own.folders.back();
                own.folders.pop_back();
                return f;
            }
        }
        for (unsigned k = 1; k < queues_.size(); ++k) {
            Queue& other = queues_[(self + k) % queues_.size()];
            std::lock_guard lock(other.mutex);
            if (!other.folders.empty()) {
                Folder* f = other.folders.front();  // the oldest: likely the largest subtree
                other.folders.pop_front();
                return f;
            }
        }
        return nullptr;
    }

    bool stopped() const {
        return files_.load(std::memory_order_relaxed) >= kReadAheadFiles ||
               folders_.load(std::memory_order_relaxed) >= kMaxReadAheadFolders;
    }

    void work(unsigned self) {
        Scratch scratch;
        unsigned idle = 0;
        while (!stopped()) {
            Folder* folder = take(self);
            if (!folder) {
                if (pending_.load(std::memory_order_acquire) == 0) return;
                // A narrow tree leaves most threads nothing to take: they stop spinning soon.
                if (++idle < 64) {
                    std::this_thread::yield();
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
                continue;
            }
            idle = 0;
            read(*folder, scratch);
            std::size_t files = 0, folders = 0;
            {
                Queue& own = queues_[self];
                std::lock_guard lock(own.mutex);
                for (auto it = folder->entries.rbegin(); it != folder->entries.rend(); ++it) {
                    if (it->folder) {
                        own.folders.push_back(it->folder.get());
                        ++folders;
                    } else {
                        ++files;
                    }
                }
            }
            files_.fetch_add(files, std::memory_order_relaxed);
            folders_.fetch_add(1, std::memory_order_relaxed);
            pending_.fetch_add(folders, std::memory_order_relaxed);
            pending_.fetch_sub(1, std::memory_order_acq_rel);
        }
    }

    const GitIgnore& ignore_;
    const std::string base_;
    std::atomic<int> openAhead_{0};
    std::vector<Queue> queues_;
    std::atomic<std::size_t> pending_{0};  // folders queued or being read
    std::atomic<std::size_t> files_{0};
    std::atomic<std::size_t> folders_{0};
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
        // below e, as a folder
        if (relative.starts_with(e) && (e.ends_with('/') || relative[e.size()] == '/')) return true;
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
    Lister lister(ignore, standardizedPath(root));
    Folder top("");
    lister.readAhead(top);
    Scratch scratch;
    lister.walk(top, scratch, out);
    return out;
}

}  // namespace yelto
