#!/usr/bin/env python3
"""Makes the reference pictures of the component gallery, once, for the gallery test to compare with.

Each picture is what a browser draws for an HTML page written from the components' own rules (sizes,
radii, shadows, fills, spinner geometry) in the palette's colours and the same Inter font file; the
icons in it are drawn by rsvg-convert from the same Lucide files and placed on the page pixel for
pixel. The pictures are committed, so the test needs neither a browser nor this script.

Needs rsvg-convert (librsvg2-bin) and a headless Chromium (Debian's `chromium`), which nothing else
uses (`scripts/setup references` installs it). Usage: make_references.py [output folder [page ...]]: the
folder is by default the one of this script, and the pages all of them.
"""
import base64
import colorsys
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
# The faces the components' weights pick from the same family.
INTER_WEIGHTS = {400: INTER, 500: INTER.with_name("Inter-Medium.otf"), 600: INTER.with_name("Inter-SemiBold.otf")}
# The code font, in the weights the hints use.
MONO = pathlib.Path("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf")
MONO_WEIGHTS = {400: MONO, 600: MONO.with_name("JetBrainsMono-SemiBold.ttf"), 700: MONO.with_name("JetBrainsMono-Bold.ttf")}
WIDTH, HEIGHT = 480, 360
# The pages whose window is larger, by their page's name (a state's name is the page's, a dash and the state).
SIZES = {"palette": (720, 520), "hints": (720, 520)}
# The states a page is also shown in: "buttons-hover" is the buttons page with the pointer over its
# primary button, "forms-open" the forms page with its first select opened from the keyboard and
# "forms-switched" with its switch turned on from it, "overlays-popover" and "overlays-dialog" the
# overlays page with its popover or its dialog opened from the keyboard, "menus-hover" the menus page
# with the pointer over its modified document tab, "palette-typed" the palette page with its palette open
# and "sa" typed; "hints" is the hints page as it starts.
PAGES = ("components", "shell", "buttons", "buttons-hover", "forms", "forms-open", "forms-switched", "overlays", "overlays-popover", "overlays-dialog", "menus", "menus-hover", "palette-typed", "hints", "chrome")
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
    colours["mode"] = mode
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


def icon(name, size, colour, scale, turned=False, opacity=1.0):
    """An <img> of a Lucide icon as rsvg-convert draws it at the device size."""
    svg = (LUCIDE / f"{name}.svg").read_text().replace("currentColor", hex_colour(colour))
    if turned:
        svg = re.sub(r"(<svg[^>]*>)", r'\1<g transform="rotate(90 12 12)">', svg, count=1).replace("</svg>", "</g></svg>")
    side = size * scale
    png = subprocess.run(["rsvg-convert", "-w", str(side), "-h", str(side), "-f", "png"], input=svg.encode(), capture_output=True, check=True).stdout
    data = base64.b64encode(png).decode()
    dimmed = f";opacity:{opacity}" if opacity < 1 else ""
    return f'<img src="data:image/png;base64,{data}" style="display:block;width:{size}px;height:{size}px{dimmed}">'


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


def mix(a, b, t):
    """The theme's colour mix: the channels and alpha of the two colours blended linearly."""
    return tuple(x + (y - x) * t for x, y in zip(a, b))


TRANSPARENT = (0, 0, 0, 0.0)


def variant(name, colours):
    """A button variant's background, hover background, pressed background, text and border."""
    c = colours
    return {
        "primary": (c["accent"], c["accent_hover"], mix(c["accent_hover"], c["on_accent"], 0.12), c["on_accent"], TRANSPARENT),
        "secondary": (c["surface"], c["hover"], c["active"], c["fg"], c["border"]),
        "outline": (TRANSPARENT, c["hover"], c["active"], c["fg"], c["border_strong"]),
        "ghost": (TRANSPARENT, c["hover"], c["active"], c["fg"], TRANSPARENT),
        "danger": (c["danger"], mix(c["danger"], c["fg"], 0.14), mix(c["danger"], c["fg"], 0.24), c["on_accent"], TRANSPARENT),
    }[name]


def line(text, size, colour, weight=400, extra="", scale=None):
    """One line of text as the window lays it out: its line as high as the size times the golden ratio, rounded;
    given the scale, rounded to whole device pixels, as a line that sizes its box is."""
    height = round(size * 1.618034) if scale is None else round(size * 1.618034 * scale) / scale
    return (f'<div class="line" style="white-space:nowrap;font-size:{size}px;line-height:{height}px;font-weight:{weight};color:{css(colour)};{extra}">'
            f'<span>{text}</span></div>')


def control(content, height, padding, background, border, radius=6, extra=""):
    """The box of a button-like control: a centred row of its content inside a 1 px border."""
    return (f'<div style="display:flex;align-items:center;justify-content:center;gap:6px;box-sizing:border-box;height:{height}px;'
            f'padding:0 {padding}px;border:1px solid {css(border)};border-radius:{radius}px;background:{css(background)};{extra}">{content}</div>')


def faded(colour, opacity):
    """A colour as an element at that opacity paints it: each thing it paints has its alpha multiplied."""
    return colour[:3] + (colour[3] * opacity,)


