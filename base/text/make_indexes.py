#!/usr/bin/env python3
"""Writes the legacy encodings' index tables as C++ arrays, read from the pinned npm package
text-encoding (lib/encoding-indexes.js). Only the tables are carried into the program."""

import json
import pathlib
import re
import sys

TABLES = {
    # name in the package: (C++ name, element type)
    "big5": ("BIG5", "std::uint32_t"),
    "euc-kr": ("EUC_KR", "std::uint16_t"),
    "gb18030": ("GB18030", "std::uint16_t"),
    "jis0208": ("JIS0208", "std::uint16_t"),
    "windows-1251": ("WINDOWS_1251", "std::uint16_t"),
    "windows-1252": ("WINDOWS_1252", "std::uint16_t"),
}


def read_indexes(path):
    source = path.read_text(encoding="utf-8")
    start = source.index("{", source.index('global["encoding-indexes"]'))
    indexes, _ = json.JSONDecoder().raw_decode(source[start:])
    return indexes


def values(items):
    lines = []
    for i in range(0, len(items), 16):
        lines.append("    " + ", ".join(items[i : i + 16]) + ",")
    return "\n".join(lines)


def main():
    root, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    source = root / "node_modules/text-encoding/lib/encoding-indexes.js"
    if not source.exists():
        sys.exit(f"{source} is missing: run scripts/setup, which installs the pinned npm packages")
    indexes = read_indexes(source)
    parts = ['#include "base/text/indexes.h"', "", "namespace base::text::indexes {", ""]
    for name, (cname, kind) in TABLES.items():
        table = indexes[name]
        # 0 stands for "no code point": no index maps a pointer to U+0000.
        assert all(v != 0 for v in table)
        items = [str(v if v is not None else 0) for v in table]
        parts.append(f"extern {kind} const {cname}[{len(items)}] = {{\n{values(items)}\n}};")
        parts.append(f"extern std::size_t const {cname}_SIZE = {len(items)};")
        parts.append("")
    ranges = indexes["gb18030-ranges"]
    parts.append(f"extern GbRange const GB18030_RANGES[{len(ranges)}] = {{")
    parts.append(values([f"{{ {p}, {c} }}" for p, c in ranges]))
    parts.append("};")
    parts.append(f"extern std::size_t const GB18030_RANGES_SIZE = {len(ranges)};")
    parts.append("")
    parts.append("}")
    text = "\n".join(parts) + "\n"
    out.parent.mkdir(parents=True, exist_ok=True)
    if not out.exists() or out.read_text() != text:
        out.write_text(text)


main()
