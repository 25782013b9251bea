# cmake -DDOMAINS=<txt> -DWORDS=<txt> -DBRANDS=<tsv> -DOUT_H=<h> -DOUT_CPP=<cpp> -P scam_tables.cmake
# Turns the scam check's tables into ScamTables:: accessors. A list file holds "@name count"
# headers followed by one entry per line ("#" lines and empty lines skipped; an entry with spaces
# at either end is written in double quotes); the count must match. The brand table is
# name<TAB>keywords<TAB>domains with comma-separated keywords and domains.

cmake_policy(VERSION 3.25)

function(cpp_literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(decls "")
set(defs "")

# Appends the definition of one list; the entries arrive as a CMake list in ENTRIES.
macro(emit_list name)
  list(LENGTH entries n)
  set(items "")
  foreach(entry IN LISTS entries)
    cpp_literal(lit "${entry}")
    string(APPEND items "    ${lit},\n")
  endforeach()
  string(APPEND decls "Words ${name}();\n")
  string(APPEND defs "constexpr std::array<std::string_view, ${n}> k_${name} = {{\n${items}}};\n"
                     "Words ${name}() { return k_${name}; }\n\n")
endmacro()

function(read_lists file domains_only)
  file(STRINGS "${file}" lines ENCODING UTF-8)
  get_filename_component(source "${file}" NAME)
  set(name "")
  set(entries "")
  set(lineno 0)
  foreach(line IN LISTS lines)
    math(EXPR lineno "${lineno} + 1")
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(line MATCHES "^@([A-Za-z][A-Za-z0-9]*) ([0-9]+)$")
      if(NOT name STREQUAL "")
        finish_list()
      endif()
      set(name "${CMAKE_MATCH_1}")
      set(expected "${CMAKE_MATCH_2}")
      set(entries "")
      continue()
    endif()
    if(name STREQUAL "")
      message(FATAL_ERROR "${source}:${lineno}: entry before the first @name line")
    endif()
    if(line MATCHES "^\"(.+)\"$")
      set(entry "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]|[ \t]$")
      message(FATAL_ERROR "${source}:${lineno}: spaces at an end of an entry need double quotes")
    else()
      set(entry "${line}")
    endif()
    if(domains_only AND NOT entry MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
      message(FATAL_ERROR "${source}:${lineno}: not a lower-case domain or label: ${entry}")
    endif()
    if(entry IN_LIST entries)
      message(FATAL_ERROR "${source}:${lineno}: ${entry} is listed twice in ${name}")
    endif()
    list(APPEND entries "${entry}")
  endforeach()
  if(NOT name STREQUAL "")
    finish_list()
  endif()
  set(decls "${decls}" PARENT_SCOPE)
  set(defs "${defs}" PARENT_SCOPE)
  set(official "${official}" PARENT_SCOPE)
endfunction()

macro(finish_list)
  list(LENGTH entries n)
  if(NOT n EQUAL expected)
    message(FATAL_ERROR "${source}: ${name} has ${n} entries, its header says ${expected}")
  endif()
  if(name STREQUAL "protectedDomains" OR name STREQUAL "officialSiblingDomains")
    list(APPEND official ${entries})
  endif()
  emit_list(${name})
endmacro()

set(official "")
read_lists("${DOMAINS}" TRUE)
read_lists("${WORDS}" FALSE)

# Brands
file(STRINGS "${BRANDS}" lines ENCODING UTF-8)
get_filename_component(source "${BRANDS}" NAME)
set(brand_defs "")
set(brand_rows "")
set(count 0)
set(lineno 0)
foreach(line IN LISTS lines)
  math(EXPR lineno "${lineno} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([^\t,]+)\t([^\t,]+(,[^\t,]+)*)\t([a-z0-9.-]+(,[a-z0-9.-]+)*)$")
    message(FATAL_ERROR "${source}:${lineno}: malformed row: ${line}")
  endif()
  set(brand_name "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" keywords "${CMAKE_MATCH_2}")
  string(REPLACE "," ";" domains "${CMAKE_MATCH_4}")
  foreach(domain IN LISTS domains)
    if(NOT domain IN_LIST official)
      message(FATAL_ERROR "${source}:${lineno}: ${domain} is in neither protectedDomains nor officialSiblingDomains")
    endif()
  endforeach()
  foreach(part keywords domains)
    list(LENGTH ${part} n)
    set(items "")
    foreach(entry IN LISTS ${part})
      cpp_literal(lit "${entry}")
      string(APPEND items "${lit}, ")
    endforeach()
    string(APPEND brand_defs "constexpr std::array<std::string_view, ${n}> k_brand${count}_${part} = {{${items}}};\n")
  endforeach()
  cpp_literal(lit "${brand_name}")
  string(APPEND brand_rows "    {${lit}, k_brand${count}_keywords, k_brand${count}_domains},\n")
  math(EXPR count "${count} + 1")
endforeach()

file(WRITE "${OUT_H}" "// Generated from the scam check's data files by scam_tables.cmake; edit the data, not this file.
#pragma once

#include <span>
#include <string_view>

namespace yelto::ScamTables {

using Words = std::span<const std::string_view>;

struct Brand {
    std::string_view name;
    Words keywords;
    Words domains;
};

${decls}
std::span<const Brand> brands();

}  // namespace yelto::ScamTables
")

file(WRITE "${OUT_CPP}" "// Generated from the scam check's data files by scam_tables.cmake; edit the data, not this file.
#include \"scam_tables.h\"

#include <array>

namespace yelto::ScamTables {

namespace {

${brand_defs}
constexpr std::array<Brand, ${count}> kBrands = {{
${brand_rows}}};

}  // namespace

${defs}std::span<const Brand> brands() { return kBrands; }

}  // namespace yelto::ScamTables
")
