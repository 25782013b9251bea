#include "egress/ledger_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_descriptor.h"
#include "core/files.h"

namespace yelto::LedgerFile {

namespace {

std::string reason(const std::filesystem::path& file, int error) {
    return file.string() + ": " + std::strerror(error);
}

void lock(int fd, int operation, const std::filesystem::path& file) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) throw YeltoError::failed(reason(file, errno));
    }
}

}  // namespace

void append(const std::filesystem::path& file, std::string_view line, std::string_view openError) {
    createPrivateDirectories(file.parent_path());
    const FileDescriptor fd(
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) throw YeltoError::usage(std::string(openError));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw YeltoError::usage(std::string(openError));
    lock(fd.get(), LOCK_EX, file);
    // Under the lock the size is where this line starts; no cooperating writer moves it.
    if (::fstat(fd.get(), &info) != 0) throw YeltoError::failed(reason(file, errno));
    const off_t before = info.st_size;
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd.get(), line.data() + written, line.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int error = n < 0 ? errno : EIO;
        if (written > 0 && ::ftruncate(fd.get(), before) != 0) {
            throw YeltoError::failed(reason(file, error) + " (잘린 줄을 되돌리지 못했습니다)");
        }
        throw YeltoError::failed(reason(file, error));
    }
}

bool readLines(const std::filesystem::path& file,
               const std::function<void(std::string_view line, std::size_t number)>& each) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return false;
        throw YeltoError::failed(reason(file, errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw YeltoError::failed(reason(file, errno));
    if (!S_ISREG(info.st_mode)) throw YeltoError::failed(reason(file, EINVAL));
    lock(fd.get(), LOCK_SH, file);

    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::vector<char> buffer(kChunk);
    std::string carry;
    std::size_t number = 0;
    const auto emit = [&](std::string_view line) {
        ++number;
        if (!line.empty()) each(line, number);
    };
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw YeltoError::failed(reason(file, errno));
        }
        if (n == 0) break;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        for (std::size_t feed; (feed = chunk.find('\n')) != std::string_view::npos;) {
            if (carry.empty()) {
                emit(chunk.substr(0, feed));
            } else {
                carry.append(chunk.substr(0, feed));
                emit(carry);
                carry.clear();
            }
            chunk.remove_prefix(feed + 1);
        }
        carry.append(chunk);
    }
    if (!carry.empty()) emit(carry);
    return true;
}

}  // namespace yelto::LedgerFile
