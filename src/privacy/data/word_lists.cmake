# cmake -DIN=<txt> -DOUT=<cpp> -P word_lists.cmake
# Turns the sectioned word lists into the C++ definitions of the PIIWords functions.
# Lines starting with # and empty lines are skipped; "[name]" starts a section; every other
# line is one entry, which may not hold a double quote or a backslash.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/table_sections.cmake)
set(body "")

macro(open_section)
  table_sections_numbers(0)
  set(entries "")
  set(count 0)
endmacro()

macro(add_row)
  if(line MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${IN}:${lineno}: entry holds a quote or backslash: ${line}")
  endif()
  string(APPEND entries "        \"${line}\",\n")
  math(EXPR count "${count} + 1")
endmacro()

macro(close_section)
  if(count EQUAL 0)
    message(FATAL_ERROR "${IN}: section [${raw}] is empty")
  endif()
  table_sections_function(constexpr std::string_view ${count} kWords)
endmacro()

table_sections_walk("${IN}" open_section add_row close_section)
table_sections_write("${OUT}" "${IN}" word_lists.cmake lists privacy/pii_words.h PIIWords "\n#include <array>\n")
