/*
 * Edits a number by typing, dragging a handle, pressing step buttons or the Up and Down actions.
 * NumberInput is rebuilt each frame, while a Numeric entity kept under its id holds the text
 * field, the value and the latest bounds and callbacks. Drags, steps, Enter and blur go through
 * Numeric::store, which rounds, clamps and rewrites the text before the callbacks are told. Plain
 * typing takes a shorter way that leaves the text alone. The owner's value returns through render,
 * which holds it back while the field has focus.
 */
#include "components/forms/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "components/actions/actions.h"
#include "components/forms/input.h"
#include "components/i18n/i18n.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "components/typography/format.h"
#include "framework/element/view.h"
#include "framework/elements/text.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::forms::number {

using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

// Within this many units of the last place of a grid value, a bound counts as that value.
constexpr double GRID_NOISE = 0x1p-50;

// Grid steps in one unit, not the size of a step: 2 decimals give 100, and a grid value is a whole
// number divided by it.
double grid_step(std::uint64_t decimals)
{
    return std::pow(10.0, double(decimals));
}

std::string trimmed(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\n\r\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// The comma and point passed here match parse_number, which drops commas and reads a point as the
// decimal mark, so grouped text can be read back. The count is capped before it is narrowed to 32
// bits.
std::string formatted(double value, std::uint64_t decimals)
{
    return typography::format::format_number(std::uint32_t(std::min<std::uint64_t>(decimals, 65535)), U',', U'.', value);
}

// Where and at what value a drag of one handle started. Kept under the handle's id: the press
// that starts it and the moves that follow belong to different frames.
struct Anchor {
    // Set by the first move after a press, once `value` holds the number the drag starts from.
    bool anchored = false;
    // True from a left press on the handle until the left button is released.
    bool pressed = false;
    ivra::Point<ivra::Pixels> position;
    double value = 0;
};
// What the drag carries: which handle started it.
struct Scrub {
    ivra::ElementId handle;
};

// A drag that shows nothing under the pointer: the field's own text shows the value.
struct NoPreview {
    ivra::ElementBox render(ivra::Window&, ivra::Context<NoPreview>&) { return ivra::ElementBox::make(ivra::Empty {}); }
};

void on_typed(ivra::Entity<Numeric> const& numeric, ivra::Window& window, ivra::App& app)
{
    Numeric const& state = app.read(numeric);
    auto const& input = app.read(state.input);
    // A change made while focus is elsewhere did not come from typing and is left to the code that
    // made it.
    if (window.focused() != input.focus_handle().id())
        return;
    auto typed = parse_number(input.text());
    auto bounds = grid_bounds(state.min, state.max, state.decimals);
    if (!typed || !bounds)
        return;
    // A number counts while typing only if settling would leave it as it is. With 0 to 100 and one
    // decimal, "12.3" is reported, while "150" and "12.34" wait for Enter or blur. The text is not
    // rewritten here, so half-typed input stays as typed.
    double value = settle(*typed, state.decimals, *bounds);
    if (value != *typed || value == state.value)
        return;
    LOG_INFO(Numeric::LOG_TARGET, "number input: typed {}", value);
    // Copied out before the update, since `state` refers into the entity that is about to change.
    // The value is stored before the call, so a callback that reads the entity finds the new one.
    // The commit callback is not run for typing.
    auto callback = state.on_change;
    app.update_entity(numeric, [value](Numeric& state, auto&) { state.value = value; });
    if (callback)
        (*callback)(value, window, app);
}

// Enter or focus leaving: the text settles into a value, unless an empty field may stay empty.
std::optional<Numeric::Settled> on_left(ivra::Entity<Numeric> const& numeric, ivra::App& app)
{
    Numeric const& state = app.read(numeric);
    // An allowed empty field keeps its last stored value and reports nothing. Other text that is
    // no number, such as "-", falls back to that value through Numeric::current.
    if (state.allow_empty && trimmed(app.read(state.input).text()).empty())
        return std::nullopt;
    return Numeric::store(numeric, app, Numeric::current(numeric, app));
}

ivra::Entity<Numeric> numeric_state(ivra::ElementId const& id, ivra::Window& window, ivra::App& app)
{
    // The entity is made on the first frame with this id and found again on later ones, which lets
    // text and value outlive the NumberInput of a single frame.
    auto numeric = ivra::keyed_state_entity<Numeric>(window, id, app, [](ivra::Window& window, ivra::App& app) {
        auto input = app.new_entity<text::TextInput>([&](ivra::Context<text::TextInput>& cx) {
            text::TextInput field(window, cx);
            field.numeric_filter();
            return field;
        });
        return Numeric(std::move(input));
    });
    // Runs once per entity. Subscribing on each frame would report one edit several times.
    if (app.read(numeric).subscriptions.empty()) {
        // The field blurs while its window draws, when the window cannot be entered: the event is
        // then handled once the frame is done.
        auto listener = [window_id = window.handle().id, weak = numeric.downgrade()](void const* payload, ivra::App& app) {
            // The subscription is kept inside the Numeric, so the listener holds it weakly; a
            // strong handle would keep the entity alive through its own subscription.
            auto alive = weak.upgrade();
            if (!alive)
                return false;
            // The cast relies on the type id given to subscribe_event below; the two must name the
            // same type.
            auto event = *static_cast<text::TextInputEvent const*>(payload);
            std::move_only_function<void(ivra::Window&, ivra::App&)> step;
            if (event == text::TextInputEvent::Changed) {
                // Holds the entity strongly, so it is still there if the step has to wait. The
                // text is read when the step runs, not now.
                step = [numeric = *alive](ivra::Window& window, ivra::App& app) { on_typed(numeric, window, app); };
            } else if (event == text::TextInputEvent::Submitted || event == text::TextInputEvent::Blurred) {
                // Settled now, while the text is the one that was left; only the callbacks wait.
                auto settled = on_left(*alive, app);
                if (!settled)
                    return true;
                step = [settled = *settled](ivra::Window& window, ivra::App& app) { settled.report(window, app); };
            } else {
                return true;
            }
            // A move-only function cannot be copied, and `enter` is both called here and copied
            // into the deferred call, so the two share one step.
            auto run = std::make_shared<decltype(step)>(std::move(step));
            auto enter = [window_id, run](ivra::App& app) { return app.update_window(window_id, [&](ivra::Window& window, ivra::App& app) { (*run)(window, app); }).has_value(); };
            // A failed entry means the step has not run, so a second try is queued. Its result is
            // not looked at: if the window is gone by then, the callbacks are dropped.
            if (!enter(app))
                app.defer([enter](ivra::AppRef deferred) { enter(deferred); });
            return true;
        };
        auto subscription = app.subscribe_event(app.read(numeric).input.entity_id(), ivra::EventListener { ivra::type_id<text::TextInputEvent>(), std::move(listener) });
        // Kept in the entity, the subscription lasts as long as the Numeric does and marks it as
        // already listening.
        app.update_entity(numeric, [&](Numeric& state, auto&) { state.subscriptions.push_back(std::move(subscription)); });
    }
    return numeric;
}

}

