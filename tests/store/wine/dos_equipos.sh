#!/usr/bin/env bash
# dos_equipos.sh BIN: two "computers" (two Wine prefixes, each with its own wineserver and
# computer name) run Tarvik against one company folder on a drive both see as a network drive
# (64-bit Wine), over several faked days. Byte-range locks cross the two wineservers as host
# locks; each computer's maps are its own.
#
# Days run one after the other on A, then B: every due program runs on exactly one of them
# (kind 01 once, 02 every N days, 03 on its weekdays), and its stamp lands. Then days on which
# both run at once, their metric programs slowed so that the runs overlap: every due program
# runs and is stamped. After every day the file checks sound (TarvikEstado check, which must
# say it read the file as a network share's).
set -euo pipefail

bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
# shellcheck source=../../../scripts/lib/wine-env.sh
. "$root/scripts/lib/wine-env.sh"

faketime_lib=$(wine_faketime_lib dos_equipos)

wine_env_defaults
own=$(mktemp -d /tmp/tarvik-dos-equipos.XXXXXX)
finish() {
  for p in a b; do
    [ -d "$own/$p" ] && WINEPREFIX=$own/$p wine_server_wait 60 || true
  done
  rm -rf "$own"
}
trap finish EXIT
export WINEDEBUG=-all,err+virtual,err+seh

share=$own/share
mkdir -p "$share/Suite/Datos/EmpresaVKJ01" "$share/Suite/iconfig"
for p in a b; do
  pre=$own/$p
  wine_prefix_copy "$pre"
  ln -s "$share" "$pre/dosdevices/n:"
  nombre=PC$(printf '%s' "$p" | tr a-z A-Z)
  # Read when the prefix's wineserver starts: before its first program.
  for clave in ComputerName ActiveComputerName; do
    printf '\n[System\\\\CurrentControlSet\\\\Control\\\\ComputerName\\\\%s] %s\n"ComputerName"="%s"\n' \
      "$clave" "$(date +%s)" "$nombre" >>"$pre/system.reg"
  done
  printf '\n[Software\\\\Wine\\\\Drives] %s\n"n:"="network"\n' "$(date +%s)" >>"$pre/system.reg"
  mkdir -p "$pre/drive_c/Suite/Descargas"
  cp "$bin/Tarvik.exe" "$bin/WBTRV32.DLL" "$bin/TarvikEstado.exe" "$pre/drive_c/Suite/Descargas/"
done
cp "$bin/Sembrador.exe" "$bin/WBTRV32.DLL" "$own/a/drive_c/"

# Location 02 programs lie in the shared folder's parent, location 01 on each computer's disk.
cat >"$own/a/drive_c/lista.txt" <<'EOF'
DOSAV01.EXE|01||39991231|02|
DOSBV02.EXE|02|2|39991231|01|
DOSCV03.EXE|03|DLMXJVS|39991231|02|
DOSDV04.EXE|02|1|39991231|02|
DOSEV05.EXE|01||39991231|01|
EOF
for n in DOSAV01 DOSCV03 DOSDV04; do cp "$bin/MetricaFalsa.exe" "$share/Suite/Datos/$n.EXE"; done
for p in a b; do
  for n in DOSBV02 DOSEV05; do cp "$bin/MetricaFalsa.exe" "$own/$p/drive_c/Suite/Descargas/$n.EXE"; done
done
WINEPREFIX=$own/a wine_exec "$own/a/drive_c/Sembrador.exe" 'N:\Suite\iconfig\CTLPRG07.BTV' 'C:\lista.txt' >/dev/null

sin_fallos() {
  if grep -qE 'wine: Unhandled|stack overflow|err:seh' "$1"; then
    echo "dos_equipos: a Wine process crashed:" >&2
    cat "$1" >&2
    exit 1
  fi
}

base=$(date +%Y-%m-%d)
# One run of Tarvik on computer $1 on day $2 (its metric programs wait $3 ms each).
correr() {
  local p=$1 hoy=$2 espera=$3
  WINEPREFIX=$own/$p TARVIK_METRICA_LOG='C:\metricas.log' TARVIK_METRICA_ESPERA=$espera \
    LD_PRELOAD=$faketime_lib FAKETIME="@$hoy 12:00:00" NO_FAKE_STAT=1 \
    wine_exec 'C:\Suite\Descargas\Tarvik.exe' 'N:\Suite\Datos\EmpresaVKJ01' 07 2>"$own/$p.err" || true
  sin_fallos "$own/$p.err"
}

