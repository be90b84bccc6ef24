# tarvik_native_test(NAME SOURCES ... LIBS ...)
#   A GoogleTest program of the native build, run by ctest.
# tarvik_wine_test(NAME SOURCES ... LIBS ... [DEPENDS targets...] [DRIVES "x:=kind ..."] [FAULTS]
#                  [FILTER_32BIT pattern])
#   A GoogleTest program of the Windows builds (console subsystem), written to bin/ beside
#   Tarvik.exe and the programs tests start, run by ctest through scripts/wine-run, which
#   fails it when Wine reports a crash of any process it started. DRIVES: drive letters
#   wine-run maps for it (TARVIK_WINE_DRIVES; "missing" or "tmpfs:SIZE", see
#   scripts/lib/wine-env.sh). FAULTS: on 64-bit, wine-run preloads the write-fault library
#   (tests/programas/fallos_disco) for it. With FILTER_32BIT, the 32-bit build runs only the
#   cases the GoogleTest filter names; run the rest by hand with another --gtest_filter.
# tarvik_wine_script_test(NAME SCRIPT file [ARGS ...])
#   A bash script of the Windows builds that drives scripts/wine-run itself, run by ctest.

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
  cmake_parse_arguments(T "FAULTS" "DRIVES;FILTER_32BIT" "SOURCES;LIBS;DEPENDS" ${ARGN})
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
  if(T_DRIVES)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "TARVIK_WINE_DRIVES=${T_DRIVES}")
  endif()
  if(T_FAULTS)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "TARVIK_WINE_FAULTS=1")
  endif()
endfunction()

function(tarvik_wine_script_test name)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(T "" "SCRIPT" "ARGS" ${ARGN})
  add_test(NAME ${name} COMMAND bash ${T_SCRIPT} ${T_ARGS})
  set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
endfunction()

# tarvik_fuzz_build(NAME SOURCE_DIR BINARY_DIR BUILT_VAR)
#   Builds the fuzz targets of SOURCE_DIR (a project that includes cmake/TarvikFuzzClang.cmake)
#   with clang and its libFuzzer runtime, as an external project of its own: the rest of the
#   native build uses g++. BUILT_VAR is set false, and nothing is built, when this machine has
#   no clang with libFuzzer; the caller then registers no fuzz test.
function(tarvik_fuzz_build name source_dir binary_dir built_var)
  set(${built_var} FALSE PARENT_SCOPE)
  find_program(TARVIK_FUZZ_CLANGXX NAMES clang++-14 clang++)
  find_program(TARVIK_FUZZ_CLANG NAMES clang-14 clang)
  if(NOT TARVIK_FUZZ_CLANGXX OR NOT TARVIK_FUZZ_CLANG)
    return()
  endif()
  execute_process(COMMAND ${TARVIK_FUZZ_CLANGXX} -print-runtime-dir
                  OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT EXISTS "${runtime}/libclang_rt.fuzzer-${CMAKE_SYSTEM_PROCESSOR}.a")
    return()
  endif()
  include(ExternalProject)
  ExternalProject_Add(${name}
    SOURCE_DIR ${source_dir}
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS -DCMAKE_C_COMPILER=${TARVIK_FUZZ_CLANG} -DCMAKE_CXX_COMPILER=${TARVIK_FUZZ_CLANGXX}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_ROOT=${PROJECT_SOURCE_DIR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  set(${built_var} TRUE PARENT_SCOPE)
endfunction()
