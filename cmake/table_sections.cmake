# Shared by the scripts that turn sectioned data files into code (cmake -P).
# table_section_function(RAW OUT): a "[snake_case]" section name as the lowerCamelCase name of
# the C++ function that returns the section's rows.
function(table_section_function raw out)
  string(REGEX REPLACE "_([a-z])" ";\\1" parts "${raw}")
  set(name "")
  set(first TRUE)
  foreach(part IN LISTS parts)
    if(first)
      set(name "${part}")
      set(first FALSE)
    else()
      string(SUBSTRING "${part}" 0 1 head)
      string(SUBSTRING "${part}" 1 -1 tail)
      string(TOUPPER "${head}" head)
      string(APPEND name "${head}${tail}")
    endif()
  endforeach()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# table_sections_walk(IN OPEN ROW CLOSE): walks the sectioned data file IN. Lines starting with #
# and empty lines are skipped. "[snake_name]" or "[snake_name n ...]" opens a section: CLOSE runs
# for the one before, then OPEN with `raw` (the name), `section` (its function name) and `numbers`
# (the list of n). Any other line runs ROW with `line` and `lineno`; a row before every section
# fails the build. CLOSE runs once more at the end. OPEN, ROW and CLOSE are macros of the calling
# script, so they share its variables.
macro(table_sections_walk in open row close)
  file(STRINGS "${in}" table_sections_lines ENCODING UTF-8)
  set(section "")
  set(lineno 0)
  foreach(line IN LISTS table_sections_lines)
    math(EXPR lineno "${lineno} + 1")
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(line MATCHES "^\\[([a-z_]+)(( [0-9]+)*)\\]$")
      set(table_sections_raw "${CMAKE_MATCH_1}")
      string(STRIP "${CMAKE_MATCH_2}" numbers)
      string(REPLACE " " ";" numbers "${numbers}")
      if(NOT section STREQUAL "")
        cmake_language(CALL ${close})
      endif()
      set(raw "${table_sections_raw}")
      table_section_function("${raw}" section)
      cmake_language(CALL ${open})
      continue()
    endif()
    if(section STREQUAL "")
      message(FATAL_ERROR "${in}:${lineno}: row before any [section]")
    endif()
    cmake_language(CALL ${row})
  endforeach()
  if(NOT section STREQUAL "")
    cmake_language(CALL ${close})
  endif()
endmacro()

# table_sections_numbers(N): the opened section's header must carry exactly N numbers.
macro(table_sections_numbers n)
  list(LENGTH numbers table_sections_count)
  if(NOT table_sections_count EQUAL ${n})
    message(FATAL_ERROR "${IN}:${lineno}: [${raw}] needs ${n} number(s) after its name")
  endif()
endmacro()

# table_sections_function(STORAGE TYPE COUNT ARRAY): appends to `body` the function `section`
# returning a span of TYPE over the COUNT rows in `entries`, kept in the static STORAGE (constexpr
# or const) array ARRAY.
macro(table_sections_function storage type count array)
  string(APPEND body "std::span<const ${type}> ${section}() {
    static ${storage} std::array<${type}, ${count}> ${array} = {{
${entries}    }};
    return ${array};
}

")
endmacro()

# table_sections_write(OUT IN SCRIPT WHAT HEADER NAMESPACE INCLUDES): writes `body` as the source
# OUT: a line naming IN and SCRIPT, the include of HEADER, INCLUDES, and namespace yelto::NAMESPACE.
function(table_sections_write out in script what header namespace includes)
  get_filename_component(source "${in}" NAME)
  file(WRITE "${out}" "// Generated from ${source} by ${script}; edit the ${what}, not this file.
#include \"${header}\"
${includes}
namespace yelto::${namespace} {

${body}}  // namespace yelto::${namespace}
")
endfunction()