def buttons_page(mode, colours, scale, hovered=None):
    c = colours
    parts = []

    def button(kind, label, icon_name=None, shortcut=None, opacity=1.0):
        background, hover, _, text, border = (faded(x, opacity) for x in variant(kind, c))
        if label == hovered:
            background = hover
        content = ""
        if icon_name:
            content += icon(icon_name, 14, text, scale, opacity=text[3])
        content += line(label, 13, text, 500)
        if shortcut:
            content += line(shortcut, 13, faded(text, 0.55), 400, "padding-left:4px")
        return control(f'<div style="display:flex;align-items:center;gap:6px">{content}</div>', 28, 12, background, border)

    save = button("primary", "Save", "save")
    cancel = button("secondary", "Cancel", shortcut="Esc")
    off = button("danger", "Off", opacity=0.45)
    more = control(icon("x", 14, c["fg"], scale), 28, 0, TRANSPARENT, TRANSPARENT, extra="width:28px")
    parts.append(at(16, 16, f'<div style="display:flex;align-items:center;gap:8px">{save}{cancel}{off}{more}</div>'))

    bold = control(icon("bold", 14, c["fg_muted"], scale), 28, 0, TRANSPARENT, TRANSPARENT, extra="min-width:28px")
    italic = control(icon("italic", 14, c["fg"], scale), 28, 0, c["active"], TRANSPARENT, extra="min-width:28px")
    parts.append(at(16, 64, f'<div style="display:flex;align-items:center;gap:8px">{bold}{italic}</div>'))

    # The thumb lies under the selected segment, the first, inside the strip's border.
    segments = ""
    for i, (label, name) in enumerate((("Align left", "align-left"), ("Align centre", "align-center"), ("Align right", "align-right"))):
        colour = c["fg"] if i == 0 else c["fg_muted"]
        body = icon(name, 14, colour, scale) + f'<div style="min-width:0">{line(label, 13, colour, 600 if i == 0 else 500)}</div>'
        segments += control(body, 28, 12, TRANSPARENT, TRANSPARENT, extra="position:relative;flex:1 1 auto;min-width:0")
    thumb_shadow = f"0 1px 2px 0 {css(c['shadow'], 0.06 if mode == 'light' else 0.4)}"
    thumb = (f'<div id="thumb" style="position:absolute;top:1px;bottom:1px;box-sizing:border-box;border-radius:6px;background:{css(c["surface"])};'
             f'border:1px solid {css(c["border"])};box-shadow:{thumb_shadow}"></div>')
    # The strip scrolls sideways only, so it clips only sideways: the thumb's shadow shows below it. Its
    # border is drawn over what it holds, the thumb's shadow among it, so the border lies inside it as
    # a box of its own (the thumb keeps to the inside of the border).
    border = f'<div style="position:absolute;inset:0;border:1px solid {css(c["border"])};border-radius:8px"></div>'
    strip = (f'<div id="strip" style="position:relative;display:flex;overflow-x:clip;overflow-y:visible;padding:3px;border-radius:8px;'
             f'background:{css(c["sunken"])}">{thumb}{segments}{border}</div>')
    parts.append(f'<div style="position:absolute;left:16px;top:112px;right:16px;display:flex">'
                 f'<div style="position:relative;display:flex;flex:1 1 auto;align-items:center;min-width:168px">{strip}</div></div>')

    clear = control(icon("circle-x", 12, c["fg"], scale), 24, 0, TRANSPARENT, TRANSPARENT, extra="width:24px;flex-shrink:0")
    text_box = f'<div style="flex:1 1 0;min-width:0">{line("Ada", 13, c["fg"])}</div>'
    field = (f'<div style="display:flex;align-items:center;gap:8px;box-sizing:border-box;width:200px;height:28px;padding:0 12px;'
             f'border:1px solid {css(c["border_strong"])};border-radius:6px;background:{css(c["surface"])}">{text_box}{clear}</div>')
    parts.append(at(16, 160, field))

    _, _, _, text, border = variant("outline", c)
    busy = (f'<div style="visibility:hidden">{line("Busy", 13, text, 500)}</div>'
            f'<div style="position:absolute;inset:0;display:flex;align-items:center;justify-content:center">{spinner(0, text, 0.3, 14)}</div>')
    parts.append(at(16, 208, control(busy, 28, 12, TRANSPARENT, border, extra="position:relative")))
    return "".join(parts)


def hsla(h, s, l, a=1.0):
    r, g, b = colorsys.hls_to_rgb(h, l, s)
    return (round(r * 255), round(g * 255), round(b * 255), a)


def checkerboard(side, radius, colours):
    """The transparency board under a translucent swatch: odd cells stretched to tile the side."""
    cell = max(radius, side / 4)
    count = max(1, math.floor(side / cell))
    if count % 2 == 0:
        count -= 1
    size = side / count
    cells = "".join(f'<rect x="{i * size:.4f}" y="{j * size:.4f}" width="{size:.4f}" height="{size:.4f}" fill="{css(colours["active"])}"/>'
                    for j in range(count) for i in range(count) if (i + j) % 2)
    return (f'<svg width="{side}" height="{side}" style="position:absolute;left:0;top:0">'
            f'<rect width="{side}" height="{side}" rx="{radius}" fill="{css(colours["surface"])}"/>{cells}</svg>')


def choice_list(mode, colours, scale, labels, disabled, current):
    """The open list of a select: a floating panel of rows, the current one highlighted and checked."""
    c = colours
    rows = ""
    for i, label in enumerate(labels):
        text = c["fg_disabled"] if i in disabled else c["fg"]
        mark = icon("check", 12, text, scale) if i == current else ""
        column = f'<div style="display:flex;align-items:center;justify-content:center;flex:none;width:14px;height:14px">{mark}</div>'
        background = css(c["hover"]) if i == current else "transparent"
        rows += (f'<div style="display:flex;align-items:center;gap:8px;padding:4px 8px;border-radius:6px;background:{background}">'
                 f'{column}<div style="flex:1 1 auto;min-width:0">{line(label, 12, text)}</div></div>')
    return (f'<div style="display:flex;flex-direction:column;box-sizing:border-box;min-width:160px;max-height:280px;padding:4px;border-radius:8px;'
            f'background:{css(c["overlay"])};border:1px solid {css(c["border"])};box-shadow:{box_shadow(shadows(mode, c))}">{rows}</div>')


