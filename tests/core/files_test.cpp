#include "core/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "scoped_env.h"
#include "support/test_support.h"

using namespace yelto;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::optional<FileReadError::Reason> refusal(const fs::path& path, std::size_t cap = 1 << 20) {
    try {
        readFileSafely(path, cap);
    } catch (const FileReadError& e) {
        return e.reason();
    }
    return std::nullopt;
}

std::optional<FileReadError::Reason> tailRefusal(const fs::path& path) {
    try {
        readFileTail(path, 16);
    } catch (const FileReadError& e) {
        return e.reason();
    }
    return std::nullopt;
}

std::optional<FileReadError::Reason> headRefusal(const fs::path& path) {
    try {
        readFileHead(path, 16);
    } catch (const FileReadError& e) {
        return e.reason();
    }
    return std::nullopt;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ReadFileSafely, ReadsRegularFilesUpToTheCap) {
    test::TempDir dir;
    std::string file = dir.write("a.txt", "0123456789");
    EXPECT_EQ(readFileSafely(file, 10), "0123456789");
    EXPECT_EQ(refusal(file, 9), FileReadError::Reason::TooLarge);
    fs::create_symlink(file, dir.file("link"));
    EXPECT_EQ(readFileSafely(dir.file("link"), 10), "0123456789");
    EXPECT_EQ(readFileSafely(dir.write("empty", ""), 0), "");
}

TEST(ReadFileSafely, RefusesWhatIsNotARegularFile) {
    test::TempDir dir;
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.file("folder"));
    fs::create_symlink("/dev/zero", dir.file("zero-link"));
    fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    fs::create_symlink("/proc/self/status", dir.file("proc-link"));
    std::string regular = dir.write("f", "x");

    struct Case {
        std::string path;
        FileReadError::Reason reason;
    } cases[] = {
        {dir.file("missing"), FileReadError::Reason::NotFound},
        {regular + "/below", FileReadError::Reason::NotFound},
        {dir.file("dangling"), FileReadError::Reason::NotFound},
        {"", FileReadError::Reason::NotFound},
        {fifo, FileReadError::Reason::NotRegular},
        {dir.file("folder"), FileReadError::Reason::NotRegular},
        {"/dev/zero", FileReadError::Reason::NotRegular},
        {dir.file("zero-link"), FileReadError::Reason::NotRegular},
        {"/proc/self/status", FileReadError::Reason::NotRegular},
        {dir.file("proc-link"), FileReadError::Reason::NotRegular},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(c.path), c.reason) << c.path;
        EXPECT_EQ(tailRefusal(c.path), c.reason) << "tail of " << c.path;
        EXPECT_EQ(headRefusal(c.path), c.reason) << "head of " << c.path;
    }
}

TEST(ReadFileTail, KeepsTheLastBytes) {
    test::TempDir dir;
    const std::string file = dir.write("a.txt", "0123456789");
    const struct {
        std::size_t cap;
        std::string tail;
    } cases[] = {{0, ""}, {3, "789"}, {10, "0123456789"}, {11, "0123456789"}, {1u << 20, "0123456789"}};
    for (const auto& c : cases) EXPECT_EQ(readFileTail(file, c.cap), c.tail) << c.cap;
    EXPECT_EQ(readFileTail(dir.write("empty", ""), 5), "");
}

TEST(ReadFileHead, KeepsTheFirstBytesAndNeverRefusesALargeFile) {
    test::TempDir dir;
    const std::string file = dir.write("a.txt", "0123456789");
    const struct {
        std::size_t cap;
        std::string head;
    } cases[] = {{0, ""}, {3, "012"}, {10, "0123456789"}, {11, "0123456789"},
                 {std::numeric_limits<std::size_t>::max(), "0123456789"}};
    for (const auto& c : cases) EXPECT_EQ(readFileHead(file, c.cap), c.head) << c.cap;
    EXPECT_EQ(readFileHead(dir.write("empty", ""), 5), "");
    fs::create_symlink(file, dir.file("link"));
    EXPECT_EQ(readFileHead(dir.file("link"), 4), "0123");
}

