/*
 * Makes the flat OpenDocument text of a new workbook and writes it to disk as a template.
 * `blank_workbook` sets the escaped sheet name between two fixed halves of XML, and `write_blank`
 * stores a text under a fixed name in the folder it is given.
 */
#include "table/blank.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "platform/storage/file_io.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::text {

namespace {

constexpr std::string_view HEAD = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name=")";
constexpr std::string_view TAIL = R"("><table:table-column/><table:table-row><table:table-cell/></table:table-row></table:table></office:spreadsheet></office:body>
</office:document>
)";

}

std::string blank_workbook(std::string_view sheet_name)
{
    std::string text(HEAD);
    for (char c : sheet_name) {
        // The name lands in a double-quoted attribute, where these three characters would end the
        // value or break the XML. The name R&D grows from three characters to seven.
        if (c == '&')
            text += "&amp;";
        else if (c == '<')
            text += "&lt;";
        else if (c == '"')
            text += "&quot;";
        else
            text += c;
    }
    text += TAIL;
    return text;
}

std::string blank_workbook(ivra::App& app)
{
    return blank_workbook(ulvo_ui::i18n::t(app, "table.sheet.default", { { "n", "1" } }).view());
}

}

namespace ulvo_table {

base::Result<std::filesystem::path> write_blank(std::filesystem::path const& folder, std::string_view text)
{
    auto path = folder / "blank.fods";
    // The open fails when the name is a symbolic link, and an earlier file's content is cut off.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return base::Error::from_errno(errno, "cannot write the new document's template");
    auto written = ulvo_platform::storage::write_fd(fd, text);
    ::close(fd);
    // Checked after the close, so a failed write does not leave the descriptor open.
    TRY(written);
    return path;
}

}
