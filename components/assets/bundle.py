#!/usr/bin/env python3
"""Gathers the component library's embedded files and writes the table that embeds them.

Every file comes from an installed package (scripts/setup installs them): the fonts from Debian's
font packages and npm, the icons from npm, the map from npm with country codes from Debian's
iso-codes. The files are staged under OUT/files by their table path; OUT/table.cpp embeds them
with .incbin and carries each file's SHA-256, so that a changed file changes the source a
compiler cache sees.

usage: bundle.py ROOT OUT
"""
import hashlib
import json
import pathlib
import struct
import sys
import zlib

INTER = pathlib.Path("/usr/share/fonts/opentype/inter")
JETBRAINS = pathlib.Path("/usr/share/fonts/truetype/jetbrains-mono")
ISO_CODES = pathlib.Path("/usr/share/iso-codes/json/iso_3166-1.json")


def woff_to_sfnt(data):
    """The sfnt font a WOFF 1.0 file wraps, table for table: each table inflated when it was
    compressed, the directory rebuilt with the original checksums."""
    signature, flavor, _length, num_tables = struct.unpack_from(">4sIIH", data, 0)
    if signature != b"wOFF":
        raise SystemExit("not a WOFF file")
    tables = []
    for i in range(num_tables):
        tag, offset, comp_length, orig_length, checksum = struct.unpack_from(">4sIIII", data, 44 + 20 * i)
        raw = data[offset:offset + comp_length]
        body = zlib.decompress(raw) if comp_length < orig_length else raw
        if len(body) != orig_length:
            raise SystemExit(f"table {tag!r} inflates to {len(body)} bytes, not {orig_length}")
        tables.append((tag, checksum, body))
    tables.sort(key=lambda t: t[0])
    entry_selector = max(n for n in range(16) if (1 << n) <= num_tables)
    search_range = (1 << entry_selector) * 16
    out = bytearray(struct.pack(">IHHHH", flavor, num_tables, search_range, entry_selector, num_tables * 16 - search_range))
    offset = 12 + 16 * num_tables
    directory = bytearray()
    bodies = bytearray()
    for tag, checksum, body in tables:
        directory += struct.pack(">4sIII", tag, checksum, offset + len(bodies), len(body))
        bodies += body + b"\0" * (-len(body) % 4)
    return bytes(out + directory + bodies)


def topology_to_geojson(topology, iso):
    """The countries of a TopoJSON topology as GeoJSON MultiPolygons at two decimals."""
    sx, sy = topology["transform"]["scale"]
    tx, ty = topology["transform"]["translate"]
    arcs = []
    for arc in topology["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append([round(x * sx + tx, 2), round(y * sy + ty, 2)])
        arcs.append(points)

    def ring(indexes):
        points = []
        for index in indexes:
            arc = arcs[index] if index >= 0 else arcs[~index][::-1]
            points.extend(arc if not points else arc[1:])
        return points

    features = []
    for geometry in topology["objects"]["countries"]["geometries"]:
        polygons = geometry["arcs"] if geometry["type"] == "MultiPolygon" else [geometry["arcs"]]
        name = geometry["properties"]["name"]
        properties = {"name": name}
        code = iso.get(geometry.get("id")) or ("XK" if name == "Kosovo" else None)
        if code:
            properties["iso"] = code
        features.append({
            "type": "Feature",
            "properties": properties,
            "geometry": {"type": "MultiPolygon", "coordinates": [[ring(r) for r in polygon] for polygon in polygons]},
        })
    return {"type": "FeatureCollection", "features": features}


def gather(root):
    modules = root / "node_modules"
    files = {}
    for face in ("Regular", "Medium", "SemiBold", "Italic"):
        files[f"fonts/Inter-{face}.ttf"] = (INTER / f"Inter-{face}.otf").read_bytes()
    files["fonts/Inter-LICENSE.txt"] = pathlib.Path("/usr/share/doc/fonts-inter/copyright").read_bytes()
    for face in ("Regular", "Medium"):
        files[f"fonts/JetBrainsMono-{face}.ttf"] = (JETBRAINS / f"JetBrainsMono-{face}.ttf").read_bytes()
    files["fonts/JetBrainsMono-LICENSE.txt"] = pathlib.Path("/usr/share/doc/fonts-jetbrains-mono/copyright").read_bytes()
    plex = modules / "@ibm/plex-sans"
    files["fonts/ibm-plex-sans/IBMPlexSans-Regular.ttf"] = woff_to_sfnt((plex / "fonts/complete/woff/IBMPlexSans-Regular.woff").read_bytes())
    files["fonts/ibm-plex-sans/IBMPlexSans-LICENSE.txt"] = (plex / "LICENSE.txt").read_bytes()

    lucide = modules / "lucide-static"
    files["icons/LICENSE"] = (lucide / "LICENSE").read_bytes()
    for name in (root / "components/assets/icons.txt").read_text().split():
        files[f"icons/{name}.svg"] = (lucide / "icons" / f"{name}.svg").read_bytes()

    iso = {c["numeric"]: c["alpha_2"] for c in json.loads(ISO_CODES.read_text())["3166-1"]}
    topology = json.loads((modules / "world-atlas/countries-110m.json").read_text())
    geojson = topology_to_geojson(topology, iso)
    files["maps/countries.geojson"] = json.dumps(geojson, ensure_ascii=False, separators=(",", ":")).encode()
    return files


def write_if_changed(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() and path.read_bytes() == data:
        return
    path.write_bytes(data)


def main():
    root = pathlib.Path(sys.argv[1])
    out = pathlib.Path(sys.argv[2])
    files = gather(root)
    paths = sorted(files, key=lambda p: p.encode())
    asm = []
    rows = []
    for i, path in enumerate(paths):
        staged = out / "files" / path
        write_if_changed(staged, files[path])
        digest = hashlib.sha256(files[path]).hexdigest()
        asm.append(f'    ".balign 16\\n"\n    "ulvo_asset_{i}:\\n"\n    ".incbin \\"{staged}\\"\\n"\n    "ulvo_asset_{i}_end:\\n"\n    // sha256 {digest}\n')
        rows.append(f'    {{ "{path}", ulvo_asset_{i}, ulvo_asset_{i}_end }},\n')
    externs = "".join(f"extern unsigned char const ulvo_asset_{i}[];\nextern unsigned char const ulvo_asset_{i}_end[];\n" for i in range(len(paths)))
    source = (
        "// Made by components/assets/bundle.py; do not edit.\n"
        '#include "components/assets/table.h"\n\n'
        "asm(\".section .rodata\\n\"\n" + "".join(asm) + "    \".previous\\n\");\n\n"
        'extern "C" {\n' + externs + "}\n\n"
        "namespace ulvo_ivra_component::assets {\n\n"
        "namespace {\n\n"
        "struct Row {\n    char const* path;\n    unsigned char const* begin;\n    unsigned char const* end;\n};\n\n"
        f"Row const ROWS[{len(paths)}] = {{\n" + "".join(rows) + "};\n\n"
        "}\n\n"
        "std::span<Entry const> table()\n{\n"
        f"    static Entry const entries[{len(paths)}] = {{\n"
        + "".join(f"        {{ ROWS[{i}].path, std::span<std::uint8_t const>(ROWS[{i}].begin, ROWS[{i}].end) }},\n" for i in range(len(paths)))
        + "    };\n    return entries;\n}\n\n}\n"
    )
    write_if_changed(out / "table.cpp", source.encode())


if __name__ == "__main__":
    main()
