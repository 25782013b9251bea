#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "guard/log_analysis.h"

namespace yelto {

// Every error fingerprint ever digested, with how often and when it was seen: the JSON object
// "logs/errors.json" under the data directory, keyed by fingerprint id, each value holding
// "count", "firstSeen" and "lastSeen" (seconds since 2001-01-01 UTC). Shared by every process
// on the data directory: changes run under a lock file beside it and re-read the file inside it.
class ErrorBook {
public:
    // Touches no file.
    explicit ErrorBook(const std::filesystem::path& dataDirectory);

    const std::filesystem::path& url() const { return file_; }

    // The given ids that the book holds. Reads the file; changes nothing.
    std::set<std::string, std::less<>> seen(const std::vector<std::string>& ids) const;

    // Adds one digest's fingerprints at `now` (seconds since 2001-01-01 UTC) and returns the
    // ids that were in the book before. No fingerprints: the file is not touched. A book that
    // does not decode counts as empty and is moved aside before it is replaced. Throws
    // YeltoError::failed when the book cannot be saved.
    std::set<std::string, std::less<>> remember(const std::vector<ErrorFingerprint>& errors, double now);

    // remember with its result and any failure dropped.
    void record(const std::vector<ErrorFingerprint>& errors, double now) noexcept;

    // The current time in the book's clock.
    static double now();

private:
    mutable std::mutex mutex_;
    std::filesystem::path file_;
};

}  // namespace yelto
