# cmake -DIN=<txt> -DOUT=<cpp> -P photo_terms.cmake
# Turns the sectioned photo-search tables into the C++ definitions of the PhotoTerms functions:
# each "[section count]" becomes a function returning its rows, and the build fails when a section
# holds another number of rows. A row is one item (a span of std::string_view) or a trigger, a tab
# and its words (a span of TermPair). Lines starting with # and empty lines are skipped; no row
# may hold a double quote or a backslash.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/table_sections.cmake)
set(body "")

macro(open_section)
  table_sections_numbers(1)
  set(expected "${numbers}")
  set(entries "")
  set(count 0)
  set(kind "")
endmacro()

macro(add_row)
  if(line MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${IN}:${lineno}: row holds a quote or backslash: ${line}")
  endif()
  if(line MATCHES "^([^\t ]+( [^\t ]+)*)\t([^\t ]+( [^\t ]+)*)$")
    set(row_kind "pair")
    string(APPEND entries "        TermPair{\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_3}\"},\n")
  elseif(line MATCHES "^[^\t ]+$")
    set(row_kind "word")
    string(APPEND entries "        std::string_view{\"${line}\"},\n")
  else()
    message(FATAL_ERROR "${IN}:${lineno}: malformed row: ${line}")
  endif()
  if(kind STREQUAL "")
    set(kind "${row_kind}")
  elseif(NOT kind STREQUAL row_kind)
    message(FATAL_ERROR "${IN}:${lineno}: row of another shape than the section's first: ${line}")
  endif()
  math(EXPR count "${count} + 1")
endmacro()

macro(close_section)
  if(NOT count EQUAL expected)
    message(FATAL_ERROR "${IN}: section [${raw}] holds ${count} rows, not ${expected}")
  endif()
  if(kind STREQUAL "pair")
    table_sections_function(constexpr TermPair ${count} kRows)
  else()
    table_sections_function(constexpr std::string_view ${count} kRows)
  endif()
endmacro()

table_sections_walk("${IN}" open_section add_row close_section)
table_sections_write("${OUT}" "${IN}" photo_terms.cmake tables vision/photo_terms.h PhotoTerms "\n#include <array>\n")
