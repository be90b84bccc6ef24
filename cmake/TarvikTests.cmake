# tarvik_native_test(NAME SOURCES ... LIBS ...)
#   A GoogleTest program of the native build, run by ctest.
# tarvik_wine_test(NAME SOURCES ... LIBS ... [DEPENDS targets...] [DRIVES "x:=kind ..."] [FAULTS])
#   A GoogleTest program of the Windows builds (console subsystem), written to bin/ beside
#   Tarvik.exe and the tools, run by ctest through scripts/wine-run, which fails it when Wine
#   reports a crash of any process it started. DRIVES: drive letters wine-run maps for it
#   (TARVIK_WINE_DRIVES; "missing" or "tmpfs:SIZE", see scripts/lib/wine-env.sh). FAULTS: on
#   64-bit, wine-run preloads the write-fault library (tools/fallos_disco) for it.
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
  cmake_parse_arguments(T "FAULTS" "DRIVES" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tarvik_gtest)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:${name}>)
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
