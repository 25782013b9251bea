#include "retrieval/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace yelto::TreeWalk {

namespace {

[[noreturn]] void raise(int error, const std::string& path) {
    throw std::system_error(error, std::system_category(), path);
}

struct Walker {
    const std::filesystem::path& root;
    OnError onError;
    const std::function<bool(const Entry&)>& visit;
    std::string relative;

    std::string shown() const { return relative.empty() ? root.string() : (root / relative).string(); }

    // Walks the open folder fd (owned) whose relative path is `relative`.
    void folder(int fd) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            const int error = errno;
            ::close(fd);
            if (onError == OnError::raise) raise(error, shown());
            return;
        }
        struct Closer {
            DIR* d;
            ~Closer() { ::closedir(d); }
        } closer{dir};
        const std::size_t base = relative.size();
        for (;;) {
            errno = 0;
            const dirent* item = ::readdir(dir);
            if (!item) {
                if (errno != 0 && onError == OnError::raise) raise(errno, shown());
                break;
            }
            const std::string_view name(item->d_name);
            if (name == "." || name == "..") continue;
            relative.resize(base);
            if (base) relative += '/';
            relative += name;
            struct stat st {};
            if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;  // gone since it was listed
                if (onError == OnError::raise) raise(errno, shown());
                continue;
            }
            const bool enter = visit(Entry{relative, name, st});
            if (!enter || !S_ISDIR(st.st_mode)) continue;
            const int child = ::openat(::dirfd(dir), item->d_name,
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (child < 0) {
                if (errno == ENOENT) continue;
                if (onError == OnError::raise) raise(errno, shown());
                continue;
            }
            folder(child);
        }
        relative.resize(base);
    }
};

}  // namespace

void walk(const std::filesystem::path& root, OnError onError, const std::function<bool(const Entry&)>& visit) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) raise(errno, root.string());
    Walker walker{root, onError, visit, {}};
    walker.folder(fd);
}

}  // namespace yelto::TreeWalk
