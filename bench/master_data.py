#!/usr/bin/env python3
"""Writes the product sync benchmark's data as T-SQL on standard output, to
load after the demo schema and seed: 5,000 products enabled for company 01
with main-list prices, stock rows in B01 and B02 of branch CAS, and 2,000
accepted pre-sale lines in PDADETA spread over both warehouses.

PDADETA is one of the server's own tables; it is created here with the
server's own layout, read from src/db/schema.cc, so that the in-process
baseline (which reads a copy of the database taken before the server
starts) sees the same pre-sales as the server.

Usage: python3 bench/master_data.py > master-data.sql
"""

import os
import re
import sys

PRODUCTS = 5000
PRESALES = 2000


def pdadeta_columns():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, "src", "db", "schema.cc")) as f:
        text = f.read()
    block = re.search(r'\{"PDADETA",\s*\{(.*?)\},\s*"\[', text, re.S)
    if not block:
        sys.exit("master_data: PDADETA's layout not found in schema.cc")
    return re.findall(r'"([^"]+)"', block.group(1))


def main():
    out = sys.stdout
    out.write("BEGIN TRANSACTION\ngo\n")
    out.write("CREATE TABLE PDADETA (\n  %s,\n  CONSTRAINT PK_PDADETA PRIMARY "
              "KEY (TIDO, NUDO, ENDO, NULIDO)\n)\ngo\n"
              % ",\n  ".join(pdadeta_columns()))
    out.write("CREATE INDEX IX_PDADETA_1 ON PDADETA (KOPR, BOSULIDO, VALIDO)"
              "\ngo\n")
    for i in range(1, PRODUCTS + 1):
        code = "P%05d" % i
        out.write("INSERT INTO MAEPR (KOPR, NOKOPR, TIPR, UD01PR, UD02PR, RLUD,"
                  " FMPR, PFPR, POIVPR, BLOQUEAPR, ATPR) VALUES ('%s', "
                  "'Producto de prueba %d', 'FPN', 'UN', 'CJ', 12, 'ALI', "
                  "'ABA', 19, '', '')\ngo\n" % (code, i))
        out.write("INSERT INTO MAEPREM (EMPRESA, KOPR) VALUES ('01', '%s')\ngo\n"
                  % code)
        out.write("INSERT INTO TABPRE (KOLT, KOPR, PP01UD, PP02UD) VALUES "
                  "('01P', '%s', %d, %d)\ngo\n" % (code, 100 + i, 1200 + i))
        # Some products have no stock left in either warehouse.
        for warehouse, physical in (("B01", i % 7 * 3), ("B02", i % 5 * 2)):
            out.write("INSERT INTO MAEST (EMPRESA, KOSU, KOBO, KOPR, STFI1, "
                      "STFI2, STOCNV1, STOCNV2) VALUES ('01', 'CAS', '%s', "
                      "'%s', %d, %g, %d, 0)\ngo\n"
                      % (warehouse, code, physical, physical / 12.0, i % 3))
    for n in range(1, PRESALES + 1):
        code = "P%05d" % (n * 7 % PRODUCTS + 1)
        out.write("INSERT INTO PDADETA (TIDO, NUDO, ENDO, NULIDO, SULIDO, "
                  "BOSULIDO, KOPR, CAPRCO1, CAPRCO2, VALIDO) VALUES ('NVV', "
                  "'%010d', '76111111', 1, 'CAS', '%s', '%s', %d, 0, 'S')\ngo\n"
                  % (n, "B01" if n % 2 else "B02", code, n % 4 + 1))
    out.write("COMMIT TRANSACTION\ngo\n")
    out.write("SELECT COUNT(*) AS PRODUCTOS FROM MAEPR\ngo\n")


if __name__ == "__main__":
    main()
