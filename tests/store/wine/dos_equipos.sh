#!/usr/bin/env bash
# dos_equipos.sh BIN: two "computers" (two Wine prefixes, each with its own wineserver and
# computer name) run Tarvik against one company folder on a drive both see as a network drive
# (64-bit Wine), over several faked days. Byte-range locks cross the two wineservers as host
# locks; each computer's maps are its own.
#
# Days run one after the other (A then B, or B then A): every due program runs on exactly one
# of them (kind 01 once, 02 every N days, 03 on its weekdays), and its stamp lands. Days on
# which both run at once have their metric programs slowed so that the runs overlap: every due
# program runs and is stamped. On two days each computer finds the same newer
# "ControlManager.CFG" in its own download folder (.NET 4.8 is in both registries): once they
# run one after the other, so the first imports it and the second finds it no longer newer;
# once at the same moment, their updaters held until both runs have read the package date, so
# both import it. Either way the control file ends holding
# exactly the list's programs with their new schedules and the kept ones' last sends, every
# record carries that day's package date, and later days on both import nothing. On the last
# day B imports a list that rewrites the program A's run is running (A's program held until
# B's run has ended): A's stamp must not write the program's old record back, so the file
# then holds the list's schedule and package date for it. After every
# day the file checks sound (TarvikEstado check, which must say it read the file as a network
# share's).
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
  # Read when the prefix's wineserver starts: before its first program.
  printf '\n[Software\\\\Wine\\\\Drives] %s\n"n:"="network"\n' "$(date +%s)" >>"$pre/system.reg"
  # .NET Framework 4.8 (Release 528040): the maintenance phase, and with it the import, runs.
  printf '\n[Software\\\\Microsoft\\\\NET Framework Setup\\\\NDP\\\\v4\\\\Full] %s\n"Release"=dword:%08x\n' \
    "$(date +%s)" 528040 >>"$pre/system.reg"
  mkdir -p "$pre/drive_c/Suite/Descargas"
  cp "$bin/Tarvik.exe" "$bin/WBTRV32.DLL" "$bin/TarvikEstado.exe" "$pre/drive_c/Suite/Descargas/"
done
cp "$bin/Sembrador.exe" "$bin/WBTRV32.DLL" "$own/a/drive_c/"

# Wine sets the computer name from the host name when a prefix's wineserver starts (whatever
# its registry says), so each computer's programs run in a host-name namespace of their own:
# A is "PCA", B "PCB". Without the right to make one (root), both keep the host's name and
# which computer imported a list is not checked.
equipo() { printf 'PC%s' "$(printf '%s' "$1" | tr a-z A-Z)"; }
if unshare -u true 2>/dev/null; then
  nombres=1
else
  nombres=
  echo "dos_equipos: cannot give each computer its own name here (unshare -u); names not checked"
fi
# en PC PROGRAM [ARGS]: runs a Windows program on computer PC (a or b).
en() {
  local p=$1
  shift
  if [ -n "$nombres" ]; then
    WINEPREFIX=$own/$p unshare -u -- bash -c \
      '. "$1" && printf %s "$2" >/proc/sys/kernel/hostname && shift 2 && wine_exec "$@"' \
      en "$root/scripts/lib/wine-env.sh" "$(equipo "$p")" "$@"
  else
    WINEPREFIX=$own/$p wine_exec "$@"
  fi
}

# Location 02 programs lie in the shared folder's parent, location 01 on each computer's disk.
# DOSFV06 and DOSGV07 come with the lists below.
cat >"$own/a/drive_c/lista.txt" <<'EOF'
DOSAV01.EXE|01||39991231|02|
DOSBV02.EXE|02|2|39991231|01|
DOSCV03.EXE|03|DLMXJVS|39991231|02|
DOSDV04.EXE|02|1|39991231|02|
DOSEV05.EXE|01||39991231|01|
EOF
for n in DOSAV01 DOSCV03 DOSDV04 DOSFV06; do cp "$bin/MetricaFalsa.exe" "$share/Suite/Datos/$n.EXE"; done
for p in a b; do
  for n in DOSBV02 DOSEV05 DOSGV07; do cp "$bin/MetricaFalsa.exe" "$own/$p/drive_c/Suite/Descargas/$n.EXE"; done
done
en a "$own/a/drive_c/Sembrador.exe" 'N:\Suite\iconfig\CTLPRG07.BTV' 'C:\lista.txt' >/dev/null
# The programs the file must hold (name|kind|period|end|location), and what each one's last
# send was after the previous day.
cp "$own/a/drive_c/lista.txt" "$own/programas.txt"
echo '{}' >"$own/envios.json"

sin_fallos() {
  if [ -n "$(wine_crash_lines "$1")" ]; then
    echo "dos_equipos: a Wine process crashed:" >&2
    cat "$1" >&2
    exit 1
  fi
}

