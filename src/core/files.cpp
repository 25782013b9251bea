#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "core/error.h"
#include "core/file_descriptor.h"
#include "core/huge_pages.h"
#include "core/strings.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

std::string errorText(int errorNumber) { return std::system_category().message(errorNumber); }

FileReadError::Reason reasonFor(int errorNumber) {
    switch (errorNumber) {
        case ENOENT:
        case ENOTDIR:
            return FileReadError::Reason::NotFound;
        case EACCES:
        case EPERM:
            return FileReadError::Reason::PermissionDenied;
        case EISDIR:
        case ENXIO:
        case ENODEV:
            return FileReadError::Reason::NotRegular;
        default:
            return FileReadError::Reason::IOError;
    }
}

FileReadError readError(FileReadError::Reason reason, int errorNumber, const fs::path& path,
                        std::string_view what) {
    std::string message = "파일을 읽을 수 없습니다: " + path.string() + " (" + std::string(what) + ")";
    return FileReadError(reason, errorNumber, std::move(message));
}

FileReadError readError(int errorNumber, const fs::path& path) {
    return readError(reasonFor(errorNumber), errorNumber, path, errorText(errorNumber));
}

// Pseudo-file systems whose entries can block, have side effects or never end.
bool isSpecialTree(std::string_view resolved) {
    for (std::string_view root : {"/proc", "/sys", "/dev"}) {
        if (resolved.substr(0, root.size()) == root &&
            (resolved.size() == root.size() || resolved[root.size()] == '/'))
            return true;
    }
    return false;
}

[[noreturn]] void failWrite(const fs::path& path, int errorNumber) {
    throw YeltoError::failed("파일을 쓸 수 없습니다: " + path.string() + " (" + errorText(errorNumber) + ")");
}

// The file a path finally names, following symlinks one hop at a time; a dangling link gives
// the (missing) file it points to.
fs::path resolveLinks(const fs::path& path) {
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> buffer(PATH_MAX + 1);
        ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
        if (n < 0) return current;
        fs::path target(std::string(buffer.data(), static_cast<std::size_t>(n)));
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    failWrite(path, ELOOP);
}

bool writeAll(int fd, std::string_view bytes, int& errorNumber) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            errorNumber = errno;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void syncDirectory(const fs::path& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The temp files of writeFileAtomically are ".NAME" + this + six characters from mkostemp.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;
// A temp file younger than this may belong to a writer that has not locked it yet.
constexpr std::time_t kStaleTempAge = 2;

bool isTempName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kTempSuffixLength || !name.starts_with(prefix)) return false;
    for (const char c : name.substr(prefix.size()))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Removes the temp files of one target that a killed write left in the folder: our own
// regular files, named as writeFileAtomically names them, old enough and not locked by a
// writer still at work. Best effort: what cannot be checked is left alone.
void removeStaleTemps(const fs::path& folder, std::string_view prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!isTempName(name, prefix)) continue;
        FileDescriptor fd(
            ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0) continue;
        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid() ||
            opened.st_mtime > now - kStaleTempAge)
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the same file under that name, not one renamed into place meanwhile.
        struct stat named {};
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
            continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

namespace {

// Opens resolved, a path free of symbolic links (O_NOFOLLOW in extraFlags refuses a link put at
// the file itself), for reading, refusing anything but a regular file outside /proc, /sys and
// /dev; fills st. Errors name path as the caller gave it. Returns the descriptor; throws
// FileReadError.
int openResolved(const std::string& resolved, const fs::path& path, struct stat& st, int extraFlags) {
    if (isSpecialTree(resolved))
        throw readError(FileReadError::Reason::NotRegular, 0, path, "일반 파일이 아닙니다");

    // O_NONBLOCK keeps the open itself from waiting on a FIFO or a device.
    FileDescriptor fd(
        ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags));
    if (fd.get() < 0) throw readError(errno, path);
    if (::fstat(fd.get(), &st) != 0) throw readError(errno, path);
    if (!S_ISREG(st.st_mode))
        throw readError(FileReadError::Reason::NotRegular, 0, path, "일반 파일이 아닙니다");
    const int raw = fd.get();
    fd.release();
    return raw;
}

