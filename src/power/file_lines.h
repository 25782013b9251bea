#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"

namespace yelto {

// The physical lines of a streamed file, split at "\n" and at a CR not followed by "\n", read in
// large chunks; unlike the server's LineReader it keeps empty lines and the CR of a CRLF and
// reports read errors. A UTF-8 byte-order mark opening the file is skipped. A line longer than
// the keep bound is cut to its first `keep` bytes and the rest skipped, so no line costs more
// memory than the bound.
class FileLines {
public:
    FileLines(StreamedFile& file, std::size_t keep, std::size_t chunk = std::size_t{1} << 20);

    // The next line without its "\n" (valid until the next call); false at the end of the file.
    // cut tells whether the line had more than `keep` bytes. Throws FileReadError.
    bool next(std::string_view& line, bool& cut);

private:
    bool fill();
    const char* lineEnd(std::size_t scanned);

    StreamedFile& file_;
    std::size_t keep_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    bool started_ = false;
    std::string long_;
};

}  // namespace yelto
