#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "components/forms/options.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::forms::check {

enum class CheckState : std::uint8_t { Unchecked = 0,
    Checked = 1,
    Indeterminate = 2 };

using ChangeFn = std::shared_ptr<std::function<void(bool, ivra::Window&, ivra::App&)> const>;
using SelectionFn = std::shared_ptr<std::function<void(std::vector<ivra::SharedString> const&, ivra::Window&, ivra::App&)> const>;

// What a click on a box in `state` asks for: only a checked box asks to be unchecked.
constexpr bool requested_by_click(CheckState state)
{
    return state != CheckState::Checked;
}

// A square box with a check or a dash and an optional label. The owner holds the state, passes it
// every frame and changes it from the callback.
class Checkbox {
public:
    static constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::forms::check";

    explicit Checkbox(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    Checkbox&& label(ivra::SharedString text) &&
    {
        m_label = std::move(text);
        return std::move(*this);
    }
    Checkbox&& state(CheckState state) &&
    {
        m_state = state;
        return std::move(*this);
    }
    Checkbox&& disabled(bool disabled) &&
    {
        m_disabled = disabled;
        return std::move(*this);
    }
    Checkbox&& on_change(ChangeFn callback) &&
    {
        m_on_change = std::move(callback);
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::optional<ivra::SharedString> m_label;
    ChangeFn m_on_change;
    CheckState m_state = CheckState::Unchecked;
    bool m_disabled = false;
};

// The keys of `options` to report after a click asked `checked` of the option at `clicked`: in
// option order, dropping selected keys that no option carries.
std::vector<ivra::SharedString> selection_after_click(std::vector<options::Choice> const& options, std::vector<ivra::SharedString> const& selected,
    std::size_t clicked, bool checked);

// One check box per option, in a column; a click reports the new list of selected keys.
class CheckboxGroup {
public:
    explicit CheckboxGroup(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    CheckboxGroup&& options(std::vector<options::Choice> options) &&
    {
        m_options = std::move(options);
        return std::move(*this);
    }
    // Options made of plain texts, each its own key and label; the list is taken over whole.
    CheckboxGroup&& with_items(std::vector<ivra::SharedString> items) &&;
    CheckboxGroup&& selected(std::vector<ivra::SharedString> keys) &&
    {
        m_selected = std::move(keys);
        return std::move(*this);
    }
    CheckboxGroup&& on_change(SelectionFn callback) &&
    {
        m_on_change = std::move(callback);
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::vector<options::Choice> m_options;
    std::vector<ivra::SharedString> m_selected;
    SelectionFn m_on_change;
};

}

template<>
struct fmt::formatter<ulvo_ivra_component::forms::check::CheckState> : fmt::formatter<std::string_view> {
    auto format(ulvo_ivra_component::forms::check::CheckState state, format_context& ctx) const
    {
        using ulvo_ivra_component::forms::check::CheckState;
        return fmt::formatter<std::string_view>::format(state == CheckState::Checked ? "Checked" : state == CheckState::Indeterminate ? "Indeterminate"
                                                                                                                                      : "Unchecked",
            ctx);
    }
};
