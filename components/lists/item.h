/*
 * Collects what one list row should show through chained calls and turns it into a div at the end.
 * Each setter changes the item in place and returns an rvalue reference to it, so a chain started
 * on a temporary must reach render, or be moved into a variable, within the same expression.
 * Nothing is checked or combined while setting: render resolves how the settings affect each
 * other, so the order of the calls does not matter. A list can read the label and the disabled
 * flag beforehand, as SelectableList does for its keyboard handling.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "framework/element/element_id.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::lists::item {

using ClickFn = std::shared_ptr<std::function<void(ivra::elements::div::ClickEvent const&, ivra::Window&, ivra::App&)> const>;

// A row's least height at a density (0 compact, 1 normal, 2 roomy), in rems.
float min_height_rems(std::uint8_t density);

// One row of a list: a label with up to two lines under it, optional content before and after,
// and the looks of a selected, keyboard-current, disabled or hovered row.
class ListItem {
public:
    ListItem(ivra::ElementId id, ivra::SharedString label)
        : m_id(std::move(id))
        , m_label(std::move(label))
    {
    }
    // Both numbers go unchanged to the accessibility tree, where places count from 1.
    ListItem&& position(std::size_t position, std::size_t set_size) &&
    {
        m_position = std::pair { position, set_size };
        return std::move(*this);
    }
    ListItem&& description(ivra::SharedString text) &&
    {
        m_description = std::move(text);
        return std::move(*this);
    }
    ListItem&& detail(ivra::SharedString text) &&
    {
        m_detail = std::move(text);
        return std::move(*this);
    }
    ListItem&& leading(ivra::ElementBox element) &&
    {
        m_leading = std::move(element);
        return std::move(*this);
    }
    ListItem&& trailing(ivra::ElementBox element) &&
    {
        m_trailing = std::move(element);
        return std::move(*this);
    }
    // A null callback leaves the row without click handling. The pointer is shared, so one block
    // can own the callbacks of many rows and each row can hold a share of it.
    ListItem&& on_click(ClickFn callback) &&
    {
        m_on_click = std::move(callback);
        return std::move(*this);
    }
    ListItem&& selected(bool on) &&
    {
        m_selected = on;
        return std::move(*this);
    }
    // Marks the keyboard's current row with a border in the focus colour; this is separate from
    // being selected, and a row can be both.
    ListItem&& cursor(bool on) &&
    {
        m_cursor = on;
        return std::move(*this);
    }
    // Keeps the stored callback, but render then leaves it out.
    ListItem&& disabled(bool on) &&
    {
        m_disabled = on;
        return std::move(*this);
    }
    ListItem&& strong(bool on) &&
    {
        m_strong = on;
        return std::move(*this);
    }
    // 0 plain, 1 muted, 2 subtle, 3 disabled.
    ListItem&& tone(std::uint8_t tone) &&
    {
        m_tone = tone;
        return std::move(*this);
    }
    ListItem&& strikethrough(bool on) &&
    {
        m_strikethrough = on;
        return std::move(*this);
    }

    // The reference points into this item, so copy the label if it must outlive the row.
    ivra::SharedString const& label() const { return m_label; }
    bool is_disabled() const { return m_disabled; }

    // Call it once: the leading and trailing elements are moved out of the item into the div.
    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::SharedString m_label;
    std::optional<std::pair<std::size_t, std::size_t>> m_position;
    std::optional<ivra::SharedString> m_description;
    std::optional<ivra::SharedString> m_detail;
    std::optional<ivra::ElementBox> m_leading;
    std::optional<ivra::ElementBox> m_trailing;
    ClickFn m_on_click;
    bool m_selected = false;
    bool m_cursor = false;
    bool m_disabled = false;
    bool m_strong = false;
    // Values above 3 are drawn as 3.
    std::uint8_t m_tone = 0;
    bool m_strikethrough = false;
};

}
