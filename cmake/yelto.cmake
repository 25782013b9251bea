# yelto_area(NAME [DEPS area...] [LIBS target...]): one static library per folder of src/,
# built from every .cpp in it, linking only the areas it builds on.
function(yelto_area name)
  cmake_parse_arguments(A "" "" "DEPS;LIBS;SOURCES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