TEST(ReadFileHead, ReadsOnlyTheStartOfAHugeSparseFile) {
    test::TempDir dir;
    const std::string file = dir.file("sparse");
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "top\n", 4, 0), 4);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 34), 0);
        ::close(fd);
    }
    const std::string head = readFileHead(file, 400000);
    ASSERT_EQ(head.size(), 400000u);
    EXPECT_EQ(head.substr(0, 4), "top\n");
    EXPECT_EQ(head.find_first_not_of('\0', 4), std::string::npos);
}

TEST(ReadFileTail, ReadsOnlyTheEndOfAHugeSparseFile) {
    test::TempDir dir;
    const std::string file = dir.file("sparse");
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ASSERT_EQ(::pwrite(fd, "end\n", 4, (off_t{1} << 30) - 4), 4);
        ::close(fd);
    }
    const std::string tail = readFileTail(file, 400000);
    ASSERT_EQ(tail.size(), 400000u);
    EXPECT_EQ(tail.substr(tail.size() - 4), "end\n");
    EXPECT_EQ(tail.find_first_not_of('\0'), tail.size() - 4);
}

TEST(ReadWalkedFileSafely, ReadsWhatTheSafeReaderReadsAndRefusesALinkInPlaceOfTheFile) {
    test::TempDir dir;
    const std::string file = dir.write("a.txt", "0123456789");
    EXPECT_EQ(readWalkedFileSafely(file, 10), "0123456789");
    fs::create_symlink(file, dir.file("link"));
    fs::create_directory(dir.file("folder"));
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto refused = [](const fs::path& path, std::size_t cap = 1 << 20) -> std::optional<FileReadError::Reason> {
        try {
            readWalkedFileSafely(path, cap);
        } catch (const FileReadError& e) {
            return e.reason();
        }
        return std::nullopt;
    };
    EXPECT_EQ(refused(file, 9), FileReadError::Reason::TooLarge);
    EXPECT_TRUE(refused(dir.file("link")));
    EXPECT_EQ(refused(dir.file("folder")), FileReadError::Reason::NotRegular);
    EXPECT_EQ(refused(fifo), FileReadError::Reason::NotRegular);
    EXPECT_EQ(refused("/proc/self/status"), FileReadError::Reason::NotRegular);
    EXPECT_EQ(refused("relative.txt"), FileReadError::Reason::NotFound);
    EXPECT_EQ(refused(dir.file("missing")), FileReadError::Reason::NotFound);
}

TEST(ReadFileSafely, NoPermission) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    test::TempDir dir;
    std::string file = dir.write("secret", "x");
    ::chmod(file.c_str(), 0);
    EXPECT_EQ(refusal(file), FileReadError::Reason::PermissionDenied);
}

TEST(WriteFileAtomically, NewFilesArePrivateAndFoldersAreMade) {
    test::TempDir dir;
    fs::path file = fs::path(dir.path()) / "a" / "b" / "state.json";
    writeFileAtomically(file, "one");
    EXPECT_EQ(test::readFile(file), "one");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u);
    writeFileAtomically(file, "two");
    EXPECT_EQ(test::readFile(file), "two");
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"state.json"});  // no temp file left
}

TEST(WriteFileAtomically, ReplacedFileKeepsItsMode) {
    test::TempDir dir;
    std::string file = dir.write("shared.json", "old");
    ::chmod(file.c_str(), 0644);
    writeFileAtomically(file, "new");
    EXPECT_EQ(test::readFile(file), "new");
    EXPECT_EQ(modeOf(file), 0644u);
}

