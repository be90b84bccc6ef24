#!/usr/bin/env bash
# fecha_local.sh BIN: the package date the import stamps and the last send the pass stamps are
# the local date, not the UTC one. Tarvik.exe runs under 64-bit Wine with its clock moved by
# libfaketime (which a Windows parent cannot hand on) to a moment whose UTC date is another
# day, in a zone far east of UTC and in one far west; it imports a list with one due program
# into a folder with no control file yet, and starts that program. Sembrador prints the record.
set -euo pipefail

bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
# shellcheck source=../../../scripts/lib/wine-env.sh
. "$root/scripts/lib/wine-env.sh"

faketime_lib=$(wine_faketime_lib fecha_local)

# A prefix of its own: the .NET value the maintenance phase needs is set in it.
wine_env_defaults
own=$(mktemp -d /tmp/tarvik-fecha-local.XXXXXX)
finish() {
  wine_server_wait 60 || true
  rm -rf "$own"
}
trap finish EXIT
export WINEPREFIX=$own/prefix
wine_prefix_copy "$WINEPREFIX"
export WINEDEBUG=-all,err+virtual,err+seh
wine_exec reg add 'HKLM\SOFTWARE\Microsoft\NET Framework Setup\NDP\v4\Full' /v Release /t REG_DWORD \
  /d 528040 /f </dev/null >/dev/null 2>&1

fallos=0
n=0
# zone, the local moment Tarvik sees, the local date it must stamp (the UTC date is the other day)
while read -r zona dia hora esperado; do
  momento="$dia $hora"
  n=$((n + 1))
  c=$WINEPREFIX/drive_c/fecha-$n
  w="C:\\fecha-$n"
  mkdir -p "$c/Suite/Descargas" "$c/Suite/Datos"
  cp "$bin/Tarvik.exe" "$bin/WBTRV32.DLL" "$c/Suite/Descargas/"
  cp "$bin/MetricaFalsa.exe" "$c/Suite/Descargas/VKJ1V01.EXE"
  cp "$bin/Sembrador.exe" "$bin/WBTRV32.DLL" "$c/"
  printf 'VKJ1V01.EXE|01||20991231|01||S\r\n' >"$c/Suite/Descargas/ControlManager.CFG"
  utc=$(date -u -d "@$(TZ=$zona date -d "$momento" +%s)" +%Y%m%d)
  if [ "$utc" = "$esperado" ]; then
    echo "fecha_local: $momento in $zona is the same day in UTC: the case shows nothing" >&2
    exit 1
  fi
  TZ=$zona LD_PRELOAD=$faketime_lib FAKETIME="@$momento" NO_FAKE_STAT=1 \
    TARVIK_METRICA_LOG="$w\\metricas.log" \
    wine_exec "$c/Suite/Descargas/Tarvik.exe" "$w\\Suite\\Datos\\EmpresaVKJ01" 07 </dev/null 2>"$own/error.txt" || true
  if [ -n "$(wine_crash_lines "$own/error.txt")" ]; then
    echo "fecha_local: a Wine process crashed:" >&2
    cat "$own/error.txt" >&2
    exit 1
  fi
  registro=$(wine_exec "$c/Sembrador.exe" --mostrar "$w\\Suite\\iconfig\\CTLPRG07.BTV" </dev/null 2>&1 | tr -d '\r' || true)
  # name|kind|period|end|location|last send|package date
  if [ "$registro" = "VKJ1V01.EXE|01||20991231|01|$esperado|$esperado" ]; then
    echo "fecha_local: $zona, $momento local ($utc in UTC): stamped $esperado"
  else
    echo "fecha_local: $zona, $momento local ($utc in UTC): expected the local date $esperado on both stamps, got: $registro" >&2
    fallos=$((fallos + 1))
  fi
done <<'CASOS'
Pacific/Kiritimati 2026-03-10 01:00:00 20260310
Pacific/Pago_Pago 2026-03-10 20:00:00 20260310
CASOS
[ "$fallos" -eq 0 ]
