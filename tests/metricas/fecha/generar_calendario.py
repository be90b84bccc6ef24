#!/usr/bin/env python3
"""Writes every day from 1600-01-01 to 3999-12-31 as Python's datetime sees it, one line a
day: day number (days since 1600-01-01), year, month, day, weekday (0 = Sunday)."""

import datetime
import os
import sys


def main() -> None:
    destino = sys.argv[1]
    inicio = datetime.date(1600, 1, 1)
    fin = datetime.date(3999, 12, 31)
    lineas = []
    for ordinal in range(inicio.toordinal(), fin.toordinal() + 1):
        dia = datetime.date.fromordinal(ordinal)
        lineas.append(
            f"{ordinal - inicio.toordinal()} {dia.year} {dia.month} {dia.day} "
            f"{dia.isoweekday() % 7}\n")
    temporal = destino + ".tmp"
    with open(temporal, "w", encoding="ascii") as archivo:
        archivo.writelines(lineas)
    os.replace(temporal, destino)


if __name__ == "__main__":
    main()
