#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// The small .gitignore dialect of the code map: whole names, folder names, "*.ext" suffixes
// and root-relative paths. Lines keep a carriage return, so a CRLF file matches nothing.
class GitIgnore {
public:
    GitIgnore() = default;
    // Reads <root>/.gitignore; missing, unreadable or not UTF-8 gives no rules.
    explicit GitIgnore(const std::filesystem::path& root);
    // The rules of a .gitignore text.
    static GitIgnore parse(std::string_view text);

    // Whether the rules leave out the item at a relative path.
    bool ignores(std::string_view relative, bool dir) const;

    std::set<std::string, std::less<>> names;
    std::set<std::string, std::less<>> dirNames;
    std::vector<std::string> suffixes;
    std::vector<std::string> paths;
};

}  // namespace yelto
