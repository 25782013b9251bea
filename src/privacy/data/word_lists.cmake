# cmake -DIN=<txt> -DOUT=<cpp> -P word_lists.cmake
# Turns the sectioned word lists into the C++ definitions of the PIIWords functions.
# Lines starting with # and empty lines are skipped; "[name]" starts a section; every other
# line is one entry, which may not hold a double quote or a backslash.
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
    string(APPEND body "std::span<const std::string_view> ${section}() {
    static constexpr std::array<std::string_view, ${count}> kWords = {{
${entries}    }};
    return kWords;
}

")
  endif()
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
  string(APPEND entries "        \"${line}\",\n")
  math(EXPR count "${count} + 1")
endforeach()
close_section()

get_filename_component(source "${IN}" NAME)
file(WRITE "${OUT}" "// Generated from ${source} by word_lists.cmake; edit the lists, not this file.
#include \"privacy/pii_words.h\"

#include <array>

namespace yelto::PIIWords {

${body}}  // namespace yelto::PIIWords
")