def forms_page(mode, colours, scale, open_list=False, switched=False):
    c = colours
    parts = []

    def check(label, state, disabled=False):
        fade = 0.5 if disabled else 1.0
        on = state != "unchecked"
        fill = c["accent"] if on else c["surface"]
        border = c["accent"] if on else c["border_strong"]
        glyph = icon({"checked": "check", "mixed": "minus"}[state], 12, c["on_accent"], scale, opacity=fade) if on else ""
        box = (f'<div style="display:flex;align-items:center;justify-content:center;flex:none;box-sizing:border-box;width:16px;height:16px;'
               f'border:1px solid {css(border, fade)};border-radius:4px;background:{css(fill, fade)}">{glyph}</div>')
        text = line(label, 13, c["fg_disabled"] if disabled else c["fg"], extra="flex:1 1 auto")
        return f'<div style="width:160px;height:20px"><div style="display:flex;align-items:center;gap:8px">{box}{text}</div></div>'

    for i, (label, state) in enumerate((("Unchecked", "unchecked"), ("Checked", "checked"), ("Mixed", "mixed"))):
        parts.append(at(16, 16 + 28 * i, check(label, state)))
    parts.append(at(200, 100, check("Locked", "checked", disabled=True)))

    parts.append(at(16, 104, f'<div style="width:160px;height:20px">{switch("Wrap text", c, on=switched, focused=switched)}</div>'))

    hues = (0, 0.08, 0.15, 0.33, 0.5, 0.6, 0.75, 0.9)
    entries = [hsla(h, 0.6, 0.5) for h in hues] + [hsla(0.6, 0.6, 0.5, 0.5), hsla(0, 0, 0.1)]
    swatches = ""
    for i, colour in enumerate(entries):
        selected = i == 3
        board = checkerboard(22 - (4 if selected else 0), 4, c) if colour[3] < 1 else ""
        layer = f'<div style="position:relative;width:100%;height:100%;border-radius:4px;background:{css(colour)}"></div>'
        # The window draws a box's border over what it holds: the colour's corners lie under the border's curve.
        border = f'<div style="position:absolute;inset:0;border:1px solid {css(c["accent"] if selected else c["border"])};border-radius:6px"></div>'
        swatches += (f'<div style="position:relative;flex:none;box-sizing:border-box;width:24px;height:24px;border-radius:6px;padding:{3 if selected else 1}px">'
                     f'<div style="position:relative;width:100%;height:100%">{board}{layer}</div>{border}</div>')
    parts.append(at(200, 16, f'<div style="width:264px;height:60px"><div style="display:flex;flex-wrap:wrap;gap:6px;max-width:234px">{swatches}</div></div>'))

    def select(text, colour, focused=False):
        value = f'<div style="flex:1 1 auto;min-width:0">{line(text, 13, colour)}</div>'
        return (f'<div style="display:flex;align-items:center;gap:8px;box-sizing:border-box;width:160px;height:28px;padding:0 12px;'
                f'border:1px solid {css(c["focus"] if focused else c["border_strong"])};border-radius:6px;background:{css(c["surface"])}">'
                f'{value}{icon("chevrons-up-down", 12, c["fg_subtle"], scale)}</div>')

    parts.append(at(16, 144, select("Sum", c["fg"], focused=open_list)))
    parts.append(at(16, 316, select("Choose…", c["fg_subtle"])))

    label = f'<div style="min-width:28px">{line("W", 12, c["fg_muted"])}</div>'
    grip = f'<div style="display:flex;align-items:center;gap:4px">{icon("chevrons-up-down", 12, c["fg_subtle"], scale)}</div>'
    steps = "".join(f'<div style="display:flex;flex:1 1 auto;align-items:center;justify-content:center;width:20px">{icon(name, 12, c["fg_muted"], scale)}</div>'
                    for name in ("chevron-up", "chevron-down"))
    column = f'<div style="display:flex;flex-direction:column;height:100%;border-left:1px solid {css(c["border"])}">{steps}</div>'
    # The column is as high as the field's inside, which the window's layout gives a full-height child of
    # a centred row; a browser gives a percentage height only to a child of a stretched one.
    suffix = f'<div style="display:flex;align-self:stretch;align-items:center;gap:4px">{line("cm", 13, c["fg_subtle"])}{column}</div>'
    text_box = f'<div style="flex:1 1 0;min-width:0">{line("2.50", 13, c["fg"])}</div>'
    field = (f'<div style="display:flex;flex:1 1 auto;align-items:center;gap:8px;box-sizing:border-box;height:28px;padding:0 12px;'
             f'border:1px solid {css(c["border_strong"])};border-radius:6px;background:{css(c["surface"])}">{grip}{text_box}{suffix}</div>')
    parts.append(at(200, 144, f'<div style="display:flex;align-items:center;gap:8px;width:200px;height:28px">{label}{field}</div>'))
    if open_list:
        # Below the trigger, 4 px away once it has faded in; above everything else.
        panel = choice_list(mode, c, scale, ("Sum", "Count", "Average", "Maximum", "Minimum"), {1, 3}, 0)
        parts.append(at(16, 176, panel, "z-index:1"))
    return "".join(parts)


def switch(label, colours, on=False, focused=False):
    """A switch at rest with its label: the thumb at the start when off, 0.875 rem on when on."""
    c = colours
    shadow = f"0 1px 2px 0 {css(c['shadow'], 0.06 if c['mode'] == 'light' else 0.4)}"
    thumb = (f'<div style="height:100%;aspect-ratio:1;margin-left:{14 if on else 0}px;border-radius:9999px;'
             f'background:{css(c["on_accent"] if on else c["fg_muted"])};box-shadow:{shadow}"></div>')
    # The track's border is drawn over the thumb's shadow, as a box of its own.
    border = f'<div style="position:absolute;inset:0;border:1px solid {css(c["focus"]) if focused else "transparent"};border-radius:9999px"></div>'
    track = (f'<div style="position:relative;display:flex;align-items:center;flex:none;box-sizing:border-box;width:32px;height:18px;padding:3px;'
             f'border-radius:9999px;background:{css(c["accent"] if on else c["border_strong"])}">{thumb}{border}</div>')
    return f'<div style="display:flex;align-items:center;gap:8px;font-size:13px">{track}{line(label, 13, c["fg"], extra="flex:1 1 auto;min-width:0")}</div>'


def caret(colours, scale, size=13):
    """The focused field's steady caret (motion is reduced): 1.5 rem / 16 wide, in whole device pixels, as
    high as a line of the field's text."""
    width = max(round(0.09375 * 16 * scale), 1) / scale
    return f'<div class="caret" style="flex:none;width:{width}px;height:{round(size * 1.618034)}px;background:{css(colours["focus"])}"></div>'


def dialog(mode, colours, scale):
    """The rename dialog over its scrim, centred in the window, its field focused with the caret after the text."""
    c = colours
    layers = [(2, 4, 0.04), (16, 40, 0.14)] if mode == "light" else [(4, 8, 0.30), (20, 48, 0.55)]
    panel_shadow = box_shadow([(y, blur, css(c["shadow"], alpha)) for y, blur, alpha in layers])
    header = (f'<div style="display:flex;flex-direction:column;flex:none;gap:4px">{line("Rename sheet", 16, c["fg"], 600)}'
              f'{line("Names are at most 31 characters.", 12, c["fg_muted"])}</div>')
    text = f'<div style="display:flex;flex:1 1 0;min-width:0">{line("Sheet 1", 13, c["fg"])}{caret(c, scale)}</div>'
    field = (f'<div style="display:flex;align-items:center;gap:8px;box-sizing:border-box;height:28px;padding:0 12px;'
             f'border:1px solid {css(c["focus"])};border-radius:6px;background:{css(c["surface"])}">{text}</div>')
    body = f'<div style="min-height:0"><div style="display:flex;flex-direction:column;gap:20px">{field}</div></div>'
    _, _, _, ghost_text, _ = variant("ghost", c)
    background, _, _, primary_text, _ = variant("primary", c)
    cancel = control(line("Cancel", 13, ghost_text, 500), 28, 12, TRANSPARENT, TRANSPARENT)
    rename = control(line("Rename", 13, primary_text, 500), 28, 12, background, TRANSPARENT)
    footer = f'<div style="display:flex;justify-content:flex-end;gap:8px">{cancel}{rename}</div>'
    panel = (f'<div class="snap" style="display:flex;flex-direction:column;gap:20px;box-sizing:border-box;width:440px;padding:24px;border-radius:12px;'
             f'background:{css(c["overlay"])};border:1px solid {css(c["border"])};box-shadow:{panel_shadow}">{header}{body}{footer}</div>')
    return (f'<div style="position:absolute;left:0;top:0;width:{WIDTH}px;height:{HEIGHT}px;z-index:1;display:flex;justify-content:center;align-items:center">'
            f'<div style="position:absolute;left:0;top:0;width:100%;height:100%;background:{css(c["backdrop"])}"></div>'
            f'<div style="position:relative">{panel}</div></div>')


