# Fails when a source file differs from what clang-format (the tree's
# .clang-format) makes of it. Run: cmake -DROOT=<tree> -DCLANG_FORMAT=<program> -P check_format.cmake
cmake_minimum_required(VERSION 3.22)
file(GLOB_RECURSE files ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp
     ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp ${ROOT}/plugins/*.cpp ${ROOT}/fuzz/*.h ${ROOT}/fuzz/*.cpp)
list(FILTER files EXCLUDE REGEX "/tests/layers/wrong_include/")
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files} RESULT_VARIABLE rc ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  string(REGEX MATCHALL "[^\n]*error:[^\n]*" lines "${out}")
  list(LENGTH lines n)
  list(SUBLIST lines 0 20 first)
  list(JOIN first "\n" text)
  message(FATAL_ERROR "${n} places differ from clang-format (run: clang-format -i on them):\n${text}")
endif()
list(LENGTH files n)
message(STATUS "format: ${n} files as clang-format makes them")
