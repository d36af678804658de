#!/usr/bin/env python3
"""Makes the reference pictures of the component gallery, once, for the gallery test to compare with.

Each picture is what a browser draws for an HTML page written from the components' own rules (sizes,
radii, shadows, fills, spinner geometry) in the palette's colours and the same Inter font file; the
icons in it are drawn by rsvg-convert from the same Lucide files and placed on the page pixel for
pixel. The pictures are committed, so the test needs neither a browser nor this script.

Needs rsvg-convert (librsvg2-bin) and a headless Chromium (Debian's `chromium`), which nothing else
uses. Usage: make_references.py [output folder], by default the folder of this script.
"""
import base64
import math
import os
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
LUCIDE = ROOT / "node_modules/lucide-static/icons"
INTER = pathlib.Path("/usr/share/fonts/opentype/inter/Inter-Regular.otf")
WIDTH, HEIGHT = 480, 360
PAGES = ("components", "shell")
MODES = ("light", "dark")
SCALES = (1, 2)


def palette(mode):
    """The interface colours of a built-in palette, from the table the palette test checks against."""
    text = (ROOT / "components/theme/tests/palette_oracle.py").read_text()
    table = re.search(r'INTERFACE = """(.*?)"""', text, re.S).group(1)
    column = 1 if mode == "light" else 3
    colours = {}
    for row in table.split("\n"):
        fields = row.split()
        if len(fields) < 5 or fields[0].startswith("#"):
            continue
        value = fields[column]
        r, g, b = int(value[0:2], 16), int(value[2:4], 16), int(value[4:6], 16)
        a = int(value[6:8], 16) / 255 if len(value) == 8 else 1.0
        colours[fields[0]] = (r, g, b, a)
    return colours


def css(colour, alpha=1.0):
    r, g, b, a = colour
    return f"rgba({r},{g},{b},{a * alpha:.6f})"


def hex_colour(colour):
    r, g, b, _ = colour
    return f"#{r:02x}{g:02x}{b:02x}"


def shadows(mode, colours, upwards=False):
    """The two-layer shadow of raised things (tooltip, drag ghost, scroll edges) in the mode."""
    layers = [(1, 2, 0.04), (6, 16, 0.08)] if mode == "light" else [(2, 4, 0.30), (8, 24, 0.45)]
    sign = -1 if upwards else 1
    return [(sign * y, blur, css(colours["shadow"], alpha)) for y, blur, alpha in layers]


def icon(name, size, colour, scale, turned=False):
    """An <img> of a Lucide icon as rsvg-convert draws it at the device size."""
    svg = (LUCIDE / f"{name}.svg").read_text().replace("currentColor", hex_colour(colour))
    if turned:
        svg = re.sub(r"(<svg[^>]*>)", r'\1<g transform="rotate(90 12 12)">', svg, count=1).replace("</svg>", "</g></svg>")
    side = size * scale
    png = subprocess.run(["rsvg-convert", "-w", str(side), "-h", str(side), "-f", "png"], input=svg.encode(), capture_output=True, check=True).stdout
    data = base64.b64encode(png).decode()
    return f'<img src="data:image/png;base64,{data}" style="display:block;width:{size}px;height:{size}px">'


def pulse(x):
    return (1 - math.cos(2 * math.pi * x)) / 2


def arc(cx, cy, r, start, sweep, width, colour):
    n = max(2, math.ceil(32 * sweep / (2 * math.pi)))
    # A full turn ends where it starts: drawn closed, so the browser leaves no seam of two
    # antialiased caps where the ends meet.
    full = abs(sweep - 2 * math.pi) < 1e-9
    points = " ".join(f"{cx + r * math.cos(start + k * sweep / n):.4f},{cy + r * math.sin(start + k * sweep / n):.4f}" for k in range(n if full else n + 1))
    shape = "polygon" if full else "polyline"
    return f'<{shape} points="{points}" fill="none" stroke="{colour}" stroke-width="{width}" stroke-linejoin="miter" stroke-miterlimit="4" stroke-linecap="butt"/>'


def dot(cx, cy, r, colour):
    return f'<circle cx="{cx:.4f}" cy="{cy:.4f}" r="{r:.4f}" fill="{colour}"/>'


