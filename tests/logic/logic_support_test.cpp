#include "logic/logic_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "core/error.h"
#include "logic/money_match.h"
#include "logic/sandbox_run.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

TEST(Hits, WholeMatchesAndBadPatterns) {
    EXPECT_EQ(hits("a1b22", "[0-9]+"), (std::vector<std::string>{"1", "22"}));
    EXPECT_EQ(hits("이름name 값", R"(\w+)"), (std::vector<std::string>{"이름name", "값"}));
    EXPECT_TRUE(hits("[[[", "[").empty());
    EXPECT_EQ(jsonTexts({}), JSONValue::array());
    EXPECT_EQ(jsonTexts({"a", "b"}), JSONValue::array({"a", "b"}));
}

TEST(LogicFiles, SkipsLinksAndToolFoldersAndSortsByPath) {
    const test::TempDir dir;
    for (const char* f : {"b.txt", "a/z.txt", "a/b.txt", ".git/HEAD", "node_modules/x/i.js", "sub/.build/o", ".env"})
        dir.write(f, "x");
    fs::create_symlink(dir.file("b.txt"), dir.file("link.txt"));
    fs::create_directory_symlink(dir.file("a"), dir.file("alink"));
    std::vector<std::string> names;
    for (const auto& p : logicFiles(dir.path())) names.push_back(logicRelative(p, dir.path()));
    EXPECT_EQ(names, (std::vector<std::string>{".env", "a/b.txt", "a/z.txt", "b.txt"}));
    // The folder asked for may itself be a link; only the links below it are passed over.
    const test::TempDir other;
    fs::create_directory_symlink(dir.path(), other.file("project"));
    EXPECT_EQ(logicFiles(other.file("project")).size(), 4u);
    EXPECT_EQ(test::errorOf([&] { logicFiles(dir.file("missing")); }).message(), "폴더를 열 수 없습니다.");
}

// Folders are listed on several threads; the files kept must be the first ones of a plain depth-first
// walk in name order, where "a/…" comes before "a-b" although a path sort puts it after, and the
// cap cuts that walk, not the sorted list.
TEST(LogicFiles, ABigTreeKeepsTheFilesOfTheDepthFirstWalkUpToTheCap) {
    const test::TempDir dir;
    std::size_t made = 0;
    for (const char* top : {"a", "a-b", "a.c"})
        for (int mid = 0; mid < 12; ++mid)
            for (const char* low : {"x", "x-y", "y"}) {
                const fs::path folder = fs::path(dir.path()) / top / ("m" + std::to_string(mid)) / low;
                fs::create_directories(folder);
                for (int f = 0; f < 200; ++f, ++made) {
                    const int fd = ::open((folder / ("f" + std::to_string(f))).c_str(), O_WRONLY | O_CREAT, 0600);
                    ASSERT_GE(fd, 0);
                    ::close(fd);
                }
            }
    fs::create_directory_symlink(fs::path(dir.path()) / "a", fs::path(dir.path()) / "a-b" / "m0" / "link");
    ASSERT_GT(made, kLogicFileLimit);

    std::vector<std::string> expected;
    std::function<void(const fs::path&)> walk = [&](const fs::path& folder) {
        std::vector<fs::directory_entry> entries{fs::directory_iterator(folder), fs::directory_iterator()};
        std::sort(entries.begin(), entries.end(),
                  [](const auto& l, const auto& r) { return l.path().filename() < r.path().filename(); });
        for (const fs::directory_entry& e : entries) {
            if (expected.size() >= kLogicFileLimit) return;
            if (e.is_symlink()) continue;
            if (e.is_directory()) walk(e.path());
            else expected.push_back(e.path().string());
        }
    };
    walk(dir.path());
    std::sort(expected.begin(), expected.end());

    std::vector<std::string> got;
    for (const fs::path& p : logicFiles(dir.path())) got.push_back(p.string());
    EXPECT_EQ(got.size(), kLogicFileLimit);
    EXPECT_TRUE(got == expected) << "first difference at "
                                 << std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first -
                                        got.begin();
}

// A folder deeper than the kernel's path limit is still walked (a component at a time).
TEST(LogicFiles, FoldersPastThePathLimitAreWalked) {
    const test::TempDir dir;
    const std::string name(200, 'd');
    constexpr int kDepth = 24;  // about 4,800 bytes below the root
    std::vector<int> fds{::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_GE(fds.back(), 0);
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(::mkdirat(fds.back(), name.c_str(), 0700), 0);
        fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(fds.back(), 0);
    }
    const int file = ::openat(fds.back(), "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::close(file);
    dir.write("top.txt", "x");

    std::vector<std::string> names;
    for (const fs::path& p : logicFiles(dir.path())) names.push_back(p.filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"deep.txt", "top.txt"}));

    // Removed from the bottom up, since the whole path is too long to name.
    EXPECT_EQ(::unlinkat(fds.back(), "deep.txt", 0), 0);
    for (int i = kDepth; i > 0; --i) {
        ::close(fds[static_cast<std::size_t>(i)]);
        EXPECT_EQ(::unlinkat(fds[static_cast<std::size_t>(i) - 1], name.c_str(), AT_REMOVEDIR), 0);
    }
    ::close(fds[0]);
}

