# Warnings for everything built from this tree: all of it is our own code (third-party code comes
# from system packages, whose headers are system includes). Call before add_subdirectory.
macro(yelto_warning_options)
  add_compile_options(-Wall -Wextra)
  if(YELTO_WERROR)
    add_compile_options(-Werror)
  endif()
  # GCC 12 (seen with 12.2) reports a false -Wrestrict inside libstdc++'s std::string
  # concatenation when optimising: a memcpy of about 2^63 bytes that cannot happen.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-restrict)
  endif()
endmacro()

# With YELTO_SANITIZE every object and link is built with ASan and UBSan, and the first report
# ends the program.
macro(yelto_sanitizer_options)
  if(YELTO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1)
    # Line tables are all a report's stack needs; full debug information would double the tree.
    add_compile_options(-g1)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
    # Instrumented GCC 12 code gives false -Wmaybe-uninitialized reports (inside libstdc++'s
    # std::regex, for one); the plain builds keep that check.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_compile_options(-Wno-maybe-uninitialized)
    endif()
  endif()
endmacro()

# yelto_area(NAME [DEPS area...] [LIBS target...] [EXCLUDE folder...]): one static library per
# folder of src/, built from every .cpp in it but those under the EXCLUDE subfolders (built
# otherwise, e.g. into a module), linking only the areas it builds on.
function(yelto_area name)
  cmake_parse_arguments(A "" "" "DEPS;LIBS;SOURCES;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  if(srcs OR A_SOURCES)
    add_library(yelto_${name} STATIC ${srcs} ${A_SOURCES})
    set(scope PUBLIC)
  else()
    add_library(yelto_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(yelto_${name} ${scope} ${PROJECT_SOURCE_DIR}/src)
  foreach(dep IN LISTS A_DEPS)
    target_link_libraries(yelto_${name} ${scope} yelto_${dep})
  endforeach()
  target_link_libraries(yelto_${name} ${scope} ${A_LIBS})
endfunction()

# yelto_tests(AREA [DEPS area...] [LIBS target...]): one GoogleTest program per folder of
# tests/, built from every *_test.cpp in it, each test registered with CTest.
function(yelto_tests name)
  cmake_parse_arguments(A "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  foreach(dep IN LISTS A_DEPS)
    target_link_libraries(test_${name} PRIVATE yelto_${dep})
  endforeach()
  target_link_libraries(test_${name} PRIVATE yelto_testsupport ${A_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    YELTO_BINARY="$<TARGET_FILE:yelto>"
    YELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(test_${name} yelto)
  # CTest runs many test processes at once: idle OpenMP threads (Tesseract's) must sleep rather
  # than spin, or they starve the others (a 1 s recognition took 28 s beside three more).
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT OMP_WAIT_POLICY=PASSIVE)
endfunction()
