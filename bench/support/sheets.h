#pragma once

#include <filesystem>
#include <fstream>

namespace bench {

// A flat sheet of `rows` rows of ten numbers in B to K, every one above a million (about 23 MB for
// 20 000 rows): A1 stays empty for an edit.
inline void write_number_sheet(std::filesystem::path const& file, int rows = 20000)
{
    std::ofstream out(file);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1">
)";
    for (int row = 0; row < rows; ++row) {
        out << "  <table:table-row><table:table-cell/>";
        for (int column = 1; column <= 10; ++column) {
            auto value = 1000000 + row * 10 + column;
            out << "<table:table-cell office:value-type=\"float\" office:value=\"" << value << "\"><text:p>" << value << "</text:p></table:table-cell>";
        }
        out << "</table:table-row>\n";
    }
    out << " </table:table></office:spreadsheet></office:body>\n</office:document>\n";
}

}
