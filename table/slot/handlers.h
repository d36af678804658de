#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/fatal.h"
#include "components/forms/number.h"
#include "components/forms/select.h"
#include "components/forms/switch.h"
#include "framework/app/app.h"
#include "table/slot/slot.h"

namespace ivra {
class Window;
}

// What the controls of the window's dialogs do. A control never holds dialog state: its handler
// runs one update of the window, finds the dialog of its own kind in the slot, changes one field
// (or hands the dialog to the operation that applies it) and has the window redrawn. So a control
// of a dialog that is gone, or that another dialog replaced, changes nothing.
namespace ulvo_table::slot {

// A window holding the slot. `close_dialog` empties it, redraws and brings up a waiting import.
template<typename W>
concept SlotWindow = requires(W& window, ivra::Context<W>& cx)
{
    {
        window.dialogs
        } -> std::convertible_to<DialogSlot&>;
    window.close_dialog(cx);
};

// A picker's or select's choice, by its item id.
template<typename W>
using Pick = std::function<void(std::string_view id, W&, ivra::Context<W>&)>;
// A switch's or number input's new value.
template<typename W, typename Value>
using Set = std::function<void(Value, W&, ivra::Context<W>&)>;
template<typename W>
using Press = std::function<void(W&, ivra::Window&, ivra::Context<W>&)>;
// What follows a stored change in the same event, with the dialog back in the slot.
template<typename W>
using After = std::function<void(W&, ivra::Context<W>&)>;

// A field of a kind, for the handlers: a pointer to it, or null where the field is not there
// (a column the preview no longer has).
template<auto Member>
inline constexpr auto field = [](auto& kind) { return &(kind.*Member); };

template<auto Member>
inline constexpr auto assign = [](auto& kind, auto value) { kind.*Member = std::move(value); };

// The one update of every field handler: the dialog out of the slot, changed only when it is of
// the kind, put back unchanged otherwise, and the window redrawn whatever happened. True when the
// change was made.
template<typename Kind, SlotWindow W, typename Change>
bool change_field(W& window, Change&& change, ivra::Context<W>& cx)
{
    auto taken = window.dialogs.take();
    bool changed = false;
    if (taken) {
        if (auto* shown = std::get_if<Kind>(&*taken))
            changed = change(*shown);
        window.dialogs.dialog = std::move(taken);
    }
    cx.notify();
    return changed;
}

// An index picker's item id: the decimal position of the item in the list its dialog showed.
inline std::optional<std::size_t> parse_index(std::string_view id)
{
    std::size_t index = 0;
    auto [end, failed] = std::from_chars(id.data(), id.data() + id.size(), index);
    if (id.empty() || failed != std::errc() || end != id.data() + id.size())
        return std::nullopt;
    return index;
}

// 1. Index pickers: the item at that position of a list of `count`, as the field's value. An id
// that is not a number stops the program with `unnumbered`, the picker's statement that its ids
// are indexes; without one it changes nothing. An index past the list changes nothing.
template<typename Kind, SlotWindow W, typename Field>
Pick<W> index_picker(Field field, std::size_t count, char const* unnumbered = nullptr, After<W> after = {})
{
    return [field, count, unnumbered, after = std::move(after)](std::string_view id, W& window, ivra::Context<W>& cx) {
        auto index = parse_index(id);
        if (!index && unnumbered)
            base::fatal(unnumbered);
        bool changed = change_field<Kind>(
            window,
            [&](Kind& shown) {
                auto* target = field(shown);
                if (!index || *index >= count || !target)
                    return false;
                *target = static_cast<std::remove_pointer_t<decltype(target)>>(*index);
                return true;
            },
            cx);
        if (changed && after)
            after(window, cx);
    };
}

// 2. Text pickers: the item id made into the field's value by `convert` (none changes nothing).
template<typename Kind, SlotWindow W, typename Field, typename Convert>
Pick<W> text_picker(Field field, Convert convert, After<W> after = {})
{
    return [field, convert, after = std::move(after)](std::string_view id, W& window, ivra::Context<W>& cx) {
        bool changed = change_field<Kind>(
            window,
            [&](Kind& shown) {
                auto* target = field(shown);
                auto value = convert(id);
                if (!value || !target)
                    return false;
                *target = std::move(*value);
                return true;
            },
            cx);
        if (changed && after)
            after(window, cx);
    };
}

// The id stored as it is.
inline constexpr auto as_is = [](std::string_view id) { return std::optional<std::string>(std::string(id)); };

// 3. Listed-choice selects: the picked id looked up among the select's own choices (texts of
// static storage), the setter given the listed text. The select offers only its choices, so any
// other id is a broken invariant.
template<typename Kind, SlotWindow W, typename Setter>
Pick<W> listed_select(std::span<std::string_view const> choices, Setter set)
{
    return [choices, set](std::string_view id, W& window, ivra::Context<W>& cx) {
        auto listed = std::ranges::find(choices, id);
        if (listed == choices.end())
            base::fatal("a listed choice");
        change_field<Kind>(
            window,
            [&](Kind& shown) {
                set(shown, *listed);
                return true;
            },
            cx);
    };
}

// 4. Switches and number inputs: the setter writes the new value into the dialog's field.
template<typename Kind, typename Value, SlotWindow W, typename Setter>
Set<W, Value> field_setter(Setter set)
{
    return [set](Value value, W& window, ivra::Context<W>& cx) {
        change_field<Kind>(
            window,
            [&](Kind& shown) {
                set(shown, value);
                return true;
            },
            cx);
    };
}

// 5. Buttons. The dialog taken out of the slot and closed; when it is of the kind, the operation
// applies it. Any other dialog is just closed. The redraw is the closing's.
template<typename Kind, SlotWindow W, typename Apply>
Press<W> apply_button(Apply apply)
{
    return [apply](W& window, ivra::Window& shown, ivra::Context<W>& cx) {
        auto taken = window.dialogs.take();
        window.close_dialog(cx);
        if (taken)
            if (auto* dialog = std::get_if<Kind>(&*taken))
                apply(window, std::move(*dialog), shown, cx);
    };
}

// A button whose step needs nothing of the dialog: the slot emptied whatever it held, then the step.
template<SlotWindow W, typename Step>
Press<W> closing_button(Step step)
{
    return [step](W& window, ivra::Window& shown, ivra::Context<W>& cx) {
        window.close_dialog(cx);
        step(window, shown, cx);
    };
}

// A button bound to a window operation that finds what it needs in the slot itself.
template<SlotWindow W, typename Operation>
Press<W> operation_button(Operation operation)
{
    return [operation](W& window, ivra::Window& shown, ivra::Context<W>& cx) { operation(window, shown, cx); };
}

// The controls' side: each runs its handler in one update of the window, held weakly, so a gone
// window makes the control do nothing.
template<SlotWindow W>
ulvo_ivra_component::forms::select::ChangeFn on_pick(ivra::WeakEntity<W> weak, Pick<W> pick)
{
    return std::make_shared<std::function<void(ivra::SharedString const&, ivra::Window&, ivra::App&)> const>(
        [weak = std::move(weak), pick = std::move(pick)](ivra::SharedString const& id, ivra::Window&, ivra::App& app) {
            if (auto window = weak.upgrade())
                app.update_entity(*window, [&](W& state, ivra::Context<W>& cx) { pick(id.view(), state, cx); });
        });
}

template<SlotWindow W>
ulvo_ivra_component::forms::switch_::ChangeFn on_switch(ivra::WeakEntity<W> weak, Set<W, bool> set)
{
    return std::make_shared<std::function<void(bool, ivra::Window&, ivra::App&)> const>([weak = std::move(weak), set = std::move(set)](bool on, ivra::Window&, ivra::App& app) {
        if (auto window = weak.upgrade())
            app.update_entity(*window, [&](W& state, ivra::Context<W>& cx) { set(on, state, cx); });
    });
}

// A number input's value, whole and within the field's type; the input's own bounds keep it within
// the dialog's. A value that is no finite number is refused before it is clamped: no cast can
// make a number of it.
template<typename Value, SlotWindow W>
ulvo_ivra_component::forms::number::ValueFn on_number(ivra::WeakEntity<W> weak, Set<W, Value> set)
{
    return std::make_shared<std::function<void(double, ivra::Window&, ivra::App&)> const>([weak = std::move(weak), set = std::move(set)](double typed, ivra::Window&, ivra::App& app) {
        if (!std::isfinite(typed))
            return;
        auto whole = std::clamp(std::round(typed), double(std::numeric_limits<Value>::min()), double(std::numeric_limits<Value>::max()));
        if (auto window = weak.upgrade())
            app.update_entity(*window, [&](W& state, ivra::Context<W>& cx) { set(static_cast<Value>(whole), state, cx); });
    });
}

template<SlotWindow W>
std::function<void(ivra::Window&, ivra::App&)> on_press(ivra::WeakEntity<W> weak, Press<W> press)
{
    return [weak = std::move(weak), press = std::move(press)](ivra::Window& shown, ivra::App& app) {
        if (auto window = weak.upgrade())
            app.update_entity(*window, [&](W& state, ivra::Context<W>& cx) { press(state, shown, cx); });
    };
}

}
