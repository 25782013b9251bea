# cmake -DIN=<tsv> -DOUT=<cpp> [-DHEADER=<area/x.h> -DNAMESPACE=<Name>] -P korean_style.cmake
# Turns the Korean style tables (or another file of sections, with its header and namespace)
# into the C++ definitions of the table functions.
# "[name rows columns]" opens a section; each following line is one row of exactly `columns`
# tab-separated fields, and the section must hold exactly `rows` rows. Fields become raw string
# literals, so they may hold backslashes and quotes but not the delimiter )ks".
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/table_sections.cmake)
if(NOT DEFINED HEADER)
  set(HEADER "documents/korean_style_tables.h")
endif()
if(NOT DEFINED NAMESPACE)
  set(NAMESPACE "KoreanStyleTables")
endif()
file(STRINGS "${IN}" lines ENCODING UTF-8)
set(body "")
set(section "")
set(lineno 0)

macro(close_section)
  if(NOT section STREQUAL "")
    if(NOT count EQUAL expected)
      message(FATAL_ERROR "${IN}: section [${raw}] holds ${count} rows, not ${expected}")
    endif()
    string(APPEND body "std::span<const std::array<std::string_view, ${columns}>> ${section}() {
    static constexpr std::array<std::array<std::string_view, ${columns}>, ${count}> kRows = {{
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
  if(line MATCHES "^\\[([a-z_]+) ([0-9]+) ([0-9]+)\\]$")
    close_section()
    set(raw "${CMAKE_MATCH_1}")
    set(expected "${CMAKE_MATCH_2}")
    set(columns "${CMAKE_MATCH_3}")
    table_section_function("${raw}" section)
    set(entries "")
    set(count 0)
    continue()
  endif()
  if(section STREQUAL "")
    message(FATAL_ERROR "${IN}:${lineno}: row before any [section]")
  endif()
  if(line MATCHES "\\)ks\"")
    message(FATAL_ERROR "${IN}:${lineno}: row holds the delimiter )ks\"")
  endif()
  set(rest "${line}")
  set(fields "")
  set(n 1)
  while(rest MATCHES "^([^\t]*)\t(.*)$")
    string(APPEND fields "R\"ks(${CMAKE_MATCH_1})ks\", ")
    set(rest "${CMAKE_MATCH_2}")
    math(EXPR n "${n} + 1")
  endwhile()
  string(APPEND fields "R\"ks(${rest})ks\"")
  if(NOT n EQUAL columns)
    message(FATAL_ERROR "${IN}:${lineno}: ${n} fields where [${raw}] has ${columns}")
  endif()
  string(APPEND entries "        {{${fields}}},\n")
  math(EXPR count "${count} + 1")
endforeach()
close_section()

get_filename_component(source "${IN}" NAME)
file(WRITE "${OUT}" "// Generated from ${source} by korean_style.cmake; edit the tables, not this file.
#include \"${HEADER}\"

namespace yelto::${NAMESPACE} {

${body}}  // namespace yelto::${NAMESPACE}
")
