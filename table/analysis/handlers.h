#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/analysis/arguments.h"
#include "table/slot/handlers.h"

// What the chart and pivot dialogs' controls do, each one of the slot's families: it finds the
// dialog of its own kind in the slot and changes that one choice.
namespace ulvo_table::analysis {

// The chart's kind, one of those its select offered.
template<slot::SlotWindow W>
slot::Pick<W> chart_kind_pick(std::vector<std::string> offered)
{
    return slot::text_picker<slot::Chart, W>([](slot::Chart& shown) { return &shown.settings.kind; },
        [offered = std::move(offered)](std::string_view id) -> std::optional<std::string> {
            if (std::ranges::find(offered, id) == offered.end())
                return std::nullopt;
            return std::string(id);
        });
}

template<slot::SlotWindow W>
slot::Set<W, bool> chart_legend_set()
{
    return slot::field_setter<slot::Chart, bool, W>([](slot::Chart& shown, bool on) { shown.settings.legend = on; });
}

// The role of the field at that position of the dialog's fields: its other places dropped, a new
// value summed. The select offers only the roles.
template<slot::SlotWindow W>
slot::Pick<W> pivot_role_pick(std::size_t position)
{
    return slot::listed_select<slot::PivotTable, W>(roles(), [position](slot::PivotTable& shown, std::string_view role) {
        if (position < shown.fields.size())
            set_field_role(shown.layout, shown.fields[position], role);
    });
}

// The summary of the value at that position; "other" keeps the one it has.
template<slot::SlotWindow W>
slot::Pick<W> pivot_summary_pick(std::size_t position)
{
    return [position](std::string_view id, W& window, ivra::Context<W>& cx) {
        slot::change_field<slot::PivotTable>(
            window,
            [&](slot::PivotTable& shown) {
                if (position >= shown.fields.size())
                    return false;
                set_summary(shown.layout, shown.fields[position], id);
                return true;
            },
            cx);
    };
}

}
