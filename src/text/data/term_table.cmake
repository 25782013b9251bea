# cmake -DIN=<tsv> -DOUT=<cpp> -DNAMESPACE=<name> -P term_table.cmake
# Turns a term<TAB>words table into the C++ definition of NAMESPACE::pairs(). A term is Hangul
# syllables and digits with at most single spaces inside; words are lower-case ASCII letters and
# digits. Lines starting with # and empty lines are skipped; anything else must be one
# well-formed row.
file(STRINGS "${IN}" lines ENCODING UTF-8)
# The terms and words are pieces of one string, found by offset, and the views are made at the
# first call: a table of views would be relocated by the loader at every start of the program.
set(text "")
set(body "")
set(count 0)
set(at 0)
set(lineno 0)
foreach(line IN LISTS lines)
  math(EXPR lineno "${lineno} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([^\t \"\\\\]+( [^\t \"\\\\]+)*)\t([a-z0-9]+( [a-z0-9]+)*)$")
    message(FATAL_ERROR "${IN}:${lineno}: malformed row: ${line}")
  endif()
  set(term "${CMAKE_MATCH_1}")
  set(words "${CMAKE_MATCH_3}")
  string(LENGTH "${term}" term_bytes)
  string(LENGTH "${words}" words_bytes)
  math(EXPR words_at "${at} + ${term_bytes}")
  string(APPEND text "    \"${term}\" \"${words}\"\n")
  string(APPEND body "    {${at}, ${term_bytes}, ${words_at}, ${words_bytes}},\n")
  math(EXPR at "${words_at} + ${words_bytes}")
  math(EXPR count "${count} + 1")
endforeach()
get_filename_component(source "${IN}" NAME)
set(content "// Generated from ${source} by term_table.cmake; edit the table, not this file.
#include \"text/term_expansion.h\"

#include <array>
#include <cstdint>
#include <vector>

namespace yelto::${NAMESPACE} {

namespace {

constexpr char kText[] =
${text}    \"\";

struct Row {
    std::uint32_t term, termBytes, words, wordsBytes;
};

constexpr std::array<Row, ${count}> kRows = {{
${body}}};

}  // namespace

std::span<const TermPair> pairs() {
    static const std::vector<TermPair> pairs = [] {
        const std::string_view text(kText, sizeof kText - 1);
        std::vector<TermPair> made;
        made.reserve(kRows.size());
        for (const Row& row : kRows)
            made.push_back({text.substr(row.term, row.termBytes), text.substr(row.words, row.wordsBytes)});
        return made;
    }();
    return pairs;
}

}  // namespace yelto::${NAMESPACE}
")
file(WRITE "${OUT}" "${content}")
