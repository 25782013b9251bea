# cmake -DIN=<tsv> -DOUT=<cpp> -DNAMESPACE=<name> -P term_table.cmake
# Turns a term<TAB>words table into the C++ definition of NAMESPACE::pairs(). A term is Hangul
# syllables and digits with at most single spaces inside; words are lower-case ASCII letters and
# digits. Lines starting with # and empty lines are skipped; anything else must be one
# well-formed row.
file(STRINGS "${IN}" lines ENCODING UTF-8)
set(body "")
set(count 0)
set(lineno 0)
foreach(line IN LISTS lines)
  math(EXPR lineno "${lineno} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([^\t \"\\\\]+( [^\t \"\\\\]+)*)\t([a-z0-9]+( [a-z0-9]+)*)$")
    message(FATAL_ERROR "${IN}:${lineno}: malformed row: ${line}")
  endif()
  string(APPEND body "    {\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_3}\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
get_filename_component(source "${IN}" NAME)
set(content "// Generated from ${source} by term_table.cmake; edit the table, not this file.
#include \"text/term_expansion.h\"

#include <array>

namespace yelto::${NAMESPACE} {

namespace {

constexpr std::array<TermPair, ${count}> kRows = {{
${body}}};

}  // namespace

std::span<const TermPair> pairs() { return kRows; }

}  // namespace yelto::${NAMESPACE}
")
file(WRITE "${OUT}" "${content}")
