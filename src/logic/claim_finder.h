#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/json.h"

namespace yelto {

// Checks an AI answer against a project folder without a model: the paths, identifiers, flags,
// configuration keys and package versions it names are looked up in the project's files, with
// near names offered for what is not there.
namespace ClaimFinder {

// Files larger than this are not read (their paths still count).
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

// {"claims": [{"claim", "kind", "exists", "file", "suggestions"}], "actualVersion"?}.
// Throws the folder walk's usage error.
JSONValue run(std::string_view project, std::string_view answer);

// Claim text to kind: "path", "identifier", "flag", "key" or "version" (also a requirement such
// as "chardet==5.2.0" or "requires-python = \">=3.8\"").
std::map<std::string, std::string> claims(std::string_view answer);

// The dotted key paths of a YAML text's mappings.
std::set<std::string> yamlKeys(std::string_view yaml);

// Within edit distance 2 (and lengths within 2), comparing code points.
bool close(std::string_view a, std::string_view b);

// The package versions a project's lockfiles, requirement lists and installed metadata pin.
struct Dependencies {
    std::map<std::string, std::set<std::string>> byName;
    std::set<std::string> versions;
    // What manifests ask for, by normalised name (lower case, "-" for "_" and "."): the
    // requirement as written without spaces (">=3.0.2,<6", "==5.2.0"). "python" holds
    // requires-python and python_requires.
    std::map<std::string, std::set<std::string>> specs;

    void add(const std::string& name, const std::string& version);
    void addSpec(std::string_view name, std::string_view spec);
    // Recognises the file by its name; a file of no known kind adds nothing. Never fails.
    void read(const std::filesystem::path& file, std::string_view text);
    void readPackages(const JSONValue::Object& packages);
};

}  // namespace ClaimFinder

}  // namespace yelto