std::optional<double> parse_number(std::string_view text)
{
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Commas are dropped wherever they stand, without a check of the grouping: "1,234.5" reads
        // as 1234.5 and "1,2" as 12.
        if (text[i] == ',')
            continue;
        // The typographic minus sign takes three bytes in UTF-8; two are skipped here and the
        // third by the loop.
        if (text.substr(i, 3) == "\u2212") {
            plain += '-';
            i += 2;
            continue;
        }
        plain += text[i];
    }
    // Trimmed after the loop, so spaces around the number are ignored. A space inside it stays and
    // makes the parse fail.
    plain = trimmed(plain);
    std::string_view digits = plain;
    bool negative = false;
    // from_chars takes no leading plus, so the sign is read by hand and put back at the end.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // The decimal form only: no second sign, no "inf" or "nan" words, nothing left over.
    if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.'))
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    // Stopping early rejects "12px", and a number too large for a double, such as "1e999", comes
    // back as an error. Exponents are accepted: "1e3" is 1000.
    if (error != std::errc {} || end != digits.data() + digits.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<GridBounds> grid_bounds(double min, double max, std::uint64_t decimals)
{
    double g = grid_step(decimals);
    auto on_grid = [g](double bound) -> std::optional<double> {
        double scaled = bound * g;
        double rounded = std::round(scaled);
        // Scaling can miss a whole number by a hair: 1.1 * 100 gives 110.00000000000001, which
        // rounding up would turn into 111 and the bound into 1.11. A bound this close is taken as
        // the whole number.
        if (std::abs(scaled - rounded) <= std::max(std::abs(rounded), 1.0) * GRID_NOISE)
            return rounded;
        return std::nullopt;
    };
    // A bound at the limit of a double overflows to infinity when scaled by more than 1. The
    // difference above is then not a number, the test fails, and the bound stays infinite and
    // limits nothing.
    double lo = on_grid(min).value_or(std::ceil(min * g)) / g;
    double hi = on_grid(max).value_or(std::floor(max * g)) / g;
    if (hi < lo)
        return std::nullopt;
    return GridBounds { lo, hi };
}

// Rounds to the grid first and clamps second. The bounds must come from grid_bounds with the same
// decimals, so that a clamped value is on the grid as well. Halves round away from zero: with no
// decimals 2.5 becomes 3 and -2.5 becomes -3.
double settle(double value, std::uint64_t decimals, GridBounds bounds)
{
    double g = grid_step(decimals);
    double v = std::round(value * g) / g;
    if (bounds.lo > v)
        v = bounds.lo;
    if (bounds.hi < v)
        v = bounds.hi;
    return v;
}

std::optional<std::string> sizing_text(double min, double max, std::uint64_t decimals)
{
    // A side left at the limit of a double counts as unbounded, and then there is no widest text
    // to reserve room for.
    if (!(max < std::numeric_limits<double>::max() && min > std::numeric_limits<double>::lowest()))
        return std::nullopt;
    auto low = formatted(min, decimals), high = formatted(max, decimals);
    // Counts characters, not bytes, by leaving out UTF-8 continuation bytes, so a minus sign of
    // several bytes weighs as one. For -100 to 50 the low bound wins with 4 characters against 2.
    auto length = [](std::string const& text) { return std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }); };
    return length(low) > length(high) ? low : high;
}

