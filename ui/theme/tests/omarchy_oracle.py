#!/usr/bin/env python3
"""A second, independent reckoning of the palette made from an Omarchy theme, in plain RGB doubles.

Reads JSON from standard input: {"base": {"light": {...}, "dark": {...}}, "themes": {name: theme}}.
A base holds the built-in palette's stand-ins as [r, g, b]: danger, success, warning, info,
categorical4, categorical1, accent. A theme holds "#rrggbb" texts under the colour names
(background, foreground, bright_foreground, selection, accent, red ... cyan, bright_red ...
bright_cyan, orange) and "dark": true or false.

Prints {name: {"slots": {slot: [r, g, b]}, "missing": [...], "error": text or null}}: the 36
interface slots by name (those the theme does not set left out), "terminal.N", "chart.N" and
"syntax.NAME".
"""

import json
import sys

WHITE = (1.0, 1.0, 1.0)
BLACK = (0.0, 0.0, 0.0)


def hex_rgb(text):
    value = int(text[1:], 16)
    return ((value >> 16 & 255) / 255.0, (value >> 8 & 255) / 255.0, (value & 255) / 255.0)


def mix(a, b, t):
    if t <= 0:
        return a
    if t >= 1:
        return b
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def luminance(c):
    r, g, b = (linear(x) for x in c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def pick_readable(start, mid, end, backgrounds, minimum):
    candidates = [mix(start, mid, k / 20) for k in range(21)] + [mix(mid, end, k / 20) for k in range(1, 21)]
    for c in candidates:
        if all(contrast(c, g) >= minimum for g in backgrounds):
            return c
    return end


def build(theme, bases):
    base = bases["dark" if theme["dark"] else "light"]
    got = {k: hex_rgb(v) for k, v in theme.items() if isinstance(v, str)}
    bg, fg = got["background"], got["foreground"]
    for hue in ("red", "green", "yellow", "blue", "magenta", "cyan"):
        if "bright_" + hue not in got and hue in got:
            got["bright_" + hue] = mix(got[hue], WHITE, 0.2)
    surfaces = [bg, mix(bg, fg, 0.04), mix(bg, fg, 0.06), mix(bg, fg, 0.08), mix(bg, fg, 0.08), mix(bg, fg, 0.14)]
    ink = WHITE if min(contrast(WHITE, s) for s in surfaces) > min(contrast(BLACK, s) for s in surfaces) else BLACK
    F = pick_readable(fg, ink, ink, surfaces, 4.5)

    def readable(start, on, minimum):
        return pick_readable(start, F, ink, on, minimum)

    missing = []

    def effective(name, fallback):
        if name in got:
            return got[name]
        missing.append(name)
        return tuple(fallback)

    red = effective("red", base["danger"])
    green = effective("green", base["success"])
    yellow = effective("yellow", base["warning"])
    blue = effective("blue", base["info"])
    magenta = effective("magenta", base["categorical4"])
    cyan = effective("cyan", base["categorical1"])
    orange = got.get("orange", got.get("yellow", yellow))
    if "accent" in got:
        accent = got["accent"]
    elif "blue" in got:
        accent = got["blue"]
    else:
        missing.append("accent")
        accent = tuple(base["accent"])

    s = {}
    s["bg"] = bg
    s["surface"], s["overlay"], s["sunken"], s["hover"], s["active"] = surfaces[1:]
    s["border"] = mix(bg, fg, 0.16)
    s["border_strong"] = mix(bg, fg, 0.32)
    s["fg"] = F
    s["fg_muted"] = readable(mix(F, bg, 0.25), surfaces, 4.5)
    s["fg_subtle"] = readable(mix(F, bg, 0.45), surfaces, 4.5)
    s["fg_disabled"] = mix(F, bg, 0.65)
    s["accent"] = accent
    s["on_accent"] = WHITE if contrast(WHITE, accent) > contrast(BLACK, accent) else BLACK
    away = BLACK if s["on_accent"] == WHITE else WHITE
    c1, c2 = mix(accent, F, 0.12), mix(accent, away, 0.12)
    s["accent_hover"] = c1 if contrast(s["on_accent"], c1) >= 4.5 else c2 if contrast(s["on_accent"], c2) >= 4.5 else accent
    s["focus"] = readable(accent, [bg, s["surface"]], 3.0)
    s["link"] = readable(accent, surfaces, 4.5)
    s["selection"] = got.get("selection", bg)
    for name, hue in (("success", green), ("warning", yellow), ("danger", red), ("info", blue)):
        s[name + "_subtle"] = mix(bg, hue, 0.16)
        s[name] = readable(hue, [bg, s[name + "_subtle"]], 4.5)
    s["tooltip_bg"] = F
    s["tooltip_fg"] = bg
    chart = [blue, cyan, yellow, red, magenta, green, orange, got.get("bright_cyan", cyan)]
    for i, hue in enumerate(chart):
        s["chart.%d" % i] = readable(hue, [bg], 3.0)
    terminal = [bg, red, green, yellow, blue, magenta, cyan, F, s["fg_subtle"]]
    for hue, effective_hue in (("red", red), ("green", green), ("yellow", yellow), ("blue", blue), ("magenta", magenta), ("cyan", cyan)):
        terminal.append(got.get("bright_" + hue, effective_hue))
    terminal.append(got.get("bright_foreground", fg))
    for i, c in enumerate(terminal):
        s["terminal.%d" % i] = c
    code = {
        "keyword": magenta, "string": green, "number": orange, "function": blue, "type_name": yellow,
        "constant": orange, "property": cyan, "tag": red, "attribute": yellow, "operator": cyan,
    }
    syntax_order = ["keyword", "string", "number", "comment", "function", "type_name", "constant", "property", "tag",
                    "attribute", "operator", "punctuation", "variable"]
    for name in syntax_order:
        if name == "comment":
            s["syntax.comment"] = s["fg_subtle"]
        elif name == "punctuation":
            s["syntax.punctuation"] = s["fg_muted"]
        elif name == "variable":
            s["syntax.variable"] = F
        else:
            s["syntax." + name] = readable(code[name], surfaces, 4.5)

    six = ["bg", "surface", "sunken", "overlay", "hover", "active"]
    checks = [(t, six, 4.5) for t in ("fg", "fg_muted", "fg_subtle")]
    checks += [("link", ["bg", "surface", "sunken"], 4.5), ("on_accent", ["accent", "accent_hover"], 4.5),
               ("tooltip_fg", ["tooltip_bg"], 4.5)]
    checks += [(t, ["bg", t + "_subtle"], 4.5) for t in ("success", "warning", "danger", "info")]
    checks += [("syntax." + n, ["surface", "sunken", "hover"], 4.5) for n in syntax_order]
    checks += [("focus", ["bg", "surface"], 3.0)]
    checks += [("chart hue %d" % i, ["bg"], 3.0) for i in range(8)]
    error = None
    for text, backgrounds, minimum in checks:
        colour = s[text.replace("chart hue ", "chart.")]
        for under in backgrounds:
            ratio = contrast(colour, s[under])
            if not ratio >= minimum:
                error = "%s on %s reads %.2f:1, needs %s:1" % (text, under, ratio, "4.5" if minimum == 4.5 else "3")
                break
        if error:
            break
    return {"slots": {k: list(v) for k, v in s.items()}, "missing": missing, "error": error}


def main():
    data = json.load(sys.stdin)
    out = {name: build(theme, data["base"]) for name, theme in data["themes"].items()}
    json.dump(out, sys.stdout)


main()
