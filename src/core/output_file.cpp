#include "core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/args.h"
#include "core/engines.h"
#include "core/error.h"
#include "core/files.h"
#include "core/scope_exit.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBackupCap = 256u * 1024 * 1024;

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

[[noreturn]] void refuse(std::string message) { throw YeltoError::usage(std::move(message)); }
// The house answer for a name that is taken, as an exclusive create reports it.
[[noreturn]] void taken(const fs::path& path) { throw YeltoError::failed(path.string() + std::string(kFileExists)); }

// A path as given, resolved against base; a relative one that leaves base is refused.
fs::path resolved(const std::string& given, const fs::path& base) {
    if (given.empty()) refuse("출력 경로를 확인하세요.");
    const fs::path expanded = expandTilde(given);
    if (expanded.is_absolute()) return expanded.lexically_normal();
    const fs::path normal = expanded.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..")
        refuse("출력 경로가 기준 폴더 밖을 가리킵니다: " + given + " (기준 " + base.string() + ")");
    return (base / normal).lexically_normal();
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether a path lies in the kernel's or the devices' trees (/dev, /proc, /sys), as written or
// once its links are followed: no file a tool makes for the user belongs there.
bool inSystemTree(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    const fs::path followed = fs::weakly_canonical(absolute, error);
    for (const fs::path& form : {absolute, error ? absolute : followed}) {
        auto part = form.begin();
        if (part == form.end() || *part != "/" || ++part == form.end()) continue;
        if (*part == "dev" || *part == "proc" || *part == "sys") return true;
    }
    return false;
}

}  // namespace

fs::path besideInput(const fs::path& input) {
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::path(expandTilde(input.string())), error);
    return (error ? input : absolute).lexically_normal().parent_path();
}

fs::path outputFolder(std::string_view name) { return DediZivaroz::defaultDataDirectory() / name; }

fs::path outputDirectory(const std::optional<std::string>& given, const fs::path& base, const fs::path& fallback) {
    if (!given) return fallback;
    fs::path folder = resolved(*given, base);
    if (inSystemTree(folder)) refuse("출력 폴더가 시스템 폴더(/dev, /proc, /sys) 안에 있습니다: " + folder.string());
    return folder;
}

bool overwriteAllowed(const Args& args, bool byDefault) {
    return args.boolean("overwrite").value_or(byDefault);
}

OutputFile OutputFile::place(const OutputRequest& request) {
    OutputFile out;
    out.overwrite_ = request.overwrite;
    out.backup_ = request.backup;
    out.privateFile_ = request.privateFile;
    out.path_ = request.given ? resolved(*request.given, request.base) : (request.base / request.defaultName);
    const fs::path& path = out.path_;
    if (inSystemTree(path)) refuse("출력 경로가 시스템 폴더(/dev, /proc, /sys) 안에 있습니다: " + path.string());
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        refuse("저장 경로가 폴더입니다: " + (name.empty() ? path.parent_path() : path).string());
    struct stat followed {};
    if (::stat(path.c_str(), &followed) == 0) {
        for (const fs::path& input : request.inputs) {
            struct stat original {};
            if (::stat(fs::path(expandTilde(input.string())).c_str(), &original) == 0 && sameFile(original, followed))
                refuse(std::string(kSameAsInput));
        }
    }
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists) {
        if (S_ISLNK(st.st_mode)) {
            // Never written through: the link's target is a file the call did not name.
            if (!request.overwrite && !request.backup) taken(path);
            refuse("출력 경로가 링크입니다: " + path.string());
        }
        if (S_ISDIR(st.st_mode)) refuse("저장 경로가 폴더입니다: " + path.string());
        if (!S_ISREG(st.st_mode)) refuse("저장 경로가 일반 파일이 아닙니다: " + path.string());
    }
    if (!request.extensions.empty()) {
        const std::string extension = lower(path.extension().string());
        bool fits = false;
        for (const std::string& wanted : request.extensions) fits = fits || extension == wanted;
        if (!fits) {
            std::string expected;
            for (const std::string& wanted : request.extensions) expected += (expected.empty() ? "" : ", ") + wanted;
            if (!request.extensionRefusal.empty()) refuse(request.extensionRefusal);
            refuse("출력 파일의 확장자가 " + request.format + " 형식과 맞지 않습니다: " + path.string() + " (" +
                   expected + ")");
        }
    }
    if (exists && !request.overwrite && !request.backup) taken(path);

    const bool dataFolder = !request.given || !fs::path(expandTilde(*request.given)).is_absolute();
    if (request.createFolders) {
        out.makeFolder_ = path.parent_path();
    } else if (dataFolder && request.base == path.parent_path()) {
        // The base itself (a data folder on first use) is made; a folder the call named is not.
        out.makeFolder_ = request.base;
    }
    if (out.makeFolder_.empty()) {
        std::error_code error;
        if (!fs::is_directory(path.parent_path(), error))
            throw YeltoError::failed("저장할 폴더가 없습니다: " + path.parent_path().string());
    }
    return out;
}

