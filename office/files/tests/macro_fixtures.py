#!/usr/bin/env python3
"""Writes the byte fixtures of the macro detection tests into the folder given as the argument."""
import os
import struct
import sys
import zipfile

out = sys.argv[1]


def path(name):
    return os.path.join(out, name)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def package(name, parts, comment=b""):
    with zipfile.ZipFile(path(name), "w", zipfile.ZIP_DEFLATED) as z:
        for part in parts:
            z.writestr(part, b"<x/>")
        z.comment = comment


package("clean.zip", ["[Content_Types].xml", "xl/workbook.xml"])
package("mixed-case.zip", ["[Content_Types].xml", "xl/VBAProject.bin", "xl/workbook.xml"])
package("upper-case.zip", ["XL/VBAPROJECT.BIN"])
package("basic.zip", ["mimetype", "Basic/Standard/Module1.xml"])
package("lower-basic.zip", ["mimetype", "basic/Standard/Module1.xml"])
package("short-name.zip", ["vbaProject.bi", "Basic"])
package("empty.zip", [])
package("long-comment.zip", ["xl/vbaProject.bin"], comment=b"c" * 65535)

# More parts than the end record's 16-bit count holds: Python writes the ZIP64 end record and its
# locator, and saturates the count in the plain one. The macro part comes last.
with zipfile.ZipFile(path("zip64.zip"), "w", zipfile.ZIP_STORED) as z:
    for i in range(69999):
        z.writestr(f"p{i}", b"")
    z.writestr("xl/vbaProject.bin", b"")

# The last directory entry's name runs past the end of the file.
data = bytearray(open(path("clean.zip"), "rb").read())
last = data.rfind(b"PK\x01\x02")
end = data.rfind(b"PK\x05\x06")
struct.pack_into("<H", data, last + 28, len(data) - last)
write("name-past-end.zip", bytes(data))


def compound(names):
    """A version 3 compound file: header, one FAT sector, then the directory as the last sector, so
    the last name occupies the file's last 128 bytes."""
    free, end_of_chain, fat_sector, none = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 24, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIIII", header, 40, 0, 1, 1, 0, 4096, end_of_chain, 0, end_of_chain, 0)
    struct.pack_into("<I", header, 76, 0)
    for i in range(1, 109):
        struct.pack_into("<I", header, 76 + 4 * i, free)
    fat = bytearray(b"\xff" * 512)
    struct.pack_into("<II", fat, 0, fat_sector, end_of_chain)

    def entry(name, kind, right, child):
        e = bytearray(128)
        encoded = name.encode("utf-16-le")
        e[0 : len(encoded)] = encoded
        struct.pack_into("<HBB", e, 64, len(encoded) + 2, kind, 1)
        struct.pack_into("<III", e, 68, none, right, child)
        struct.pack_into("<II", e, 116, end_of_chain, 0)
        return e

    entries = [entry("Root Entry", 5, none, 1)]
    for i, name in enumerate(names):
        entries.append(entry(name, 2, i + 2 if i + 1 < len(names) else none, none))
    directory = b"".join(entries)
    return bytes(header + fat + directory)


write("last-slot.xls", compound(["Workbook", "SummaryInformation", "_VBA_PROJECT"]))
write("no-project.xls", compound(["Workbook", "SummaryInformation", "_VBA_PROJECX"]))
# 640 bytes: the header and one slot, which holds the project stream.
write("one-slot.xls", compound(["_VBA_PROJECT"])[:512] + compound(["_VBA_PROJECT"])[1024 + 128 : 1024 + 256])

OOO = "http://openoffice.org/2004/office"
DECL = '<?xml version="1.0" encoding="UTF-8"?>\n'


def flat(name, body, prefix=b""):
    write(name, prefix + (DECL + body).encode())


flat("right.fods", f'<office:document xmlns:office="urn:office" xmlns:ooo="{OOO}"><office:scripts><ooo:libraries><ooo:library-embedded ooo:name="Standard"/></ooo:libraries></office:scripts></office:document>')
flat("default-namespace.fods", f'<document><libraries xmlns="{OOO}"><library-embedded/></libraries></document>')
flat("wrong-namespace.fods", f'<document xmlns:ooo="{OOO}/"><ooo:library-embedded/></document>')
flat("no-namespace.fods", "<document><library-embedded/></document>")
flat("unbound-prefix.fods", "<document><ooo:library-embedded/></document>")
flat("bom-blank-lines.fods", f'<document xmlns:ooo="{OOO}"><ooo:library-embedded/></document>', prefix=b"\xef\xbb\xbf\n\r\n \t\n")
flat("malformed-before.fods", f'<document xmlns:ooo="{OOO}"><a></b><ooo:library-embedded/></document>')
flat("malformed-after.fods", f'<document xmlns:ooo="{OOO}"><ooo:library-embedded/><a></b></document>')
flat("deep-256.fods", "<a>" * 255 + f'<library-embedded xmlns="{OOO}"/>' + "</a>" * 255)
flat("deep-257.fods", "<a>" * 256 + f'<library-embedded xmlns="{OOO}"/>' + "</a>" * 256)
entities = ['<!ENTITY lol "lol">'] + [f'<!ENTITY lol{i} "{("&lol" + (str(i - 1) if i > 1 else "") + ";") * 10}">' for i in range(1, 10)]
flat("entity-bomb.fods", "<!DOCTYPE d [" + "".join(entities) + f']><d xmlns:ooo="{OOO}">&lol9;<ooo:library-embedded/></d>')
write("letter.txt", b"x<document/>")
write("empty.fods", b"")
write("blank.fods", b"\xef\xbb\xbf\n\n  ")