def spinner(kind, colour, t=0.3, s=32):
    """One frame of a spinner drawing as SVG, from the drawings' geometry."""
    c = s / 2
    w = s / 8
    parts = []
    if kind == 0:
        parts.append(arc(c, c, s / 2 - w, 0, 2 * math.pi, w, css(colour, 0.2)))
        parts.append(arc(c, c, s / 2 - w, 2 * math.pi * t - math.pi / 2, (0.2 + 0.3 * pulse(t)) * 2 * math.pi, w, css(colour)))
    elif kind == 1:
        r = s / 9
        for i in range(3):
            parts.append(dot(c + (i - 1) * 3.2 * r, c, r, css(colour, 0.3 + 0.7 * pulse(t - 0.18 * i))))
    elif kind == 2:
        for i in range(4):
            height = s * (0.3 + 0.55 * pulse(t - 0.14 * i))
            parts.append(f'<rect x="{c - 3.5 * w + 2 * w * i:.4f}" y="{c - height / 2:.4f}" width="{w}" height="{height:.4f}" rx="{w / 2}" fill="{css(colour)}"/>')
    elif kind == 3:
        inner = s / 6
        parts.append(arc(c, c, inner + (s / 2 - inner) * t, 0, 2 * math.pi, 0.75 * w, css(colour, 1 - t)))
        parts.append(dot(c, c, inner, css(colour)))
    elif kind == 4:
        r = s / 2 - w
        phi = 2 * math.pi * t - math.pi / 2
        parts.append(arc(c, c, r, 0, 2 * math.pi, 0.75 * w, css(colour, 0.2)))
        parts.append(dot(c + r * math.cos(phi), c + r * math.sin(phi), 1.1 * w, css(colour)))
    else:
        r = s / 9
        for i in range(3):
            parts.append(dot(c + (i - 1) * 3.2 * r, c + 0.11 * s - 0.22 * s * pulse(t - 0.18 * i), r, css(colour)))
    return f'<svg width="{s}" height="{s}" viewBox="0 0 {s} {s}" style="display:block">{"".join(parts)}</svg>'


def box_shadow(layers):
    return ", ".join(f"0 {y}px {blur}px 0 {colour}" for y, blur, colour in layers)


def at(x, y, content, extra=""):
    return f'<div style="position:absolute;left:{x}px;top:{y}px;{extra}">{content}</div>'


def pill(fraction, colour):
    return f'<div style="position:absolute;left:0;top:0;height:100%;width:{fraction * 100:.4f}%;border-radius:9999px;background:{colour}"></div>'


def segment(fills, track):
    return f'<div style="position:relative;flex:1 1 0;height:2px;border-radius:9999px;overflow:hidden;background:{track}">{"".join(fills)}</div>'


def progress(value, segments, secondary, colours):
    track, fill, faint = css(colours["border"]), css(colours["fg"]), css(colours["fg"], 0.25)
    row = []
    for i in range(segments):
        fills = []
        if secondary is not None:
            fills.append(pill(min(max(secondary * segments - i, 0), 1), faint))
        fills.append(pill(min(max(value * segments - i, 0), 1), fill))
        row.append(segment(fills, track))
    return f'<div style="display:flex;gap:4px;width:200px;height:2px">{"".join(row)}</div>'


def bubble(mode, colours, content, extra):
    return (f'<div style="padding:4px 8px;border-radius:6px;font-size:12px;line-height:1.618034;white-space:nowrap;'
            f'box-shadow:{box_shadow(shadows(mode, colours))};{extra}">{content}</div>')