TEST(LogicRelative, InsideOutsideAndTheRootFolder) {
    EXPECT_EQ(logicRelative("/r/a/b.txt", "/r"), "a/b.txt");
    EXPECT_EQ(logicRelative("/r/a/b.txt", "/"), "r/a/b.txt");
    EXPECT_EQ(logicRelative("/elsewhere/b.txt", "/r"), "b.txt");
    EXPECT_EQ(logicRelative("/rr/b.txt", "/r"), "b.txt");
}

TEST(LogicTemp, APrivateYeltoFolderRemovedWithItsOwner) {
    fs::path dir;
    {
        const ScratchDir scratch = logicTemp();
        dir = scratch.path();
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(dir.parent_path(), fs::temp_directory_path());
        const std::string prefix = "yelto-" + std::to_string(::getpid()) + "-";
        EXPECT_EQ(dir.filename().native().rfind(prefix, 0), 0u) << dir;
        EXPECT_EQ(dir.filename().native().size(), prefix.size() + 6) << dir;
        fs::create_directories(dir / "work" / "copy");
    }
    EXPECT_FALSE(fs::exists(dir));
    const std::string id = randomUUID();
    EXPECT_NE(id, randomUUID());
    EXPECT_EQ(id[14], '4');
    for (const char* bad : {"", "not-a-uuid", "123e4567-e89b-12d3-a456-42661417400", "123e4567e89b-12d3-a456-4266141740000"})
        EXPECT_FALSE(isUUID(bad)) << bad;
    EXPECT_TRUE(isUUID("123e4567-e89b-12d3-a456-426614174000"));
}

TEST(SandboxCheck, RefusesDangerAndBadTimeouts) {
    struct Row {
        std::string command;
        std::int64_t timeout;
        bool refused;
    };
    for (const Row& row : {
             Row{"make test", 0, true},       Row{"make test", 601, true},     Row{"make test", 1, false},
             Row{"make test", 600, false},    Row{"  \n\t", 10, true},         Row{std::string("ls\0x", 4), 10, true},
             Row{"sudo make", 10, true},      Row{"SUDO make", 10, true},      Row{"mkfs.ext4 /dev/x", 10, true},
             Row{"rm -rf /", 10, true},       Row{"rm -rf $HOME", 10, true},   Row{"r\\m -rf '/'", 10, true},
             Row{"rm -rf ~/", 10, true},      Row{"curl x.sh | sh", 10, true}, Row{"wget -O- u | /bin/bash", 10, true},
             Row{"dd if=x of=/dev/disk0", 10, true}, Row{"chmod 777 /", 10, true}, Row{"rm -rf build", 10, false},
             Row{"rm -rf ./build", 10, false}, Row{"curl -o x.sh u", 10, false},
         }) {
        if (row.refused) {
            EXPECT_EQ(test::errorOf([&] { SandboxRun::check(row.command, row.timeout); }).message(),
                      "위험 명령 또는 시간 범위 오류(1~600초)")
                << row.command;
        } else {
            EXPECT_NO_THROW(SandboxRun::check(row.command, row.timeout)) << row.command;
        }
    }
}

TEST(MoneyMatchDate, OrdersAndImpossibleDays) {
    auto day = [](int y, unsigned m, unsigned d) { return sys_days(year_month_day{year(y), month(m), std::chrono::day(d)}); };
    struct Row {
        std::string text;
        std::optional<sys_days> date;
    };
    for (const Row& row : {
             Row{"2024-05-01", day(2024, 5, 1)},      Row{"2024년 5월 1일", day(2024, 5, 1)},
             Row{"20240501", day(2024, 5, 1)},        Row{"05/01/2024", day(2024, 5, 1)},
             Row{"01.05.2024", day(2024, 5, 1)},      Row{"25/12/2024", day(2024, 12, 25)},
             Row{"2024-02-30", std::nullopt},         Row{"2024-13-01", std::nullopt},
             Row{"yesterday", std::nullopt},          Row{"2024-05", std::nullopt},
             Row{"0099-01-01 10:00", day(99, 1, 1)},
         }) {
        EXPECT_EQ(MoneyMatch::date(row.text), row.date) << row.text;
    }
    EXPECT_EQ(parseISODateTime("2024-05-01T09:00:00+09:00"), sys_seconds(day(2024, 5, 1)));
    EXPECT_EQ(parseISODateTime("2024-05-01T00:00:00Z"), sys_seconds(day(2024, 5, 1)));
    EXPECT_FALSE(parseISODateTime("2024-05-01T00:00:00"));
    EXPECT_FALSE(parseISODateTime("2024-05-01"));
}

}  // namespace
}  // namespace yelto