// openResolved for a file named by outside input, resolved first.
int openRegularFile(const fs::path& path, struct stat& st) {
    if (path.empty()) throw readError(ENOENT, path);
    char* resolvedRaw = ::realpath(path.c_str(), nullptr);
    if (!resolvedRaw) throw readError(errno, path);
    std::string resolved(resolvedRaw);
    std::free(resolvedRaw);
    return openResolved(resolved, path, st, 0);
}

// The whole of an opened regular file, at most maxBytes.
std::string readOpened(const FileDescriptor& fd, const struct stat& st, const fs::path& path,
                       std::size_t maxBytes) {
    auto tooLarge = [&] {
        return readError(FileReadError::Reason::TooLarge, EFBIG, path,
                         "최대 " + std::to_string(maxBytes) + "바이트를 넘습니다");
    };
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) throw tooLarge();

    // Read straight into the string at the size fstat gave, then on through a small buffer in
    // case the file grew since.
    const auto expected = static_cast<std::size_t>(st.st_size);
    std::string bytes;
    bytes.reserve(expected);
    adviseHugePages(bytes.data(), bytes.capacity());
    bytes.resize(expected);
    std::size_t got = 0;
    while (got < expected) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, expected - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw readError(errno, path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    if (got < expected) return bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw readError(errno, path);
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) throw tooLarge();
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace

namespace {

// Up to length bytes of an opened file from offset start; fewer when it shrank meanwhile.
std::string readRange(const FileDescriptor& fd, const fs::path& path, std::uintmax_t start, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(fd.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw readError(errno, path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

std::string readFileTail(const fs::path& path, std::size_t maxBytes, std::uint64_t* fileSize) {
    struct stat st {};
    const FileDescriptor fd(openRegularFile(path, st));
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    if (fileSize) *fileSize = size;
    const std::uintmax_t start = size > maxBytes ? size - maxBytes : 0;
    return readRange(fd, path, start, static_cast<std::size_t>(size - start));
}

std::string readFileHead(const fs::path& path, std::size_t maxBytes) {
    struct stat st {};
    const FileDescriptor fd(openRegularFile(path, st));
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    return readRange(fd, path, 0, static_cast<std::size_t>(std::min<std::uintmax_t>(size, maxBytes)));
}

std::string readFileSafely(const fs::path& path, std::size_t maxBytes) {
    struct stat st {};
    const FileDescriptor fd(openRegularFile(path, st));
    return readOpened(fd, st, path, maxBytes);
}

std::string readWalkedFileSafely(const fs::path& path, std::size_t maxBytes) {
    if (path.empty() || !path.is_absolute()) throw readError(ENOENT, path);
    // A link put in the file's place since the walk is refused rather than followed.
    struct stat st {};
    const FileDescriptor fd(openResolved(path.lexically_normal().native(), path, st, O_NOFOLLOW));
    return readOpened(fd, st, path, maxBytes);
}

std::string readWalkedFileHead(const fs::path& path, std::size_t maxBytes) {
    if (path.empty() || !path.is_absolute()) throw readError(ENOENT, path);
    struct stat st {};
    const FileDescriptor fd(openResolved(path.lexically_normal().native(), path, st, O_NOFOLLOW));
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    return readRange(fd, path, 0, static_cast<std::size_t>(std::min<std::uintmax_t>(size, maxBytes)));
}

StreamedFile::StreamedFile(const fs::path& path) : path_(path) {
    struct stat st {};
    fd_ = openRegularFile(path, st);
    size_ = static_cast<std::uint64_t>(st.st_size);
}

StreamedFile::~StreamedFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t StreamedFile::read(char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, capacity);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw readError(errno, path_);
    }
}

void StreamedFile::seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) throw readError(errno, path_);
}

void createPrivateDirectories(const fs::path& directory) {
    if (directory.empty()) return;
    fs::path prefix;
    for (const auto& part : directory) {
        prefix /= part;
        if (part == prefix.root_path() || part.empty()) continue;
        if (::mkdir(prefix.c_str(), 0700) == 0) continue;
        int error = errno;
        struct stat st {};
        if (error == EEXIST || error == EACCES || error == EROFS || error == EPERM) {
            if (::stat(prefix.c_str(), &st) == 0) {
                if (S_ISDIR(st.st_mode)) continue;
                error = ENOTDIR;
            }
        }
        throw YeltoError::failed("폴더를 만들 수 없습니다: " + prefix.string() + " (" + errorText(error) +
                                 ")");
    }
}

