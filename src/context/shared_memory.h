#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/engines.h"
#include "core/files.h"
#include "core/json.h"

namespace yelto {

// Seconds since 2001-01-01 00:00:00 UTC: the form dates take in the memory file and its answers.

// One remembered statement.
struct MemoryItem {
    std::string id;  // "m-" and 8 lower-case hex digits
    std::string kind;
    std::string text;
    std::optional<std::string> project;  // none: a global item
    std::optional<std::string> source;
    std::vector<std::string> tags;
    double created = 0;  // ReferenceDate::seconds
    std::vector<float> vector;
    std::optional<std::string> supersededBy;  // none: live

    friend bool operator==(const MemoryItem&, const MemoryItem&) = default;
};

struct RememberResult {
    std::string id;  // the new item's, or the item the text duplicates
    std::vector<std::string> superseded;
    std::optional<std::string> duplicateOf;

    // {"id", "superseded", "duplicate_of" when a duplicate}
    JSONValue toJSON() const;
    friend bool operator==(const RememberResult&, const RememberResult&) = default;
};

struct RecallHit {
    std::string id;
    std::string kind;
    std::string text;
    std::optional<std::string> project;
    std::optional<std::string> source;
    double score = 0;  // rounded to 3 decimals
    double created = 0;

    JSONValue toJSON() const;
    friend bool operator==(const RecallHit&, const RecallHit&) = default;
};

// A candidate statement found in a transcript.
struct MemoryCandidate {
    std::string kind;
    std::string text;
    friend bool operator==(const MemoryCandidate&, const MemoryCandidate&) = default;
};

// The memory shared by every AI client of this computer: DATA/memory/shared.json, one book of
// items with their vectors. Several processes change the file, each under a lock on
// shared.json.lock; a process reads the file again whenever it changed since this process last
// read or wrote it, so no change of another process is lost. Embedding happens outside every
// lock; a change is applied to the book as it is once the lock is held. Thread-safe.
class SharedMemory {
public:
    struct Book {
        std::string embedder;           // id of the embedder that made every vector
        std::vector<MemoryItem> items;  // in the order remembered

        friend bool operator==(const Book&, const Book&) = default;
    };

    static constexpr std::array<std::string_view, 4> kinds = {"decision", "preference", "fact", "todo"};

    // Draws a fresh item id: "m-" and 8 random lower-case hex digits unless a test supplies one.
    using IDSource = std::function<std::string()>;

    // Reads nothing until the first operation.
    SharedMemory(std::shared_ptr<const Embedder> embedder, const std::filesystem::path& dataDirectory,
                 IDSource newID = {});

    const std::filesystem::path& file() const { return file_; }

    // Stores the trimmed text, or reports the live item of the same project and kind it
    // duplicates. A new decision or preference supersedes the live ones of the same project and
    // kind on the same subject. Usage errors for an unknown kind or a blank text; embedder and
    // write failures pass through with nothing changed.
    RememberResult remember(std::string_view text, std::string_view kind,
                            const std::optional<std::string>& project,
                            const std::optional<std::string>& source, const std::vector<std::string>& tags,
                            double now);
    // Removes the item and revives what it had superseded; rewrites the file either way. True
    // when an item was removed.
    bool forget(std::string_view id);
    // The kept items ranked against the query, best first, at most limit.
    std::vector<RecallHit> recall(std::string_view query, const std::optional<std::string>& project,
                                  const std::optional<std::vector<std::string>>& kinds, std::size_t limit,
                                  bool includeSuperseded, double now);
    // The live items of the project (and the global ones; only those without a project):
    // decisions and preferences oldest first, then the rest newest first, at most maxItems.
    std::vector<MemoryItem> brief(const std::optional<std::string>& project, std::size_t maxItems);

    // The book as this process holds it after reading any change of the file.
    Book book();

    using Concepts = std::set<std::string, std::less<>>;
    // Words (with Korean two-character stems), camelCase parts and the code words of the Korean
    // software terms the text names.
    static Concepts concepts(std::string_view text);
    // Shared concepts, plus one for each ASCII concept of a that only a prefix relation links to b.
    static std::size_t overlap(const Concepts& a, const Concepts& b);
    // Whether the texts share a word of 2 characters or more, cut to 3 characters.
    static bool sameSubject(std::string_view a, std::string_view b);
    static const std::set<std::string, std::less<>>& conceptStop();

    // Decisions, preferences and to-dos proposed from a transcript, by rules alone. Never fails.
    static std::vector<MemoryCandidate> extractCandidates(std::string_view text);
    // The text cut after ".", "!", "?" or "。" followed by a space or the end, each trimmed.
    static std::vector<std::string> sentences(std::string_view text);

    // The book format of the file.
    static JSONValue encode(const Book& book);
    // Nothing when any required member (one item suffices) is missing or of the wrong type.
    static std::optional<Book> decode(const JSONValue& value);

private:
    // A book of another embedder, read from the file with this stamp, to be embedded again.
    struct ForeignBook {
        Book book;
        FileStamp stamp;
    };
    using BookPtr = std::shared_ptr<const Book>;

    // With mutex_ and the file lock held: the current book, read again when the file changed.
    // Nothing when the file holds another embedder's book, which is left in foreign.
    BookPtr refreshLocked(ForeignBook& foreign);
    // Embeds a foreign book anew without any lock, then stores it when the file is still the one
    // it was read from.
    void reembed(ForeignBook foreign);
    // Runs f(current book) with mutex_ and the file lock held; f writes any change itself.
    template <class F>
    auto withCurrentBook(F&& f);
    // With both locks held: writes the book and makes it this process's.
    void storeLocked(Book book);
    BookPtr current();
    std::shared_ptr<const Concepts> conceptsOf(const std::string& text);

    const std::shared_ptr<const Embedder> embedder_;
    const IDSource newID_;
    const std::filesystem::path directory_;
    const std::filesystem::path file_;
    const std::filesystem::path lockFile_;

    std::mutex mutex_;
    BookPtr book_;  // null until first read
    FileStamp stamp_;

    // Each item's concepts by text, so a recall works out only the query's.
    std::mutex conceptsMutex_;
    std::unordered_map<std::string, std::shared_ptr<const Concepts>> conceptCache_;
};

}  // namespace yelto
