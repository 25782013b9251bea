#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"

namespace yelto {

// The verdict on one claim of an answer: kind "path", "line", "symbol", "quote" or "number";
// status "ok", "wrong" or "unverifiable".
struct Claim {
    std::string kind;
    std::string text;
    std::string status;
    std::optional<std::string> reason;
    std::optional<std::string> hint;
    // A wrong claim the files settle beyond doubt: a path that does not exist, a name found
    // nowhere. Only these may stop an agent.
    bool certain = false;

    // {"kind","text","status"} plus "reason" and "hint" when present, and "sure": true when certain.
    JSONValue json() const;

    friend bool operator==(const Claim&, const Claim&) = default;
};

// Cuts an answer into checkable candidates: regular-expression passes over UTF-16 working
// copies in which every pass blanks what it took with spaces, so offsets never move and no
// stretch of text is claimed twice.
namespace Extraction {

struct FileEvidence {
    std::string path;
    std::optional<std::string> line;
    std::optional<std::string> endLine;
    std::optional<std::string> identifier;
    friend bool operator==(const FileEvidence&, const FileEvidence&) = default;
};

struct SymbolEvidence {
    std::string name;  // the member, without "()"
    std::optional<std::string> owner;
    friend bool operator==(const SymbolEvidence&, const SymbolEvidence&) = default;
};

struct QuoteEvidence {
    std::string text;  // whitespace-normalised
    bool code = false;
    friend bool operator==(const QuoteEvidence&, const QuoteEvidence&) = default;
};

struct NumberEvidence {
    std::vector<std::string> labels;
    std::string value;  // as written
    std::optional<std::string> name;
    friend bool operator==(const NumberEvidence&, const NumberEvidence&) = default;
};

using Evidence = std::variant<FileEvidence, SymbolEvidence, QuoteEvidence, NumberEvidence>;

struct Candidate {
    std::size_t offset = 0;  // UTF-16 location of the match that made it
    std::string text;
    Evidence evidence;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

// "line" for a file reference with a line, "path" without, else the evidence's kind.
std::string kindOf(const Candidate& candidate);

// Every candidate of the answer, ordered by offset (stable: equal offsets keep pass order).
std::vector<Candidate> parse(std::string_view answer);

// The content words of a text: words() without the ignored and filler words, a Korean particle
// dropped from the end of a word of more than two characters.
std::vector<std::string> labels(std::string_view text);

// Lower-cased, split at every character that is not a letter, a number or "_", empties dropped.
std::vector<std::string> words(std::string_view text);

// Split at white space, empties dropped, joined with single spaces.
std::string normalized(std::string_view text);

}  // namespace Extraction

}  // namespace yelto
