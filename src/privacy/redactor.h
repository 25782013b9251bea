#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// One recognised word of a line: its bytes [start, end) in the line's text and its left edge and
// width in the line's unit.
struct RedactWord {
    std::size_t start = 0;
    std::size_t end = 0;
    double x = 0;
    double w = 0;
    friend bool operator==(const RedactWord&, const RedactWord&) = default;
};

// One OCR line: its text and rectangle, (x, y) the top-left corner, y growing downwards, and its
// words when the recogniser gave them.
struct RedactLine {
    std::string text;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    std::vector<RedactWord> words = {};
    friend bool operator==(const RedactLine&, const RedactLine&) = default;
};

// A rectangle to black out, in the lines' unit. kind is one kind word, or several joined with
// "+" after merging; text is the covered text.
struct RedactBox {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    std::string kind;
    std::string text;
    friend bool operator==(const RedactBox&, const RedactBox&) = default;
    JSONValue toJSON() const;
};

struct RedactOptions {
    // Kind words to cover (the personal-data kinds, "birth", "plate"); absent covers every kind.
    std::optional<std::set<std::string>> kinds;
    double padding = 0.15;  // share of the line height added on every side
    std::vector<std::string> extraNames;
    friend bool operator==(const RedactOptions&, const RedactOptions&) = default;
};

// Plans the black-out of an image from its OCR lines. Pure; callable from any thread.
namespace Redactor {

// Boxes over personal data, labelled values, addresses, accounts, plates, tokens and lone names,
// padded and merged. A value's edges come from the words that hold it; without words they are
// estimated from character widths and reach out to the neighbouring space (proportional fonts
// make the estimate err by a character or more).
std::vector<RedactBox> plan(const std::vector<RedactLine>& lines, const RedactOptions& options,
                            const std::vector<std::string>& personNames);

// Whether the whole line is one Korean person's name.
bool loneName(std::string_view text);

// OCR lines from a JSON array of {text, x, y, w, h, words?}, words an array of {text, x, w} whose
// texts appear in the line's text in order; a usage error naming the argument otherwise.
std::vector<RedactLine> decodeLines(const JSONValue& value, std::string_view name);

// A request's kind words as a set. A word the planner does not know (a typo such as "Name")
// would cover nothing and say so as success: it fails with a usage error naming it.
std::set<std::string> kindSet(const std::vector<std::string>& words);

// The kind a label announces ("전화번호:" -> "phone"), if any.
std::optional<std::string> labelKind(std::string_view text);

}  // namespace Redactor

}  // namespace yelto
