# cmake -DIN=<tsv> -DOUT=<cpp> -P term_table.cmake
# Turns a trigger<TAB>expansion table into the C++ definition of KoreanTaskTerms::pairs().
# Lines starting with # and empty lines are skipped; anything else must be one well-formed row.
file(STRINGS "${IN}" lines ENCODING UTF-8)
set(body "")
set(count 0)
set(lineno 0)
foreach(line IN LISTS lines)
  math(EXPR lineno "${lineno} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([^\t \"\\\\]+)\t([a-z0-9]+( [a-z0-9]+)*)$")
    message(FATAL_ERROR "${IN}:${lineno}: malformed row: ${line}")
  endif()
  string(APPEND body "    {\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
get_filename_component(source "${IN}" NAME)
set(content "// Generated from ${source} by term_table.cmake; edit the table, not this file.
#include \"text/term_expansion.h\"

#include <array>

namespace yelto::KoreanTaskTerms {

namespace {

constexpr std::array<TermPair, ${count}> kRows = {{
${body}}};

}  // namespace

std::span<const TermPair> pairs() { return kRows; }

}  // namespace yelto::KoreanTaskTerms
")
file(WRITE "${OUT}" "${content}")
