#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// What a fill-in-the-middle request sends: the snippet header and the cut prefix, the cut
// suffix, and the file's language.
struct FIMContext {
    std::string prefix;
    std::string suffix;
    std::string language;

    friend bool operator==(const FIMContext&, const FIMContext&) = default;
};

// Another file of the project: the path as the caller wrote it and its text (or a snippet of it).
struct RelatedFile {
    std::string path;
    std::string text;

    friend bool operator==(const RelatedFile&, const RelatedFile&) = default;
};

// The completion engine. Lengths are user-perceived characters; lines split at LF only.
namespace CodeComplete {

// The language name of a path's extension (lower-cased); no path gives "swift", an unknown
// extension is its own name, none gives "".
std::string language(const std::optional<std::string>& path);

// Line-comment marker per language name.
const std::map<std::string, std::string, std::less<>>& commentPrefix();

// Every identifier of three characters or more ([A-Za-z_][A-Za-z0-9_]{2,}) in order, repeats
// kept, without the stop words.
std::vector<std::string> identifiers(std::string_view text);

// At most three snippets of the related files, best first, within budget characters: definitions
// of what the cursor line uses, then 20-line windows sharing identifiers with `to`.
std::vector<RelatedFile> relevant(const std::vector<RelatedFile>& related, std::string_view to,
                                  std::string_view cursorLine, std::size_t budget);

// The prefix cut to its last maxPrefix characters (from a whole line), the suffix to its first
// maxSuffix (to a whole line), and the snippets as comment lines ahead of the prefix.
FIMContext context(std::string_view prefix, std::string_view suffix, const std::optional<std::string>& path,
                   const std::vector<RelatedFile>& related, std::size_t maxPrefix, std::size_t maxSuffix,
                   std::size_t maxRelated);

// Character helpers shared by the completion steps.
std::size_t characterCount(std::string_view text);
std::string_view firstCharacters(std::string_view text, std::size_t n);
std::string_view lastCharacters(std::string_view text, std::size_t n);

}  // namespace CodeComplete

}  // namespace yelto
