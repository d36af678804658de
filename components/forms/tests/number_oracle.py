#!/usr/bin/python3
"""The number field's rounding steps written again from their rules, in Python's own floats, for
the number tests to compare with: `number_oracle.py COUNT SEED` prints COUNT seeded cases, one a
line, as float.hex values: value min max decimals, then lo hi settled, or "empty" when no number of
that many places lies between the bounds.

Halves go away from zero through Decimal, which rounds the exact binary value; Python's round()
goes to even and math.floor(x + 0.5) is off just below a half.
"""
import math
import random
import sys
from decimal import ROUND_HALF_UP, Decimal

NOISE = 2.0 ** -50


def half_away(x):
    if not math.isfinite(x) or abs(x) >= 2.0 ** 52:
        return x
    return float(Decimal(x).quantize(Decimal(1), rounding=ROUND_HALF_UP))


def ceil(x):
    return x if not math.isfinite(x) else float(math.ceil(x))


def floor(x):
    return x if not math.isfinite(x) else float(math.floor(x))


def bounds(lo, hi, decimals):
    g = float(10 ** decimals)

    def snapped(b, outward):
        scaled = b * g
        r = half_away(scaled)
        if abs(scaled - r) <= max(abs(r), 1.0) * NOISE:
            return r
        return outward(scaled)

    low = snapped(lo, ceil) / g
    high = snapped(hi, floor) / g
    return None if high < low else (low, high)


def settle(value, decimals, grid):
    g = float(10 ** decimals)
    v = half_away(value * g) / g
    if grid[0] > v:
        v = grid[0]
    if grid[1] < v:
        v = grid[1]
    return v


def case(rng):
    decimals = rng.randint(0, 6)
    unit = 10.0 ** -decimals
    kind = rng.random()
    if kind < 0.3:
        # Bounds typed as decimals, so most sit a rounding error off the grid.
        a = round(rng.uniform(-1000, 1000), rng.randint(0, 8))
        b = round(rng.uniform(-1000, 1000), rng.randint(0, 8))
    elif kind < 0.5:
        a = rng.randint(-500, 500) * unit
        b = a + rng.randint(0, 40) * unit
    elif kind < 0.6:
        a, b = -1.7976931348623157e308, 1.7976931348623157e308
    else:
        a = rng.uniform(-1e6, 1e6)
        b = rng.uniform(-1e6, 1e6)
    lo, hi = min(a, b), max(a, b)
    pick = rng.random()
    if pick < 0.4:
        # Halves of the last place, where the direction of rounding shows.
        value = (rng.randint(-20000, 20000) + 0.5) * unit
    elif pick < 0.7:
        value = rng.uniform(lo if math.isfinite(lo) and lo > -1e7 else -1e7, hi if hi < 1e7 else 1e7)
    else:
        value = rng.uniform(-2e6, 2e6)
    return value, lo, hi, decimals


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        value, lo, hi, decimals = case(rng)
        grid = bounds(lo, hi, decimals)
        head = f"{value.hex()} {lo.hex()} {hi.hex()} {decimals}"
        if grid is None:
            out.append(head + " empty")
        else:
            out.append(f"{head} {grid[0].hex()} {grid[1].hex()} {settle(value, decimals, grid).hex()}")
    print("\n".join(out))


if __name__ == "__main__":
    main()
