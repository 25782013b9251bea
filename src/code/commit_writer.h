#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code/commit_diff.h"

namespace yelto {

// A secret seen on an added line: where and what kind, never the matched text.
struct SecretHit {
    std::string path;
    std::string kind;
    friend bool operator==(const SecretHit&, const SecretHit&) = default;
};

struct CommitDraft {
    std::string type;
    std::optional<std::string> scope;
    std::string subject;
    std::vector<std::string> body;
    std::string prBody;
    std::vector<DiffFile> files;
    std::vector<SecretHit> secrets;

    // The subject, then an empty line and the body lines when there are any.
    std::string message() const;

    friend bool operator==(const CommitDraft&, const CommitDraft&) = default;
};

namespace CommitWriter {

// "feat", "fix", "docs", "test", "refactor", "build", "ci" or "chore".
std::string classify(const std::vector<DiffFile>& files, std::string_view diff);
std::optional<std::string> scope(const std::vector<DiffFile>& files);
// Added lines scanned for seven kinds of secret; one hit per file and kind.
std::vector<SecretHit> secrets(std::string_view diff);
// A hit's kind as shown to a reader of the language (the kinds themselves are Korean).
std::string secretKindName(std::string_view kind, bool english);
std::string prBody(const std::vector<DiffFile>& files, std::string_view type, std::string_view subject,
                   const std::vector<SecretHit>& secrets, bool korean);
// English exactly when language is "en"; Korean otherwise.
CommitDraft draft(std::string_view diff, std::string_view language, const std::optional<std::string>& hint);

}  // namespace CommitWriter

}  // namespace yelto
