#!/usr/bin/env bash
# cruce.sh BIN: for a random control file and a handful of days, TarvikEstado's "starts
# today" must name exactly the programs a real Tarvik run starts that day (64-bit Wine).
#
# Each day: TarvikEstado.exe status --today DAY --json on the file as it stands, then
# Tarvik.exe with the clock moved to DAY by libfaketime (it works for 64-bit Wine processes
# started from here; a Windows parent cannot hand it on), which starts the due programs
# (MetricaFalsa.exe copies log themselves) and stamps them for the next day. Seed:
# TARVIK_CRUCE_SEMILLA (printed).
set -euo pipefail

bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
# shellcheck source=../../../scripts/lib/wine-env.sh
. "$root/scripts/lib/wine-env.sh"

faketime_lib=$(wine_faketime_lib cruce)

own=
finish() {
  [ -n "${c:-}" ] && rm -rf "$c"
  if [ -n "$own" ]; then
    wine_server_wait 60 || true
    rm -rf "$own"
  fi
}
trap finish EXIT
if [ -z "${TARVIK_WINE_READY:-}" ]; then
  wine_env_defaults
  own=$(mktemp -d /tmp/tarvik-cruce.XXXXXX)
  export WINEPREFIX=$own/prefix
  wine_prefix_copy "$WINEPREFIX"
fi
export WINEDEBUG=-all,err+virtual,err+seh

nombre=tarvik-cruce-$$
c=$WINEPREFIX/drive_c/$nombre
w='C:\'$nombre
mkdir -p "$c/Suite/Descargas" "$c/Suite/Datos" "$c/Suite/iconfig"
cp "$bin/Tarvik.exe" "$bin/WBTRV32.DLL" "$bin/TarvikEstado.exe" "$c/Suite/Descargas/"
cp "$bin/Sembrador.exe" "$bin/WBTRV32.DLL" "$c/"
primero="$w\\Suite\\Datos\\EmpresaVKJ01"
semilla=${TARVIK_CRUCE_SEMILLA:-$RANDOM}
base=$(date +%Y-%m-%d)
echo "cruce: seed $semilla, first day $base"

# The records, as Sembrador's list, and which program files exist (the rest are missing).
python3 - "$semilla" "$base" "$c" <<'PY'
import datetime, random, sys
semilla, base, c = int(sys.argv[1]), datetime.date.fromisoformat(sys.argv[2]), sys.argv[3]
r = random.Random(semilla)
dia = lambda d: (base + datetime.timedelta(days=d)).strftime("%Y%m%d")
lineas, instalar = [], []
for i in range(24):
    letra = r.choice("VVVVVVPWX")
    nombre = f"CR{i:02d}{letra}{r.randrange(10)}.EXE"
    tipo = r.choice(["01", "02", "03", "  ", "04"])
    periodo = ""
    if tipo == "02":
        periodo = r.choice(["0", "1", "2", "3", "7", "x", ""])
    elif tipo == "03":
        periodo = "".join(r.sample("DLMXJVS", r.randrange(1, 5)))
        if r.random() < 0.15:
            periodo = periodo.lower()
    fin = dia(r.randrange(-3, 21))
    lugar = r.choice(["01", "02"])
    envio = "" if r.random() < 0.4 else dia(r.randrange(-10, 6))
    lineas.append("|".join([nombre, tipo, periodo, fin, lugar, envio]))
    if r.random() < 0.85:
        instalar.append(("Datos" if lugar == "02" else "Descargas") + "/" + nombre)
open(f"{c}/lista.txt", "w").write("\n".join(lineas) + "\n")
open(f"{c}/instalar.txt", "w").write("\n".join(instalar) + "\n")
PY
wine_exec "$c/Sembrador.exe" "$w\\Suite\\iconfig\\CTLPRG07.BTV" "$w\\lista.txt" >/dev/null
while read -r p; do cp "$bin/MetricaFalsa.exe" "$c/Suite/$p"; done <"$c/instalar.txt"

# A crashed Wine process may still end with status 0: its report on standard error counts.
sin_fallos() {
  if grep -qE 'stack overflow|err:seh' "$1"; then
    echo "cruce: a Wine process crashed:" >&2
    cat "$1" >&2
    exit 1
  fi
}

comparados=0
for d in 0 1 2 4 7 8; do
  hoy=$(date -d "$base +$d days" +%Y-%m-%d)
  set +e
  wine_exec "$c/Suite/Descargas/TarvikEstado.exe" status "$primero" --today "$hoy" --json >"$c/prevision.json" 2>"$c/error.txt"
  rc=$?
  set -e
  sin_fallos "$c/error.txt"
  if [ "$rc" -gt 1 ]; then
    echo "cruce: TarvikEstado ended with $rc on $hoy:" >&2
    cat "$c/error.txt" >&2
    exit 1
  fi
  rm -f "$c/metricas.log"
  TARVIK_METRICA_LOG="$w\\metricas.log" LD_PRELOAD=$faketime_lib FAKETIME="@$hoy 12:00:00" NO_FAKE_STAT=1 \
    wine_exec "$w\\Suite\\Descargas\\Tarvik.exe" "$primero" 07 2>"$c/error.txt" || true
  sin_fallos "$c/error.txt"
  python3 - "$c" "$hoy" <<'PY'
import json, ntpath, sys
c, hoy = sys.argv[1], sys.argv[2]
previstos = []
for linea in open(f"{c}/prevision.json", encoding="utf-8"):
    o = json.loads(linea)
    assert o["today"] == hoy, o
    if "program" not in o:  # the summary line
        continue
    if o["starts_today"]:
        previstos.append(o["program"])
arrancados = []
try:
    for linea in open(f"{c}/metricas.log", encoding="utf-8"):
        if linea.startswith("modulo="):
            arrancados.append(ntpath.basename(linea[len("modulo="):].strip()))
except FileNotFoundError:
    pass
if previstos != arrancados:
    print(f"cruce: {hoy}: TarvikEstado said {previstos}, Tarvik started {arrancados}", file=sys.stderr)
    sys.exit(1)
print(f"cruce: {hoy}: {len(arrancados)} started, as foretold")
PY
  comparados=$((comparados + 1))
done
echo "cruce: $comparados days agree"
