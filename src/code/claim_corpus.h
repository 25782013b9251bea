#pragma once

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

// The local sources one verification checks an answer against: texts handed over, files named,
// and the regular files under a project root. Built per call; nothing is cached.
class Corpus {
public:
    static constexpr std::size_t kMaxFiles = 5000;
    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;
    static constexpr std::size_t kMaxIdentifiers = 30000;
    static constexpr std::size_t kMaxIdentifierUnits = 100;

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
    // visitor returns false.
    void scan(const std::function<bool(std::string_view text, std::string_view label)>& visit) const;

    // The identifier words of the whole corpus, at most kMaxIdentifiers.
    std::unordered_set<std::string> identifiers() const;

    // The text of a file that is regular, at most kMaxFileBytes, free of 0 bytes and UTF-8.
    static std::optional<std::string> readable(const std::filesystem::path& path);

    static bool isSkipped(std::string_view name);

private:
    std::optional<std::filesystem::path> root_;
    std::vector<std::filesystem::path> files_;
    std::vector<std::string> texts_;
};

}  // namespace yelto
