#pragma once

// SemanticCache: stored answers found again by meaning, with their compatibility and staleness
// rules.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/files.h"
#include "core/json.h"
#include "core/model.h"

namespace yelto {

// One stored answer. Times are seconds since 1970 (UTC) in memory.
struct CacheEntry {
    std::string id;  // "c-" and 8 lower-case hex digits
    std::string question;
    std::string answer;
    std::vector<float> vector;
    double created = 0;
    std::optional<double> ttl;  // seconds; none: never expires
    std::optional<std::string> fingerprint;
    std::map<std::string, double> sources;  // path as given -> mtime at store time, -1 unreadable
    std::int64_t hits = 0;

    // Appends the file form; false when a number is not finite.
    bool appendJSON(std::string& out) const;
    static std::optional<CacheEntry> fromJSON(const JSONValue& value);
    friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
};

struct CacheStats {
    std::int64_t hits = 0;
    std::int64_t misses = 0;
    std::int64_t stale = 0;
    std::int64_t tokensSaved = 0;
    std::int64_t entries = 0;  // at the last store

    // File form: camel-case keys.
    void appendJSON(std::string& out) const;
    static std::optional<CacheStats> fromJSON(const JSONValue& value);
    // Answer form: snake-case keys.
    JSONValue record() const;
    friend bool operator==(const CacheStats&, const CacheStats&) = default;
};

struct CacheLookup {
    std::string status;  // "hit", "stale" or "miss"
    double similarity = 0;
    std::optional<std::string> answer;           // hit
    std::optional<std::string> matchedQuestion;  // hit, stale
    std::optional<std::string> reason;           // stale
    std::optional<double> ageSeconds;            // hit, stale
    std::optional<std::string> id;               // hit, stale

    // Snake-case keys, absent fields left out.
    JSONValue record() const;
    friend bool operator==(const CacheLookup&, const CacheLookup&) = default;
};

// Stored answers per namespace, each namespace one JSON file in "cache" under the data directory.
//
// Several processes (one server per AI client) share the files: every change runs under a flock
// on "<file>.lock", re-reads the file when it changed since this process last read or wrote it,
// applies its own change to that current book and writes the whole file. Embedding and the
// verifier run outside every lock, so overlapping calls in one process lose nothing either.
// Thread-safe. File problems never fail a call; the in-memory book then stays as updated.
class SemanticCache {
public:
    struct Book {
        std::string embedder;
        std::vector<CacheEntry> entries;
        CacheStats stats;

        // The file's compact JSON; nothing when a number is not finite.
        std::optional<std::string> jsonText() const;
        static std::optional<Book> fromJSON(const JSONValue& value);
        friend bool operator==(const Book&, const Book&) = default;
    };

    // Questions and answers longer than these are refused, which also keeps a full namespace
    // file below what the store reads back.
    static constexpr std::size_t kMaxQuestionBytes = std::size_t{16} << 10;
    static constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 10;

    // Reads nothing.
    SemanticCache(std::shared_ptr<const Embedder> embedder, std::filesystem::path directory,
                  std::size_t maxEntries, std::shared_ptr<const CacheVerifier> verifier);

    // 0.8 for a hashing embedder (id beginning "hash"), else 0.9.
    double defaultThreshold() const;
    const std::shared_ptr<const CacheVerifier>& verifier() const { return verifier_; }
    std::size_t maxEntries() const { return maxEntries_; }

    // now: seconds since 1970. Fails with the embedder's or the verifier's error.
    CacheLookup lookup(std::string_view question, std::string_view ns, const std::optional<std::string>& fingerprint,
                       std::optional<double> threshold, double now);
    // The new entry's id. Fails with the embedder's error, and then nothing is written.
    std::string store(std::string_view question, std::string_view answer, std::string_view ns,
                      const std::optional<std::string>& fingerprint, const std::vector<std::string>& sources,
                      std::optional<double> ttl, double now);
    // entries is the current count. Writes nothing.
    CacheStats stats(std::string_view ns);
    // Empties the namespace and deletes its file. Never fails.
    void clear(std::string_view ns);

    // "c-" and draw() as 8 lower-case hex digits, drawn again while the id is taken.
    static std::string freshID(const std::vector<CacheEntry>& entries, const std::function<std::uint32_t()>& draw);

    // The namespace with every scalar other than a letter, mark, number, "-" or "_" made "_".
    static std::string safeName(std::string_view ns);
    // cache/<safe name>.json under the data directory.
    std::filesystem::path file(std::string_view ns) const;
    // The book as the file holds it now; a fresh one when it is missing, undecodable (it is moved
    // aside) or of another embedder.
    Book load(std::string_view ns) const;

private:
    struct Held {
        bool read = false;
        FileStamp stamp;
        Book book;
        // Normalised questions by question text, so a lookup normalises only the new question.
        std::map<std::string, std::string, std::less<>> normalized;

        const std::string& normalizedQuestion(const CacheEntry& entry);
    };

    Book freshBook() const;
    std::filesystem::path pathOf(const std::string& safe) const;
    // With mutex_ held: the namespace's book, read again when its file changed.
    Held& current(const std::string& safe);
    // With mutex_ held and the file lock taken: writes the book; a failure is ignored.
    void write(const std::string& safe, Held& held);
    // Runs change(held) under the file lock (skipped when it cannot be taken) and mutex_, then
    // writes the book.
    template <class Change>
    auto change(const std::string& safe, Change&& changeBook);

    const std::shared_ptr<const Embedder> embedder_;
    const std::filesystem::path directory_;
    const std::size_t maxEntries_;
    const std::shared_ptr<const CacheVerifier> verifier_;
    std::mutex mutex_;
    std::map<std::string, Held, std::less<>> books_;  // by safe name
};

}  // namespace yelto
