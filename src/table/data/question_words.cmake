# cmake -DIN=<txt> -DOUT=<cpp> -P question_words.cmake
# Turns the sectioned word tables into the C++ definitions of the QuestionWords functions: each
# [section] becomes a function returning its rows; a row is one or two tab-separated fields,
# each a list of items separated by " | ". Lines starting with # and empty lines are skipped;
# no entry may hold a double quote or a backslash.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/table_sections.cmake)
file(STRINGS "${IN}" lines ENCODING UTF-8)
set(body "")
set(section "")
set(entries "")
set(count 0)
set(lineno 0)

macro(close_section)
  if(NOT section STREQUAL "")
    if(count EQUAL 0)
      message(FATAL_ERROR "${IN}: section [${section}] is empty")
    endif()
    string(APPEND body "std::span<const QuestionWordRow> ${section}() {
    static const std::array<QuestionWordRow, ${count}> kRows = {{
${entries}    }};
    return kRows;
}

")
  endif()
endmacro()

macro(items_of field out)
  string(REPLACE " | " ";" parts "${field}")
  set(${out} "")
  foreach(part IN LISTS parts)
    if(part STREQUAL "")
      message(FATAL_ERROR "${IN}:${lineno}: empty item")
    endif()
    string(APPEND ${out} "\"${part}\", ")
  endforeach()
endmacro()

foreach(line IN LISTS lines)
  math(EXPR lineno "${lineno} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(line MATCHES "^\\[([a-z_]+)\\]$")
    close_section()
    table_section_function("${CMAKE_MATCH_1}" section)
    set(entries "")
    set(count 0)
    continue()
  endif()
  if(section STREQUAL "")
    message(FATAL_ERROR "${IN}:${lineno}: entry before any [section]")
  endif()
  if(line MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${IN}:${lineno}: entry holds a quote or backslash: ${line}")
  endif()
  if(line MATCHES "^([^\t]+)\t([^\t]+)$")
    set(second_field "${CMAKE_MATCH_2}")
    items_of("${CMAKE_MATCH_1}" first_items)
    items_of("${second_field}" second_items)
  elseif(line MATCHES "^[^\t]+$")
    items_of("${line}" first_items)
    set(second_items "")
  else()
    message(FATAL_ERROR "${IN}:${lineno}: malformed row: ${line}")
  endif()
  string(APPEND entries "        QuestionWordRow{{${first_items}}, {${second_items}}},\n")
  math(EXPR count "${count} + 1")
endforeach()
close_section()

get_filename_component(source "${IN}" NAME)
file(WRITE "${OUT}" "// Generated from ${source} by question_words.cmake; edit the tables, not this file.
#include \"table/table_question.h\"

#include <array>

namespace yelto::QuestionWords {

${body}}  // namespace yelto::QuestionWords
")
