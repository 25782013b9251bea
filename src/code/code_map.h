#pragma once

// CodeMap: the incremental symbol and meaning index of a source tree, and its records.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engines.h"

namespace yelto {

// One definition found in a file.
struct CodeSymbol {
    std::string name;
    std::string kind;  // "type", "func", "init", "var", "macro", "impl" (a Rust impl block) or "heading"
    std::int64_t line = 0;

    friend bool operator==(const CodeSymbol&, const CodeSymbol&) = default;
};

// One indexed file.
struct CodeFile {
    std::string path;  // relative to the root, "/"-separated
    double modified = 0;
    std::int64_t size = 0;
    std::int64_t lines = 0;
    std::string language;
    std::vector<CodeSymbol> symbols;

    friend bool operator==(const CodeFile&, const CodeFile&) = default;
};

// One window of lines of one file.
struct CodeChunk {
    std::string path;
    std::int64_t startLine = 0;
    std::int64_t endLine = 0;
    std::vector<std::string> symbols;
    std::vector<float> vector;
    std::vector<std::string> terms;  // distinct

    friend bool operator==(const CodeChunk&, const CodeChunk&) = default;
};

// One result of a code search.
struct CodeHit {
    std::string path;
    std::int64_t startLine = 0;
    std::int64_t endLine = 0;
    double score = 0;
    std::vector<std::string> symbols;
    std::int64_t line = 0;
    std::string preview;

    friend bool operator==(const CodeHit&, const CodeHit&) = default;
};

// The outcome of one index update.
struct IndexStats {
    std::string root;
    std::int64_t files = 0;
    std::int64_t chunks = 0;
    std::int64_t symbols = 0;
    std::int64_t updatedFiles = 0;
    std::int64_t removedFiles = 0;
    std::string embedder;
    double seconds = 0;

    friend bool operator==(const IndexStats&, const IndexStats&) = default;
};

// A file as the listing met it.
struct ListedFile {
    std::string path;
    double modified = 0;
    std::int64_t size = 0;

    friend bool operator==(const ListedFile&, const ListedFile&) = default;
};

// One symbol match of a symbol search.
struct SymbolMatch {
    std::string path;
    CodeSymbol symbol;

    friend bool operator==(const SymbolMatch&, const SymbolMatch&) = default;
};

struct CodeSearchView;
struct CodeFileTable;

// The code indexes of one tool list: one per repository root, kept in memory and in
// <data directory>/codemap/<hash of the root>.json. Thread-safe; the embedder runs without
// the lock held, and every update works on its own copy, so overlapping updates never mix.
class CodeMap {
public:
    // The whole index of one root. Chunks are shared between an index and the copies later
    // updates make of it.
    struct Index {
        std::string root;
        std::string embedder;
        // The symbol rules the files' symbols were read with; an index of older rules is rebuilt.
        std::int64_t symbolRules = 0;
        std::map<std::string, CodeFile, std::less<>> files;
        std::vector<std::shared_ptr<const CodeChunk>> chunks;
    };

    static constexpr std::size_t maxFiles = 20000;
    // Raised whenever symbol_rules.cpp reads a file differently.
    static constexpr std::int64_t symbolRulesVersion = 2;
    static constexpr std::int64_t maxFileBytes = 1000000;
    static constexpr std::int64_t chunkLines = 40;
    static constexpr std::int64_t chunkOverlap = 8;
    static constexpr std::size_t embedBatch = 64;

    CodeMap(std::shared_ptr<const Embedder> embedder, std::filesystem::path directory);

    // Brings the root's index up to date; fails only with the embedder's error.
    IndexStats update(const std::filesystem::path& root);
    // The best chunks for a query, at most limit (at least 1).
    std::vector<CodeHit> find(std::string_view query, const std::filesystem::path& root, std::int64_t limit);
    // Definitions whose name holds the text (any case), exact names first, at most limit.
    std::vector<SymbolMatch> symbols(const std::filesystem::path& root, std::string_view matching,
                                     std::int64_t limit);
    // The record of a file by its relative path, else the first whose path ends with the text.
    std::optional<CodeFile> outline(const std::filesystem::path& root, std::string_view path);

