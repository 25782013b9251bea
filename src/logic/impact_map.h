#pragma once

#include <string_view>

#include "core/json.h"

namespace yelto {

// Every place in a project folder that names a symbol, line by line on text alone: definitions
// (by the code outline's rules), other code references, string literals, comments, test files,
// configuration files and documents.
namespace ImpactMap {

// {"files", "strings": [{location, line}], "comments": [{location, line}], "definitions", "calls",
// "tests", "config", "docs"},
// locations "relative/path:line". Files over 32 MiB, unreadable or not UTF-8 are skipped.
JSONValue run(std::string_view project, std::string_view symbol);

// The symbol with every ASCII character that is not a letter or digit escaped, for a pattern.
std::string escaped(std::string_view symbol);

}  // namespace ImpactMap

}  // namespace yelto