namespace {

// The umask without changing it: read from the kernel's status file, which other threads cannot
// race, with a brief set-and-restore only where that file lacks the line.
mode_t processUmask() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                found = true;
                break;
            }
        std::fclose(status);
        if (found) return static_cast<mode_t>(value & 0777);
    }
    const mode_t old = ::umask(022);
    ::umask(old);
    return old;
}

}  // namespace

void writeFileAtomically(const fs::path& path, std::string_view bytes, const AtomicWriteOptions& options) {
    writeFileAtomically(
        path,
        [&](int fd) {
            int error = 0;
            if (!writeAll(fd, bytes, error)) failWrite(path, error);
        },
        options);
}

void writeFileAtomically(const fs::path& path, const std::function<void(int fd)>& fill,
                         const AtomicWriteOptions& options) {
    const fs::path target = options.followSymlink && options.replace ? resolveLinks(path) : path;
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    if (options.createFolders) createPrivateDirectories(folder);

    mode_t mode = options.userMode ? (0666 & ~processUmask()) : 0600;
    struct stat st {};
    const bool present = ::lstat(target.c_str(), &st) == 0;
    if (present && !options.replace) failWrite(path, EEXIST);
    if (present && !S_ISLNK(st.st_mode)) {
        if (!S_ISREG(st.st_mode)) failWrite(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        mode = st.st_mode & 07777;
    }
    if (options.mode) mode = static_cast<mode_t>(*options.mode & 07777);

    const std::string tempPrefix = "." + target.filename().string() + std::string(kTempInfix);
    removeStaleTemps(folder, tempPrefix);
    std::string temp = (folder / (tempPrefix + "XXXXXX")).string();
    int rawFd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (rawFd < 0) failWrite(path, errno);
    FileDescriptor fd(rawFd);
    // Held until the rename, so another writer's clean-up never takes a live temp file.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    auto fail = [&](int error) {
        ::unlink(temp.c_str());
        failWrite(path, error);
    };
    if (::fchmod(fd.get(), mode) != 0) fail(errno);
    try {
        fill(fd.get());
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (::fsync(fd.get()) != 0) fail(errno);
    if (!options.replace) {
        if (const int error = renameNoReplace(temp, target)) fail(error);
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
        fail(errno);
    }
    fd.close();
    syncDirectory(folder);
}

unsigned userFileMode() { return 0666 & ~processUmask(); }

int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without RENAME_NOREPLACE still refuse to link over an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());  // only the new name goes; the file stays where it was
        return error;
    }
    return 0;
}

FileLock::FileLock(const fs::path& lockFile, std::string_view failure) {
    auto fail = [&](int error) {
        throw YeltoError::failed(std::string(failure) + lockFile.string() + " (" + errorText(error) + ")");
    };
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd_ < 0) fail(errno);
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd_);
        fail(error);
    }
}

FileLock::FileLock(const fs::path& lockFile, NoWait, std::string_view failure) {
    auto fail = [&](int error) {
        throw YeltoError::failed(std::string(failure) + lockFile.string() + " (" + errorText(error) + ")");
    };
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd_ < 0) fail(errno);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (error != EWOULDBLOCK) fail(error);
        return;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

fs::path moveAside(const fs::path& path) {
    const std::string base =
        path.string() + ".bad-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string candidate = base;
    for (int counter = 1; counter < 10000; ++counter) {
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
            return candidate;
        int error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // File systems without RENAME_NOREPLACE: check first, then rename.
            struct stat st {};
            if (::lstat(candidate.c_str(), &st) != 0) {
                if (::rename(path.c_str(), candidate.c_str()) == 0) return candidate;
                error = errno;
            } else {
                error = EEXIST;
            }
        }
        if (error != EEXIST)
            throw YeltoError::failed("파일을 옮길 수 없습니다: " + path.string() + " (" + errorText(error) +
                                     ")");
        candidate = base + "-" + std::to_string(counter);
    }
    throw YeltoError::failed("파일을 옮길 수 없습니다: " + path.string() + " (" + errorText(EEXIST) + ")");
}

