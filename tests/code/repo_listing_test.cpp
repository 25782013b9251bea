#include "code/repo_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "code/code_map.h"
#include "support/test_support.h"

namespace yelto {
namespace {

std::vector<std::string> listedPaths(const std::string& root) {
    std::vector<std::string> out;
    for (const ListedFile& f : CodeMap::listFiles(root)) out.push_back(f.path);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(GitIgnoreRules, EachFormOfTheDialect) {
    // rule, relative path, whether it names a folder, whether the rule hides it
    struct Case {
        std::string rule, path;
        bool dir, hidden;
    };
    const std::vector<Case> cases = {
        {"*.log", "a/b/x.log", false, true},
        {"*.log", "logs.log", true, false},  // suffixes hide files only
        {"logs/", "a/logs", true, true},
        {"logs/", "a/logs", false, false},
        {"/tmp", "deep/tmp", false, true},
        {"/tmp", "deep/tmp", true, true},
        {"docs/api/", "docs/api/x.md", false, true},
        {"docs/api/", "docs/api", true, false},
        {"docs/api/", "other/docs/api/x.md", false, false},
        {"src/gen", "src/gen", true, true},
        {"src/gen", "src/gen/a.ts", false, true},
        {"src/gen", "src/generated/a.ts", false, false},
        {"**/*.tmp", "a.tmp", false, false},
        {"foo*", "foobar", false, false},
        {"!keep.log", "keep.log", false, false},
        {"# note", "# note", false, false},
        {"  secret.txt\t", "x/secret.txt", false, true},
        {"*.log\r", "x.log", false, false},  // a CRLF line keeps its carriage return
        {"build\r", "build", true, false},
    };
    for (const Case& c : cases) {
        const GitIgnore rules = GitIgnore::parse(c.rule + "\n");
        EXPECT_EQ(rules.ignores(c.path, c.dir), c.hidden) << c.rule << " / " << c.path;
    }
}

TEST(RepoListing, LanguagesByExtensionAndFiveNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"src/App.SWIFT", "swift"},
        {"Package.swift", "swift"},
        {"Makefile", "text"},
        {"makefile", ""},
        {"Dockerfile", "text"},
        {"README", ""},
        {".env", ""},
        {".eslintrc.json", "json"},
        {"a/b.tsx", "ts"},
        {"x.mdx", "markdown"},
        {"q.sql", "sql"},
        {"x.unknown", ""},
        {"/abs/dir/main.go", "go"},
        {"k.kts", "kotlin"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(CodeMap::language(path), want) << path;
}

TEST(RepoListing, FolderRulesSizesAndLinks) {
    test::TempDir dir;
    const std::string root = dir.path() + "/repo";
    dir.write("repo/.gitignore", "*.log\nlogs/\n/tmp\ndocs/api/\nsrc/gen\n");
    dir.write("repo/src/main.ts", "x\n");
    dir.write("repo/src/gen/g.ts", "x\n");
    dir.write("repo/src/generated/g.ts", "x\n");
    dir.write("repo/a/logs/l.ts", "x\n");
    dir.write("repo/a/tmp", "x\n");
    dir.write("repo/tmp/t.ts", "x\n");
    dir.write("repo/docs/api/x.md", "x\n");
    dir.write("repo/docs/guide.md", "x\n");
    dir.write("repo/x/node_modules/m.js", "x\n");
    dir.write("repo/deep/er/build/b.go", "x\n");
    dir.write("repo/deep/vendor/v.go", "x\n");
    dir.write("repo/.github/workflows/ci.yml", "x\n");
    dir.write("repo/.vscode/settings.json", "x\n");
    dir.write("repo/pkg/.hidden/x.swift", "x\n");
    dir.write("repo/pkg/.eslintrc.json", "{}\n");
    dir.write("repo/empty.txt", "");
    dir.write("repo/max.txt", std::string(1000000, 'a'));
    dir.write("repo/over.txt", std::string(1000001, 'a'));
    dir.write("repo/out.log.ts", "x\n");
    dir.write("private/secret.txt", "password=hunter2\n");
    dir.write("private/lib/p.ts", "x\n");
    std::filesystem::create_symlink(dir.path() + "/private/secret.txt", root + "/notes.txt");
    std::filesystem::create_directory_symlink(dir.path() + "/private/lib", root + "/lib");
    ASSERT_EQ(::mkfifo((root + "/pipe.txt").c_str(), 0600), 0);

    EXPECT_EQ(listedPaths(root),
              (std::vector<std::string>{".github/workflows/ci.yml", "docs/guide.md", "max.txt", "out.log.ts",
                                        "pkg/.eslintrc.json", "src/generated/g.ts", "src/main.ts"}));
    for (const ListedFile& f : CodeMap::listFiles(root)) {
        if (f.path == "max.txt") {
            EXPECT_EQ(f.size, 1000000);
        }
        EXPECT_GT(f.modified, 0);
    }
}

// Paths in the walk's order: folder by folder, names in byte order, a folder's files where its
// name sorts.
std::vector<std::string> depthFirst(std::vector<std::string> paths) {
    const auto parts = [](const std::string& p) {
        std::vector<std::string> out;
        for (std::size_t start = 0;;) {
            const std::size_t slash = p.find('/', start);
            out.push_back(p.substr(start, slash - start));
            if (slash == std::string::npos) return out;
            start = slash + 1;
        }
    };
    std::sort(paths.begin(), paths.end(),
              [&](const std::string& a, const std::string& b) { return parts(a) < parts(b); });
    return paths;
}

std::vector<std::string> listedInOrder(const std::string& root) {
    std::vector<std::string> out;
    for (const ListedFile& f : CodeMap::listFiles(root)) out.push_back(f.path);
    return out;
}

TEST(RepoListing, StopsAtTwentyThousandFiles) {
    test::TempDir dir;
    const std::filesystem::path root = dir.path();
    for (int d = 0; d < 21; ++d) {
        std::filesystem::create_directories(root / std::to_string(d));
        for (int i = 0; i < 953; ++i)  // 20,013 files in all
            std::ofstream(root / std::to_string(d) / (std::to_string(i) + ".c")) << "x";
    }
    // The first 20,000 in the walk's order.
    std::vector<std::string> all;
    for (int d = 0; d < 21; ++d)
        for (int i = 0; i < 953; ++i) all.push_back(std::to_string(d) + "/" + std::to_string(i) + ".c");
    all = depthFirst(all);
    all.resize(20000);
    EXPECT_EQ(listedInOrder(root), all);
}

TEST(RepoListing, ListsDepthFirstInNameOrder) {
    test::TempDir dir;
    // A folder's files sort among its folders by name, not by whole path.
    const std::vector<std::string> small = {"A.ts", "a/b.ts", "a/z/y.ts", "a-c.ts", "a.ts", "b.ts", "a/Z.ts"};
    for (const std::string& p : small) dir.write("small/" + p, "x\n");
    EXPECT_EQ(listedInOrder(dir.path() + "/small"),
              (std::vector<std::string>{"A.ts", "a/Z.ts", "a/b.ts", "a/z/y.ts", "a-c.ts", "a.ts", "b.ts"}));

    // Many folders at several depths, more than are opened ahead, each with files.
    std::vector<std::string> wide;
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 12; ++b)
            for (int c = 0; c < 3; ++c) {
                const std::string folder =
                    "d" + std::to_string(a) + "/e" + std::to_string(b) + "/f" + std::to_string(c);
                wide.push_back(folder + "/x" + std::to_string(c) + ".go");
                wide.push_back(folder + ".md");
                if (c == 0) wide.push_back("d" + std::to_string(a) + "/e" + std::to_string(b) + "/Z.py");
            }
    std::sort(wide.begin(), wide.end());
    wide.erase(std::unique(wide.begin(), wide.end()), wide.end());
    for (const std::string& p : wide) dir.write("wide/" + p, "x\n");
    EXPECT_EQ(listedInOrder(dir.path() + "/wide"), depthFirst(wide));
}

TEST(RepoListing, MissingRootGivesNothing) {
    EXPECT_TRUE(CodeMap::listFiles("/nonexistent/yelto-root").empty());
}

}  // namespace
}  // namespace yelto
