#include "retrieval/gpu_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

TEST(GPUFilesRead, TakesCharactersFromABoundedHead) {
    test::TempDir dir;
    const std::string hangul = "가나다라마";  // 3 bytes each
    const std::string family = "👨‍👩‍👧👨‍👩‍👧";  // 18 bytes per character
    const struct {
        std::string content;
        std::int64_t limit;
        std::optional<std::string> expected;
    } cases[] = {
        {"abcdef", 3, "abc"},
        {"abc", 10, "abc"},
        {"", 5, ""},
        {std::string("a\0b", 3), 0, ""},                      // limit 0 reads nothing, binary or not
        {std::string("a\0b", 3), 1, std::nullopt},            // NUL inside the 4-byte window
        {"abcd" + std::string(1, '\0'), 1, "a"},              // NUL at byte limit × 4 is outside
        {hangul, 2, "가나"},                                   // 3-byte characters past the window
        {"a\r\nb", 2, "a\r\n"},                               // CR LF is one character
        {"x\xff" "y", 5, "x\xC3\xBFy"},                        // not UTF-8: read as Windows-1252
        {"\xB0\xA1\xB3\xAA\xB4\xD9 \xC1\xD6\xBD\xC4\xC8\xB8\xBB\xE7", 20, "가나다 주식회사"},  // CP949
        {std::string("\xFF\xFE\x00\xAC" "a\0", 6), 5, "가a"},  // UTF-16LE with its mark
        {std::string("\x00\xAC" "a\0", 4), 5, std::nullopt},      // zero bytes without a mark
        {family, 2, "\xF0\x9F\x91\xA8\xE2\x80\x8D"},  // window ends inside a sequence
        // CP949 past the window, which ends inside a character: still CP949, not Windows-1252
        {"\xB0\xA1\xB3\xAA\xB4\xD9 \xC1\xD6\xBD\xC4\xC8\xB8\xBB\xE7", 3, "가나다"},
        {"abc", -3, ""},
        {"abc", std::numeric_limits<std::int64_t>::max(), "abc"},  // saturating window
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = dir.write("f" + std::to_string(n++), c.content);
        EXPECT_EQ(GPUFiles::read(file, c.limit), c.expected) << n << ": " << c.content;
    }
}

TEST(GPUFilesRead, RefusesWhatIsNotARegularFileWithoutFailing) {
    test::TempDir dir;
    fs::create_directory(dir.file("folder"));
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir.file("missing"), dir.file("folder"), fifo, std::string("/dev/zero")})
        EXPECT_EQ(GPUFiles::read(path, 10), std::nullopt) << path;
}

TEST(GPUFilesPaths, SkipsToolFoldersAndLinksAndSortsByCodePoint) {
    test::TempDir dir;
    dir.write("a/.git/x", "x");
    dir.write("sub/.git", "file named .git");
    dir.write("node_modules/p/q.js", "q");
    dir.write("deep/node_modules/r.js", "r");
    dir.write("deep/.build/s.txt", "s");
    dir.write(".hidden/y.md", "y");
    dir.write("b.txt", "b");
    dir.write("B.txt", "B");
    dir.write("가.txt", "ga");
    fs::create_directory(dir.file("target"));
    dir.write("target/t.md", "t");
    fs::create_symlink(dir.file("b.txt"), dir.file("link.txt"));
    fs::create_directory_symlink(dir.file("target"), dir.file("linked-folder"));
    EXPECT_EQ(GPUFiles::paths(dir.path()),
              (std::vector<std::string>{".hidden/y.md", "B.txt", "b.txt", "target/t.md", "가.txt"}));
}

TEST(GPUFilesPaths, AFileListsNothingAndAMissingFolderIsNotFound) {
    test::TempDir dir;
    EXPECT_TRUE(GPUFiles::paths(dir.write("one.md", "x")).empty());
    try {
        GPUFiles::paths(dir.file("missing"));
        FAIL() << "listed a missing folder";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
        EXPECT_EQ(e.message(), "폴더를 열 수 없습니다. " + dir.file("missing"));
    }
}

TEST(GPUFilesExtensions, HoldsTheTextExtensions) {
    EXPECT_EQ(GPUFiles::extensions().size(), 17u);
    for (const char* e : {"md", "swift", "cpp", "csv", "toml"}) EXPECT_TRUE(GPUFiles::extensions().contains(e)) << e;
    EXPECT_FALSE(GPUFiles::extensions().contains("html"));
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {{"a/b.MD", "md"}, {"README", ""}, {".env", ""}, {"x.tar.gz", "gz"}, {"d.x/file", ""}};
    for (const auto& c : cases) EXPECT_EQ(GPUFiles::lowerExtension(c.path), c.extension) << c.path;
}

}  // namespace
}  // namespace yelto
