#!/usr/bin/env python3
"""Compiles the built-in catalogs (gettext PO files) into static C++ tables, in file order.

usage: compile_po.py OUT.cpp EN_US.po ZH_CN.po [HEADER NAMESPACE]

HEADER and NAMESPACE name where the two table functions are declared (by default the component
library's own built-in texts); an app compiles its message tables the same way.
"""
import ast
import sys


BUILTIN = "ulvo_ivra_component::i18n::builtin"


def entries(path):
    """(msgid, msgstr) pairs in file order, the header entry left out."""
    pairs = []
    field = None
    current = {}
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("msgid "):
            if "msgstr" in current:
                pairs.append((current["msgid"], current["msgstr"]))
            current = {"msgid": ast.literal_eval(line[6:])}
            field = "msgid"
        elif line.startswith("msgstr "):
            current["msgstr"] = ast.literal_eval(line[7:])
            field = "msgstr"
        elif line.startswith('"'):
            current[field] += ast.literal_eval(line)
        else:
            raise SystemExit(f"{path}: cannot read {line!r}")
    if "msgstr" in current:
        pairs.append((current["msgid"], current["msgstr"]))
    return [(k, v) for k, v in pairs if k]


def literal(text):
    out = '"'
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch == '"' or ch == "\\":
            out += "\\" + ch
        elif 32 <= byte < 127 and ch != "?":
            out += ch
        else:
            # Octal escapes end after three digits, so a following digit cannot join them.
            out += f"\\{byte:03o}"
    return out + '"'


def table(name, pairs):
    rows = "".join(f"    {{ {literal(k)}, {literal(v)} }},\n" for k, v in pairs)
    return f"Row const {name}[{len(pairs)}] = {{\n{rows}}};\n"


def main():
    out, en_path, zh_path = sys.argv[1:4]
    header, namespace = sys.argv[4:6] if len(sys.argv) > 4 else ("components/i18n/builtin.h", BUILTIN)
    en = entries(en_path)
    zh = entries(zh_path)
    if [k for k, _ in en] != [k for k, _ in zh]:
        raise SystemExit("the built-in catalogs hold different keys or orders")
    if len({k for k, _ in en}) != len(en):
        raise SystemExit("a catalog holds a key twice")
    source = (
        "// Made by components/i18n/compile_po.py from PO files; do not edit.\n"
        f'#include "{header}"\n\n'
        f"namespace {namespace} {{\n\n"
        + ("" if namespace == BUILTIN else f"using {BUILTIN}::Row;\n\n")
        + "namespace {\n\n"
        + table("EN_US", en) + "\n" + table("ZH_CN", zh)
        + "\n}\n\n"
        "std::span<Row const> en_us() { return EN_US; }\n"
        "std::span<Row const> zh_cn() { return ZH_CN; }\n\n"
        "}\n"
    )
    try:
        if open(out, encoding="utf-8").read() == source:
            return
    except FileNotFoundError:
        pass
    with open(out, "w", encoding="utf-8") as f:
        f.write(source)


if __name__ == "__main__":
    main()
