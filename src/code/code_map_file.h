#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "code/code_map.h"

namespace yelto {

// The index file's JSON, streamed straight from and into the records: an index of 20,000 files
// is hundreds of megabytes, too much to hold twice as a document tree.
namespace CodeIndexFile {

// Compact JSON with the records' field names as keys; numbers in the shortest form that reads
// back to the same bits (vectors as floats). None when a number is not finite.
std::optional<std::string> encode(const CodeMap::Index& index);

// The index of a file's text; none when it is not JSON, a key is missing or a value has the
// wrong type. Unknown keys are skipped.
std::optional<CodeMap::Index> decode(std::string_view text);

}  // namespace CodeIndexFile

}  // namespace yelto
