# Settings of the clang projects that build the fuzz targets (tests/*/fuzz/clang), which
# tarvik_fuzz_build configures with TARVIK_ROOT set to the repository: C++20 and
# -fsanitize=fuzzer,address,undefined (the fuzzer runtime linked into each target only).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

set(tarvik_fuzz_sanitizers
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_compile_options(-fsanitize=fuzzer-no-link ${tarvik_fuzz_sanitizers})
add_link_options(${tarvik_fuzz_sanitizers})
include_directories(${TARVIK_ROOT})

# tarvik_fuzz_target(NAME SOURCES...): an executable with the libFuzzer main.
function(tarvik_fuzz_target name)
  add_executable(${name} ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
