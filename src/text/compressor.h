#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "text/regex.h"

namespace yelto {

class StreamedFile;

struct CompressOptions {
    std::int64_t head = 5;
    std::int64_t tail = 15;
    std::int64_t context = 2;
    std::int64_t maxLines = 200;
    std::vector<std::string> keywords;

    friend bool operator==(const CompressOptions&, const CompressOptions&) = default;
};

// One kept line of the input.
struct CompressedLine {
    std::int64_t line = 0;  // 1-based
    std::string text;       // exactly as it stood, without its line end
    std::int64_t repeats = 1;
    std::string reason;  // "keyword", "signal", "head", "tail" or "context"

    JSONValue toJSON() const;
    // Every member is required; a missing or mistyped one is a usage error.
    static CompressedLine fromJSON(const JSONValue& value);

    friend bool operator==(const CompressedLine&, const CompressedLine&) = default;
};

struct CompressResult {
    std::int64_t originalLines = 0;
    std::int64_t originalChars = 0;  // grapheme clusters
    std::int64_t keptLines = 0;
    std::int64_t estimatedTokensBefore = 0;
    std::int64_t estimatedTokensAfter = 0;
    std::vector<CompressedLine> lines;
    std::optional<std::string> summary;

    // The readable layout: optional summary, "L<n>: …" lines and "… <n>줄 생략" gap lines.
    std::string text() const;

    // snake_case keys; "summary" left out when absent.
    JSONValue toJSON() const;
    // Every member but "summary" is required; a missing or mistyped one is a usage error.
    static CompressResult fromJSON(const JSONValue& value);

    friend bool operator==(const CompressResult&, const CompressResult&) = default;
};

namespace Compressor {

// A kept line longer than kMaxLineBytes is cut in its middle (BoundedText::cutLine); the kept
// lines hold at most kMaxKeptBytes in all, and the lines past that are left out of the entries,
// so that the layout counts them in its last gap line.
inline constexpr std::size_t kMaxLineBytes = 4096;
inline constexpr std::size_t kMaxKeptBytes = std::size_t{512} << 10;

// Never fails. Lines end at LF or CR LF; a CR before LF is not part of the line's text.
CompressResult compress(std::string_view text, const CompressOptions& options);

// A file line longer than this is read up to here (a file without a line feed is one line).
inline constexpr std::size_t kMaxFileLineBytes = std::size_t{1} << 20;

// compress of a file's text, read in pieces: the same result for lines under
// kMaxFileLineBytes, while holding only the last context + tail lines and the kept ones.
// Throws FileReadError.
CompressResult compressFile(StreamedFile& file, const CompressOptions& options);

// The system's one token estimate: ceil(nonASCII / 1.5 + ASCII / 4) over code points.
std::int64_t estimateTokens(std::string_view text);

// Whether a line looks like an error, warning, stack frame, failure mark or diff header: any of
// signalRegexes() matches it.
bool isSignalLine(std::string_view line);

// The form lines are folded by: "0x" hex and digit runs become "#", white-space runs one space,
// trimmed at both ends.
std::string normalForm(std::string_view line);

// What kind of failure a signal line tells, so that under the cap the first of each kind is kept:
// its first failure word with the word before it ("parity error", "app fatal", "assertionerror"),
// a logcat line's priority letter with its tag ("logcat E ActivityManager"), else its first two
// words.
std::string signalKind(std::string_view line);

// The lines a test run prints around a failure without a failure word, kept as signals and
// folded only with the same text: a location "tests/test_a.py:45: AssertionError" and a failed
// test's banner "____ test_name ____".
bool isFailureMark(std::string_view line);

// The six signal patterns in table order, compiled once (case-insensitive, multiline).
const std::vector<Regex>& signalRegexes();

}  // namespace Compressor

}  // namespace yelto
