# cmake -DIN=<txt> -DOUT=<cpp> -P question_words.cmake
# Turns the sectioned word tables into the C++ definitions of the QuestionWords functions: each
# [section] becomes a function returning its rows; a row is one or two tab-separated fields,
# each a list of items separated by " | ". Lines starting with # and empty lines are skipped;
# no entry may hold a double quote or a backslash.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/table_sections.cmake)
set(body "")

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

macro(open_section)
  table_sections_numbers(0)
  set(entries "")
  set(count 0)
endmacro()

macro(add_row)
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
endmacro()

macro(close_section)
  if(count EQUAL 0)
    message(FATAL_ERROR "${IN}: section [${raw}] is empty")
  endif()
  table_sections_function(const QuestionWordRow ${count} kRows)
endmacro()

table_sections_walk("${IN}" open_section add_row close_section)
table_sections_write("${OUT}" "${IN}" question_words.cmake tables table/table_question.h QuestionWords "\n#include <array>\n")