def components_page(mode, colours, scale):
    fg = colours["fg"]
    parts = []
    for size, x in zip((12, 14, 16, 20, 24, 32), (16, 40, 66, 94, 126, 162)):
        parts.append(at(x, 16, icon("bell", size, fg, scale)))
    parts.append(at(210, 16, icon("chevron-right", 24, colours["fg_subtle"], scale, turned=True)))

    parts.append(at(16, 72, progress(0.6, 4, None, colours)))
    parts.append(at(16, 84, progress(0.3, 1, 0.7, colours)))
    sweep = f'<div style="position:relative;width:200px;height:2px;border-radius:9999px;overflow:hidden;background:{css(colours["border"])}">' \
            f'<div style="position:absolute;top:0;left:35%;width:30%;height:100%;border-radius:9999px;background:{css(fg)}"></div></div>'
    parts.append(at(16, 96, sweep))

    for kind in range(6):
        for y, phase in ((120, 0.3), (288, 0.0), (324, 0.5)):
            parts.append(at(16 + 44 * kind, y, spinner(kind, colours["fg_muted"], phase)))

    # Scrolled half way: 320 px of rows in 160, 80 px up. The edge shadows are drawn under their
    # 1 px strips as well, as the window draws every shadow, so they are blurred boxes here.
    rows = "".join(f'<div style="height:40px;background:{css(colours["surface"] if i % 2 else colours["hover"])}"></div>' for i in range(8))
    edges = []
    for top in (True, False):
        for y, blur, colour in shadows(mode, colours, upwards=not top):
            place = f"top:{y}px" if top else f"bottom:{-y}px"
            edges.append(f'<div style="position:absolute;left:0;right:0;{place};height:1px;background:{colour};filter:blur({blur / 2}px)"></div>')
    thumb = f'<div style="position:absolute;left:191px;top:40px;width:6px;height:80px;border-radius:9999px;background:{css(fg, 0.22)}"></div>'
    area = (f'<div style="position:relative;width:200px;height:160px;overflow:hidden">'
            f'<div style="position:absolute;left:0;top:-80px;width:200px">{rows}</div>{"".join(edges)}{thumb}</div>')
    parts.append(at(260, 16, area))

    tip = bubble(mode, colours, "Sum of the selection", f"background:{css(colours['tooltip_bg'])};color:{css(colours['tooltip_fg'])};max-width:256px")
    parts.append(at(16, 180, f'<div style="padding-top:18px">{tip}</div>'))
    chip = bubble(mode, colours, f'{icon("table", 14, colours["fg_muted"], scale)}<span>Sheet 2</span>',
                  f"display:flex;align-items:center;gap:6px;background:{css(colours['overlay'])};border:1px solid {css(colours['border'])};color:{css(fg)}")
    parts.append(at(200, 200, chip))
    return "".join(parts)


def shell_page(mode, colours, scale):
    line = css(colours["border"])
    shell = (f'<div style="display:flex;flex-direction:column;width:100%;height:100%">'
             f'<div style="height:32px;flex-shrink:0;box-sizing:border-box;border-bottom:1px solid {line};background:{css(colours["surface"])}"></div>'
             f'<div style="display:flex;flex:1 1 0%;min-height:0">'
             f'<div style="width:96px;flex-shrink:0;box-sizing:border-box;border-right:1px solid {line};background:{css(colours["sunken"])}"></div>'
             f'<div style="display:flex;flex-direction:column;flex:1 1 0%;min-width:0">'
             f'<div style="margin:16px 0 0 16px;width:160px;height:80px;box-sizing:border-box;border-radius:6px;border:1px solid {line};background:{css(colours["surface"])}"></div>'
             f'</div></div>'
             f'<div style="height:24px;flex-shrink:0;box-sizing:border-box;border-top:1px solid {line};background:{css(colours["surface"])}"></div>'
             f'</div>')
    panel = f'<div style="width:200px;height:100px;box-sizing:border-box;border-radius:8px;border:1px solid {line};background:{css(colours["overlay"])}"></div>'
    backdrop = (f'<div style="position:absolute;left:0;top:0;width:{WIDTH}px;height:{HEIGHT}px;display:flex;justify-content:center;align-items:center">'
                f'<div style="position:absolute;left:0;top:0;width:100%;height:100%;background:{css(colours["backdrop"])}"></div>'
                f'<div style="position:relative">{panel}</div></div>')
    return shell + backdrop


def page(name, mode, scale):
    colours = palette(mode)
    body = components_page(mode, colours, scale) if name == "components" else shell_page(mode, colours, scale)
    return (f'<!doctype html><html><head><style>@font-face{{font-family:GalleryInter;src:url("{INTER.as_uri()}")}}'
            f'html,body{{margin:0;padding:0}}</style></head>'
            f'<body><div style="position:relative;width:{WIDTH}px;height:{HEIGHT}px;overflow:hidden;background:{css(colours["bg"])};'
            f'color:{css(colours["fg"])};font-family:GalleryInter;font-size:16px">{body}</div></body></html>')


def screenshot(html, scale, out):
    with tempfile.TemporaryDirectory() as work:
        source = pathlib.Path(work) / "page.html"
        source.write_text(html)
        profile = pathlib.Path(work) / "profile"
        profile.mkdir()
        command = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}", "--hide-scrollbars",
                   "--force-color-profile=srgb", "--allow-file-access-from-files", f"--force-device-scale-factor={scale}",
                   f"--window-size={WIDTH},{HEIGHT}", f"--screenshot={out}", source.as_uri()]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        subprocess.run(command, check=True, capture_output=True)


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE
    folder.mkdir(parents=True, exist_ok=True)
    for name in PAGES:
        for mode in MODES:
            for scale in SCALES:
                out = folder / f"{name}-{mode}@{scale}x.png"
                screenshot(page(name, mode, scale), scale, out)
                print(out)


if __name__ == "__main__":
    main()