def overlays_page(mode, colours, scale, popover=False, open_dialog=False):
    c = colours
    parts = []
    dismiss = (f'<div style="position:absolute;top:0;bottom:0;right:4px;display:flex;align-items:center"><div style="margin:-4px 0">'
               f'{control(icon("x", 12, c["fg"], scale), 24, 0, TRANSPARENT, TRANSPARENT, extra="width:24px")}</div></div>')
    message = f'<div style="display:flex;flex-wrap:wrap;align-items:center;column-gap:8px;min-width:0"><div style="min-width:0">{line("Recovered from an earlier session", 13, c["fg"])}</div></div>'
    banner = (f'<div style="position:relative;display:flex;align-items:center;justify-content:center;gap:8px;box-sizing:border-box;min-height:32px;'
              f'padding:4px 40px;background:{css(c["info_subtle"])};border-bottom:1px solid {css(c["border"])}">{icon("info", 16, c["info"], scale)}{message}{dismiss}</div>')
    parts.append(at(0, 0, f'<div style="width:{WIDTH}px;height:40px">{banner}</div>'))

    # The field holds focus at the start: a steady caret (motion is reduced) at the start of its empty
    # text. The popover takes focus from it.
    focused = not popover and not open_dialog
    field = (f'<div style="display:flex;align-items:center;gap:8px;box-sizing:border-box;width:200px;height:28px;padding:0 12px;'
             f'border:1px solid {css(c["focus"] if focused else c["border_strong"])};border-radius:6px;background:{css(c["surface"])}">'
             f'<div style="flex:1 1 0;min-width:0">{caret(c, scale) if focused else ""}</div></div>')
    parts.append(at(16, 56, field))

    _, _, _, text, border = variant("secondary", c)
    options = control(f'<div style="display:flex;align-items:center;gap:6px">{icon("settings", 14, text, scale)}{line("Options", 13, text, 500)}</div>', 28, 12,
                      c["surface"], border)
    parts.append(at(232, 56, options))

    warning = f'<div style="display:flex;align-items:center;gap:4px">{icon("triangle-alert", 12, c["warning"], scale)}<div style="flex:1 1 0%;min-width:0">{line("Check the range", 12, c["warning"])}</div></div>'
    parts.append(at(16, 96, warning))

    badge = f'<div style="display:flex;align-items:center;justify-content:center;width:48px;height:48px;border-radius:9999px;background:{css(c["sunken"])}">{icon("table", 16, c["fg_subtle"], scale)}</div>'
    words = (f'<div style="text-align:center">{line("No charts yet", 16, c["fg"], 600, "margin:0 auto")}'
             f'{line("Charts you add show here.", 13, c["fg_muted"], extra="margin:4px auto 0")}</div>')
    block = f'<div style="display:flex;justify-content:center;width:100%"><div style="flex:1 1 0;min-width:0;max-width:320px">{words}</div></div>'
    empty = f'<div style="display:flex;flex-direction:column;align-items:center;gap:16px;padding:32px 24px">{badge}{block}</div>'
    parts.append(at(16, 128, f'<div style="width:280px;height:200px">{empty}</div>'))
    if popover:
        # Below its trigger, 4 px away, on the floating panels' surface.
        content = f'<div style="display:flex;align-items:center;width:160px;height:48px">{switch("Wrap", c)}</div>'
        surface = (f'<div style="padding:12px;border-radius:8px;background:{css(c["overlay"])};border:1px solid {css(c["border"])};'
                   f'box-shadow:{box_shadow(shadows(mode, c))};font-size:12px">{content}</div>')
        parts.append(at(232, 88, surface, "z-index:1"))
    if open_dialog:
        parts.append(dialog(mode, c, scale))
    return "".join(parts)


