#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/table.h"

namespace yelto {

class Regex;

// One row of a built-in word table: its first field's items and its second field's (empty for
// a plain list).
struct QuestionWordRow {
    std::vector<std::string_view> first;
    std::vector<std::string_view> second;
};

// The word tables of question rewriting, generated from data/question_words.txt.
namespace QuestionWords {
std::span<const QuestionWordRow> months();
std::span<const QuestionWordRow> valueEnglish();
std::span<const QuestionWordRow> quantityWords();
std::span<const QuestionWordRow> personWords();
std::span<const QuestionWordRow> synonyms();
std::span<const QuestionWordRow> stemSuffixes();
}  // namespace QuestionWords

// Where a text first names a column, in UTF-16 units of its lower-cased form.
struct ColumnMention {
    std::string col;
    std::size_t pos = 0;

    friend bool operator==(const ColumnMention&, const ColumnMention&) = default;
};

namespace TableAsk {

// The question in the table's own words: English months, cell words, quantity and
// who-questions, and column synonyms rewritten to the table's names. Never fails.
std::string canonicalize(std::string_view question, const Table& table);

// The columns the text names, each once at its first mention, ordered by position. Longer
// names claim their text first.
std::vector<ColumnMention> mentions(std::string_view text, const std::vector<std::string>& header);

// A column name without the unit public data writes after it ("평균기온(℃)" → "평균기온",
// "금액 [원]" → "금액"); empty when the name ends in no bracketed unit.
std::string unitlessName(std::string_view name);

// The word as a pattern that matches it literally: every ASCII character other than a letter,
// a digit or a blank is quoted on its own.
std::string escapePattern(std::string_view word);
// A column name or cell word as a case-insensitive pattern that matches it literally, where its
// ASCII letters and digits at either edge do not run on into a longer word ("a" never matches
// inside "average"); a plural "s" or "es" may follow.
std::string namePattern(std::string_view name);
// The text as an ICU replacement that inserts it literally.
std::string literalReplacement(std::string_view text);

// A fixed pattern compiled once per process (case-insensitive when asked); nullptr when it
// does not compile. Patterns built from outside words are compiled by their callers instead.
const Regex* pattern(std::string_view text, bool caseInsensitive = true);
// Whether the pattern finds a match; a match a limit stopped counts as none.
bool contains(const Regex* regex, std::string_view text);
// Every match replaced (ICU replacement syntax); the text unchanged when there is no pattern or
// a limit stopped the scan.
std::string replaceAll(const Regex* regex, std::string_view text, std::string_view replacement);

}  // namespace TableAsk

}  // namespace yelto