TEST(WriteFileAtomically, WritesThroughSymlinks) {
    test::TempDir dir;
    std::string target = dir.write("real/config.json", "old");
    ::chmod(target.c_str(), 0640);
    fs::path link = fs::path(dir.path()) / "config.json";
    fs::create_symlink("real/config.json", link);  // relative target
    writeFileAtomically(link, "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test::readFile(target), "new");
    EXPECT_EQ(modeOf(target), 0640u);

    fs::path dangling = fs::path(dir.path()) / "dangling.json";
    fs::create_symlink(dir.file("real/made.json"), dangling);
    writeFileAtomically(dangling, "made");
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(test::readFile(dir.file("real/made.json")), "made");
}

TEST(WriteFileAtomically, FailureLeavesEverythingAsItWas) {
    test::TempDir dir;
    std::string blocker = dir.write("plain", "keep");
    EXPECT_THROW(writeFileAtomically(fs::path(blocker) / "x.json", "data"), YeltoError);
    EXPECT_EQ(test::readFile(blocker), "keep");

    fs::create_directory(dir.file("folder"));
    EXPECT_THROW(writeFileAtomically(dir.file("folder"), "data"), YeltoError);
    EXPECT_TRUE(fs::is_directory(dir.file("folder")));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder", "plain"}));
}

// Content written through the descriptor, seeks included; a fill that throws leaves the old
// file and no temp file.
TEST(WriteFileAtomically, FillsThroughTheDescriptor) {
    test::TempDir dir;
    const std::string path = dir.write("out.bin", "old");
    writeFileAtomically(path, [](int fd) {
        ASSERT_EQ(::write(fd, "xxxxtail", 8), 8);
        ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        ASSERT_EQ(::write(fd, "head", 4), 4);
    });
    EXPECT_EQ(test::readFile(path), "headtail");
    struct Stop {};
    EXPECT_THROW(writeFileAtomically(path, [](int fd) {
        ASSERT_EQ(::write(fd, "partial", 7), 7);
        throw Stop{};
    }), Stop);
    EXPECT_EQ(test::readFile(path), "headtail");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"out.bin"}));
}

TEST(WriteFileAtomically, ReplacesALinkItselfWithAGivenMode) {
    test::TempDir dir;
    const std::string elsewhere = dir.write("elsewhere", "keep me");
    const fs::path link = fs::path(dir.path()) / "copy";
    fs::create_symlink(elsewhere, link);
    writeFileAtomically(link, "copied", {.mode = 0640, .followSymlink = false});
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(test::readFile(link), "copied");
    EXPECT_EQ(modeOf(link), 0640u);
    EXPECT_EQ(test::readFile(elsewhere), "keep me");
    writeFileAtomically(link, "again", {.mode = 0604});
    EXPECT_EQ(modeOf(link), 0604u) << "a given mode wins over the replaced file's";
}

TEST(WriteFileAtomically, RemovesOnlyStaleTempFilesOfTheSameTarget) {
    test::TempDir dir;
    const fs::path folder = dir.path();
    auto oldFile = [&](const std::string& name) {
        const std::string path = dir.write(name, "partial");
        const struct timespec hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), hourAgo, AT_SYMLINK_NOFOLLOW), 0);
        return path;
    };
    oldFile(".state.json.tmp-AbC123");                     // left by a killed write: removed
    oldFile(".state.json.tmp-zz9999");                     // removed
    dir.write(".state.json.tmp-young1", "being written");  // may be a writer's that is not locked yet
    const std::string locked = oldFile(".state.json.tmp-locked");
    const int lockedFd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lockedFd, LOCK_EX), 0);  // a live writer's
    oldFile(".state.json.tmp-abc");            // not a name the writer makes
    oldFile(".state.json.tmp-AbC12_");
    oldFile(".other.json.tmp-AbC123");  // another target's
    oldFile("state.json.tmp-AbC123");
    fs::create_directory(folder / ".state.json.tmp-dir123");
    fs::create_symlink(dir.write("precious", "keep"), folder / ".state.json.tmp-link12");

    writeFileAtomically(folder / "state.json", "whole");
    ::close(lockedFd);
    EXPECT_EQ(test::readFile(folder / "state.json"), "whole");
    EXPECT_EQ(namesIn(folder),
              (std::vector<std::string>{
                  ".other.json.tmp-AbC123", ".state.json.tmp-AbC12_", ".state.json.tmp-abc",
                  ".state.json.tmp-dir123", ".state.json.tmp-link12", ".state.json.tmp-locked",
                  ".state.json.tmp-young1", "precious", "state.json", "state.json.tmp-AbC123"}));
    EXPECT_EQ(test::readFile(folder / "precious"), "keep");
}