namespace {

std::mutex& liveScratchMutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<std::string>& liveScratch() {
    static std::set<std::string> paths;
    return paths;
}

void forget(const fs::path& path) {
    if (path.empty()) return;
    const std::lock_guard lock(liveScratchMutex());
    liveScratch().erase(path.native());
}

void removeScratch(const fs::path& path) {
    if (path.empty()) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
    forget(path);
}

// Whether name is "yelto-<pid>-XXXXXX"; the pid is returned.
std::optional<pid_t> scratchOwnerPID(std::string_view name) {
    constexpr std::string_view kPrefix = "yelto-";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 10 || name.size() - dash - 1 != 6) return std::nullopt;
    const std::optional<std::int64_t> pid = Strings::parseInteger(name.substr(0, dash), Strings::Sign::refused);
    if (!pid) return std::nullopt;
    for (const char c : name.substr(dash + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
    if (*pid <= 0 || *pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
    return static_cast<pid_t>(*pid);
}

fs::path temporaryRoot() {
    std::error_code ec;
    fs::path root = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : root;
}

}  // namespace

ScratchDir::ScratchDir(fs::path path) : path_(std::move(path)) {
    if (path_.empty()) return;
    const std::lock_guard lock(liveScratchMutex());
    liveScratch().insert(path_.native());
}

ScratchDir::~ScratchDir() { removeScratch(path_); }

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
    if (this != &other) {
        removeScratch(path_);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

fs::path ScratchDir::release() {
    forget(path_);
    fs::path kept = std::move(path_);
    path_.clear();
    return kept;
}

ScratchDir makeScratchDir() {
    const fs::path root = temporaryRoot();
    static std::once_flag swept;
    std::call_once(swept, [&] { sweepStaleScratchDirs(root); });
    std::string pattern = (root / ("yelto-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw YeltoError::failed("임시 폴더를 만들 수 없습니다: " + root.string() + " (" + errorText(errno) +
                                 ")");
    return ScratchDir(fs::path(pattern));
}

void removeLiveScratchDirs() noexcept {
    std::set<std::string> paths;
    {
        const std::lock_guard lock(liveScratchMutex());
        paths.swap(liveScratch());
    }
    for (const std::string& path : paths) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

std::size_t sweepStaleScratchDirs(const fs::path& folder) {
    const fs::path root = folder.empty() ? temporaryRoot() : folder;
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::optional<pid_t> pid = scratchOwnerPID(it->path().filename().native());
        if (!pid || *pid == ::getpid()) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // EPERM means the process lives under another user: only a vanished one gives ESRCH.
        if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        if (fs::remove_all(it->path(), ignored) > 0 && !ignored) ++removed;
    }
    return removed;
}

namespace {

[[noreturn]] void copyFailure(const fs::path& path, int error) {
    throw YeltoError::failed(path.native() + ": " + std::strerror(error));
}

// Copies [from, to) at the same offsets; copy_file_range where it works, else read and write.
void copyRange(int in, int out, off_t from, off_t to, const fs::path& source) {
    bool ranged = true;
    while (from < to) {
        if (ranged) {
            loff_t inOffset = from;
            loff_t outOffset = from;
            const ssize_t n = ::copy_file_range(in, &inOffset, out, &outOffset, static_cast<std::size_t>(to - from), 0);
            if (n > 0) {
                from += n;
                continue;
            }
            if (n == 0) return;  // the file shrank meanwhile
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) copyFailure(source, errno);
            ranged = false;
        }
        char buffer[1 << 16];
        const ssize_t r = ::pread(in, buffer, static_cast<std::size_t>(std::min<off_t>(to - from, sizeof buffer)), from);
        if (r == 0) return;
        if (r < 0) {
            if (errno == EINTR) continue;
            copyFailure(source, errno);
        }
        for (ssize_t done = 0; done < r;) {
            const ssize_t w = ::pwrite(out, buffer + done, static_cast<std::size_t>(r - done), from + done);
            if (w < 0) {
                if (errno == EINTR) continue;
                copyFailure(source, errno);
            }
            done += w;
        }
        from += r;
    }
}

void copyTreeInto(const fs::path& source, const fs::path& destination, const TreeCopyOptions& options, mode_t mode) {
    if (::mkdir(destination.c_str(), 0700) != 0) copyFailure(destination, errno);
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) copyFailure(source, ec.value());
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) copyFailure(source, ec.value());
        entries.push_back(*it);
    }
    if (ec) copyFailure(source, ec.value());
    for (const fs::directory_entry& entry : entries) {
        if (options.leaveOut && options.leaveOut(entry)) continue;
        const fs::path target = destination / entry.path().filename();
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0) copyFailure(entry.path(), errno);
        if (S_ISDIR(st.st_mode)) {
            copyTreeInto(entry.path(), target, options, st.st_mode & 07777);
        } else if (S_ISREG(st.st_mode)) {
            // O_NONBLOCK so a FIFO swapped in after the listing cannot block the open.
            const FileDescriptor in(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            if (in.get() < 0) copyFailure(entry.path(), errno);
            struct stat opened {};
            if (::fstat(in.get(), &opened) != 0) copyFailure(entry.path(), errno);
            if (!S_ISREG(opened.st_mode)) continue;
            const FileDescriptor out(
                ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, opened.st_mode & 07777));
            if (out.get() < 0) copyFailure(target, errno);
            copyFileData(in.get(), out.get(), entry.path());
            if (::fchmod(out.get(), opened.st_mode & 07777) != 0) copyFailure(target, errno);
        } else if (S_ISLNK(st.st_mode) && options.keepLinks) {
            const fs::path link = fs::read_symlink(entry.path(), ec);
            if (ec) copyFailure(entry.path(), ec.value());
            if (::symlink(link.c_str(), target.c_str()) != 0) copyFailure(target, errno);
        }
    }
    if (::chmod(destination.c_str(), mode | S_IRWXU) != 0) copyFailure(destination, errno);
}

}  // namespace