    const Embedder& embedder() const { return *embedder_; }
    // The index file of a standardized root path.
    std::filesystem::path indexFile(std::string_view rootPath) const;

    // Absolute, "." and ".." removed, no trailing "/"; links are not resolved.
    static std::string standardizedPath(const std::filesystem::path& root);
    // FNV-1a-64 of the root path in upper-case hex without leading zeros, then ".json".
    static std::string indexFileName(std::string_view rootPath);

    // Listing (repo_listing.cpp).
    static std::vector<ListedFile> listFiles(const std::filesystem::path& root);
    static std::string language(std::string_view path);

    // Symbols (symbol_rules.cpp): lines as split at "\n"; empty for a language without rules.
    static std::vector<CodeSymbol> symbols(const std::vector<std::string_view>& lines,
                                           std::string_view language);
    static bool isNotSymbol(std::string_view name);
    static bool hasSymbolRules(std::string_view language);
    // Where the lines define the name (or a member of that name, "Type::name"): the symbols of
    // the same rules, without prototypes, methods without a body and Rust impl blocks.
    static std::vector<CodeSymbol> definitions(const std::vector<std::string_view>& lines,
                                               std::string_view language, std::string_view name);

    // Chunks and terms (code_chunks.cpp).
    static std::vector<std::pair<std::int64_t, std::int64_t>> chunkRanges(std::int64_t lines);
    static std::vector<std::string> splitIdentifier(std::string_view word);
    static std::vector<std::string> terms(std::string_view text);
    static std::string stem(std::string_view term);
    // The stem as the part of the term it keeps and whether a "y" follows it.
    static std::pair<std::string_view, bool> stemParts(std::string_view term);
    static bool isStopTerm(std::string_view term);

    // Search helpers (code_search.cpp).
    static bool isTestPath(std::string_view path);
    // The chosen line and its preview (trimmed, secrets masked, at most 160 characters).
    static std::pair<std::int64_t, std::string> bestLine(const std::filesystem::path& root,
                                                         const CodeChunk& chunk,
                                                         const std::set<std::string, std::less<>>& terms,
                                                         const std::vector<CodeSymbol>& symbols);
    // The preview of a line's text: trimmed, secrets masked, cut to 159 characters and "…".
    static std::string preview(std::string_view line);

    // Korean query words widened with English code words.
    static std::string expand(std::string_view query);

    // The text of a listed file below root, when it is still a regular file (no link).
    static std::optional<std::string> readListed(const std::filesystem::path& root,
                                                 std::string_view relative);

private:
    struct Entry {
        std::shared_ptr<const Index> index;
        std::shared_ptr<const CodeSearchView> view;  // made on the first search
        std::shared_ptr<const CodeFileTable> table;  // built on the first update
    };

    // The cached index, else the file's, else a fresh one (not cached). Needs mutex_.
    std::shared_ptr<const Index> loadLocked(const std::string& rootPath);
    // The root's index as loadLocked gives it, with its file table.
    std::pair<std::shared_ptr<const Index>, std::shared_ptr<const CodeFileTable>> baseOf(
        const std::string& rootPath);
    // Writes the index file; failures are dropped.
    void persist(const Index& index) const;
    std::pair<std::shared_ptr<const Index>, std::shared_ptr<const CodeSearchView>> searchable(
        const std::string& rootPath);

    std::shared_ptr<const Embedder> embedder_;
    std::filesystem::path directory_;
    std::mutex mutex_;       // guards indexes_
    std::mutex writeMutex_;  // orders publishing and writing of finished updates
    std::map<std::string, Entry, std::less<>> indexes_;
};

}  // namespace yelto
