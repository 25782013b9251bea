#pragma once

// Shared plumbing of the fuzz targets: views of the input and the one outcome every target
// accepts besides a normal return.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace yelto::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at the first NUL byte: what stands before it, and what follows (empty when
// there is no NUL).
inline std::pair<std::string_view, std::string_view> splitAtNUL(std::string_view input) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) return {input, {}};
    return {input.substr(0, nul), input.substr(nul + 1)};
}

// A config file and a program path for connect's merges: the file before the first NUL, the
// path after it, or a fixed path when there is no NUL.
struct ConfigInput {
    std::string_view existing;
    std::string_view binary;
};
inline ConfigInput configInput(std::string_view input) {
    const auto split = splitAtNUL(input);
    return {split.first, split.first.size() == input.size() ? "/usr/local/bin/yelto" : split.second};
}

// The pieces between separators, every piece kept (empty ones too).
inline std::vector<std::string> pieces(std::string_view input, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = input.find(separator, start);
        if (end == std::string_view::npos) {
            out.emplace_back(input.substr(start));
            return out;
        }
        out.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
}

// Runs the body; a YeltoError is a normal answer to bad input, anything else escapes to the
// fuzzer and counts as a finding.
template <class Body>
void allowingYeltoError(Body&& body) {
    try {
        body();
    } catch (const YeltoError&) {
    }
}

// Writes the bytes to one file in a private folder made on first use and removed at exit, and
// returns its path; each call replaces the file, for targets that read from files.
std::string inputFile(std::string_view bytes);

// A broken invariant: stops the run with a message the fuzzer's report shows.
[[noreturn]] void fail(std::string_view what);

}  // namespace yelto::fuzz