def menus_page(mode, colours, scale, hovered=None):
    """The menus page at rest: the menu bars at the top and the bottom, the sheet tabs, the document tabs
    and the "Behind" button.

    The sheet strip is as wide as its tabs, which is their natural width, so it keeps its labels. With
    `hovered`, the pointer rests on that document tab.
    """
    c = colours
    parts = []
    def titles(names):
        return "".join(f'<div style="display:flex;align-items:center;box-sizing:border-box;height:24px;padding:0 8px;border:1px solid transparent;'
                       f'border-radius:6px">{line(title, 12, c["fg"])}</div>' for title in names)
    parts.append(at(0, 0, f'<div style="display:flex;align-items:center;gap:2px;width:{WIDTH}px">{titles(("File", "Edit", "View"))}</div>'))
    parts.append(at(0, HEIGHT - 24, f'<div style="display:flex;align-items:center;gap:2px">{titles(("Sheet",))}</div>'))

    # The indicator lies under the selected tab's inside, the box its border holds, at the strip's
    # bottom inside the strip's own border.
    tabs = ""
    for i, (name, label) in enumerate((("table", "Sales"), ("table", "Costs"), ("bell", "Notes"), ("bell", "Charts"))):
        colour = c["fg"] if i == 0 else c["fg_muted"]
        tabs += (f'<div class="{"marked" if i == 0 else ""}" style="position:relative;display:flex;align-items:center;flex-shrink:0;gap:6px;box-sizing:border-box;'
                 f'height:28px;padding:0 12px;border:1px solid transparent;border-radius:6px">{icon(name, 12, colour, scale)}'
                 f'{line(label, 12, colour, 500 if i == 0 else 400)}</div>')
    indicator = f'<div class="indicator" style="position:absolute;bottom:0;height:2px;background:{css(c["accent"])}"></div>'
    parts.append(at(16, 40, f'<div style="position:relative;display:flex;gap:4px;border-bottom:1px solid {css(c["border"])}">{indicator}{tabs}</div>'))

    docs = ""
    for i, (name, modified) in enumerate((("a.ods", False), ("b.ods", True), ("c.ods", False), ("d.ods", False))):
        active = i == 0
        over = name == hovered
        colour = c["fg"] if active or over else c["fg_muted"]
        slot = ""
        if modified and not over:
            slot += (f'<div style="position:absolute;inset:0;display:flex;align-items:center;justify-content:center">'
                     f'<div style="width:6px;height:6px;border-radius:9999px;background:{css(colour)}"></div></div>')
        if (active and not modified) or over:
            slot += f'<div style="position:absolute;inset:0">{control(icon("x", 12, c["fg"], scale), 24, 0, TRANSPARENT, TRANSPARENT, extra="width:24px")}</div>'
        bar = f'<div style="position:absolute;left:0;top:0;right:0;height:2px;background:{css(c["accent"])}"></div>' if active else ""
        background = f"background:{css(c['bg'])};" if active else ""
        docs += (f'<div style="position:relative;display:flex;align-items:center;flex:none;gap:6px;box-sizing:border-box;max-width:192px;height:32px;'
                 f'padding:0 4px 0 12px;border-right:1px solid {css(c["border"])};font-size:12px;{background}">{bar}'
                 f'<div style="min-width:0;overflow:hidden">{line(name, 12, colour)}</div>'
                 f'<div style="position:relative;flex:none;width:24px;height:24px">{slot}</div></div>')
    chevron = control(icon("chevron-down", 12, c["fg_muted"], scale), 24, 0, TRANSPARENT, TRANSPARENT, extra="width:24px")
    strip = (f'<div style="display:flex;align-items:center;width:300px;box-sizing:border-box;background:{css(c["sunken"])};border-bottom:1px solid {css(c["border"])}">'
             f'<div style="display:flex;flex:1 1 0%;min-width:0;height:32px;overflow:hidden">{docs}</div><div style="flex:none;padding:0 4px">{chevron}</div></div>')
    parts.append(at(16, 80, strip))

    parts.append(at(380, 40, f'<div style="box-sizing:border-box;width:80px;height:28px;border:1px solid {css(c["border"])}">{line("Behind", 16, c["fg"])}</div>'))
    return "".join(parts)


def emphasised(text, ranges, colours):
    """A label with the byte ranges a fuzzy match found in the accent colour at weight 600."""
    out, at = "", 0
    for start, end in ranges:
        out += text[at:start] + f'<span style="color:{css(colours["accent"])};font-weight:600">{text[start:end]}</span>'
        at = end
    return out + text[at:]


def key_chips(parts, colours):
    """A key combination: each key a chip of 11 px text with a heavier bottom edge, "+" between them."""
    c = colours
    chips = []
    for part in parts:
        chips.append(f'<div style="display:flex;justify-content:center;box-sizing:border-box;min-width:19.8px;padding:0 4px;border:1px solid {css(c["border_strong"])};'
                     f'border-bottom-width:2px;border-radius:4px;background:{css(c["surface"])}">{line(part, 11, c["fg_muted"], 500)}</div>')
    return f'<div style="display:flex;align-items:center;gap:2px">{line("+", 12, c["fg_subtle"]).join(chips)}</div>'


def palette_page(mode, colours, scale):
    """The palette page with the command palette open over its field and "sa" typed into the query."""
    c = colours
    width, height = SIZES["palette"]
    parts = []
    field = (f'<div style="display:flex;align-items:center;gap:8px;box-sizing:border-box;width:200px;height:28px;padding:0 12px;'
             f'border:1px solid {css(c["border_strong"])};border-radius:6px;background:{css(c["surface"])}">'
             f'<div style="flex:1 1 0;min-width:0">{line("Field", 13, c["fg_subtle"])}</div></div>')
    parts.append(at(16, 16, field))

    query = (f'<div style="display:flex;align-items:center;flex:none;gap:12px;padding:12px 16px;border-bottom:1px solid {css(c["border"])}">'
             f'{icon("search", 14, c["fg_subtle"], scale)}<div style="display:flex;flex:1 1 0;min-width:0">{line("sa", 14, c["fg"])}{caret(c, scale, 14)}</div></div>')
    rows = ""
    sections = (("File", (("save", "Save As", ((0, 2),), ("Ctrl", "Shift", "S")), ("clipboard", "Paste Values", ((2, 3), (7, 8)), None))),
                ("View", (("square-function", "Show Formula Bar", ((0, 1), (11, 12)), None),)))
    first = True
    for title, entries in sections:
        rows += (f'<div style="flex:none;box-sizing:border-box;height:34px;padding:12px 8px 4px">{line(title, 11, c["fg_subtle"], 500)}</div>')
        for name, label, ranges, chord in entries:
            background = f"background:{css(c['hover'])};" if first else ""
            first = False
            shortcut = f'<div style="flex:none">{key_chips(chord, c)}</div>' if chord else ""
            rows += (f'<div style="display:flex;align-items:center;flex:none;gap:12px;box-sizing:border-box;height:32px;padding:0 8px;border-radius:6px;{background}">'
                     f'{icon(name, 12, c["fg_muted"], scale)}<div style="display:flex;align-items:center;flex:1 1 0;min-width:0;gap:8px;overflow:hidden">'
                     f'<div style="flex:none">{line(emphasised(label, ranges, c), 12, c["fg"])}</div></div>{shortcut}</div>')
    listed = f'<div style="display:flex;flex-direction:column;flex:1 1 0;min-height:0;padding:8px">{rows}</div>'
    layers = [(2, 4, 0.04), (16, 40, 0.14)] if mode == "light" else [(4, 8, 0.30), (20, 48, 0.55)]
    panel_shadow = box_shadow([(y, blur, css(c["shadow"], alpha)) for y, blur, alpha in layers])
    panel = (f'<div style="display:flex;flex-direction:column;box-sizing:border-box;width:600px;height:400px;border-radius:12px;font-size:12px;'
             f'background:{css(c["overlay"])};border:1px solid {css(c["border"])};box-shadow:{panel_shadow}">{query}{listed}</div>')
    parts.append(f'<div style="position:absolute;left:0;top:0;width:{width}px;height:{height}px;z-index:1;display:flex;justify-content:center;align-items:center">'
                 f'<div style="position:absolute;left:0;top:0;width:100%;height:100%;background:{css(c["backdrop"])}"></div>'
                 f'<div style="position:relative">{panel}</div></div>')
    return "".join(parts)


