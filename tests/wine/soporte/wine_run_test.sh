#!/usr/bin/env bash
# scripts/wine-run fails a program when Wine reported a crash of any process it started,
# even though the program itself ended with exit status 0, and passes it otherwise.
#   wine_run_test.sh <bin folder of the Windows build>
set -uo pipefail
bin=$1
run=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/scripts/wine-run
failed=0

# check NAME pass|crash [VAR=value...]: wine-run on Lanzador.exe starting MetricaFalsa.exe.
check() {
  local name=$1 want=$2
  shift 2
  local out rc
  out=$(env "$@" "$run" "$bin/Lanzador.exe" MetricaFalsa.exe 2>&1)
  rc=$?
  case $want in
    pass) if [ $rc -ne 0 ] || grep -q 'Wine reported a crash' <<<"$out"; then failed=1; fi ;;
    crash) if [ $rc -eq 0 ] || ! grep -q 'Wine reported a crash' <<<"$out"; then failed=1; fi ;;
  esac
  echo "$name: wine-run exit status $rc (expected: $want)"
  [ $failed -eq 0 ] || { printf '%s\n' "$out" | tail -n 20; exit 1; }
}

check quiet-child pass TARVIK_METRICA_SALIDA=0
# Lanzador passes on its child's exit status. A stack overflow that leaves no room for the
# exception comes back to it as 0, so only Wine's report tells; an access violation goes
# through Wine's debugger and comes back as a failure code.
check child-stack-overflow crash TARVIK_METRICA_CAIDA=pila
check child-access-violation crash TARVIK_METRICA_CAIDA=acceso
echo "wine_run_test: all passed"
