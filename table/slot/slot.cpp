/*
 * Moves text imports between the waiting queue, the one dialog slot and the confirm. begin_preview
 * marks the shown import busy and numbers its request; apply_preview clears that mark for the
 * matching result, and until then take_confirmable_import refuses. A displaced import returns
 * through show_next_import.
 */
#include "table/slot/slot.h"

#include <utility>

#include "base/log.h"

namespace ulvo_table::slot {

ImportEntry* DialogSlot::import_entry() { return const_cast<ImportEntry*>(std::as_const(*this).import_entry()); }

ImportEntry const* DialogSlot::import_entry() const
{
    auto const* shown = dialog ? std::get_if<TextImport>(&*dialog) : nullptr;
    return shown ? shown->entry.get() : nullptr;
}

std::optional<TableDialog> DialogSlot::take() { return std::exchange(dialog, std::nullopt); }

void DialogSlot::show_dialog(TableDialog shown)
{
    auto displaced = std::exchange(dialog, std::move(shown));
    if (!displaced)
        return;
    if (auto* import = std::get_if<TextImport>(&*displaced)) {
        LOG_INFO(text::TARGET, "table: import waits behind another dialog");
        pending_imports.push_front(std::move(*import->entry));
    }
}

void DialogSlot::close() { dialog.reset(); }

ImportEntry* DialogSlot::show_next_import()
{
    if (dialog || pending_imports.empty())
        return nullptr;
    auto entry = std::make_shared<ImportEntry>(std::move(pending_imports.front()));
    pending_imports.pop_front();
    dialog = TextImport { std::move(entry) };
    auto* shown = import_entry();
    // An import displaced after its preview was applied keeps those rows, so null is returned
    // though it is now shown.
    return shown->busy ? shown : nullptr;
}

std::optional<text::PreviewRequest> DialogSlot::begin_preview()
{
    auto* entry = import_entry();
    if (!entry)
        return std::nullopt;
    // If generation 3 is still being read, this makes 4, so the late result 3 is refused.
    ++entry->generation;
    entry->busy = true;
    return text::PreviewRequest { entry->encoding, entry->separator, entry->quote, entry->bytes, entry->generation };
}

bool DialogSlot::apply_preview(text::PreviewResult result)
{
    auto* entry = import_entry();
    // Different imports can reach the same generation number, so the bytes must match too.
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
    auto* entry = import_entry();
    if (!entry || entry->busy || entry->broken)
        return std::nullopt;
    // Moved out before the reset, which drops the slot's hold on the entry.
    auto taken = std::move(*entry);
    dialog.reset();
    return taken;
}

}