base=$(date +%Y-%m-%d)
dia() { date -d "$base +$1 days" +%Y-%m-%d; }
# One run of Tarvik on computer $1 on day $2 (its metric programs wait $3 ms each). When
# `trae` is set, the updater brings that file as the list, last written at noon UTC that day
# (it takes local time); when `esperar` is set, it first waits until that file exists.
# When `retener` is set, each metric program creates C:\listo once started and then waits
# for C:\parada.
trae=
esperar=
retener=
correr() {
  local p=$1 hoy=$2 espera=$3
  TARVIK_METRICA_LOG='C:\metricas.log' TARVIK_METRICA_ESPERA=$espera \
    TARVIK_METRICA_RETENER=$retener TARVIK_METRICA_LISTO=${retener:+'C:\listo'} TARVIK_METRICA_PARADA=${retener:+'C:\parada'} \
    TARVIK_ACTUALIZADOR_LOG='C:\actualizador.log' TARVIK_ACTUALIZADOR_ESPERAR=$esperar TARVIK_ACTUALIZADOR_LISTA=$trae TARVIK_ACTUALIZADOR_FECHA=$(date -d "$hoy 12:00 UTC" +%Y%m%d%H%M) \
    LD_PRELOAD=$faketime_lib FAKETIME="@$hoy 12:00:00" NO_FAKE_STAT=1 \
    en "$p" 'C:\Suite\Descargas\Tarvik.exe' 'N:\Suite\Datos\EmpresaVKJ01' 07 2>"$own/$p.err" || true
  sin_fallos "$own/$p.err"
}

# What each computer started since the last call, one program a line.
arrancados() {
  local log=$own/$1/drive_c/metricas.log
  [ -f "$log" ] || return 0
  sed -n 's/^modulo=.*\\//p' "$log" | tr -d '\r'
  rm -f "$log"
}

# The package date each run on computer $1 handed its updater since the last call (yyyymmdd,
# one a line).
leidas() {
  local log=$own/$1/drive_c/actualizador.log
  [ -f "$log" ] || return 0
  sed -n 's/^linea=.*COL.3.\([0-9]\{8\}\) .*/\1/p' "$log"
  rm -f "$log"
}

# Holds both computers' updaters until both have started: each run has read the package date
# by then, so both find the list newer and import it at the same moment.
soltar() {
  local _
  for _ in $(seq 1 600); do
    [ -f "$own/a/drive_c/actualizador.log" ] && [ -f "$own/b/drive_c/actualizador.log" ] && break
    sleep 0.1
  done
  touch "$own/a/drive_c/suelta" "$own/b/drive_c/suelta"
}

# Day $1's list $3 reaches both computers: already in the download folder, last written that
# day (in UTC, as the maintenance phase dates it), when $2 is `descargada`; brought by each
# one's updater (a stand-in, installed as "Renvax.norvi") during the run when it is
# `actualizador`. The file must then hold exactly its programs.
traer_lista() {
  local hoy=$1 como=$2 lista=$3 p
  for p in a b; do
    if [ "$como" = descargada ]; then
      printf '%s\r\n' $lista >"$own/$p/drive_c/Suite/Descargas/ControlManager.CFG"
      touch -d "$hoy 12:00:00 UTC" "$own/$p/drive_c/Suite/Descargas/ControlManager.CFG"
    else
      printf '%s\r\n' $lista >"$own/$p/drive_c/lista-traida.cfg"
      cp "$bin/ActualizadorFalso.exe" "$own/$p/drive_c/Suite/Descargas/Renvax.norvi"
      trae='C:\lista-traida.cfg'
    fi
  done
  printf '%s\n' $lista | awk -F'|' '$6 != "-"' >"$own/programas.txt"
}