// Changes value and text but runs no callback; the caller gets those back to run when it has a
// window. Returns nothing and changes nothing when the range holds no grid value.
std::optional<Numeric::Settled> Numeric::store(ivra::Entity<Numeric> const& numeric, ivra::App& app, double value)
{
    Numeric const& state = app.read(numeric);
    auto bounds = grid_bounds(state.min, state.max, state.decimals);
    if (!bounds) {
        LOG_ERROR(LOG_TARGET, "number input: no {}-place number lies in {}..={}", state.decimals, state.min, state.max);
        return std::nullopt;
    }
    double v = settle(value, state.decimals, *bounds);
    // Callbacks and field handle are copied while `state` is still good to read; the updates below
    // change the entity it refers to.
    Settled settled { v, state.on_change, state.on_commit };
    auto input = state.input;
    auto text = formatted(v, state.decimals);
    // The value goes in before the text. Should the new text be announced as a change, on_typed
    // finds the value already stored and does not report it twice.
    app.update_entity(numeric, [v](Numeric& state, auto&) { state.value = v; });
    app.update_entity(input, [&](text::TextInput& field, ivra::Context<text::TextInput>& cx) { field.set_value(text, cx); });
    LOG_INFO(LOG_TARGET, "number input: {}", v);
    return settled;
}

// Both callbacks get the settled value, change before commit. They run even if the value is the
// one held before, since store makes no comparison.
void Numeric::Settled::report(ivra::Window& window, ivra::App& app) const
{
    if (on_change)
        (*on_change)(value, window, app);
    if (on_commit)
        (*on_commit)(value, window, app);
}

// Store and report in one go, for callers that already have the window: drags, step buttons and
// the Up and Down actions. The blur path keeps the two halves apart.
void Numeric::commit(ivra::Entity<Numeric> const& numeric, ivra::Window& window, ivra::App& app, double value)
{
    if (auto settled = store(numeric, app, value))
        settled->report(window, app);
}

// What the text says now, or the last stored value if it is no number. The result is not settled:
// "150" in a field of 0 to 100 gives 150 until it is stored.
double Numeric::current(ivra::Entity<Numeric> const& numeric, ivra::App& app)
{
    Numeric const& state = app.read(numeric);
    return parse_number(app.read(state.input).text()).value_or(state.value);
}