SYNTAX_SLOTS = ("keyword", "string", "number", "comment", "function", "type_name", "constant", "property", "tag", "attribute", "operator", "punctuation", "variable")


def syntax(mode):
    """The code colours of a built-in palette, from the table the palette test checks against."""
    text = (ROOT / "components/theme/tests/palette_oracle.py").read_text()
    row = re.search(rf'"{mode}": "([0-9A-F ]+)"', text.split("SYNTAX = {", 1)[1]).group(1)
    return {name: (int(v[0:2], 16), int(v[2:4], 16), int(v[4:6], 16), 1.0) for name, v in zip(SYNTAX_SLOTS, row.split())}


# Set on a line itself: a span of another face inside a line of Inter would make the line taller.
MONO_FAMILY = "font-family:GalleryMono"


def popup(mode, colours, content, extra, layer=None):
    """The raised look the hint popups share: overlay fill, 6 px corners, a border and the two shadows. As
    `layer` "shadow" only the shadow is drawn (the content kept for its size), as "fill" all but it."""
    shadow = "" if layer == "fill" else f"box-shadow:{box_shadow(shadows(mode, colours))};"
    if layer == "shadow":
        return f'<div class="shadow-only" style="box-sizing:border-box;border-radius:6px;border:1px solid transparent;{shadow}{extra}">{content}</div>'
    return (f'<div style="box-sizing:border-box;border-radius:6px;background:{css(colours["overlay"])};border:1px solid {css(colours["border"])};'
            f'{shadow}{extra}">{content}</div>')


def signature_label(label, active, colours, code):
    """A signature as the code highlighter colours it: a called name as a function, other words as
    variables, digits as numbers, brackets and separators as punctuation; the active parameter bold."""
    out = ""
    for match in re.finditer(r"[A-Za-z_][A-Za-z_0-9]*|[0-9]+|\s+|.", label):
        word, start = match.group(0), match.start()
        if word.isspace():
            colour = None
        elif word[0].isdigit():
            colour = code["number"]
        elif word[0].isalpha() or word[0] == "_":
            colour = code["function"] if label[match.end():match.end() + 1] == "(" else code["variable"]
        else:
            colour = code["punctuation"] if word in "()[]{},.;" else code["operator"]
        for i, ch in enumerate(word):
            at = start + i
            bold = active[0] <= at < active[1]
            style = f"color:{css(colours['fg'] if bold else colour or code['variable'])};" + ("font-weight:700;" if bold else "")
            out += f'<span style="{style}">{ch}</span>'
    return out


def field(placeholder, colours, scale, focused=False):
    """A small framed field holding only its placeholder; a focused one shows the steady caret at its start."""
    c = colours
    caret_html = f'<div style="position:absolute;left:0;top:0">{caret(c, scale, 12)}</div>' if focused else ""
    return (f'<div style="display:flex;flex:1 1 0;min-width:0;align-items:center;gap:8px;box-sizing:border-box;height:24px;padding:0 8px;'
            f'border:1px solid {css(c["focus"] if focused else c["border_strong"])};border-radius:6px;background:{css(c["surface"])}">'
            f'<div style="position:relative;flex:1 1 0;min-width:0">{line(placeholder, 12, c["fg_subtle"])}{caret_html}</div></div>')


def find_bar(colours, scale, unfolded, focused, options, status, problem, matches):
    c = colours
    ghost = lambda name, opacity=1.0: control(icon(name, 12, faded(c["fg"], opacity), scale), 24, 0, TRANSPARENT, TRANSPARENT, extra=f"width:24px;flex:none;opacity:{opacity}")
    row = [ghost("chevron-down" if unfolded else "chevron-right"), field("Find", c, scale, focused)]
    for name, pressed in zip(("case-sensitive", "whole-word", "regex"), options):
        row.append(control(icon(name, 12, c["fg"] if pressed else c["fg_muted"], scale), 24, 0, c["active"] if pressed else TRANSPARENT, TRANSPARENT,
                           extra="min-width:24px;flex:none"))
    row.append(f'<div style="flex:none;width:80px;text-align:center;display:flex;justify-content:center">{line(status, 11, c["danger"] if problem else c["fg_muted"])}</div>')
    for name in ("arrow-up", "arrow-down"):
        row.append(ghost(name, 1.0 if matches else 0.45))
    row.append(ghost("x"))
    rows = f'<div style="display:flex;align-items:center;gap:4px">{"".join(row)}</div>'
    if unfolded:
        button = lambda label: control(line(label, 12, c["fg"], 500), 24, 8, TRANSPARENT, TRANSPARENT, extra="flex:none")
        rows += (f'<div style="display:flex;align-items:center;gap:4px;padding-left:24px">{field("Replace", c, scale)}{button("Replace")}{button("Replace all")}</div>')
    return f'<div style="display:flex;flex-direction:column;gap:4px;padding:4px;font-size:11px">{rows}</div>'