# The check must read the file the remote way and find it sound. The file must hold exactly
# the programs of programas.txt with their schedules; `ran` stamped `hoy`, every other one
# its last send of the day before; every record the package date `paquete` (empty: none);
# and, when `importador` is given, every record last written by that computer's import.
revisar() {
  local hoy=$1 ran=$2 paquete=$3 importador=$4 out=$own/check.txt
  set +e
  en b 'C:\Suite\Descargas\TarvikEstado.exe' check 'N:\Suite\iconfig\CTLPRG07.BTV' --lang en \
    >"$out" 2>"$own/check.err"
  local rc=$?
  set -e
  sin_fallos "$own/check.err"
  if [ "$rc" -ne 0 ] || ! grep -q '^Result *sound' "$out" || ! grep -q '^Read .*network share' "$out"; then
    echo "dos_equipos: $hoy: the check (exit $rc) says:" >&2
    cat "$out" "$own/check.err" >&2
    exit 1
  fi
  en a 'C:\Suite\Descargas\TarvikEstado.exe' status 'N:\Suite\Datos\EmpresaVKJ01' --json \
    --today "$hoy" >"$own/status.json" 2>"$own/status.err" || true
  sin_fallos "$own/status.err"
  python3 - "$own/status.json" "$hoy" "$ran" "$own/programas.txt" "$paquete" "$importador" "$own/envios.json" <<'PY'
import json, sys
path, hoy, ran, programas, paquete, importador, envios = sys.argv[1:]
ran = ran.split()
# The last line sums the file up and names no program.
rows = {r["program"]: r for r in (json.loads(l) for l in open(path, encoding="utf-8") if l.strip()) if "program" in r}
lista = {f[0]: f for f in (l.rstrip("\n").split("|") for l in open(programas, encoding="utf-8")) if f[0]}
antes = json.load(open(envios))
errores = []
if sorted(rows) != sorted(lista):
    errores.append(f"the file holds {sorted(rows)}, the list {sorted(lista)}")
for nombre, r in sorted(rows.items()):
    f = lista.get(nombre)
    if f and [r["kind"], r["period"].strip(), r["end_stored"], r["location"]] != f[1:5]:
        errores.append(f"{nombre} is {r['kind']}|{r['period'].strip()}|{r['end_stored']}|{r['location']}, "
                       f"the list says {'|'.join(f[1:5])}")
    esperado = hoy if nombre in ran else antes.get(nombre)
    if r["last_send"] != esperado:
        errores.append(f"{nombre}'s last send is {r['last_send']}, expected {esperado}")
    if r["package"] != (paquete or None):
        errores.append(f"{nombre}'s package date is {r['package']}, expected {paquete or None}")
    if importador and r["computer"] != importador:
        errores.append(f"{nombre} was last imported by {r['computer']!r}, expected {importador}")
for nombre in ran:
    if nombre not in rows:
        errores.append(f"{nombre} ran but the file does not hold it")
if errores:
    sys.exit(f"dos_equipos: {hoy}: " + "; ".join(errores))
json.dump({n: r["last_send"] for n, r in rows.items()}, open(envios, "w"))
if paquete == hoy:
    print(f"dos_equipos: {hoy}: the list's records were last imported by "
          + ", ".join(sorted({r["computer"] for r in rows.values()})))
PY
}

# DOSFV06 runs on every weekday but day 5's.
letras=DLMXJVS
w5=$(date -d "$(dia 5)" +%w)
dias_f=${letras:0:$w5}${letras:$((w5 + 1))}
# Day 3's list keeps A, C and E, runs B every 3 days instead of 2, removes D (due every day
# until then) and adds F; day 7's removes C, runs B every day again, turns F into every 2
# days and adds G, once. The day table names them.
# shellcheck disable=SC2034
lista3="DOSAV01.EXE|01||39991231|02||S DOSBV02.EXE|02|3|39991231|01||S DOSCV03.EXE|03|DLMXJVS|39991231|02||S
DOSDV04.EXE|02|1|39991231|02|-| DOSEV05.EXE|01||39991231|01||S DOSFV06.EXE|03|$dias_f|39991231|02||S"
# shellcheck disable=SC2034
lista7="DOSAV01.EXE|01||39991231|02||S DOSBV02.EXE|02|1|39991231|01||S DOSCV03.EXE|03|DLMXJVS|39991231|02|-|
DOSEV05.EXE|01||39991231|01||S DOSFV06.EXE|02|2|39991231|02||S DOSGV07.EXE|01||39991231|01||S"
# Day 9's runs B every 5 days: not due that day by it.
# shellcheck disable=SC2034
lista9="DOSAV01.EXE|01||39991231|02||S DOSBV02.EXE|02|5|39991231|01||S
DOSEV05.EXE|01||39991231|01||S DOSFV06.EXE|02|2|39991231|02||S DOSGV07.EXE|01||39991231|01||S"