TEST(FileLock, HeldUntilDestroyed) {
    test::TempDir dir;
    const std::string path = dir.file("state.json.lock");
    auto lockedElsewhere = [&] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return busy;
    };
    {
        const FileLock lock(path);
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_TRUE(lockedElsewhere());
    }
    EXPECT_FALSE(lockedElsewhere());

    try {
        const FileLock lock(dir.file("missing/x.lock"), "잠글 수 없음: ");
        ADD_FAILURE() << "locked in a missing folder";
    } catch (const YeltoError& error) {
        EXPECT_TRUE(error.message().starts_with("잠글 수 없음: " + dir.file("missing/x.lock") + " ("))
            << error.message();
    }
}

TEST(FileLock, NoWaitRefusesAtOnceWhileHeld) {
    test::TempDir dir;
    const std::string path = dir.file("watch.lock");
    {
        const FileLock first(path, FileLock::NoWait{});
        EXPECT_TRUE(first.locked());
        const FileLock second(path, FileLock::NoWait{});
        EXPECT_FALSE(second.locked());
    }
    const FileLock again(path, FileLock::NoWait{});
    EXPECT_TRUE(again.locked());
    EXPECT_THROW(FileLock(dir.file("missing/x.lock"), FileLock::NoWait{}), YeltoError);
}

TEST(MoveAside, RenamesWithTimeAndCounter) {
    test::TempDir dir;
    std::string file = dir.write("store.json", "broken");
    const long long now = std::time(nullptr);
    // Occupy the names of this second and the next so the counter is needed.
    for (long long t = now; t <= now + 1; ++t) dir.write("store.json.bad-" + std::to_string(t), "earlier");
    fs::path moved = moveAside(file);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(test::readFile(moved), "broken");
    std::string name = moved.filename().string();
    EXPECT_EQ(name.rfind("store.json.bad-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 2), "-1") << name;
    for (long long t = now; t <= now + 1; ++t)
        EXPECT_EQ(test::readFile(dir.file("store.json.bad-" + std::to_string(t))), "earlier");

    EXPECT_THROW(moveAside(dir.file("missing")), YeltoError);
}

TEST(ScratchDir, PrivateAndRemovedWithItsContent) {
    fs::path path;
    {
        ScratchDir scratch = makeScratchDir();
        path = scratch.path();
        EXPECT_EQ(path.filename().string().rfind("yelto-" + std::to_string(::getpid()) + "-", 0), 0u);
        EXPECT_EQ(modeOf(path), 0700u);
        fs::create_directories(path / "sub");
        writeFileAtomically(path / "sub" / "f", "x");
        ScratchDir moved = std::move(scratch);
        EXPECT_TRUE(scratch.path().empty());
        EXPECT_TRUE(fs::exists(moved.path() / "sub" / "f"));
    }
    EXPECT_FALSE(fs::exists(path));
}

// A pid that belonged to a process of this test and is gone now.
pid_t deadPID() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(ScratchDir, TheSweepTakesOnlyStaleFoldersOfThePattern) {
    const test::TempDir root;
    const fs::path r(root.path());
    const std::string dead = std::to_string(deadPID());
    const std::string own = std::to_string(::getpid());
    struct Case {
        std::string name;
        enum { folder, file, link } kind;
        bool removed;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"yelto-" + dead + "-abcDE9", Case::folder, true, "left by a call of a process that is gone"},
        {"yelto-" + own + "-abcDE9", Case::folder, false, "this process's own call may still run"},
        {"yelto-1-abcDE9", Case::folder, false, "its process is alive"},
        {"yelto-" + dead + "-abcDE", Case::folder, false, "five letters: not made by mkdtemp"},
        {"yelto-" + dead + "-abc_E9", Case::folder, false, "not a letter or digit"},
        {"yelto-" + dead + "-abcDE9x", Case::folder, false, "seven letters"},
        {"yelto-x" + dead + "-abcDE9", Case::folder, false, "not a pid"},
        {"yelto--abcDE9", Case::folder, false, "no pid"},
        {"yelto-" + dead + "-fileXX", Case::file, false, "a file, not a folder"},
        {"yelto-" + dead + "-linkXX", Case::link, false, "a link is never followed"},
        {"other-" + dead + "-abcDE9", Case::folder, false, "another prefix"},
        {"123E4567-E89B-42D3-A456-426614174000", Case::folder, false, "an old-style name"},
    };
    fs::create_directories(r / "target" / "inner");
    for (const Case& c : cases) {
        if (c.kind == Case::folder) {
            fs::create_directories(r / c.name / "work");
        } else if (c.kind == Case::file) {
            std::ofstream(r / c.name) << "x";
        } else {
            fs::create_directory_symlink(r / "target", r / c.name);
        }
    }
    EXPECT_EQ(sweepStaleScratchDirs(r), 1u);
    for (const Case& c : cases) EXPECT_EQ(!fs::exists(fs::symlink_status(r / c.name)), c.removed) << c.name << ": " << c.why;
    EXPECT_TRUE(fs::exists(r / "target" / "inner"));

    if (::geteuid() == 0) {
        // A stale folder of another user is that user's to sweep.
        const fs::path foreign = r / ("yelto-" + dead + "-frgn01");
        fs::create_directories(foreign);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_EQ(sweepStaleScratchDirs(r), 0u);
        EXPECT_TRUE(fs::exists(foreign));
    }
}

TEST(ScratchDir, TheExitPathRemovesLiveFoldersAndAKeptOneStays) {
    ScratchDir first = makeScratchDir();
    ScratchDir second = makeScratchDir();
    ScratchDir kept = makeScratchDir();
    fs::create_directories(first.path() / "work" / "copy");
    const fs::path keptPath = kept.release();
    EXPECT_TRUE(kept.path().empty());
    const fs::path a = first.path(), b = second.path();
    removeLiveScratchDirs();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(keptPath));
    fs::remove_all(keptPath);
}

