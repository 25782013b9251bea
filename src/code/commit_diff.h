#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/regex.h"

namespace yelto {

// One changed file of a git diff.
struct DiffFile {
    std::string path;                    // after the change, without git's "b/"
    std::optional<std::string> oldPath;  // a rename's old path
    std::string status = "modified";     // "modified", "added", "deleted" or "renamed"
    std::size_t added = 0;
    std::size_t removed = 0;
    std::vector<std::string> contexts;  // at most 5 hunk contexts of at most 80 characters
    std::vector<std::string> newSymbols;
    std::vector<std::string> removedSymbols;
    bool binary = false;

    friend bool operator==(const DiffFile&, const DiffFile&) = default;
};

// Commit drafting from a unified diff by fixed rules, without a model: the diff parser and
// path classes here, classification and drafting in commit_writer.h.
namespace CommitWriter {

// The files of a diff in header order, with counts, contexts and the declarations added or
// removed (a declaration edited in place is in neither list). Never fails.
std::vector<DiffFile> parse(std::string_view diff);

// The name a declaration line declares (a function, type or `const x = (` form), if any, as a
// view into the line.
std::optional<std::string_view> declaredName(std::string_view line);
// The declaration pattern declaredName follows; group 1 is the name.
const Regex& symbolPattern();

bool isTest(std::string_view path);
bool isDocumentation(std::string_view path);
bool isCI(std::string_view path);
bool isBuildFile(std::string_view path);

// A path as git writes it in a header: C-quoted ("a/\355\225\234.txt") or plain.
std::string headerPath(std::string_view written);

// The diff of a repository: the staged changes, or with staged and nothing staged the working
// tree's. git runs through the one process runner with a 120 s limit and a 256 MiB cap; a
// failure of git (exit, limit or cap) is "git diff 실패: " + repository, a git that cannot be
// started fails with the start error.
std::string gitDiff(const std::string& repository, bool staged);

}  // namespace CommitWriter

}  // namespace yelto
