#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/navigation/palette/kinds.h"
#include "framework/app/entity.h"
#include "framework/core/focus_handle.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::forms::text {
class TextInput;
}

namespace ulvo_ivra_component::navigation::palette {

// What the panel keeps between frames: the query its highlight was last reset for, the list's
// scroll and the highlighted row, counted over the rows of every section.
struct Cursor {
    std::optional<std::string> query;
    ivra::elements::div::ScrollHandle scroll;
    std::size_t highlight = 0;
};

// Row ids and where each row sits among the list's items (titles and rows), shared by the panel's
// listeners, with every item's place in the list's content: titles and rows have fixed heights,
// so the panel builds only the items in view and still scrolls to any of them.
struct RowLayout {
    std::vector<ivra::SharedString> ids;
    std::vector<std::size_t> row_items;
    std::vector<std::size_t> title_rows;
    std::vector<float> tops;
    std::vector<float> heights;
    // The list's padding, and its height before the first layout measured it.
    float padding = 0;
    float unmeasured_view = 0;

    // The content's height, its padding included.
    float extent() const { return tops.empty() ? 2 * padding : tops.back() + heights.back() + padding; }
    // Scrolls just far enough to show the item; the first item shows with the padding above it.
    void reveal(ivra::elements::div::ScrollHandle& scroll, std::size_t item) const;
};

// The floating panel of a palette: the query line over the scrolled rows, the highlight moved by
// keys and pointer, a pick reported after the close.
class PalettePanel {
public:
    PalettePanel(std::shared_ptr<std::vector<PaletteSection> const> sections, ivra::ElementId id, ivra::SharedString empty_text, ivra::Entity<forms::text::TextInput> query,
        CloseFn on_close, std::size_t initial_highlight, PickFn on_pick, ivra::FocusHandle own_focus);

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

    static void pick(std::size_t row, ivra::ElementId const& id, RowLayout const& layout, CloseFn const& on_close, PickFn const& on_pick, ivra::Window& window,
        ivra::App& app);
    // One step of the highlight with wrap-around, scrolling the row (and a title it opens) into view.
    static void move_highlight(ivra::Entity<Cursor> const& cursor, RowLayout const& layout, int step, ivra::App& app);

private:
    std::shared_ptr<std::vector<PaletteSection> const> m_sections;
    ivra::ElementId m_id;
    ivra::SharedString m_empty_text;
    ivra::Entity<forms::text::TextInput> m_query;
    CloseFn m_on_close;
    std::size_t m_initial_highlight;
    PickFn m_on_pick;
    ivra::FocusHandle m_own_focus;
};

}
