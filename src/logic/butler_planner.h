#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// Tidies a folder the caller decides about: lists its files with previews, turns decisions
// (category, date, name) into checked moves, moves with an undo record written ahead of every
// move, and undoes a batch. No move ever replaces a file: each one is an exclusive rename.
namespace ButlerPlanner {

using Item = std::map<std::string, std::string>;

struct Move {
    std::filesystem::path source;
    std::filesystem::path destination;
    friend bool operator==(const Move&, const Move&) = default;
};

// {"files": [{"source", "name", "extension", "size", "modified", "preview"}]}: the regular files
// at the top of the folder, hidden ones and names that are not UTF-8 left out.
JSONValue scan(std::string_view folder, std::optional<std::chrono::sys_seconds> since);
std::vector<Move> plan(std::string_view folder, const std::vector<Item>& items);
// {"dryRun": true, "moves"} or {"id", "moves", "errors"}.
JSONValue apply(std::string_view folder, const std::vector<Item>& items, const std::filesystem::path& dataDirectory,
                bool dryRun);
// {"dryRun", "restored", "skipped"}.
JSONValue undo(std::string_view id, const std::filesystem::path& dataDirectory, bool dryRun);

// The name with / \ : * ? " < > | and control characters removed, white space and full stops
// trimmed, cut to 80 characters; "빈 이름" when nothing is left.
std::string clean(std::string_view name);
// Whether anything (a broken link included) is at the path.
bool exists(const std::filesystem::path& path);

// Moves a file without ever replacing one at the destination: renameat2 with RENAME_NOREPLACE,
// or link and unlink where the file system refuses the flag; never a copy. 0 or the errno
// (EEXIST when the destination is taken, EXDEV across file systems).
int moveExclusive(const std::filesystem::path& from, const std::filesystem::path& to);

// The undo record of an id under the data directory.
std::filesystem::path recordPath(const std::filesystem::path& dataDirectory, std::string_view id);

}  // namespace ButlerPlanner

}  // namespace yelto
