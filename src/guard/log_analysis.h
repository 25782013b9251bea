#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

class StreamedFile;

// One line shape of a log and where it occurs.
struct LogTemplate {
    std::string id;  // low 32 bits of the template's FNV-1a, 8 lowercase hex digits
    std::string templ;
    std::int64_t count = 0;
    std::string level;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::string sample;  // the text of line `first`

    JSONValue toJSON() const;
};

// An error header with the program's own frames below it, counted over the log.
struct ErrorFingerprint {
    std::string id;
    std::string kind;
    std::string message;
    std::vector<std::string> frames;  // at most 3
    std::int64_t count = 0;
    std::int64_t firstLine = 0;

    JSONValue toJSON() const;
};

struct LogAnomaly {
    std::int64_t line = 0;
    std::string kind;  // "rare", "burst" or "spike"
    std::string detail;
    std::string text;

    JSONValue toJSON() const;
};

struct LogDigest {
    std::int64_t lines = 0;
    std::vector<LogTemplate> templates;
    std::vector<ErrorFingerprint> errors;
    std::vector<LogAnomaly> anomalies;
    std::vector<std::string> knownErrors;
    std::vector<std::string> newErrors;

    JSONValue toJSON() const;
};

// Digests a log into templates, error fingerprints and anomalous lines in one pass. Pure:
// no I/O, no state between calls, no failure.
namespace LogSense {

LogDigest analyze(std::string_view text, std::int64_t maxTemplates,
                  const std::set<std::string, std::less<>>& known);

// A line of a file longer than this is read up to here (a file without a line feed is one line).
inline constexpr std::size_t kMaxFileLineBytes = std::size_t{1} << 20;

// analyze over a file read in pieces, for the same digest as analyze of its text (valid UTF-8
// made of it, lines past kMaxFileLineBytes cut there) while holding only a few numbers a line;
// the quoted lines are read again at the end. The one exception to "no I/O". Throws
// FileReadError.
LogDigest analyzeFile(StreamedFile& file, std::int64_t maxTemplates, const std::set<std::string, std::less<>>& known);

// The digest as a short text: heading, then at most `limit` errors, anomalies and templates.
std::string render(const LogDigest& digest, std::int64_t limit);

// One fingerprint as one line.
std::string errorText(const ErrorFingerprint& error);

// The median of at least one value, by selection on a copy.
double median(std::vector<double> values);

}  // namespace LogSense

}  // namespace yelto