void OutputFile::prepare() const {
    if (!makeFolder_.empty()) createPrivateDirectories(makeFolder_);
    if (!backup_) return;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::string bytes;
    try {
        bytes = readFileSafely(path_, kBackupCap);
    } catch (const FileReadError& e) {
        throw YeltoError::failed("백업을 만들 수 없습니다: " + path_.string() + " (" + e.what() + ")");
    }
    AtomicWriteOptions options;
    options.mode = st.st_mode & 07777;
    options.followSymlink = false;
    options.createFolders = false;
    writeFileAtomically(path_.string() + ".bak", bytes, options);
}

void OutputFile::write(std::string_view bytes) const {
    if (bytes.empty()) refuse("저장할 내용이 없어 파일을 만들지 않았습니다: " + path_.string());
    write([&](int fd) {
        std::string_view left = bytes;
        while (!left.empty()) {
            const ssize_t n = ::write(fd, left.data(), left.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw YeltoError::failed("파일을 쓸 수 없습니다: " + path_.string() + " (" + std::strerror(errno) + ")");
            left.remove_prefix(static_cast<std::size_t>(n));
        }
    });
}

void OutputFile::write(const std::function<void(int fd)>& fill) const {
    prepare();
    AtomicWriteOptions options;
    options.userMode = !privateFile_;
    if (privateFile_) options.mode = 0600;
    options.followSymlink = false;
    options.createFolders = false;
    options.replace = overwrite_ || backup_;
    const auto checked = [&](int fd) {
        fill(fd);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size == 0)
            refuse("저장할 내용이 없어 파일을 만들지 않았습니다: " + path_.string());
    };
    try {
        writeFileAtomically(path_, checked, options);
    } catch (const YeltoError&) {
        struct stat st {};
        // Someone made the file between the check and the write: it stays as it is.
        if (!options.replace && ::lstat(path_.c_str(), &st) == 0) taken(path_);
        throw;
    }
}

void OutputFile::writeVia(const std::function<void(const fs::path& fresh)>& fill) const {
    prepare();
    std::string pattern =
        (path_.parent_path() / ("." + path_.stem().string() + ".yelto-XXXXXX" + path_.extension().string())).string();
    const int suffix = static_cast<int>(path_.extension().string().size());
    const int fd = ::mkostemps(pattern.data(), suffix, O_CLOEXEC);
    if (fd < 0)
        throw YeltoError::failed("파일을 쓸 수 없습니다: " + path_.string() + " (" + std::strerror(errno) + ")");
    mode_t mode = privateFile_ ? 0600 : static_cast<mode_t>(userFileMode());
    struct stat old {};
    if (!privateFile_ && ::lstat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
    ::fchmod(fd, mode);
    ::close(fd);
    const fs::path fresh = pattern;
    bool placed = false;
    const ScopeExit cleanup([&] {
        if (!placed) ::unlink(fresh.c_str());
    });
    fill(fresh);
    struct stat st {};
    if (::lstat(fresh.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        refuse("저장할 내용이 없어 파일을 만들지 않았습니다: " + path_.string());
    putInPlace(fresh);
    placed = true;
}

void OutputFile::adopt(const fs::path& finished) const {
    prepare();
    putInPlace(finished);
}

void OutputFile::putInPlace(const fs::path& finished) const {
    if (privateFile_) ::chmod(finished.c_str(), 0600);
    int error = 0;
    if (overwrite_ || backup_) {
        if (::rename(finished.c_str(), path_.c_str()) != 0) error = errno;
    } else {
        error = renameNoReplace(finished, path_);
    }
    if (error == EEXIST) taken(path_);
    if (error)
        throw YeltoError::failed("파일을 쓸 수 없습니다: " + path_.string() + " (" +
                                 std::system_category().message(error) + ")");
}

}  // namespace yelto
