#pragma once

// Line splitting, separator splitting, literal replacement and integer reading: the one home for
// each, so that every caller agrees on what a line break, a piece or a number is.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::Strings {

// Which characters end a line. CR LF always ends one line, never two.
enum class LineBreaks {
    feed,     // "\n" only; a "\r" before it stays part of the line
    ascii,    // "\n", "\v", "\f", "\r" and "\r\n"
    unicode,  // the ascii ones and U+0085, U+2028, U+2029
};

// Which pieces between line breaks are kept.
enum class LinePieces {
    all,       // every piece: "a\n" gives "a" and "", and "" gives one empty piece
    lines,     // a break ends the line before it: "a\n" gives "a", and "" gives none
    nonEmpty,  // empty pieces are dropped
};

struct LineRule {
    LineBreaks breaks = LineBreaks::feed;
    LinePieces pieces = LinePieces::all;
};

// The length in bytes of the line break that starts at text[at], 0 when none does.
std::size_t lineBreakAt(std::string_view text, std::size_t at, LineBreaks breaks);

// The lines of a text without their breaks, as views into it.
std::vector<std::string_view> lines(std::string_view text, LineRule rule = {});

// Every piece between separators, empty ones included; an empty separator gives the whole text.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

// How many times part occurs in text, without overlaps, scanning left to right; 0 for an empty
// part.
std::size_t occurrences(std::string_view text, std::string_view part);

// The text with every occurrence of `from` replaced, scanning left to right past each
// replacement (so a `to` holding `from` is never replaced again). An empty `from` changes nothing.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

// Whether a leading sign is read. With `allowed`, at most one '+' or '-' comes first, so "+-5",
// "--5" and "+" are not numbers.
enum class Sign { allowed, refused };

// A whole text of ASCII decimal digits (after the sign the rule allows) as a signed 64-bit
// integer; nothing when the text is empty, holds anything else (spaces included) or overflows.
std::optional<std::int64_t> parseInteger(std::string_view text, Sign sign = Sign::allowed);

}  // namespace yelto::Strings