def hints_page(mode, colours, scale):
    """The hints page: the completion menu for "su" with its documentation, the signature help on its
    second parameter, and the find bar folded (its field focused) and unfolded."""
    c = colours
    code = syntax(mode)
    parts = []
    items = (("SUM", (0, 2), "SUM(number 1; number 2; ...)", "function", "square-function"), ("SUMIF", (0, 2), "SUMIF(range; criterion; sum range)", "function", "square-function"),
             ("SUMSQ", (0, 2), "SUMSQ(number 1; number 2; ...)", "function", "square-function"), ("ISUM", (1, 3), None, "variable", "variable"))
    rows = ""
    for i, (label, (a, b), detail, kind, name) in enumerate(items):
        background = f"background:{css(c['active'])};" if i == 0 else ""
        text = line(emphasised(label, ((a, b),), c), 12, c["fg"], extra=MONO_FAMILY, scale=scale)
        # Set against the row's end as the window aligns text, from its exact width.
        height = round(12 * 1.618034 * scale) / scale
        detail_html = (f'<div style="flex:1 1 0;min-width:0;overflow:hidden;text-align:right;white-space:nowrap;font-size:12px;line-height:{height}px;'
                       f'color:{css(c["fg_subtle"])}">{detail}</div>') if detail else '<div style="flex:1 1 0"></div>'
        rows += (f'<div style="display:flex;align-items:center;flex:none;gap:8px;padding:2px 8px;border-radius:4px;{background}">'
                 f'{icon(name, 14, code[kind], scale)}<div style="flex:none">{text}</div>{detail_html}</div>')
    # The window draws both panels' shadows under both panels: neither shadow falls on the other
    # panel, where a browser draws a later box's shadow over an earlier box. So the shadows are a
    # layer of their own, under the panels.
    documentation = line("SUM(number 1; number 2; ...)", 12, c["fg"], extra=MONO_FAMILY, scale=scale) + line("Adds all the numbers in a range of cells.", 12, c["fg_muted"], scale=scale)
    parts.append('<style>.shadow-only > * { visibility: hidden }</style>')
    for layer in ("shadow", "fill"):
        menu = popup(mode, c, rows, "display:flex;flex-direction:column;width:440px;padding:4px", layer)
        docs = popup(mode, c, documentation, "display:flex;flex-direction:column;gap:6px;width:400px;padding:12px", layer)
        parts.append(at(16, 16, f'<div style="display:flex;align-items:flex-start;gap:4px;font-size:12px">{menu}{docs}</div>'))

    chevron = lambda name: control(icon(name, 12, c["fg"], scale), 24, 0, TRANSPARENT, TRANSPARENT, extra="width:24px;flex:none")
    header = (f'<div style="display:flex;align-items:center;gap:4px">{chevron("chevron-up")}{line("1/2", 12, c["fg_subtle"])}{chevron("chevron-down")}'
              f'{line(signature_label("SUM(number 1; number 2; ...)", (14, 22), c, code), 12, code["variable"], extra=MONO_FAMILY, scale=scale)}</div>')
    signature = popup(mode, c, header + line("Adds all the numbers in a range of cells.", 12, c["fg_muted"], scale=scale), "display:flex;flex-direction:column;gap:4px;max-width:800px;padding:6px 8px")
    parts.append(at(16, 200, signature))
    for y, unfolded in ((260, False), (320, True)):
        status, problem, matches = ("1 of 5", False, True) if unfolded else ("No results", True, False)
        bar = find_bar(c, scale, unfolded, not unfolded, (True, False, False), status, problem, matches)
        parts.append(at(16, y, popup(mode, c, bar, "width:440px")))
    return "".join(parts)


# Lays out text as the window does, then places the segmented control's thumb under its selected
# segment, as the control does from the segment's bounds of the frame before.
# It loads the faces first and waits for them: text measured before they have loaded is measured in
# another font, and a face is only fetched once something asks for it, so waiting alone could end at once.
def chrome_page(mode, colours, scale):
    """The chrome page: the window's own frame, 10 px inside the window, around a title bar in the
    round look, a downloading update strip at 42.6 %, an empty page and a status bar with the window's
    zoom. Where the frame leaves the window, nothing is drawn but the frame's shadow: with no
    compositor the server shows the window's premultiplied pixels, so the band is the shadow over black."""
    c = colours
    border, bg = css(c["border"]), css(c["bg"])
    layers = [(2, 4, 0.04), (16, 40, 0.14)] if mode == "light" else [(4, 8, 0.30), (20, 48, 0.55)]
    frame_shadow = box_shadow([(y, blur, css(c["shadow"][:3] + (alpha,))) for y, blur, alpha in layers])

    def round_button(name):
        return (f'<div class="snap" style="display:flex;align-items:center;justify-content:center;width:24px;height:24px;border-radius:9999px;'
                f'background:{css(c["hover"])}">{icon(name, 12, c["fg"], scale)}</div>')

    def icon_button(name):
        """A small ghost icon button at rest: nothing of it shows but its icon."""
        return control(icon(name, 12, c["fg"], scale), 24, 0, TRANSPARENT, TRANSPARENT, extra="width:24px;flex:none")

    controls = "".join(round_button(name) for name in ("minus", "square", "x"))
    title_bar = (f'<div style="display:flex;align-items:center;gap:8px;height:38px;flex:none;box-sizing:border-box;background:{bg};border-bottom:1px solid {border}">'
                 f'<div style="display:flex;flex:1 1 0%"><div style="display:flex;align-items:center;gap:8px;padding-left:12px"></div></div>'
                 f'<div style="display:flex;min-width:0">{line("Budget 2027.ods", 12, c["fg_muted"], 500, scale=scale)}</div>'
                 f'<div style="display:flex;flex:1 1 0%;justify-content:flex-end"><div style="display:flex;align-items:center;gap:8px;padding-right:8px">'
                 f'<div style="flex:none;display:flex;align-items:center;gap:8px">{controls}</div></div></div></div>')

    track, fill = css(c["border"]), css(c["fg"])
    progress_bar = (f'<div style="position:absolute;left:0;right:0;bottom:0"><div style="display:flex;gap:4px">'
                    f'<div style="position:relative;flex:1 1 0;height:2px;border-radius:9999px;overflow:hidden;background:{track}">{pill(0.426, fill)}</div></div></div>')
    banner = (f'<div style="position:relative;display:flex;align-items:center;gap:12px;padding:8px 8px 8px 16px;flex:none;box-sizing:border-box;'
              f'background:{css(c["surface"])};border-bottom:1px solid {border}">'
              f'{icon("download", 14, c["fg_muted"], scale)}'
              f'<div style="flex:1 1 0%;min-width:0">{line("Downloading 0.2.0… 43%", 12, c["fg"], scale=scale)}</div>'
              f'{icon_button("x")}{progress_bar}</div>')

    def item(content):
        return f'<div style="display:flex;align-items:center;gap:4px;height:100%;min-width:0;padding:0 6px;border-radius:4px">{content}</div>'

    def label(text):
        return f'<div style="display:flex;min-width:0">{line(text, 11, c["fg_muted"], scale=scale)}</div>'

    def side(content, trailing=False):
        end = "justify-content:flex-end;" if trailing else ""
        return f'<div style="display:flex;align-items:center;gap:2px;height:100%;min-width:0;overflow:hidden;{end}">{content}</div>'

    digit_height = round(16 * 0.875 * 1.2 * scale) / scale
    # Each digit stands in a cell of its own, as wide as its text rounded up to a whole pixel.
    digits = "".join(f'<div class="line" style="height:{digit_height}px;overflow:hidden"><span>{d}</span></div>' for d in "100")
    number = (f'<div style="display:flex;height:{digit_height}px;overflow:hidden;font-size:14px;line-height:{digit_height}px;color:{css(c["fg"])};'
              f'font-variant-numeric:tabular-nums">{digits}</div>')
    percent = f'<div style="font-size:12px;line-height:{round(12 * 1.618034 * scale) / scale}px">%</div>'
    reset = (f'<div style="display:flex;align-items:center;justify-content:center;min-width:48px;height:24px;border-radius:9999px">'
             f'{number}{percent}</div>')
    zoom = f'<div style="display:flex;align-items:center;gap:2px;flex:none">{icon_button("zoom-out")}{reset}{icon_button("zoom-in")}</div>'
    start = item(label("Ready")) + item(icon("cloud-check", 12, c["fg_muted"], scale)) + item(icon("bell", 12, c["fg_muted"], scale))
    status = (f'<div style="display:flex;align-items:center;justify-content:space-between;gap:8px;height:24px;flex:none;box-sizing:border-box;'
              f'padding:0 4px;background:{bg};border-top:1px solid {border};font-size:11px;color:{css(c["fg_muted"])}">'
              f'{side(start)}{side(item(label("Sum 42")) + zoom, trailing=True)}</div>')

    column = f'<div style="display:flex;flex-direction:column;width:100%;height:100%">{title_bar}{banner}<div style="flex:1 1 0%"></div>{status}</div>'
    frame = (f'<div style="position:absolute;left:10px;top:10px;right:10px;bottom:10px;box-sizing:border-box;overflow:hidden;border:1px solid {css(c["border_strong"])};'
             f'border-radius:8px;background:{bg};box-shadow:{frame_shadow}">{column}</div>')
    return f'<div style="position:absolute;inset:0;background:#000"></div>{frame}'


