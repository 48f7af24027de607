#!/usr/bin/env python3
"""Writes the web price list benchmark's data as T-SQL on standard output, to
load after the demo schema and seed: 5,000 products enabled for company 01
with stock in B01 of branch CAS, priced in the net list 01P and the gross
list 03B by stored prices, formulas with a constant (MARGENMIN), a product
dimension (DCTOVOL), a reference to list 02P, quantity ranges, and a
discount in DSCTO1.

Usage: python3 bench/price_list_data.py > price-list.sql
"""

import sys

PRODUCTS = 5000

FORMULAS = [
    "",                                        # stored price
    "pp01ud*(1+margenmin/100)#3",              # a constant
    "pp01ud*(1-dctovol/100)#1",                # a product dimension
    "<02p>pp01ud*1.1#3",                       # another list's stored price
    "[0,9,caprco1,pp01ud][10,99999,caprco1,pp01ud*0.95]#3",  # ranges
]


def main():
    out = sys.stdout
    out.write("BEGIN TRANSACTION\ngo\n")
    for i in range(1, PRODUCTS + 1):
        code = "W%05d" % i
        price = 100 + i
        out.write("INSERT INTO MAEPR (KOPR, NOKOPR, TIPR, UD01PR, UD02PR, RLUD,"
                  " FMPR, PFPR, POIVPR, NUIMPR, BLOQUEAPR, ATPR, NMARCA, "
                  "DIVISIBLE, DIVISIBLE2, LTSUBIC, PESOUBIC) VALUES ('%s', "
                  "'Producto web %d', 'FPN', 'UN', 'CJ', 12, 'ALI', 'ABA', 19, "
                  "0, '', '', ' ', 'S', 'S', 1, 1)\ngo\n" % (code, i))
        out.write("INSERT INTO MAEPREM (EMPRESA, KOPR) VALUES ('01', '%s')\ngo\n"
                  % code)
        out.write("INSERT INTO MAEST (EMPRESA, KOSU, KOBO, KOPR, STFI1, STFI2, "
                  "STOCNV1, STOCNV2) VALUES ('01', 'CAS', 'B01', '%s', %d, %g, "
                  "0, 0)\ngo\n" % (code, 50 + i % 40, (50 + i % 40) / 12.0))
        formula = FORMULAS[i % len(FORMULAS)]
        for kolt in ("01P", "03B"):
            out.write("INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, PP02UD,"
                      " ECUACIONU2, DTMA01UD, EDTMA01UD, DTMA02UD, EDTMA02UD, "
                      "DSCTO1, EDSCTO1, DSCTO2, EDSCTO2) VALUES ('%s', '%s', %d, "
                      "'%s', %d, '', 10, '', 10, '', %d, '', 0, '')\ngo\n"
                      % (kolt, code, price, formula, price * 11, i % 4))
        out.write("INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, PP02UD, "
                  "ECUACIONU2) VALUES ('02P', '%s', %d, '', %d, '')\ngo\n"
                  % (code, price - 10, price * 10))
        if i % len(FORMULAS) == 2:
            out.write("INSERT INTO PDIMEN (CODIGO, DCTOVOL) VALUES ('%s', %d)"
                      "\ngo\n" % (code, i % 10))
    out.write("COMMIT TRANSACTION\ngo\n")
    out.write("SELECT COUNT(*) AS PRODUCTOS FROM MAEPR\ngo\n")


if __name__ == "__main__":
    main()
