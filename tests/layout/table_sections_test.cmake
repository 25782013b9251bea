# cmake -DROOT=<source tree> -DWORK=<scratch folder> -P table_sections_test.cmake
# The sectioned-table generators on small inputs: good tables give the expected functions, bad
# ones stop the build with the line at fault.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failures 0)

# run(SCRIPT INPUT EXPECT_OK NEEDLE [ARGS...]): NEEDLE must appear in the output file when the
# run succeeds, in the error output when it fails.
function(run script input expect_ok needle)
  file(WRITE "${WORK}/in.txt" "${input}")
  file(REMOVE "${WORK}/out.cpp")
  execute_process(COMMAND ${CMAKE_COMMAND} -DIN=${WORK}/in.txt -DOUT=${WORK}/out.cpp ${ARGN}
                          -P ${ROOT}/${script}
                  RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
  if(expect_ok)
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${script}: failed on a good table: ${err}")
      return()
    endif()
    file(READ "${WORK}/out.cpp" text)
  else()
    if(status EQUAL 0)
      message(SEND_ERROR "${script}: accepted a bad table: ${input}")
      return()
    endif()
    # CMake wraps its messages: compare with runs of white space as one space.
    string(REGEX REPLACE "[ \n]+" " " text "${err}")
    string(REGEX REPLACE "[ \n]+" " " needle "${needle}")
  endif()
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${script}: \"${needle}\" missing from:\n${text}")
  endif()
endfunction()

set(words src/privacy/data/word_lists.cmake)
run(${words} "# c\n[first_names]\nkim\n\nlee\n" TRUE "std::span<const std::string_view> firstNames() {\n    static constexpr std::array<std::string_view, 2> kWords = {{\n        \"kim\",\n        \"lee\",\n")
run(${words} "kim\n[names]\nlee\n" FALSE "in.txt:1: row before any [section]")
run(${words} "[names]\n[more]\nlee\n" FALSE "section [names] is empty")
run(${words} "[names 3]\nlee\n" FALSE "[names] needs 0 number(s)")
run(${words} "[names]\nsay \"hi\"\n" FALSE "in.txt:2: entry holds a quote")

set(terms src/vision/data/photo_terms.cmake)
run(${terms} "[stop_words 2]\na\nthe\n[en_syn 1]\ndog\tpuppy hound\n" TRUE "std::span<const TermPair> enSyn() {")
run(${terms} "[stop_words 3]\na\nthe\n" FALSE "section [stop_words] holds 2 rows, not 3")
run(${terms} "[stop_words]\na\n" FALSE "[stop_words] needs 1 number(s)")
run(${terms} "[mixed 2]\na\ndog\tpuppy\n" FALSE "in.txt:3: row of another shape")

set(style src/documents/data/korean_style.cmake)
run(${style} "[pairs 1 2]\n\"a\\\\\"\tb\n" TRUE "{{R\"ks(\"a\\\\\")ks\", R\"ks(b)ks\"}},")
run(${style} "[pairs 1 2]\na\tb\tc\n" FALSE "in.txt:2: 3 fields where [pairs] has 2")
run(${style} "[pairs 2 2]\na\tb\n" FALSE "section [pairs] holds 1 rows, not 2")
run(${style} "[x 1 1]\nq\n" TRUE "#include \"my/h.h\"\n\nnamespace yelto::Mine {" -DHEADER=my/h.h -DNAMESPACE=Mine)

set(questions src/table/data/question_words.cmake)
run(${questions} "[units]\n개 | 명\tcount\n" TRUE "QuestionWordRow{{\"개\", \"명\", }, {\"count\", }},")
run(${questions} "[units]\n개 |  | 명\n" FALSE "in.txt:2: empty item")