LAYOUT_SCRIPT = """<script>
Promise.all([400, 500, 600].map(weight => document.fonts.load(`${weight} 16px GalleryInter`)).concat([400, 600, 700].map(weight => document.fonts.load(`${weight} 16px GalleryMono`))))
    .then(() => document.fonts.ready).then(() => {
    // The window rounds a position half way between device pixels towards zero, the browser away from it.
    const half = element => {
        const top = element.getBoundingClientRect().top * devicePixelRatio;
        return Math.abs(top - Math.floor(top) - 0.5) < 1e-3;
    };
    for (const box of document.querySelectorAll('.snap'))
        if (half(box))
            box.style.cssText += `;position:relative;top:${-0.5 / devicePixelRatio}px`;
    // A text element is as wide as its widest line rounded up to a whole pixel.
    for (const line of document.querySelectorAll('.line'))
        line.style.width = Math.ceil(line.firstElementChild.getBoundingClientRect().width) + 'px';
    for (const line of document.querySelectorAll('.line'))
        if (half(line))
            line.style.cssText += `;position:relative;top:${-0.5 / devicePixelRatio}px`;
    // The control's probes fill what they measure, so they record the boxes inside the borders: the
    // thumb covers the segment inside its (transparent) border.
    for (const indicator of document.querySelectorAll('.indicator')) {
        const strip = indicator.parentElement, tab = strip.querySelector('.marked');
        indicator.style.left = (tab.getBoundingClientRect().left + tab.clientLeft - strip.getBoundingClientRect().left - strip.clientLeft) + 'px';
        indicator.style.width = tab.clientWidth + 'px';
    }
    for (const thumb of document.querySelectorAll('#thumb')) {
        const strip = thumb.parentElement, segment = thumb.nextElementSibling;
        const padding = strip.getBoundingClientRect().left + strip.clientLeft;
        thumb.style.left = (segment.getBoundingClientRect().left + segment.clientLeft - padding) + 'px';
        thumb.style.width = segment.clientWidth + 'px';
    }
});
</script>"""


def page(name, mode, scale):
    colours = palette(mode)
    body = {"components": components_page, "shell": shell_page, "buttons": buttons_page, "buttons-hover": lambda *a: buttons_page(*a, hovered="Save"), "forms": forms_page,
            "forms-open": lambda *a: forms_page(*a, open_list=True), "forms-switched": lambda *a: forms_page(*a, switched=True), "overlays": overlays_page,
            "overlays-popover": lambda *a: overlays_page(*a, popover=True), "overlays-dialog": lambda *a: overlays_page(*a, open_dialog=True),
            "menus": menus_page, "menus-hover": lambda *a: menus_page(*a, hovered="b.ods"),
            "palette-typed": palette_page, "hints": hints_page, "chrome": chrome_page}[name](mode, colours, scale)
    faces = "".join(f'@font-face{{font-family:GalleryInter;font-weight:{weight};src:url("{path.as_uri()}")}}' for weight, path in INTER_WEIGHTS.items())
    faces += "".join(f'@font-face{{font-family:GalleryMono;font-weight:{weight};src:url("{path.as_uri()}")}}' for weight, path in MONO_WEIGHTS.items())
    return (f'<!doctype html><html><head><style>{faces}'
            f'html,body{{margin:0;padding:0}}</style></head>'
            f'<body><div style="position:relative;width:{size(name)[0]}px;height:{size(name)[1]}px;overflow:hidden;background:{css(colours["bg"])};'
            f'color:{css(colours["fg"])};font-family:GalleryInter;font-size:16px">{body}</div>{LAYOUT_SCRIPT}</body></html>')


def size(name):
    """The window's size for a page or one of its states."""
    return SIZES.get(name.split("-")[0], (WIDTH, HEIGHT))


def screenshot(html, scale, out, width=WIDTH, height=HEIGHT):
    with tempfile.TemporaryDirectory() as work:
        source = pathlib.Path(work) / "page.html"
        source.write_text(html)
        profile = pathlib.Path(work) / "profile"
        profile.mkdir()
        command = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}", "--hide-scrollbars",
                   "--force-color-profile=srgb", "--allow-file-access-from-files", f"--force-device-scale-factor={scale}",
                   f"--window-size={width},{height}", "--virtual-time-budget=2000", f"--screenshot={out}", source.as_uri()]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        subprocess.run(command, check=True, capture_output=True)


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE
    folder.mkdir(parents=True, exist_ok=True)
    pages = sys.argv[2:] or PAGES
    unknown = [name for name in pages if name not in PAGES]
    if unknown:
        sys.exit(f"no such page: {' '.join(unknown)}; the pages are {' '.join(PAGES)}")
    for name in pages:
        for mode in MODES:
            for scale in SCALES:
                out = folder / f"{name}-{mode}@{scale}x.png"
                screenshot(page(name, mode, scale), scale, out, *size(name))
                print(out)


if __name__ == "__main__":
    main()
