#!/bin/bash
# Times every TarvikEstado command on a control file of 100,000 records: sound, awaiting a
# recovery (a seeder killed part-way), and with a damaged meta page; dump, restore and
# recover and list too. Release build, native: figures for docs/benchmarks.md ("TarvikEstado").
#   bash bench/estado/medir.sh [BUILD FOLDER]     (default build/release, built here)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
if [ ! -x "$build/tools/tarvik_estado/TarvikEstado" ] || [ ! -x "$build/bench/scheduling/sembrar_control" ]; then
  cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVIK_BENCH=ON -DTARVIK_SANITIZE=OFF >/dev/null
  cmake --build "$build" --target TarvikEstado sembrar_control
fi
estado=$build/tools/tarvik_estado/TarvikEstado
sembrar=$build/bench/scheduling/sembrar_control
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# With the list that rewrites every record with the fields it holds (3.7 MB), for list.
"$sembrar" "$work/sano.btv" 100000 "$work/ControlManager.CFG"
# A page of the last operation not in place, as a power failure may leave it: a recovery
# pending (found by the journal slot of the meta page's sequence, first page other than the meta).
cp "$work/sano.btv" "$work/pendiente.btv"
python3 - "$work/pendiente.btv" <<'PY'
import struct, sys
f = open(sys.argv[1], 'r+b'); ps = 4096
f.seek(38 * ps + 8); seq = struct.unpack('<Q', f.read(8))[0]
header = 37 if seq % 2 == 0 else 39
f.seek(header * ps + 16); count = struct.unpack('<I', f.read(4))[0]
for i in range(count):
    f.seek(header * ps + 32 + 12 * i); page = struct.unpack('<I', f.read(4))[0]
    if page != 38:
        f.seek(page * ps); f.write(bytes(ps)); break
PY
cp "$work/sano.btv" "$work/meta.btv"
# One byte of the meta page (page 38) changed: the journal rebuilds it.
printf '\x55' | dd of="$work/meta.btv" bs=1 seek=$((38 * 4096 + 40)) conv=notrunc status=none

medir() {  # label, command...
  local out=$work/salida label=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/tiempo" "$@" >"$out" 2>&1 || true
  read -r segundos usuario sistema kb < <(tail -n 1 "$work/tiempo")
  # CPU seconds beside the wall clock: on a shared machine the wall clock measures the others.
  printf '%-32s %7s s wall %7s s CPU %6s MB\n' "$label" "$segundos" \
    "$(echo "$usuario + $sistema" | bc)" "$((kb / 1024))"
}
for f in sano pendiente meta; do
  informe=$("$estado" check "$work/$f.btv" || true)
  echo "$f.btv: $(grep '^Records' <<<"$informe"); $(grep '^Recovery' <<<"$informe")"
  for c in "check" "check --json" "status" "status --json" "status --grid" "dump"; do
    medir "  $c" "$estado" $c "$work/$f.btv"
  done
done
medir "  list (100,000 lines) sano.btv" "$estado" list "$work/ControlManager.CFG" "$work/sano.btv"
medir "  list ... --json" "$estado" list "$work/ControlManager.CFG" "$work/sano.btv" --json
medir "  list (into no file)" "$estado" list "$work/ControlManager.CFG"
"$estado" dump "$work/sano.btv" >"$work/volcado.jsonl"
echo "dump of sano.btv: $(wc -c <"$work/volcado.jsonl") bytes"
medir "  restore (sano.btv's dump)" "$estado" restore "$work/volcado.jsonl" "$work/restaurado.btv"
medir "  recover sano.btv" "$estado" recover "$work/sano.btv" "$work/r1.btv"
medir "  recover pendiente.btv" "$estado" recover "$work/pendiente.btv" "$work/r2.btv"
medir "  recover meta.btv" "$estado" recover "$work/meta.btv" "$work/r3.btv"
cmp <("$estado" dump "$work/sano.btv" | tail -n +2) <("$estado" dump "$work/restaurado.btv" | tail -n +2) &&
  echo "restore: the same records, byte for byte"
