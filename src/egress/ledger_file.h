#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace yelto::LedgerFile {

// Appends one whole line (the caller ends it with a line feed) to an append-only file under an
// exclusive flock: the folder and its missing parents are made 0700, the file is created 0600
// and never opened through a symbolic link. A write that cannot complete is cut back to the
// size before it, so a reader never meets a torn line. The open failing throws usage with
// openError; a failed write throws failed with the system's reason.
void append(const std::filesystem::path& file, std::string_view line, std::string_view openError);

// Calls each with every line (line feed removed; empty lines skipped) and its 1-based number,
// under a shared flock, reading in chunks. False when the file does not exist. A file that
// cannot be opened or read throws failed; each's exceptions pass through.
bool readLines(const std::filesystem::path& file,
               const std::function<void(std::string_view line, std::size_t number)>& each);

}  // namespace yelto::LedgerFile
