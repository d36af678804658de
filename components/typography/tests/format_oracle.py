#!/usr/bin/env python3
"""Reads lines "HEXFLOAT DECIMALS" and prints each number as the library should show it: the exact
binary value rounded half-even, groups of three with ",", "." before the decimals, and U+2212
for a negative value that does not round to zero."""
import decimal
import sys

decimal.getcontext().prec = 2000
for line in sys.stdin:
    hex_value, places = line.split()
    value = float.fromhex(hex_value)
    places = int(places)
    exact = decimal.Decimal(value)
    rounded = abs(exact).quantize(decimal.Decimal(1).scaleb(-places), rounding=decimal.ROUND_HALF_EVEN)
    text = f"{rounded:.{places}f}"
    integer, _, fraction = text.partition(".")
    grouped = f"{int(integer):,}"
    sign = "\u2212" if value < 0 and any(c in "123456789" for c in text) else ""
    print(sign + grouped + ("." + fraction if places else ""))
