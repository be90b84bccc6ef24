#!/usr/bin/env python3
"""listas.py FOLDER: writes the lists of the import's memory benchmark (ANSI, CR LF) into FOLDER.

  small.cfg     200 entries of new programs, about 7 kB: the import's baseline
  1mb.cfg       the same 200 entries, each padded to about 5 kB with a field the import
                ignores: 1,000,000 bytes
  64mb.cfg      the same, each padded to about 320 kB: 64,000,000 bytes (under the 64 MiB the
                import reads)
  line30mb.cfg  one entry followed by 30,000,000 "|", then the 200 entries

Every list writes the same 200 records, so the runs differ only in what is read."""
import os
import sys

carpeta = sys.argv[1]
entradas = [f"VKJ{i:03d}V.EXE|02|7|20991231|01||S" for i in range(200)]


def escribir(nombre, lineas):
    with open(os.path.join(carpeta, nombre), "wb") as f:
        f.write(("\r\n".join(lineas) + "\r\n").encode("ascii"))


def rellenas(total):
    base = sum(len(e) + 2 for e in entradas)
    relleno, resto = divmod(total - base, len(entradas))
    lineas = []
    for i, e in enumerate(entradas):
        n = relleno + (1 if i < resto else 0)
        lineas.append(e + ("|" + "x" * (n - 1) if n else ""))
    return lineas


escribir("small.cfg", entradas)
escribir("1mb.cfg", rellenas(1_000_000))
escribir("64mb.cfg", rellenas(64_000_000))
escribir("line30mb.cfg", ["VKJ999V.EXE|02|7|20991231|01||S" + "|" * 30_000_000] + entradas)
for nombre in ("1mb.cfg", "64mb.cfg"):
    tamano = os.path.getsize(os.path.join(carpeta, nombre))
    assert tamano in (1_000_000, 64_000_000), (nombre, tamano)
