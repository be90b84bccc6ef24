# tarvik_native_test(NAME SOURCES ... LIBS ...)
#   A GoogleTest program of the native build, run by ctest.
# tarvik_wine_test(NAME SOURCES ... LIBS ... [DEPENDS targets...] [FILTER_32BIT pattern])
#   A GoogleTest program of the Windows builds (console subsystem), written to bin/ beside
#   Tarvik.exe and the tools, run by ctest through scripts/wine-run. With FILTER_32BIT, the
#   32-bit build runs only the cases the GoogleTest filter names (32-bit programs start slowly
#   under emulation here); run the rest by hand with another --gtest_filter.

function(tarvik_native_test name)
  if(WIN32)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tarvik_gtest)
  add_test(NAME ${name} COMMAND ${name})
endfunction()

function(tarvik_wine_test name)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(T "" "FILTER_32BIT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tarvik_gtest)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set(args "")
  if(T_FILTER_32BIT AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(args "--gtest_filter=${T_FILTER_32BIT}")
  endif()
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:${name}> ${args})
  set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
endfunction()

# tarvik_libfuzzer_clang(CLANG_VAR CLANGXX_VAR)
#   The clang and clang++ with a libFuzzer runtime that the fuzz targets are built with (in
#   external projects of their own, as the rest of the native build uses g++). Both variables
#   are left empty when there is none; the fuzz tests are then not registered.
function(tarvik_libfuzzer_clang clang_var clangxx_var)
  set(${clang_var} "" PARENT_SCOPE)
  set(${clangxx_var} "" PARENT_SCOPE)
  find_program(TARVIK_FUZZ_CLANGXX NAMES clang++-14 clang++)
  find_program(TARVIK_FUZZ_CLANG NAMES clang-14 clang)
  if(NOT TARVIK_FUZZ_CLANGXX OR NOT TARVIK_FUZZ_CLANG)
    return()
  endif()
  execute_process(COMMAND ${TARVIK_FUZZ_CLANGXX} -print-runtime-dir
                  OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(EXISTS "${runtime}/libclang_rt.fuzzer-${CMAKE_SYSTEM_PROCESSOR}.a")
    set(${clang_var} ${TARVIK_FUZZ_CLANG} PARENT_SCOPE)
    set(${clangxx_var} ${TARVIK_FUZZ_CLANGXX} PARENT_SCOPE)
  endif()
endfunction()
