# cmake -DIN=<txt> -DOUT=<cpp> -DHEADER=<header declaring it> -DNAME=<qualified function> -P name_list.cmake
# Turns a list of names, one a line, into a function returning them as a span of string views.
# Lines starting with # and empty lines are skipped; a name may not hold a double quote or a
# backslash.
file(STRINGS "${IN}" lines ENCODING UTF-8)
set(entries "")
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(line MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${IN}: \"${line}\" holds a double quote or a backslash")
  endif()
  string(APPEND entries "        \"${line}\",\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${IN}: no names")
endif()
file(WRITE "${OUT}.new" "// Generated from ${IN}; edit the data file instead.
#include <array>
#include <span>
#include <string_view>

#include \"${HEADER}\"

namespace yelto {

std::span<const std::string_view> ${NAME}() {
    static constexpr std::array<std::string_view, ${count}> kNames = {{
${entries}    }};
    return kNames;
}

}  // namespace yelto
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
