#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "components/buttons/size.h"
#include "components/forms/options.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::forms::select {

using ChangeFn = std::shared_ptr<std::function<void(ivra::SharedString const&, ivra::Window&, ivra::App&)> const>;

// The highlight after `key` ("up", "down", "home", "end") from `current`, wrapping past the ends
// and skipping disabled choices; nothing for any other key. Up and down stay put when no choice is
// enabled; home falls back to the last index and end to the first. An empty list keeps `current`.
std::optional<std::size_t> step_choice(std::string_view key, std::vector<options::Choice> const& options, std::size_t current);

// Where the keyboard starts: the current choice, else the first enabled one, else the last.
std::size_t default_row(std::vector<options::Choice> const& options, std::optional<std::size_t> current);

// What a drop-down keeps between frames: whether its list shows, the row the keyboard acts on, the
// trigger's bounds as last painted and the list's scroll.
struct Picker {
    static constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::forms::select";

    std::optional<std::size_t> scrolled_to;
    ivra::elements::div::ScrollHandle scroll;
    std::size_t highlight = 0;
    ivra::Bounds<ivra::Pixels> anchor;
    bool open = false;

    // Gives `trigger` the picker's press, keys, anchor and open list. `focus` is the trigger's focus
    // handle, `current` the index of the current choice and `pick` what a row press or Enter picks.
    static ivra::ElementBox attach(ivra::elements::div::Div trigger, ivra::ElementId const& id, options::Choices options, std::optional<std::size_t> current,
        ivra::FocusHandle const& focus, options::PickFn pick, ivra::Window& window, ivra::App& app);
};

// The drop-down choice control: a field that shows the current choice and opens a floating list.
class Select {
public:
    Select(ivra::ElementId id, std::vector<options::Choice> options)
        : m_id(std::move(id))
        , m_options(std::make_shared<std::vector<options::Choice> const>(std::move(options)))
    {
    }
    // Choices the owner keeps and hands over every frame without copying them, as a long
    // validation list is.
    Select(ivra::ElementId id, options::Choices options)
        : m_id(std::move(id))
        , m_options(std::move(options))
    {
    }
    Select&& selected(ivra::SharedString key) &&
    {
        m_selected = std::move(key);
        return std::move(*this);
    }
    Select&& placeholder(ivra::SharedString text) &&
    {
        m_placeholder = std::move(text);
        return std::move(*this);
    }
    Select&& label(ivra::SharedString text) &&
    {
        m_label = std::move(text);
        return std::move(*this);
    }
    Select&& on_change(ChangeFn callback) &&
    {
        m_on_change = std::move(callback);
        return std::move(*this);
    }
    Select&& disabled(bool disabled) &&
    {
        m_disabled = disabled;
        return std::move(*this);
    }
    Select&& size(buttons::ControlSize size) &&
    {
        m_size = size;
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    options::Choices m_options;
    std::optional<ivra::SharedString> m_selected;
    std::optional<ivra::SharedString> m_placeholder;
    std::optional<ivra::SharedString> m_label;
    ChangeFn m_on_change;
    bool m_disabled = false;
    buttons::ControlSize m_size = buttons::ControlSize::Medium;
};

}
