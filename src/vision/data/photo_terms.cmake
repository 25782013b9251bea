# cmake -DIN=<txt> -DOUT=<cpp> -P photo_terms.cmake
# Turns the sectioned photo-search tables into the C++ definitions of the PhotoTerms functions:
# each "[section count]" becomes a function returning its rows, and the build fails when a section
# holds another number of rows. A row is one item (a span of std::string_view) or a trigger, a tab
# and its words (a span of TermPair). Lines starting with # and empty lines are skipped; no row
# may hold a double quote or a backslash.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/table_sections.cmake)
file(STRINGS "${IN}" lines ENCODING UTF-8)
set(body "")
set(section "")
set(entries "")
set(count 0)
set(expected 0)
set(kind "")
set(lineno 0)

macro(close_section)
  if(NOT section STREQUAL "")
    if(NOT count EQUAL expected)
      message(FATAL_ERROR "${IN}: section [${section}] holds ${count} rows, not ${expected}")
    endif()
    if(kind STREQUAL "pair")
      set(type "TermPair")
    else()
      set(type "std::string_view")
    endif()
    string(APPEND body "std::span<const ${type}> ${section}() {
    static constexpr std::array<${type}, ${count}> kRows = {{
${entries}    }};
    return kRows;
}

")
  endif()
endmacro()

foreach(line IN LISTS lines)
  math(EXPR lineno "${lineno} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(line MATCHES "^\\[([a-z_]+) ([0-9]+)\\]$")
    close_section()
    set(expected "${CMAKE_MATCH_2}")
    table_section_function("${CMAKE_MATCH_1}" section)
    set(entries "")
    set(count 0)
    set(kind "")
    continue()
  endif()
  if(section STREQUAL "")
    message(FATAL_ERROR "${IN}:${lineno}: row before any [section count]")
  endif()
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
endforeach()
close_section()

get_filename_component(source "${IN}" NAME)
file(WRITE "${OUT}" "// Generated from ${source} by photo_terms.cmake; edit the tables, not this file.
#include \"vision/photo_terms.h\"

#include <array>

namespace yelto::PhotoTerms {

${body}}  // namespace yelto::PhotoTerms
")