# day, how the two run, the list that arrives that day and how, the programs due. One after
# the other (the first is A on even days) each due program starts once; at once, every due
# one starts, maybe on both. In a race, A's run starts the programs due by the old list and
# holds the first while B's run imports the new list (only B has it) and runs what that makes
# due; only B's stamps land.
paquete=
# The days come on descriptor 3: Wine's programs read standard input.
while read -r d modo lista due <&3; do
  hoy=$(dia "$d")
  importador=
  trae=
  esperar=
  paquete_antes=$paquete
  sellados=
  if [ "$modo" = carrera ]; then
    nombre_lista=${lista#*:}
    printf '%s\r\n' ${!nombre_lista} >"$own/b/drive_c/Suite/Descargas/ControlManager.CFG"
    touch -d "$hoy 12:00:00 UTC" "$own/b/drive_c/Suite/Descargas/ControlManager.CFG"
    printf '%s\n' ${!nombre_lista} | awk -F'|' '$6 != "-"' >"$own/programas.txt"
    paquete=$hoy
    rm -f "$own/a/drive_c/listo" "$own/a/drive_c/parada"
    retener='C:\retenido'
    correr a "$hoy" 0 &
    pid_a=$!
    for _ in $(seq 1 600); do
      [ -f "$own/a/drive_c/listo" ] && break
      sleep 0.1
    done
    retener=
    correr b "$hoy" 0
    touch "$own/a/drive_c/parada"
    wait "$pid_a"
    sellados=$(arrancados b | sort)
    todos=$( (arrancados a; echo "$sellados") | sed '/^$/d' | sort -u)
    [ -z "$nombres" ] || importador=$(equipo b)
  elif [ "$lista" != - ]; then
    nombre_lista=${lista#*:}
    traer_lista "$hoy" "${lista%%:*}" "${!nombre_lista}"
    paquete=$hoy
  fi
  if [ "$modo" = carrera ]; then
    :
  elif [ "$modo" = seguidos ]; then
    primero=$([ $((d % 2)) -eq 0 ] && echo a || echo b)
    segundo=$([ "$primero" = a ] && echo b || echo a)
    correr "$primero" "$hoy" 0
    correr "$segundo" "$hoy" 0
    todos=$( (arrancados a; arrancados b) | sort)
    [ "$lista" = - ] || [ -z "$nombres" ] || importador=$(equipo "$primero")
  else
    [ -z "$trae" ] || esperar='C:\suelta'
    correr a "$hoy" 1500 &
    pid_a=$!
    correr b "$hoy" 1500 &
    pid_b=$!
    [ -z "$esperar" ] || soltar
    wait "$pid_a"
    wait "$pid_b"
    todos=$( (arrancados a; arrancados b) | sort -u)
  fi
  esperado=$(printf '%s.EXE\n' $due | sort)
  if [ "$todos" != "$esperado" ]; then
    echo "dos_equipos: $hoy ($modo): started [$(echo $todos)], expected [$(echo $esperado)]" \
      "$([ "$modo" = seguidos ] && echo "each once")" >&2
    exit 1
  fi
  [ "$modo" = carrera ] || sellados=$todos
  revisar "$hoy" "$sellados" "$paquete" "$importador"
  # Once the updater is there, each run hands it the package date it read: the old one on the
  # day it brings a list (that run imports it), the converged one on every later day.
  if [ -e "$own/a/drive_c/Suite/Descargas/Renvax.norvi" ]; then
    leido_a=$(leidas a)
    leido_b=$(leidas b)
    if [ "$(echo $leido_a $leido_b | wc -w)" -ne 2 ]; then
      echo "dos_equipos: $hoy: the updater ran [$(echo $leido_a)] on A and [$(echo $leido_b)] on B, once each expected" >&2
      exit 1
    fi
    # Held until both had read it, both runs read the old date and import; later, the new.
    # In the race both read it before B imported.
    leer=$([ -n "$esperar" ] || [ "$modo" = carrera ] && echo "$paquete_antes" || echo "$paquete")
    leer=${leer//-/}
    if [ "$leido_a $leido_b" != "${leer:-00000000} ${leer:-00000000}" ]; then
      echo "dos_equipos: $hoy: the runs read the package dates $leido_a (A), $leido_b (B), not ${leer:-00000000}" >&2
      exit 1
    fi
    echo "dos_equipos: $hoy: the package date read by A's run $leido_a, by B's $leido_b"
  fi
  echo "dos_equipos: $hoy, $modo$([ "$lista" = - ] || echo ", a new list"): $(echo $todos | wc -w) started as due," \
    "$([ "$modo" = carrera ] && echo "$(echo $sellados | wc -w) stamped (A's stamp over the import refused)" || echo "each stamped");" \
    "package date ${paquete:-none}"
done 3<<'DIAS'
0 seguidos -                    DOSAV01 DOSBV02 DOSCV03 DOSDV04 DOSEV05
1 seguidos -                    DOSCV03 DOSDV04
2 seguidos -                    DOSBV02 DOSCV03 DOSDV04
3 seguidos descargada:lista3   DOSCV03 DOSFV06
4 a_la_vez -                    DOSCV03 DOSFV06
5 a_la_vez -                    DOSBV02 DOSCV03
6 a_la_vez -                    DOSCV03 DOSFV06
7 a_la_vez actualizador:lista7 DOSBV02 DOSGV07
8 seguidos -                    DOSBV02 DOSFV06
9 carrera  descargada:lista9   DOSBV02
DIAS
echo "dos_equipos: 10 days, three lists imported, the file sound after each"
