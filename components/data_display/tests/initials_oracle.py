#!/usr/bin/env python3
"""Reads names, one a line as UTF-8 hex, and prints each one's initials as UTF-8 hex (an empty line
for none): the first letter of the first and of the last word, split at white space, each letter
with the marks, joiners and flag half that cling to it, upper-cased by Python's full mapping."""
import sys
import unicodedata


def first_cluster(word):
    cluster = word[0]
    i = 1
    regional = 0x1F1E6 <= ord(word[0]) <= 0x1F1FF
    if regional and len(word) > 1 and 0x1F1E6 <= ord(word[1]) <= 0x1F1FF:
        return word[:2]
    while i < len(word):
        c = word[i]
        if unicodedata.category(c) in ("Mn", "Mc", "Me") or 0xFE00 <= ord(c) <= 0xFE0F or 0x1F3FB <= ord(c) <= 0x1F3FF:
            cluster += c
            i += 1
        elif c == "\u200d" and i + 1 < len(word):
            cluster += word[i:i + 2]
            i += 2
        else:
            break
    return cluster


for line in sys.stdin:
    name = bytes.fromhex(line.strip()).decode("utf-8")
    words = name.split()
    if not words:
        print()
        continue
    letters = first_cluster(words[0]).upper()
    if len(words) > 1:
        letters += first_cluster(words[-1]).upper()
    print(letters.encode("utf-8").hex())
