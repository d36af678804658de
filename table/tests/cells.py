"""Prints every non-empty cell of the first sheet of an .ods as "ADDRESS<TAB>TEXT", one a line, in
reading order, with the cell's formula after a second tab when it has one."""
import sys

from odf.namespaces import TABLENS
from odf.opendocument import load
from odf.table import Table, TableRow
from odf import teletype


def column_name(index):
    name = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


def main(path):
    document = load(path)
    sheet = document.spreadsheet.getElementsByType(Table)[0]
    row = 0
    for row_element in sheet.getElementsByType(TableRow):
        rows = int(row_element.getAttrNS(TABLENS, "number-rows-repeated") or 1)
        column = 0
        for cell in row_element.childNodes:
            if cell.qname[1] not in ("table-cell", "covered-table-cell"):
                continue
            columns = int(cell.getAttrNS(TABLENS, "number-columns-repeated") or 1)
            text = "\n".join(teletype.extractText(p) for p in cell.childNodes)
            formula = cell.getAttrNS(TABLENS, "formula")
            if text or formula:
                for r in range(rows):
                    for c in range(columns):
                        line = f"{column_name(column + c)}{row + r + 1}\t{text}"
                        if formula:
                            line += f"\t{formula}"
                        print(line)
            column += columns
        row += rows


if __name__ == "__main__":
    main(sys.argv[1])
