#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace yelto {

// Why readFileSafely refused or failed; callers turn it into their own message.
class FileReadError : public std::exception {
public:
    enum class Reason {
        NotFound,          // no such file (or a path component is not a folder)
        NotRegular,        // a folder, FIFO, device, socket, or below /proc, /sys, /dev
        TooLarge,          // more than the byte cap
        PermissionDenied,  // no read permission
        IOError,           // any other failure
    };

    FileReadError(Reason reason, int errorNumber, std::string message)
        : reason_(reason), errorNumber_(errorNumber), message_(std::move(message)) {}

    Reason reason() const { return reason_; }
    int errorNumber() const { return errorNumber_; }  // errno, 0 when none applies
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Reason reason_;
    int errorNumber_;
    std::string message_;
};

// Reads a whole regular file named by outside input, never blocking on a FIFO or device:
// opened O_NONBLOCK and checked with fstat, paths below /proc, /sys and /dev refused after
// resolving links, at most maxBytes. Throws FileReadError.
std::string readFileSafely(const std::filesystem::path& path, std::size_t maxBytes);

// The last maxBytes bytes of a file (all of it when shorter), under readFileSafely's rules: a
// FIFO, device or folder is refused at once without blocking, and only the tail is read, so a
// huge or sparse file costs one short read. fileSize, when given, receives the whole file's size.
// Throws FileReadError.
std::string readFileTail(const std::filesystem::path& path, std::size_t maxBytes, std::uint64_t* fileSize = nullptr);
// The first maxBytes bytes of a file (all of it when shorter), under readFileSafely's rules but
// never "too large": only the head is read, so a huge file costs what its head costs. Throws
// FileReadError.
std::string readFileHead(const std::filesystem::path& path, std::size_t maxBytes);
// readFileSafely for a file a directory walk found: an absolute path whose folders are real
// folders (the walk started at a resolved root and entered no link), so it is not resolved
// again; a link at the file itself is refused. Saves a lookup per path component when many
// files are read.
std::string readWalkedFileSafely(const std::filesystem::path& path, std::size_t maxBytes);
// readFileHead for a file a directory walk found, on readWalkedFileSafely's terms.
std::string readWalkedFileHead(const std::filesystem::path& path, std::size_t maxBytes);

// A regular file named by outside input, opened for streaming under readFileSafely's rules
// (links resolved; /proc, /sys and /dev refused; a FIFO or device refused without blocking).
class StreamedFile {
public:
    // Throws FileReadError.
    explicit StreamedFile(const std::filesystem::path& path);
    ~StreamedFile();
    StreamedFile(const StreamedFile&) = delete;
    StreamedFile& operator=(const StreamedFile&) = delete;

