#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "code/claim_extraction.h"

namespace yelto {

// Lines as the claim checks count them: split at every Unicode newline (LF, VT, FF, CR, NEL,
// LS, PS; CR LF is one), empty lines kept.
namespace ClaimLines {
std::vector<std::string_view> split(std::string_view text);
// Newlines, plus one when the text is not empty and does not end with one.
std::size_t count(std::string_view text);
}  // namespace ClaimLines

// A set of identifiers that words of a text can be looked up in without a copy.
struct IdentifierHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using IdentifierSet = std::unordered_set<std::string, IdentifierHash, std::equal_to<>>;

// The local sources one verification checks an answer against: texts handed over, files named,
// and the regular files under a project root. Built per call; nothing is cached.
class Corpus {
public:
    static constexpr std::size_t kMaxFiles = 5000;
    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;
    static constexpr std::size_t kMaxIdentifiers = 30000;
    static constexpr std::size_t kMaxIdentifierUnits = 100;
    // Threads that read files ahead of a scan, and how many files they read at a time.
    static constexpr std::size_t kReaders = 12;
    static constexpr std::size_t kReadAhead = 256;

    // Walks the root (hidden entries included, never through a symbolic link, the skipped names
    // neither taken nor entered) until kMaxFiles regular files are taken.
    Corpus(std::optional<std::filesystem::path> root, const std::vector<std::filesystem::path>& sourceFiles,
           std::vector<std::string> sourceTexts);

    const std::optional<std::filesystem::path>& root() const { return root_; }
    const std::vector<std::filesystem::path>& files() const { return files_; }

    // The corpus files a claimed path names: the place under the root when it lies inside and
    // exists, else every file whose path is the claim or ends with "/" + the claim. Nothing for
    // a path with a ".." component.
    std::vector<std::filesystem::path> resolve(std::string_view claimed) const;

    // The verdict on a file reference.
    Claim checkFile(const Extraction::Candidate& candidate, const Extraction::FileEvidence& file) const;

    // Every source text ("sourceTexts[i]"), then every readable file (by file name), until the
    // visitor returns false. Files are read a window at a time by a few threads; the visitor
    // still sees them one by one in corpus order.
    void scan(const std::function<bool(std::string_view text, std::string_view label)>& visit) const;

    // A scan that also hands the visitor each text's identifiers, worked out by the readers while
    // `wanted` holds (an empty list once it is cleared).
    using IdentifierVisitor = std::function<bool(std::string_view text, std::string_view label,
                                                 const std::vector<std::string>* identifiers)>;
    void scanWithIdentifiers(const IdentifierVisitor& visit, std::atomic<bool>& wanted) const;

    // The identifier words of the whole corpus, at most kMaxIdentifiers.
    IdentifierSet identifiers() const;
    // The distinct identifiers of one text in the order they first occur.
    static std::vector<std::string> identifiersOf(std::string_view text);
    // Adds identifiers in order until the set holds kMaxIdentifiers; false once full.
    static bool mergeIdentifiers(const std::vector<std::string>& words, IdentifierSet& into);
    // Adds the identifiers of one text, as identifiers() takes them; false once full.
    static bool collectIdentifiers(std::string_view text, IdentifierSet& into);

    // The text of a file that is regular, at most kMaxFileBytes, free of 0 bytes and UTF-8.
    // walked: the path came from the walk of the resolved root and needs no resolving again.
    static std::optional<std::string> readable(const std::filesystem::path& path, bool walked = false);

    static bool isSkipped(std::string_view name);

private:
    void walk(const IdentifierVisitor& visit, std::atomic<bool>* identifiersWanted) const;

    std::optional<std::filesystem::path> root_;
    std::vector<std::filesystem::path> files_;
    // files_ from this index on were found by the walk.
    std::size_t walkedFrom_ = 0;
    std::vector<std::string> texts_;
};

}  // namespace yelto