# What each computer started since the last call, one program a line.
arrancados() {
  local log=$own/$1/drive_c/metricas.log
  [ -f "$log" ] || return 0
  sed -n 's/^modulo=.*\\//p' "$log" | tr -d '\r'
  rm -f "$log"
}

# The check must read the file the remote way and find it sound; the stamps of `ran` must be
# `hoy`.
revisar() {
  local hoy=$1 ran=$2 out=$own/check.txt
  set +e
  WINEPREFIX=$own/b wine_exec 'C:\Suite\Descargas\TarvikEstado.exe' check 'N:\Suite\iconfig\CTLPRG07.BTV' --lang en \
    >"$out" 2>"$own/check.err"
  local rc=$?
  set -e
  sin_fallos "$own/check.err"
  if [ "$rc" -ne 0 ] || ! grep -q '^Result *sound' "$out" || ! grep -q '^Read .*network share' "$out"; then
    echo "dos_equipos: $hoy: the check (exit $rc) says:" >&2
    cat "$out" "$own/check.err" >&2
    exit 1
  fi
  WINEPREFIX=$own/a wine_exec 'C:\Suite\Descargas\TarvikEstado.exe' status 'N:\Suite\Datos\EmpresaVKJ01' --json \
    --today "$hoy" >"$own/status.json" 2>"$own/status.err" || true
  sin_fallos "$own/status.err"
  python3 - "$own/status.json" "$hoy" "$ran" <<'PY'
import json, sys
path, hoy, ran = sys.argv[1], sys.argv[2], sys.argv[3].split()
# The last line sums the file up and names no program.
rows = [json.loads(l) for l in open(path, encoding="utf-8") if l.strip()]
sends = {r["program"]: r["last_send"] for r in rows if "program" in r}
for program in ran:
    if sends.get(program) != hoy:
        sys.exit(f"dos_equipos: {hoy}: {program} ran but its last send is {sends.get(program)}")
PY
}

# Days one after the other: every due program on exactly one computer, as a rule of each kind.
declare -A esperados=(
  [0]="DOSAV01.EXE DOSBV02.EXE DOSCV03.EXE DOSDV04.EXE DOSEV05.EXE"
  [1]="DOSCV03.EXE DOSDV04.EXE"
  [2]="DOSBV02.EXE DOSCV03.EXE DOSDV04.EXE"
  [3]="DOSCV03.EXE DOSDV04.EXE"
)
for d in 0 1 2 3; do
  hoy=$(date -d "$base +$d days" +%Y-%m-%d)
  primero=$([ $((d % 2)) -eq 0 ] && echo a || echo b)
  segundo=$([ "$primero" = a ] && echo b || echo a)
  correr "$primero" "$hoy" 0
  correr "$segundo" "$hoy" 0
  todos=$( (arrancados a; arrancados b) | sort)
  esperado=$(printf '%s\n' ${esperados[$d]} | sort)
  if [ "$todos" != "$esperado" ]; then
    echo "dos_equipos: $hoy: started [$(echo $todos)], expected each of [$(echo $esperado)] once" >&2
    exit 1
  fi
  revisar "$hoy" "$todos"
  echo "dos_equipos: $hoy, one after the other: $(echo "$todos" | wc -l) started, each once"
done

# Days on which both run at once: runs overlap, so a program may start on both; every due
# program starts and is stamped, and the file stays sound.
for d in 4 5 6; do
  hoy=$(date -d "$base +$d days" +%Y-%m-%d)
  correr a "$hoy" 1500 &
  pid=$!
  correr b "$hoy" 1500
  wait "$pid"
  todos=$( (arrancados a; arrancados b) | sort -u)
  esperado=$(printf '%s\n' DOSCV03.EXE DOSDV04.EXE $([ $((d % 2)) -eq 0 ] && echo DOSBV02.EXE) | sort)
  if [ "$todos" != "$esperado" ]; then
    echo "dos_equipos: $hoy: started [$(echo $todos)], expected [$(echo $esperado)]" >&2
    exit 1
  fi
  revisar "$hoy" "$todos"
  echo "dos_equipos: $hoy, both at once: every due program started and stamped"
done
echo "dos_equipos: 7 days, the file sound after each"
