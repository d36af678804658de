#!/usr/bin/python3
"""The palette's subsequence match written again from its rules, for the palette tests to compare
with: `fuzzy_oracle.py COUNT SEED` prints COUNT seeded cases, one a line, tab separated: the query
and the label as hex of their UTF-8 bytes, then "none", or the score and the ranges as start-end
byte pairs joined by commas.

Labels and queries are drawn from letters whose case and class this Python and ICU agree on, with
spaces, digits, punctuation and a few two-, three- and four-byte characters.
"""
import random
import sys
import unicodedata

WHITE_SPACE = set("\t\n\v\f\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
                  "\u2009\u200a\u2028\u2029\u202f\u205f\u3000")

ALPHABET = ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" "      -_./()"
            "äöüÄÖÜßéÉçÇñÑ" "αβγΑΒΓσΣ" "жзиЖЗИ" "日本語" "\U0001d49c")


def fold(c):
    return c.lower()[0]


def fold_query(text):
    return [fold(c) for c in text if c not in WHITE_SPACE]


def is_alnum(c):
    if ord(c) < 0x80:
        return c.isascii() and c.isalnum()
    category = unicodedata.category(c)
    return category.startswith("L") or category in ("Nd", "Nl", "No")


def is_lower(c):
    return ("a" <= c <= "z") if ord(c) < 0x80 else unicodedata.category(c) == "Ll"


def is_upper(c):
    return ("A" <= c <= "Z") if ord(c) < 0x80 else ord(c) >= 192 and unicodedata.category(c) == "Lu"


def word_start(chars, p):
    if p == 0:
        return False
    prev, cur = chars[p - 1], chars[p]
    if not is_alnum(prev):
        return True
    if prev.isdigit() and ord(prev) < 0x80 or "A" <= prev <= "Z":
        return False
    if is_lower(prev):
        return is_upper(cur)
    return False


def fuzzy_match(query, label):
    q = fold_query(query)
    if not q:
        return 0, []
    chars = list(label)
    folded = [fold(c) for c in chars]
    j = 0
    end = None
    for p, c in enumerate(folded):
        if c == q[j]:
            j += 1
            if j == len(q):
                end = p
                break
    if end is None:
        return None
    positions = []
    want = len(q) - 1
    for p in range(end, -1, -1):
        if want < 0:
            break
        if folded[p] == q[want]:
            positions.append(p)
            want -= 1
    positions.reverse()
    offsets = []
    o = 0
    for c in chars:
        offsets.append(o)
        o += len(c.encode())
    ranges = []
    score = 0
    for i, p in enumerate(positions):
        start, stop = offsets[p], offsets[p] + len(chars[p].encode())
        if ranges and ranges[-1][1] == start:
            ranges[-1][1] = stop
        else:
            ranges.append([start, stop])
        ws = word_start(chars, p)
        if i == 0:
            score = 32 if ws or p == 0 else 16
            continue
        score += 16 + (8 if ws else 0)
        score += 4 if p == positions[i - 1] + 1 else -(p - positions[i - 1] + 1)
    return score, ranges


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        label = "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 40)))
        if label and rng.random() < 0.7:
            # Most queries are drawn from the label, so that most cases match.
            picked = sorted(rng.sample(range(len(label)), min(len(label), rng.randint(1, 5))))
            query = "".join(label[i] if rng.random() < 0.6 else label[i].swapcase() for i in picked)
            if rng.random() < 0.2:
                query = " " + " ".join(query) + " "
        else:
            query = "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 4)))
        result = fuzzy_match(query, label)
        found = "none" if result is None else f"{result[0]}\t" + ",".join(f"{a}-{b}" for a, b in result[1])
        print(f"{query.encode().hex()}\t{label.encode().hex()}\t{found}")


if __name__ == "__main__":
    main()