TEST(ScratchDir, RemoveEveryScratchDirTakesThoseAliveAndOnlyThose) {
    test::TempDir outside;
    const ScratchDir first = makeScratchDir();
    ScratchDir second = makeScratchDir();
    ScratchDir moved = std::move(second);
    fs::path gone;
    {
        const ScratchDir ended = makeScratchDir();
        gone = ended.path();
    }
    writeFileAtomically(first.path() / "f", "x");
    removeLiveScratchDirs();
    EXPECT_FALSE(fs::exists(first.path()));
    EXPECT_FALSE(fs::exists(moved.path()));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(outside.path())) << "a folder no ScratchDir holds was removed";
}

TEST(ExpandTilde, HomeAndUsers) {
    test::ScopedEnv env;
    env.set("HOME", "/home/someone");
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"~", "/home/someone"},
        {"~/a/b", "/home/someone/a/b"},
        {"a/~", "a/~"},
        {"/x/~/y", "/x/~/y"},
        {"", ""},
        {"~no_such_user_yelto/a", "~no_such_user_yelto/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(expandTilde(c.in), c.out) << c.in;

    env.set("HOME", "/");
    EXPECT_EQ(expandTilde("~/a"), "/a");

    if (struct passwd* root = ::getpwnam("root")) {
        EXPECT_EQ(expandTilde("~root/x"), std::string(root->pw_dir) + "/x");
    }
}

TEST(HomeDirectory, FallsBackToThePasswordEntry) {
    test::ScopedEnv env;
    env.unset("HOME");
    struct passwd* me = ::getpwuid(::getuid());
    ASSERT_TRUE(me);
    EXPECT_EQ(homeDirectory(), fs::path(me->pw_dir));
}

TEST(FileStamp, ChangesWhenTheFileIsRewrittenOrReplaced) {
    test::TempDir dir;
    const fs::path file = fs::path(dir.path()) / "state.json";
    EXPECT_FALSE(fileStamp(file).exists);
    writeFileAtomically(file, "one");
    const FileStamp first = fileStamp(file);
    EXPECT_TRUE(first.exists);
    EXPECT_EQ(first.size, 3);
    EXPECT_EQ(fileStamp(file), first);
    writeFileAtomically(file, "two");  // same size, a new inode
    EXPECT_NE(fileStamp(file), first);
}
