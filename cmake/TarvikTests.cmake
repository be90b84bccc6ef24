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
#   Each is also a program of the Windows test kit (tarvik_test_kit).
# tarvik_wine_script_test(NAME SCRIPT file [ARGS ...] [KIT_REASON text])
#   A bash script of the Windows builds that drives scripts/wine-run itself, run by ctest.
#   The test kit lists it as skipped on Windows, with KIT_REASON (what it needs of this
#   machine).
# tarvik_test_kit()
#   The Windows test kit (scripts/package packs it): kit/run-tests.cmd, generated from the
#   registrations above, and kit-files.txt ("file=NAME" a line: every test program, every
#   program and library they start or load, and the shipped files), with the target
#   tarvik_test_kit that builds them. Called once, after every test is registered.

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
  target_compile_options(${name} PRIVATE ${TARVIK_TEST_CODE_OPTIONS})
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
  set_property(GLOBAL APPEND PROPERTY TARVIK_KIT_PROGRAMS ${name})
  set_target_properties(${name} PROPERTIES TARVIK_KIT_FILTER_32BIT "${T_FILTER_32BIT}")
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
  cmake_parse_arguments(T "" "SCRIPT;KIT_REASON" "ARGS" ${ARGN})
  add_test(NAME ${name} COMMAND bash ${T_SCRIPT} ${T_ARGS})
  set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  if(NOT T_KIT_REASON)
    set(T_KIT_REASON "a bash script around scripts/wine-run")
  endif()
  # The reason goes between double quotes in a cmd line.
  string(REPLACE "\"" "'" T_KIT_REASON "${T_KIT_REASON}")
  set_property(GLOBAL APPEND PROPERTY TARVIK_KIT_SCRIPTS ${name})
  set_property(GLOBAL PROPERTY TARVIK_KIT_REASON_${name} "${T_KIT_REASON}")
endfunction()

# Every program and library `target` needs at run time, found through what it links and
# what it was made to depend on; appended to the global TARVIK_KIT_RUNTIME.
function(_tarvik_kit_runtime target)
  get_property(seen GLOBAL PROPERTY _TARVIK_KIT_SEEN)
  if(target IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY _TARVIK_KIT_SEEN ${target})
  get_target_property(kind ${target} TYPE)
  if(kind MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    set_property(GLOBAL APPEND PROPERTY TARVIK_KIT_RUNTIME ${target})
  endif()
  set(next "")
  foreach(property MANUALLY_ADDED_DEPENDENCIES LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(values ${target} ${property})
    if(values)
      list(APPEND next ${values})
    endif()
  endforeach()
  foreach(item IN LISTS next)
    if(TARGET "${item}")
      _tarvik_kit_runtime(${item})
    endif()
  endforeach()
endfunction()

function(tarvik_test_kit)
  if(NOT WIN32)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY TARVIK_KIT_PROGRAMS)
  get_property(scripts GLOBAL PROPERTY TARVIK_KIT_SCRIPTS)
  get_property(shipped GLOBAL PROPERTY TARVIK_RELEASE_TARGETS)
  list(SORT programs)
  list(SORT scripts)
  # The kit tests what ships: the shipped files are always in it.
  foreach(target IN LISTS programs shipped)
    _tarvik_kit_runtime(${target})
  endforeach()
  get_property(runtime GLOBAL PROPERTY TARVIK_KIT_RUNTIME)
  list(REMOVE_DUPLICATES runtime)
  list(SORT runtime)

  set(list "")
  foreach(program IN LISTS programs)
    get_target_property(filter ${program} TARVIK_KIT_FILTER_32BIT)
    if(NOT filter OR CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(filter "")
    endif()
    string(APPEND list "call :program \"$<TARGET_FILE_BASE_NAME:${program}>\" \"${filter}\"\n")
  endforeach()
  foreach(script IN LISTS scripts)
    get_property(reason GLOBAL PROPERTY TARVIK_KIT_REASON_${script})
    string(APPEND list "call :not_here \"${script}\" \"${reason}\"\n")
  endforeach()
  set(TARVIK_KIT_LIST "${list}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/run-tests.cmd.in
                 ${TARVIK_GENERATED_DIR}/run-tests.cmd.in @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/kit/run-tests.cmd
       INPUT ${TARVIK_GENERATED_DIR}/run-tests.cmd.in NEWLINE_STYLE CRLF)

  set(files "")
  foreach(target IN LISTS runtime)
    string(APPEND files "file=$<TARGET_FILE_NAME:${target}>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/kit-files.txt CONTENT "${files}")
  add_custom_target(tarvik_test_kit DEPENDS ${runtime})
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
