#!/usr/bin/env python3
"""Prints every slot of the built-in palettes as H S L A, computed with colorsys.

Variants in order: light, light high contrast, light alternative, dark, dark high contrast,
dark alternative. One line per slot: "variant slot h s l a".
"""
import colorsys

TERMINAL = {
    "light": "181613 A34942 287C42 8C5F00 346AAC 875093 007C84 ACAAA8 605D5A BD6158 439458 A57710 4C82C6 A067AC 00959C CCCAC8",
    "dark": "3F3F3F E1897F 6FB880 C99D4E 74A7E8 C38ECF 35B9C0 AFADAB 5C5A58 FDA297 89D298 E3B667 8DC1FF DDA7EA 56D3DA F3F1F0",
}
CATEGORICAL = {
    "light": "5182C1 009589 AA732B B8636B 8572BB 539156 B66946 138DB1",
    "dark": "79A7E2 4EB9AD CD995C DC8A90 A998DD 7CB57D D9906F 56B2D4",
}
ALTERNATIVE = {
    "light": "0240B1 08A399 CD8017 844954 A276E3 184606 B84F10 20789D",
    "dark": "3471E3 57B6B2 F6A537 DE545A 9D8DEC C4ECB7 FFD93D 52DAFE",
}
# name light light-hc dark dark-hc ("-" where high contrast keeps the colour)
INTERFACE = """
bg FCFAF7 - 252525 -
surface FFFFFF - 2C2C2C -
sunken F6F4F1 - 202020 -
overlay FFFFFF - 323232 -
hover F2F0ED - 383838 -
active E9E7E5 - 3F3F3F -
border E1DFDD A6A4A2 3F3F3F 6A6966
border_strong CCCAC8 82807D 555555 858380
fg 181613 - F3F1F0 -
fg_muted 605D5A 44423F C4C2C0 CFCDCB
fg_subtle 696764 575552 ACAAA8 AFADAB
fg_disabled ACAAA8 - 5C5A58 -
accent 181613 - F3F1F0 -
accent_hover 302D2B - D9D7D5 -
on_accent FCFAF7 - 252525 -
on_media FFFFFF - FFFFFF -
focus 3772BB - 69A1E8 -
link 2863AB - 7EB1F3 -
selection 3772BB33 - 69A1E84D -
success 267B4C - 6BBC89 -
warning A25F12 - E8B45E -
danger BA3E38 - E5756E -
info 2E69B2 - 77ABEC -
success_subtle E7F9EC - 182C1F -
warning_subtle FEF2DD - 342611 -
danger_subtle FFEFEC - 3A1D1B -
info_subtle EBF4FF - 19273A -
backdrop 18161352 - 00000080 -
media_backdrop 0E0D0BF8 - 000000F8 -
shimmer FFFFFFB3 - FFFFFF10 -
glass FCFAF7B8 bg 252525B8 bg
shadow 181613 - 000000 -
tooltip_bg 181613 - 4A4A4A -
tooltip_fg FCFAF7 - F3F1F0 -
paper FFFFFF - F3F1F0 -
ink 181613 - 181613 -
"""
SYNTAX = {
    "light": "714CA6 317A45 A3591B 696764 2863AB 1E7777 AA5529 A14759 A14759 9F5D12 605D5A 605D5A 181613",
    "dark": "BBA3E8 8AC596 EAAB78 ACAAA8 85B6E9 84C9C8 EDA382 E29FA9 E29FA9 E1B671 AFADAB AFADAB F3F1F0",
}


def hsla(text):
    value = int(text, 16)
    if len(text) == 8:
        r, g, b, a = (value >> 24) & 255, (value >> 16) & 255, (value >> 8) & 255, value & 255
    else:
        r, g, b, a = (value >> 16) & 255, (value >> 8) & 255, value & 255, 255
    h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
    return (h, s, l, a / 255)


def palette(mode, contrast, alternative):
    slots = [hsla(t) for t in TERMINAL[mode].split()]
    slots += [hsla(t) for t in (ALTERNATIVE if alternative else CATEGORICAL)[mode].split()]
    rows = [line.split() for line in INTERFACE.strip().splitlines()]
    column = 1 if mode == "light" else 3
    named = {}
    for row in rows:
        text = row[column]
        if contrast and row[column + 1] != "-":
            text = row[column + 1]
        named[row[0]] = named["bg"] if text == "bg" else hsla(text)
        slots.append(named[row[0]])
    slots += [hsla(t) for t in SYNTAX[mode].split()]
    assert len(slots) == 73
    return slots


variant = 0
for mode in ("light", "dark"):
    for contrast, alternative in ((False, False), (True, False), (False, True)):
        for slot, (h, s, l, a) in enumerate(palette(mode, contrast, alternative)):
            print(variant, slot, repr(h), repr(s), repr(l), repr(a))
        variant += 1