NumberInput&& NumberInput::range(double min, double max) &&
{
    // Swapped bounds are fatal, while a proper range that merely holds no grid value disables the
    // field. Equal bounds are allowed.
    if (min > max)
        base::fatal(fmt::format("number range {}..{} is empty", min, max));
    m_min = min;
    m_max = max;
    check_grid();
    return std::move(*this);
}

NumberInput&& NumberInput::decimals(std::uint16_t decimals) &&
{
    m_decimals = decimals;
    check_grid();
    return std::move(*this);
}

// Run by both range and decimals, since either can come last and the answer depends on both.
void NumberInput::check_grid()
{
    m_off_grid = !grid_bounds(m_min, m_max, m_decimals);
}

Div NumberInput::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    bool disabled = m_off_grid;
    if (disabled)
        // Bounds come from documents and settings: a field that can hold no value shows disabled.
        LOG_ERROR(Numeric::LOG_TARGET, "number input {}: no {}-place number lies in {}..={}", m_id.debug(), m_decimals, m_min, m_max);
    auto numeric = numeric_state(m_id, window, app);
    auto input = app.read(numeric).input;

    // With a placeholder set the field is to show no number, so the owner's text is empty whatever
    // the value is.
    std::string shown = m_placeholder ? std::string() : formatted(m_value, m_decimals);
    // Until its blur arrives, at the end of the frame that moved focus, the field still holds
    // the text that was left: it is committed first, and replaced in a later frame.
    bool focused = window.focused() == app.read(input).focus_handle().id() || app.read(input).is_focused();
    bool equal = app.read(input).text() == shown;
    // Copies this frame's settings into the entity for the handlers, and answers whether the
    // field's text is to be replaced now.
    bool replace = app.update_entity(numeric, [&](Numeric& state, auto&) {
        state.on_change = m_on_change;
        state.on_commit = m_on_commit;
        state.min = m_min;
        state.max = m_max;
        state.step = m_step;
        state.decimals = m_decimals;
        state.allow_empty = m_placeholder.has_value();
        bool pending = state.pending_text;
        // Compares the owner's text with the last one the owner gave, not with the field. An owner
        // that repeats the same value leaves typed text alone; a new one asks for a replacement,
        // unless the field already reads so.
        if (!state.synced_text || *state.synced_text != shown) {
            state.synced_text = shown;
            state.value = m_value;
            pending = !equal;
        }
        // A replacement waits for focus to leave. If the owner goes from 5 to 8 while "12" is
        // being typed, the request is kept, and a later frame without focus writes "8" if the
        // owner still gives 8.
        state.pending_text = pending && focused;
        return pending && !focused;
    });
    ivra::SharedString placeholder = m_placeholder.value_or(ivra::SharedString());
    app.update_entity(input, [&](text::TextInput& field, ivra::Context<text::TextInput>& cx) {
        if (field.label_text() != m_accessible_label)
            field.label(m_accessible_label);
        if (field.placeholder_text() != placeholder)
            field.placeholder(placeholder);
        field.disabled(disabled);
        if (replace)
            field.set_value(shown, cx);
    });

    // Read after the possible replacement, so the step buttons and the accessible value agree with
    // the text on show.
    double current = Numeric::current(numeric, app);
    float pitch = 0.375f * window.rem_size().value;
    // Makes an element a drag handle; a disabled field gets it back unchanged. Label and grip both
    // pass through here with ids of their own, and so have separate anchors.
    auto handle = [&](ivra::ElementId id, Div element) {
        if (disabled)
            return element;
        auto anchor = ivra::use_keyed_state<Anchor>(window, ivra::ElementId::named_child(id, ivra::SharedString::from_static("drag")), app, Anchor {});
        element = std::move(element).cursor(ivra::CursorStyle::ResizeLeftRight);
        element.interactivity().reactions().drag_listener = ivra::elements::div::DragListener {
            std::make_shared<Scrub const>(Scrub { id }),
            ivra::type_id<Scrub>(),
            [](ivra::Window&, ivra::App& app) { return ivra::AnyView::of(app.new_entity<NoPreview>([](auto&) { return NoPreview {}; })); },
        };
        // The press anchors the drag, so the move that starts the framework's drag already counts:
        // a pointer that jumps 20 px in one move steps as one that slides there.
        return std::move(element)
            .on_mouse_down([anchor](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window))
                    return;
                // A new press forgets the previous drag. The zero is a filler until the first move
                // reads the real value.
                app.update_entity(anchor, [&](Anchor& state, auto&) { state = Anchor { false, true, event.position, 0 }; });
            })
            .on_mouse_up([anchor](ivra::MouseUpEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const&, ivra::Window&, ivra::App& app) {
                // Heard in the capture phase and without a hover test, so a release away from the
                // handle ends the press too.
                if (phase == ivra::DispatchPhase::Capture && event.button == ivra::MouseButton::Left && app.read(anchor).pressed)
                    app.update_entity(anchor, [](Anchor& state, auto&) { state.pressed = false; });
            })
            .on_mouse_move([numeric, anchor, id, pitch](ivra::MouseMoveEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const&, ivra::Window& window, ivra::App& app) {
                // Moves count wherever the pointer is, as long as the press began on this handle
                // and the left button is still down.
                if (phase != ivra::DispatchPhase::Capture || !app.read(anchor).pressed || event.pressed_button != ivra::MouseButton::Left)
                    return;
                auto const* drag = app.active_drag();
                // No drag yet is fine, since the first moves come before the framework starts one.
                // A running drag must be the one this handle began.
                if (drag && (drag->value_type != ivra::type_id<Scrub>() || static_cast<Scrub const*>(drag->value.get())->handle != id))
                    return;
                if (!app.read(anchor).anchored) {
                    double start = Numeric::current(numeric, app);
                    app.update_entity(anchor, [start](Anchor& state, auto&) {
                        state.anchored = true;
                        state.value = start;
                    });
                }
                // Measured from the press, not from the last move, so rounding does not add up. At
                // a 6 px pitch a move of 20 px is 3 steps and one of 5 px either way is none. Past
                // a bound the pointer must come back as far as it overshot before the value moves
                // again.
                Anchor const& from = app.read(anchor);
                float steps = std::trunc((event.position.x.value - from.position.x.value) / pitch);
                Numeric::commit(numeric, window, app, from.value + double(steps) * app.read(numeric).step);
            });
    };

    auto row = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { ivra::DefiniteLength::rems(0.5f), ivra::DefiniteLength::rems(0.5f) };
    });
    if (m_label) {
        auto id = ivra::ElementId::named_child(m_id, ivra::SharedString::from_static("label"));
        // The label's least width is 1.5, 1.75 or 2 rem as density goes from 0 to 2, and higher
        // densities count as 2.
        float min_width = 1.5f + 0.25f * float(std::min<std::uint8_t>(theme.density, 2));
        auto label = div().id(id).text_color(palette.fg_muted).style([&](StyleRefinement& s) {
            s.min_size.width = Length::rems(min_width);
            s.text().font_size = ivra::AbsoluteLength::rems(12.0f / 16 * theme.text_scale);
        });
        row = std::move(row).child(handle(id, std::move(label).child(ivra::ElementBox::make(ivra::elements::text::Text { *m_label }))));
    }

    auto grip_id = ivra::ElementId::named_child(m_id, ivra::SharedString::from_static("grip"));
    auto prefix = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { ivra::DefiniteLength::rems(0.25f), ivra::DefiniteLength::rems(0.25f) };
        s.flex_shrink = 0;
    });
    prefix = std::move(prefix).child(handle(grip_id, div().id(grip_id).child(ivra::into_element(primitives::icon::Icon(primitives::icon::IconKind::ChevronsUpDown).size(0).color(palette.fg_subtle)))));
    if (m_prefix_text)
        prefix = std::move(prefix).text_color(palette.fg_subtle).child(ivra::ElementBox::make(ivra::elements::text::Text { *m_prefix_text }));

    // `target` is fixed when the frame is built, so a click commits the number worked out from the
    // text of that frame. It may lie past a bound, and store clamps it: at 9 with a maximum of 10
    // and a step of 5, "up" aims at 14 and lands on 10.
    auto step_button = [&](char const* name, primitives::icon::IconKind icon, bool enabled, double target) {
        auto button = div()
                          .id(ivra::ElementId::named_child(m_id, ivra::SharedString::from_static(name)))
                          .style([scale = theme.text_scale](StyleRefinement& s) {
                              s.flex_grow = 1;
                              s.flex_shrink = 1;
                              s.size.width = Length::rems(20.0f / 16 * scale);
                              s.display = ivra::Display::Flex;
                              s.align_items = ivra::AlignItems::Center;
                              s.justify_content = ivra::JustifyContent::Center;
                          })
                          .child(ivra::into_element(primitives::icon::Icon(icon).size(0).color(palette.fg_muted)));
        // At a bound, or in a disabled field, the button stays in place but faded and without
        // handlers, so the layout does not shift.
        if (!enabled || disabled)
            return std::move(button).opacity(0.4f);
        return std::move(button)
            .cursor(ivra::CursorStyle::PointingHand)
            .hover([hover = palette.hover](StyleRefinement& s) { s.background = ivra::Background::solid_color(hover); })
            .on_mouse_down([](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App&) {
                if (phase == ivra::DispatchPhase::Bubble && event.button == ivra::MouseButton::Left && hitbox.is_hovered(window))
                    window.prevent_default();
            })
            .on_click([numeric, target](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) { Numeric::commit(numeric, window, app, target); });
    };
    auto steps = div()
                     .style([color = palette.border](StyleRefinement& s) {
                         s.display = ivra::Display::Flex;
                         s.flex_direction = ivra::FlexDirection::Column;
                         s.size.height = Length::fraction(1);
                         s.extras().border_widths.left = ivra::AbsoluteLength::pixels(1);
                         s.extras().border_color = color;
                     })
                     .child(step_button("up", primitives::icon::IconKind::ChevronUp, current < m_max, current + m_step))
                     .child(step_button("down", primitives::icon::IconKind::ChevronDown, current > m_min, current - m_step));
    auto suffix = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { ivra::DefiniteLength::rems(0.25f), ivra::DefiniteLength::rems(0.25f) };
        s.size.height = Length::fraction(1);
        s.flex_shrink = 0;
    });
    if (!m_suffix_text.empty())
        suffix = std::move(suffix).child(div().text_color(palette.fg_subtle).child(ivra::ElementBox::make(ivra::elements::text::Text { m_suffix_text })));
    suffix = std::move(suffix).child(std::move(steps));

    auto framed = input::Input(input).prefix(ivra::ElementBox::make(std::move(prefix))).suffix(ivra::ElementBox::make(std::move(suffix))).size(m_size);
    // The widest bound, laid out and never shown, so a field at its content width has room for
    // every value it takes.
    if (auto widest = sizing_text(m_min, m_max, m_decimals))
        framed = input::Input(std::move(framed).label(ivra::SharedString(*widest)));
    auto field = div()
                     .id(m_id)
                     .role(ivra::a11y::Role::SpinButton)
                     .a11y_label(m_accessible_label)
                     .a11y_value(ivra::SharedString(formatted(current, m_decimals)))
                     .a11y_numeric_value(current)
                     .style([](StyleRefinement& s) {
                         s.flex_grow = 1;
                         s.flex_shrink = 1;
                         s.min_size.width = Length::pixels(0);
                     })
                     .child(ivra::into_element(std::move(framed)));
    // A bound still at the limit of a double means there is none, so it is not announced as one.
    if (m_min > std::numeric_limits<double>::lowest())
        field = std::move(field).a11y_min_numeric_value(m_min);
    if (m_max < std::numeric_limits<double>::max())
        field = std::move(field).a11y_max_numeric_value(m_max);
    if (disabled)
        field = std::move(field).a11y_description(i18n::text(app, "state.unavailable"));
    auto steps_listener = [numeric](bool up) {
        return std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
            [numeric, up](ivra::Action const&, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
                // Handled on the way down, before the text field inside gets the action, and
                // stopped there so the field does not act on it as well.
                if (phase != ivra::DispatchPhase::Capture)
                    return;
                app.stop_propagation();
                // Step and value are read when the action arrives, unlike the buttons, which carry
                // a target from the last frame.
                double step = app.read(numeric).step;
                Numeric::commit(numeric, window, app, Numeric::current(numeric, app) + (up ? step : -step));
            });
    };
    // Without these listeners a disabled field lets Up and Down pass on to others.
    if (!disabled) {
        auto& listeners = field.interactivity().reactions().action_listeners;
        listeners.emplace_back(ivra::type_id<ulvo_input::Up>(), steps_listener(true));
        listeners.emplace_back(ivra::type_id<ulvo_input::Down>(), steps_listener(false));
    }
    return std::move(row).child(std::move(field));
}

}
