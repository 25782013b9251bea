#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Pieces the big-data tool bodies share; not part of the area's interface.
namespace yelto::BigData {

// The text without LF, VT, FF, CR, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR at either end.
std::string_view trimLineBreaks(std::string_view text);
// The line up to its first NUL byte.
std::string_view upToNUL(std::string_view line);
// The text without white space and line breaks at either end.
std::string_view trimmed(std::string_view text);
// The extension without its dot, lower-cased.
std::string extensionOf(const std::filesystem::path& path);
// A file that cannot be opened: notFound with its path.
[[noreturn]] void failOpen(const std::filesystem::path& path);

}  // namespace yelto::BigData