void copyFileData(int in, int out, const fs::path& source) {
    struct stat st {};
    if (::fstat(in, &st) != 0) copyFailure(source, errno);
    if (st.st_size > 0 && ::ioctl(out, FICLONE, in) == 0) return;
    off_t position = 0;
    for (;;) {
        const off_t data = ::lseek(in, position, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            // No hole search on this file system: the rest is copied densely.
            copyRange(in, out, position, std::numeric_limits<off_t>::max(), source);
            break;
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0) hole = std::numeric_limits<off_t>::max();
        copyRange(in, out, data, hole, source);
        position = hole;
        if (hole == std::numeric_limits<off_t>::max()) break;
    }
    const off_t end = ::lseek(in, 0, SEEK_END);
    if (end < 0) copyFailure(source, errno);
    if (::ftruncate(out, end) != 0) copyFailure(source, errno);
}

void copyTree(const fs::path& source, const fs::path& destination, const TreeCopyOptions& options) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) copyFailure(source, errno);
    copyTreeInto(source, destination, options, st.st_mode & 07777);
}

std::uintmax_t apparentTreeSize(const fs::path& folder, std::uintmax_t limit,
                                const std::function<bool(const fs::directory_entry&)>& leaveOut) {
    std::uintmax_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (leaveOut && leaveOut(*it)) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        total += static_cast<std::uintmax_t>(st.st_size);
        if (total > limit) break;
    }
    return total;
}

fs::path accountHomeDirectory() {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return {};
}

fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        const fs::path path(home);
        if (path.is_absolute()) return path;
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        return ec ? path : absolute.lexically_normal();
    }
    if (fs::path account = accountHomeDirectory(); !account.empty()) return account;
    throw YeltoError::failed("홈 폴더를 찾을 수 없습니다.");
}

std::string expandTilde(std::string_view path) {
    if (path.empty() || path[0] != '~') return std::string(path);
    std::size_t slash = path.find('/');
    std::string_view user =
        path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    std::string home;
    if (user.empty()) {
        home = homeDirectory().string();
    } else {
        std::vector<char> buffer(16384);
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::string name(user);
        if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
            !found->pw_dir)
            return std::string(path);
        home = found->pw_dir;
    }
    while (!rest.empty() && !home.empty() && home.back() == '/') home.pop_back();
    return home + std::string(rest);
}

FileStamp fileStamp(const std::filesystem::path& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace yelto
