#pragma once

// The notes gardener: vault walk, notes, links and facts behind the garden scan.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/iso_time.h"

namespace yelto {

// One problem the garden scan found in a vault.
struct GardenFinding {
    std::string kind;
    std::vector<std::string> files;
    std::string detail;
    double score = 0;

    friend bool operator==(const GardenFinding&, const GardenFinding&) = default;
};

namespace Garden {

// NFC, then lower-cased: how paths and names are compared.
std::string lookupKey(std::string_view text);
// Whether a sorts before b: Unicode scalar order of the canonical compositions.
bool sortsBefore(std::string_view a, std::string_view b);

// A wiki link ([[target]]) or a Markdown link or image ([text](target)) found in a text, as
// UTF-8 byte spans: target is the inner text of the wiki link or the parenthesised target.
struct LinkMatch {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t targetStart = 0;
    std::size_t targetEnd = 0;
    bool wiki = false;
    friend bool operator==(const LinkMatch&, const LinkMatch&) = default;
};

// Every link of text in order, leftmost first and non-overlapping, in linear time.
std::vector<LinkMatch> findLinks(std::string_view text);

// The text with every inline code span (a backtick run, the shortest stretch after it, the
// next run of the same length; runs counted whole) replaced by one space, in n log n time.
std::string replaceInlineCode(std::string_view text);

}  // namespace Garden

// A note file read into its front matter, body and prose lines.
class Note {
public:
    explicit Note(std::string_view text);

    const std::optional<std::vector<std::string>>& frontMatter() const { return frontMatter_; }
    const std::string& body() const { return body_; }
    const std::vector<std::string>& lines() const { return lines_; }

    // The link targets of the prose lines, in order.
    std::vector<std::string> targets() const;
    // "updated", else "created" of the front matter: a date-time with zone, else the first ten
    // characters as a UTC day.
    std::optional<ISOTime::Instant> date() const;

    // One "key: value" or "key = value" line.
    static std::optional<std::pair<std::string, std::string>> pair(std::string_view line);

private:
    std::optional<std::vector<std::string>> frontMatter_;
    std::string body_;
    std::vector<std::string> lines_;
};

// The files of a vault, walked once.
class Vault {
public:
    // Walks root (a real folder, not a link): hidden names skipped, links neither entered nor
    // recorded, unreadable sub-folders passed over, cancellation checked as it goes. Throws
    // notFound "볼트 폴더를 열 수 없습니다." when root cannot be opened.
    explicit Vault(const std::filesystem::path& root);
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;

    const std::vector<std::string>& notes() const { return notes_; }
    // Lookup key of a relative path → the path; of a file name → the path that sorts first.
    // Made on first use: resolving needs neither.
    const std::unordered_map<std::string, std::string>& byPath() const;
    const std::unordered_map<std::string, std::string>& byName() const;

    // The relative path a link target from the note at `from` reaches.
    std::optional<std::string> resolve(std::string_view target, std::string_view from) const;
    // The same with the folders of `from` as folderKeys gives them, for many targets of one note.
    std::optional<std::string> resolve(std::string_view target, const std::vector<std::string>& fromFolders) const;
    // The lookup keys of the folders holding the file at a relative path, outermost first.
    static std::vector<std::string> folderKeys(std::string_view from);

    // Whether a link target reaches a file, and the place in notes() of the note it reaches.
    struct Reach {
        bool found = false;
        std::optional<std::size_t> note;
    };
    Reach reach(std::string_view target, const std::vector<std::string>& fromFolders) const;

private:
    // One regular file of the walk, in walk order.
    struct File {
        std::string relative;
        std::string key;      // lookup key of the relative path
        std::string nameKey;  // lookup key of the file name
    };

    // An open-addressing table from keys to file numbers, in shards by hash that separate
    // threads may fill at once. It keeps a key's length and 32 bits of its hash, not the key:
    // same(number) tells whether a number's key (of that length) is it. A bit set over the
    // hashes, small enough to stay in cache, answers most absent keys.
    class KeyTable {
    public:
        static constexpr std::uint32_t kNone = UINT32_MAX;

        static std::uint64_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
        static std::size_t shardOf(std::uint64_t hash, std::size_t shards) {
            return static_cast<std::size_t>((hash >> 32) * shards >> 32);
        }
        // Sizes the table for counts[s] keys in shard s.
        void reserve(const std::vector<std::size_t>& counts);
        // The number kept for key, kNone when absent, as a slot the caller may set; only one
        // thread at a time may fill a shard.
        template <class Same>
        std::uint32_t& slot(std::string_view key, std::uint64_t hash, const Same& same);
        template <class Same>
        std::uint32_t find(std::string_view key, std::uint64_t hash, const Same& same) const;

    private:
        struct Slot {
            std::uint32_t tag = 0;
            std::uint32_t size = 0;
            std::uint32_t value = kNone;
        };
        struct Shard {
            std::vector<Slot> slots;
            std::size_t mask = 0;
            std::vector<std::uint64_t> bits;
            std::size_t bitMask = 0;
        };
        static std::pair<std::size_t, std::size_t> bitsOf(std::uint64_t hash, std::size_t mask);
        template <class Same>
        static std::size_t probe(const Shard& shard, std::string_view key, std::uint64_t hash, const Same& same);

        std::vector<Shard> shards_;
    };

    void index();
    // The number of the file a target reaches, KeyTable::kNone when none.
    std::uint32_t resolveNumber(std::string_view target, const std::vector<std::string>& fromFolders) const;
    std::uint32_t findPath(std::string_view key) const { return findPath(key, KeyTable::hash(key)); }
    std::uint32_t findPath(std::string_view key, std::uint64_t hash) const;
    std::uint32_t findName(std::string_view key) const;
    std::uint32_t findSuffix(std::string_view key) const;

    std::vector<File> files_;
    std::vector<std::string> notes_;
    std::vector<std::uint32_t> noteOf_;  // file number → place in notes_, KeyTable::kNone for other files
    KeyTable paths_;     // key → the file recorded last under it
    KeyTable names_;     // name key → the file whose path sorts first
    // Every part of a path key after one of its "/" → the file whose key sorts first holding it.
    KeyTable suffixes_;
    mutable std::once_flag mapsMade_;
    mutable std::unordered_map<std::string, std::string> byPath_;
    mutable std::unordered_map<std::string, std::string> byName_;
};

// The facts notes state, and the contradictions between them, over one scan.
class FactIndex {
public:
    struct Key {
        std::string subject;
        std::string attribute;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    struct Entry {
        std::string file;
        std::string title;
        std::string shown;  // the value as a finding shows it, secrets masked
        std::string normal;  // the value as values are compared
    };

    // One fact a note states: its key, the label a finding names and its value, shown and compared.
    struct Statement {
        Key key;
        std::string label;
        std::string shown;   // the value as written, secrets masked
        std::string normal;  // the value as values are compared
    };

    // The facts of one note, each key once, in line order; no state, so notes can be read at once.
    static std::vector<Statement> statements(const Note& note, std::string_view file);
    // The contradictions the note causes, in line order.
    std::vector<GardenFinding> record(const Note& note, std::string_view file, std::string_view title);
    // The same for the statements of the note at file, as statements() gives them.
    std::vector<GardenFinding> record(std::vector<Statement> stated, std::string_view file, std::string_view title);

private:
    std::map<Key, Entry> first_;
};

}  // namespace yelto