    // The size when opened.
    std::uint64_t size() const { return size_; }
    // Up to capacity bytes into buffer from the current position; 0 at the end. Throws
    // FileReadError.
    std::size_t read(char* buffer, std::size_t capacity);
    // Moves the read position to offset bytes from the start. Throws FileReadError.
    void seek(std::uint64_t offset);

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Creates the folder and its missing parents with mode 0700 (existing ones are left as they
// are). Throws YeltoError::failed.
void createPrivateDirectories(const std::filesystem::path& directory);

// How writeFileAtomically treats the file at the path.
struct AtomicWriteOptions {
    // The new file's mode; without one a replaced file keeps its mode and a new one is 0600.
    std::optional<unsigned> mode;
    // Replace a symlink's target (the default) or the link itself.
    bool followSymlink = true;
    // A file made for the user (audio, exports): a new one gets 0666 less the umask, not 0600.
    bool userMode = false;
    // Make missing parent folders (0700); when false a missing folder fails the write.
    bool createFolders = true;
    // Replace what is at the path; when false anything there (a file, a link, even a dangling
    // one) fails the write with EEXIST and stays untouched, links are not followed, and the new
    // file is put in place with renameNoReplace, so a file made meanwhile is not replaced either.
    bool replace = true;
};

// Replaces the file with bytes: a temp file in the same folder, fsync, rename. A symlink is
// followed and its target replaced; a replaced file keeps its mode, a new one is 0600; missing
// parent folders are made 0700. On failure the old file is untouched. Temp files of the same
// target that a killed write left behind are removed first. Throws YeltoError::failed.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const AtomicWriteOptions& options = {});
// The same for content too large to hold in memory: fill writes it to the temp file's
// descriptor (and may seek in it). An exception from fill removes the temp file, leaves the old
// file untouched and passes on.
void writeFileAtomically(const std::filesystem::path& path, const std::function<void(int fd)>& fill,
                         const AtomicWriteOptions& options = {});

// The mode a new file made for the user gets: 0666 less the process's umask.
unsigned userFileMode();

// Renames from to to unless something (a file, a link) is at to already, atomically where the
// file system can (RENAME_NOREPLACE), else by link and unlink. Returns 0 or the errno: EEXIST when
// to exists, EXDEV across file systems.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// What identifies a file's content between two looks without reading it: another process that
// replaced or rewrote it changes at least one member.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of path (links followed); exists is false when it cannot be read. Never fails.
FileStamp fileStamp(const std::filesystem::path& path) noexcept;

// An exclusive flock on a lock file (created 0600 when missing), held until the value is
// destroyed; other threads and processes locking the same file wait. Throws YeltoError::failed
// with the failure text, the path and the reason.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& lockFile,
                      std::string_view failure = "파일을 잠글 수 없습니다: ");
    // Takes the lock only when nobody holds it, without waiting; locked() tells whether it did.
    struct NoWait {};
    FileLock(const std::filesystem::path& lockFile, NoWait,
             std::string_view failure = "파일을 잠글 수 없습니다: ");
    ~FileLock();  // closing releases the lock
    bool locked() const { return fd_ >= 0; }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

// Renames a file that could not be decoded to "NAME.bad-<unix time>" (with "-N" added when
// that exists) and returns the new path. Throws YeltoError::failed.
std::filesystem::path moveAside(const std::filesystem::path& path);

// A private folder for one call under the system temporary folder, named
// "yelto-<pid>-XXXXXX" (0700), removed with its content when the value is destroyed. While it
// lives it is listed, so the program's exit path can remove what calls cut short left behind.
class ScratchDir {
public:
    explicit ScratchDir(std::filesystem::path path);
    ~ScratchDir();
    ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    ScratchDir& operator=(ScratchDir&& other) noexcept;
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Keeps the folder for the caller: it is no longer removed here or at exit.
    std::filesystem::path release();

private:
    std::filesystem::path path_;
};

// Throws YeltoError::failed. The first call of a process also sweeps stale scratch folders.
ScratchDir makeScratchDir();

// Removes every scratch folder a live ScratchDir holds, for the exit path (end of input,
// SIGTERM) that ends the process without unwinding the calls still running.
void removeLiveScratchDirs() noexcept;

// Removes the folders in root (the system temporary folder when empty) named exactly
// "yelto-<pid>-XXXXXX" (six letters or digits) that belong to this user and whose process is
// gone; other names, links and files are left alone. Returns how many went. Cheap: one listing
// of root, one kill(pid, 0) per match.
std::size_t sweepStaleScratchDirs(const std::filesystem::path& root = {});

// Copies a project tree into destination (which must not exist): folders and regular files
// with their modes, file data through a reflink where the file system offers one, else range
// by range so holes stay holes (a sparse file costs no more disk in the copy). Links are
// copied as links when keepLinks is set and left out otherwise; FIFOs, sockets and devices are
// left out, as is every entry leaveOut names. Throws YeltoError::failed "<path>: <reason>".
struct TreeCopyOptions {
    bool keepLinks = false;
    std::function<bool(const std::filesystem::directory_entry&)> leaveOut;
};
void copyTree(const std::filesystem::path& source, const std::filesystem::path& destination,
              const TreeCopyOptions& options = {});

// Copies the data of one open regular file into another, holes kept, the target cut to the
// source's length. Throws YeltoError::failed naming source.
void copyFileData(int in, int out, const std::filesystem::path& source);

// The summed sizes (apparent, holes counted) of the regular files below folder, links not
// followed; the walk stops once the sum passes limit, so the result is then only known to be
// above it. Unreadable entries count nothing.
std::uintmax_t apparentTreeSize(const std::filesystem::path& folder, std::uintmax_t limit,
                                const std::function<bool(const std::filesystem::directory_entry&)>& leaveOut = {});

// $HOME when set and not empty (a relative one made absolute against the working folder, as
// every path the program opens with it is), else the home folder of the user's password entry.
std::filesystem::path homeDirectory();

// The home folder of the real user's password entry, whatever $HOME says; empty when there is none.
std::filesystem::path accountHomeDirectory();

// "~" and "~/…" become the home folder, "~user/…" that user's home; anything else is unchanged.
std::string expandTilde(std::string_view path);

}  // namespace yelto
