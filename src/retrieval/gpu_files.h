#pragma once

// GPUFiles: the bounded reading of local text files and folders for the large model.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::GPUFiles {

// The lower-case extensions (no dot) of files the model tools read as text; callers test them.
const std::set<std::string, std::less<>>& extensions();

// The extension of the last path component, lower-cased, without the dot; "" when the name
// has no dot or only a leading one.
std::string lowerExtension(std::string_view path);

// The first `limit` characters (grapheme clusters) of a regular file, read from its first
// limit × 4 bytes only (saturating), read through the text decoder (a CP949 or UTF-16 file as its
// text, the call's answer noting the guess). None when the file cannot be read or its head holds
// a NUL byte outside UTF-16 or UTF-32. A negative limit reads nothing and gives "". Never throws.
std::optional<std::string> read(const std::filesystem::path& file, std::int64_t limit);
// The same for a file that paths() listed below a resolved (realpath) folder: absolute, its
// folders not resolved again, a link put in its place refused.
std::optional<std::string> readWalked(const std::filesystem::path& file, std::int64_t limit);

// The regular files below a folder, relative and "/"-separated, sorted by code point; links are
// neither listed nor followed, and ".git", ".build" and "node_modules" are skipped at any depth.
// A path naming a file lists nothing. Throws YeltoError::notFound when the folder cannot be
// listed.
std::vector<std::string> paths(const std::filesystem::path& folder);

}  // namespace yelto::GPUFiles
