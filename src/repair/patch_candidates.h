#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model.h"
#include "repair/work_copy.h"

namespace yelto {

namespace PatchTournament {

struct Hunk {
    std::int64_t start = 0;
    std::vector<std::string> before;  // without terminators
    std::vector<std::string> after;   // with "\n" unless marked as lacking one

    friend bool operator==(const Hunk&, const Hunk&) = default;
};

// One parsed reply: whole new files and unified-diff hunks, a path in at most one of them.
struct Candidate {
    std::map<std::string, std::string> files;
    std::map<std::string, std::vector<Hunk>> hunks;

    // The new text of every path of the candidate, hunks applied to the old texts. Throws
    // YeltoError::failed "문맥 불일치: " + path.
    ChangeSet replacements(const std::map<std::string, std::string>& oldTexts) const;
};

// The two messages that ask for fixes in the "*** FILE:" format.
std::vector<ChatMessage> prompt(std::string_view bug, const std::map<std::string, std::string>& files,
                                std::string_view testOutput);

// The reply as a candidate, or nothing when it breaks the format anywhere.
std::optional<Candidate> parseCandidate(std::string_view reply);

// The lines of a text, each with its terminator (any Unicode line terminator, CR LF as one).
std::vector<std::string_view> lines(std::string_view text);

// The lines of a text without their terminators, empty ones kept: a text that ends in a
// terminator (and the empty text) ends with an empty line.
std::vector<std::string_view> splitLines(std::string_view text);

// The changed line count and the one-hunk unified diff of a file; no old text is a new file.
std::pair<std::int64_t, std::string> diff(std::string_view path, const std::optional<std::string>& from,
                                          std::string_view to);

// A shortest edit script between two line lists in linear space: the removed indices of a and
// the inserted indices of b, ascending.
struct EditScript {
    std::vector<std::size_t> removed;
    std::vector<std::size_t> inserted;
};
EditScript editScript(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b);

// The changes that differ from their old texts (new files stay).
ChangeSet effective(const ChangeSet& replaced, const std::map<std::string, std::string>& oldTexts);

}  // namespace PatchTournament

}  // namespace yelto
