"""Makes spreadsheets that are small on disk and enormous once read, for the worker's load budget.

usage: hostile_files.py repeated-rows <target>   one row of 16 384 numbers, repeated 1 048 576 times
       hostile_files.py giant-cell <target>      one cell holding 1 GiB of "A"

Both are minimal ODF packages: the mimetype first and stored, a manifest, and the content.
"""

import sys
import zipfile

MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">
 <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
</manifest:manifest>"""

HEAD = ('<?xml version="1.0" encoding="UTF-8"?>'
        '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
        ' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
        ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3">'
        '<office:body><office:spreadsheet><table:table table:name="S">')
TAIL = '</table:table></office:spreadsheet></office:body></office:document-content>'

REPEATED_ROWS = ('<table:table-row table:number-rows-repeated="1048576"><table:table-cell'
                 ' office:value-type="float" office:value="1" table:number-columns-repeated="16384"/>'
                 '</table:table-row>')


def main(kind, target):
    with zipfile.ZipFile(target, "w") as package:
        package.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet",
                         compress_type=zipfile.ZIP_STORED)
        package.writestr("META-INF/manifest.xml", MANIFEST, compress_type=zipfile.ZIP_DEFLATED)
        content = zipfile.ZipInfo("content.xml", date_time=(2020, 1, 1, 0, 0, 0))
        content.compress_type = zipfile.ZIP_DEFLATED
        with package.open(content, "w", force_zip64=True) as out:
            out.write(HEAD.encode())
            if kind == "repeated-rows":
                out.write(REPEATED_ROWS.encode())
            elif kind == "giant-cell":
                out.write(b'<table:table-row><table:table-cell office:value-type="string"><text:p>')
                chunk = b"A" * (1 << 24)
                for _ in range(64):
                    out.write(chunk)
                out.write(b"</text:p></table:table-cell></table:table-row>")
            else:
                raise SystemExit("unknown kind " + kind)
            out.write(TAIL.encode())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
