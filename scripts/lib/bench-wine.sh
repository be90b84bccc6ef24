# Shared by the Wine benchmarks (scripts/bench-scheduling, scripts/bench-import). Sourced
# from the repository's root after scripts/lib/wine-env.sh; it never runs anything when sourced.
#
#   bench_build ARCHS...     builds the native seeder (BENCH_SEEDER) and Tarvik.exe with
#                            WBTRV32.DLL for each Windows architecture
#   bench_wine_up WORK       a prefix of its own under WORK with Wine's services kept up for the
#                            whole measurement, as a Windows machine keeps its services;
#                            sets BENCH_DRIVE (its C:\); ends them and removes WORK on exit
#   bench_time PROGRAM ARGS  the seconds one run of a Windows program takes
#   bench_pairs RUNS A B     runs the commands A and B (each prints its seconds) alternately,
#                            RUNS times each, prints the pairs and sets BENCH_A and BENCH_B
#                            (the fastest of each), BENCH_A_MEDIAN, BENCH_B_MEDIAN, BENCH_DIFF
#
# Why the fastest: the machine only ever adds time to a run, and runs of the two kinds
# alternate so that a slow spell falls on both. Without Wine's services kept up, each run pays,
# or does not, for starting or stopping them (1 to 1.5 s here).

bench_build() {
  bash scripts/install-deps
  cmake -S . -B build/bench -G Ninja -DTARVIK_BENCH=ON -DTARVIK_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/bench -j2 --target sembrar_control >/dev/null
  BENCH_SEEDER=$PWD/$(find build/bench -name sembrar_control -type f -perm -u+x | head -n1)
  local arch toolchain
  for arch in "$@"; do
    toolchain=cmake/mingw-x86_64.cmake
    [ "$arch" = win32 ] && toolchain=cmake/mingw-i686.cmake
    cmake -S . -B "build/$arch" -G Ninja -DCMAKE_TOOLCHAIN_FILE=$toolchain >/dev/null
    cmake --build "build/$arch" -j2 --target Tarvik wbtrv32 >/dev/null
  done
}

bench_wine_up() {
  BENCH_WORK=$1
  wine_env_defaults
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$BENCH_WORK"' EXIT
  export WINEPREFIX=$BENCH_WORK/prefix
  wine_prefix_copy "$WINEPREFIX"
  wineserver -p
  BENCH_DRIVE=$WINEPREFIX/drive_c
}

bench_time() {
  local start end
  start=$(date +%s.%N)
  # Never the caller's pipe: Wine's services, started by a run, would hold it open.
  wine_exec "$@" </dev/null >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}

bench_median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m}'; }

bench_pairs() {
  local runs=$1 a=$2 b=$3 pairs=$BENCH_WORK/pairs
  : > "$pairs"
  for _ in $(seq "$runs"); do
    printf '%s %s\n' "$($a)" "$($b)" >> "$pairs"
  done
  sed 's/^/  pair: /' "$pairs"
  BENCH_A=$(awk '{print $1}' "$pairs" | sort -n | head -n1)
  BENCH_B=$(awk '{print $2}' "$pairs" | sort -n | head -n1)
  BENCH_A_MEDIAN=$(awk '{print $1}' "$pairs" | bench_median)
  BENCH_B_MEDIAN=$(awk '{print $2}' "$pairs" | bench_median)
  BENCH_DIFF=$(awk -v a="$BENCH_A" -v b="$BENCH_B" 'BEGIN {printf "%.3f", b - a}')
}
