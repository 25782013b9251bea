#include "core/files.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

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
    for (const auto& c : cases) EXPECT_EQ(refusal(c.path), c.reason) << c.path;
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
        EXPECT_EQ(path.filename().string().rfind("yelto-", 0), 0u);
        EXPECT_EQ(modeOf(path), 0700u);
        fs::create_directories(path / "sub");
        writeFileAtomically(path / "sub" / "f", "x");
        ScratchDir moved = std::move(scratch);
        EXPECT_TRUE(scratch.path().empty());
        EXPECT_TRUE(fs::exists(moved.path() / "sub" / "f"));
    }
    EXPECT_FALSE(fs::exists(path));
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
