#include "table/text/import.h"

#include "base/fatal.h"
#include "base/log.h"

namespace ulvo_table::text {

base::Result<ImportEntry> read_import(std::filesystem::path const& path, bool chinese)
{
    auto bytes = TRY(base::text::read_import_bytes(path));
    ImportEntry entry { .path = path };
    entry.separator = base::text::detect_separator(*bytes, path);
    entry.encoding = base::text::detect_encoding(*bytes, chinese);
    entry.bytes = std::move(bytes);
    return entry;
}

PreviewResult parse_preview(PreviewRequest const& request)
{
    auto bytes = request.bytes ? std::string_view(*request.bytes) : std::string_view();
    return { base::text::parse_preview(request.encoding, request.separator, request.quote, bytes), request.bytes, request.generation };
}

ImportEntry* BookDialog::import_entry()
{
    auto* shown = std::get_if<TextImport>(&kind);
    return shown ? shown->entry.get() : nullptr;
}

void DialogSlot::show_dialog(BookDialog shown)
{
    std::swap(dialog, shown);
    if (auto* displaced = std::get_if<BookDialog::TextImport>(&shown.kind)) {
        LOG_INFO(TARGET, "table: import waits behind another dialog");
        pending_imports.push_front(std::move(*displaced->entry));
    }
}

void DialogSlot::close() { dialog = {}; }

ImportEntry* DialogSlot::show_next_import()
{
    if (!dialog.empty() || pending_imports.empty())
        return nullptr;
    auto entry = std::make_shared<ImportEntry>(std::move(pending_imports.front()));
    pending_imports.pop_front();
    dialog.kind = BookDialog::TextImport { std::move(entry) };
    auto* shown = dialog.import_entry();
    return shown->busy ? shown : nullptr;
}

std::optional<PreviewRequest> DialogSlot::begin_preview()
{
    auto* entry = dialog.import_entry();
    if (!entry)
        return std::nullopt;
    ++entry->generation;
    entry->busy = true;
    return PreviewRequest { entry->encoding, entry->separator, entry->quote, entry->bytes, entry->generation };
}

bool DialogSlot::apply_preview(PreviewResult result)
{
    auto* entry = dialog.import_entry();
    if (!entry || entry->generation != result.generation || entry->bytes != result.bytes)
        return false;
    entry->preview_rows = std::move(result.preview.rows);
    entry->column_kinds = std::move(result.preview.column_kinds);
    entry->broken = result.preview.broken;
    entry->busy = false;
    return true;
}

std::optional<ImportEntry> DialogSlot::take_confirmable_import()
{
    auto* entry = dialog.import_entry();
    if (!entry || entry->busy || entry->broken)
        return std::nullopt;
    auto taken = std::move(*entry);
    dialog = {};
    return taken;
}

std::filesystem::path import_target(std::filesystem::path const& work, std::string_view name)
{
    bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
    auto target = work / (plain ? std::filesystem::path(std::string(name)) : std::filesystem::path("import.csv"));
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
