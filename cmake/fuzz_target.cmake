# libFuzzer targets, built with clang beside the main compiler: one object per source, so the build
# compiles them in parallel, then one link; and their CTest runs, a bounded time over the committed
# seed corpus (new inputs go to the build folder).
find_program(VESK_CLANGXX NAMES clang++ clang++-14)
set(VESK_FUZZ_SECONDS 60 CACHE STRING "How long the fuzz tests run, in seconds")

# vesk_fuzz_target(TARGET t BINARY b TEST n SOURCES ... HEADERS ... [LINK ...])
function(vesk_fuzz_target)
  cmake_parse_arguments(FUZZ "" "TARGET;BINARY;TEST" "SOURCES;HEADERS;LINK" ${ARGN})
  set(flags -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=all)
  set(object_folder ${CMAKE_CURRENT_BINARY_DIR}/${FUZZ_BINARY}_objects)
  file(MAKE_DIRECTORY ${object_folder})
  set(objects)
  foreach(source ${FUZZ_SOURCES})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    string(REPLACE "/" "_" object_name ${relative})
    set(object ${object_folder}/${object_name}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${VESK_CLANGXX} ${flags} -I${CMAKE_SOURCE_DIR} -c ${source} -o ${object}
      DEPENDS ${source} ${FUZZ_HEADERS}
      COMMENT "Compiling ${relative} for ${FUZZ_BINARY}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  set(binary ${CMAKE_CURRENT_BINARY_DIR}/${FUZZ_BINARY})
  add_custom_command(
    OUTPUT ${binary}
    COMMAND ${VESK_CLANGXX} ${flags} ${objects} ${FUZZ_LINK} -o ${binary}
    DEPENDS ${objects}
    COMMENT "Linking ${FUZZ_BINARY} with clang"
    VERBATIM)
  add_custom_target(${FUZZ_TARGET} ALL DEPENDS ${binary})

  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus)
  add_test(NAME ${FUZZ_TEST}
           COMMAND ${binary} -max_total_time=${VESK_FUZZ_SECONDS} -timeout=20 -rss_limit_mb=2048
                   -max_len=4096 -print_final_stats=1 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/
                   ${CMAKE_CURRENT_BINARY_DIR}/corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  math(EXPR fuzz_timeout "${VESK_FUZZ_SECONDS} + 300")
  set_tests_properties(${FUZZ_TEST} PROPERTIES TIMEOUT ${fuzz_timeout})
endfunction()
