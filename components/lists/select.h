#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/lists/item.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"
#include "framework/platform/dispatcher.h"

namespace ulvo_ivra_component::lists::select {

// How a selectable list's highlight moves past its disabled rows. "down" searches forward from the
// row after the current one and "home" from the first; "up" searches backward from the row before
// the current one and "end" from the last. None found: the highlight stays where it is.

// The first row at or after `from` that is not disabled.
std::optional<std::size_t> next_enabled(std::vector<bool> const& disabled, std::size_t from);
// The last row before `end` that is not disabled.
std::optional<std::size_t> previous_enabled(std::vector<bool> const& disabled, std::size_t end);

// Text in full Unicode lower case, so that typed text and labels compare without regard to case.
std::string lower_case(std::string_view text);

// The first enabled row, from `start` on and wrapping round, whose lower-cased label begins with
// `query` (already lower-cased). A one-character query starts one row after `start`, so repeating a
// letter steps to the next row with it; a longer one tests the current row first.
std::optional<std::size_t> typeahead_search(std::vector<std::string> const& lowered_labels, std::vector<bool> const& disabled, std::size_t start, std::string_view query);

enum class SelectMode : std::uint8_t {
    Single = 0,
    Toggle = 1,
    Extend = 2,
    All = 3,
};

// What a list keeps between frames; the selection itself stays with the host.
struct Cursor {
    static constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::lists::select";

    std::string typeahead;
    std::optional<ivra::platform::Instant> last_typed;
    std::optional<std::vector<ivra::SharedString>> seen;
    std::optional<std::vector<ivra::SharedString>> pending;
    std::optional<ivra::SharedString> cursor_key;
    ivra::SharedString anchor_key;
    ivra::elements::div::ScrollHandle scroll;
    // The row to bring into view at the next frame: a long list may not have built it yet, so the
    // frame that builds it asks the scroll for it.
    std::optional<std::size_t> reveal;
    std::size_t index = 0;
    std::size_t anchor = 0;
    bool enter_armed = false;
    // Whether the rows' repeated keys were reported, so that a host which keeps sending them is
    // told once and not every frame.
    bool warned_duplicates = false;
};

using ChangeFn = std::shared_ptr<std::function<void(std::vector<ivra::SharedString> const&, ivra::Window&, ivra::App&)> const>;
using ActivateFn = std::shared_ptr<std::function<void(ivra::SharedString const&, ivra::Window&, ivra::App&)> const>;

// A focusable, scrolling column of rows with single or multiple selection, a keyboard cursor,
// type-ahead and activation by Enter or double click. The host passes the selection every frame
// and receives each new one whole.
class SelectableList {
public:
    explicit SelectableList(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    // The host's styling of the list box: size, padding, background.
    SelectableList&& base(ivra::elements::div::Div base) &&
    {
        m_base = std::move(base);
        return std::move(*this);
    }
    SelectableList&& item(ivra::SharedString key, item::ListItem row) &&
    {
        m_items.emplace_back(std::move(key), std::move(row));
        return std::move(*this);
    }
    SelectableList&& selected(std::vector<ivra::SharedString> keys) &&
    {
        m_selected = std::move(keys);
        return std::move(*this);
    }
    SelectableList&& label(ivra::SharedString text) &&
    {
        m_label = std::move(text);
        return std::move(*this);
    }
    SelectableList&& on_change(ChangeFn callback) &&
    {
        m_on_change = std::move(callback);
        return std::move(*this);
    }
    SelectableList&& on_activate(ActivateFn callback) &&
    {
        m_on_activate = std::move(callback);
        return std::move(*this);
    }
    SelectableList&& multiple(bool on) &&
    {
        m_multiple = on;
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::elements::div::Div m_base;
    std::vector<std::pair<ivra::SharedString, item::ListItem>> m_items;
    std::vector<ivra::SharedString> m_selected;
    std::optional<ivra::SharedString> m_label;
    ChangeFn m_on_change;
    ActivateFn m_on_activate;
    bool m_multiple = false;
};

}
