/*
 * Turns a file into an import with guessed settings, previews it, and derives the target path and
 * engine options for its open, keeping no state between calls.
 */
#include "table/text/import.h"

#include "base/fatal.h"

namespace ulvo_table::text {

base::Result<ImportEntry> read_import(std::filesystem::path const& path, bool chinese)
{
    // An unreadable file ends the call here with the reader's error.
    auto bytes = TRY(base::text::read_import_bytes(path));
    ImportEntry entry { .path = path };
    entry.separator = base::text::detect_separator(*bytes, path);
    entry.encoding = base::text::detect_encoding(*bytes, chinese);
    entry.bytes = std::move(bytes);
    return entry;
}

PreviewResult parse_preview(PreviewRequest const& request)
{
    // Missing bytes are previewed as an empty text.
    auto bytes = request.bytes ? std::string_view(*request.bytes) : std::string_view();
    return { base::text::parse_preview(request.encoding, request.separator, request.quote, bytes), request.bytes, request.generation };
}

std::filesystem::path import_target(std::filesystem::path const& work, std::string_view name)
{
    bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
    auto target = work / (plain ? std::filesystem::path(std::string(name)) : std::filesystem::path("import.csv"));
    // Checks the result independently of the name test above. For "/w/doc-3" and "a.csv" both
    // sides come to "/w/doc-3"; the added "" gives `work` a trailing slash, so its parent is the
    // folder itself.
    if (target.lexically_normal().parent_path() != (work / "").lexically_normal().parent_path())
        base::fatal("an import lies in its work folder");
    return target;
}

ImportOptions import_options(ImportEntry const& entry)
{
    std::vector<std::uint8_t> kinds;
    for (auto kind : entry.column_kinds)
        kinds.push_back(static_cast<std::uint8_t>(kind));
    return { entry.separator, entry.quote, static_cast<std::uint8_t>(entry.encoding), std::move(kinds) };
}

}
