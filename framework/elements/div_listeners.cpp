/*
 * Turns the pointer, key, wheel and touch events of one element into focus changes, clicks, drags,
 * drops, hover and pressed states, scrolling and tooltips. The listeners cooperate through shared
 * cells: a mouse down fills the press cell, a drag or a release empties it, and the hover and
 * tooltip code stays quiet while it is full. Order matters, since capture runs before bubble: a
 * release takes the press in capture and clicks in bubble. Tooltips are a small state machine
 * moved on by events, by timers and by a check made while the tooltip is displayed.
 */
#include "framework/elements/div_listeners.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "framework/app/app.h"

namespace ivra::elements::div::listeners {

namespace {

// The hover rule without its keyboard part: for listeners that keep hover while the user types.
bool hovered_whatever_the_keyboard(Window const& window, HitboxId id)
{
    // A captured hitbox counts as hovered wherever the pointer is.
    if (window.captured_hitbox() == id)
        return true;
    auto const& test = window.mouse_hit_test();
    // Only the first `hover_count` ids count as hovered. The clamp keeps the end inside the list:
    // a count of 3 with 2 ids searches those 2.
    auto end = test.ids.begin() + std::ptrdiff_t(std::min(test.hover_count, test.ids.size()));
    return std::find(test.ids.begin(), end, id) != end;
}

// Modifiers must be empty, so shift+enter does not click.
bool is_click_key(Keystroke const& keystroke)
{
    return (keystroke.key == "enter" || keystroke.key == "space") && keystroke.modifiers == Modifiers {};
}

constexpr auto AXIS_LOCK_PAUSE = std::chrono::milliseconds(28);
constexpr float AXIS_LOCK_SMALL = 6.0f;
constexpr float AXIS_LOCK_TAKEOVER = 1.9f;

}

// Bubble runs in reverse registration order, so the first focusable element to act claims the
// press by preventing the default, and later ones stop at the `default_prevented` test.
void FocusOnPress::operator()(MouseDownEvent const&, DispatchPhase phase, Window& window, App& app)
{
    if (phase != PHASE || !hitbox.is_hovered(window) || window.default_prevented())
        return;
    window.focus(handle, app);
    // Whether or not focus moved: focusable ancestors must not take it back.
    window.prevent_default();
}

void HoverNotifier::operator()(MouseMoveEvent const&, DispatchPhase phase, Window& window, App& app)
{
    if (phase != PHASE || !hover_state)
        return;
    bool hovered = window.is_hitbox_hovered(hitbox);
    // A reference, so that the write below lands in the shared state, in either the group flag or
    // the element flag.
    bool& stored = group ? hover_state->group : hover_state->element;
    // Moves that stay inside or outside the hitbox end here; without this each mouse move would
    // notify the view.
    if (stored == hovered)
        return;
    stored = hovered;
    app.notify(view);
}

void DropRelay::operator()(MouseUpEvent const&, DispatchPhase phase, Window& window, App& app)
{
    if (phase != PHASE || !app.has_active_drag() || !hitbox.is_hovered(window))
        return;
    // Read before the loop, because taking the drag leaves the app without one to ask.
    TypeId type = app.active_drag()->value_type;
    for (auto& [listener_type, listener] : listeners) {
        if (listener_type != type)
            continue;
        // The first listener of the dragged type decides, accepting or refusing; the drag ends
        // either way.
        auto drag = app.take_active_drag();
        // On a refusal the drag is already gone, but the release keeps propagating. The local
        // `drag` holds the value while the callbacks work on its raw pointer.
        if (!can_drop || (*can_drop)(drag->value.get(), drag->value_type, window, app)) {
            listener(drag->value.get(), window, app);
            window.refresh();
            app.set_propagate_event(false);
        }
        return;
    }
}

void PressRecorder::operator()(MouseDownEvent const& event, DispatchPhase phase, Window& window, App&)
{
    if (phase != PHASE)
        return;
    if (event.button != MouseButton::Left && !any_button)
        return;
    if (!hitbox.is_hovered(window))
        return;
    *pending = event;
    // `DragStarter` and `Click` name this same cell as their gate, so they hear nothing of the
    // press until it is opened here.
    window.open_gate(pending);
    window.refresh();
}

void DragStarter::operator()(MouseMoveEvent const& event, DispatchPhase phase, Window& window, App& app)
{
    if (phase != PHASE)
        return;
    // A reference into the shared cell: the reset further down is seen by every listener that
    // holds it.
    auto& press = *pending;
    if (!press || app.has_active_drag())
        return;
    float dx = event.position.x.value - press->position.x.value;
    float dy = event.position.y.value - press->position.y.value;
    // A press must travel more than 2 units to become a drag, so a shaky click stays a click: (1,
    // 1) is about 1.41 and waits, (2, 1) is about 2.24 and starts.
    if (!(std::sqrt(dx * dx + dy * dy) > 2.0f))
        return;
    if (!drag)
        return;
    // Taking the listener out makes this a single attempt: later moves find `drag` empty and
    // return above.
    auto taken = std::exchange(drag, std::nullopt);
    // Only the left button drags; another button's press may still click.
    if (press->button != MouseButton::Left)
        return;
    // The drag replaces the press, so the pressed style goes now rather than at the release.
    if (clicked)
        *clicked = {};
    AnyDrag active;
    active.value = taken->value;
    active.value_type = taken->value_type;
    active.cursor_style = cursor;
    // Where the pointer sits within the element: at (130, 50) over an origin of (100, 40) the
    // offset is (30, 10).
    active.cursor_offset = event.position - hitbox.bounds.origin;
    active.view = std::make_shared<AnyView const>(taken->view(window, app));
    if (taken->export_hook) {
        // The hook gets a raw pointer, so the closure keeps its own share of the value for as long
        // as the export exists.
        active.export_hook = std::make_shared<DragExport>(
            [hook = std::move(taken->export_hook), value = taken->value](Window& window, App& app) { return hook(value.get(), window, app); });
    }
    app.set_active_drag(std::move(active));
    // With the cell empty, `Click` finds no press at the release, so a drag does not end in a
    // click as well.
    press.reset();
    window.refresh();
    app.set_propagate_event(false);
}

void KeyboardClickDown::operator()(void const* event, TypeId type, DispatchPhase phase, Window& window, App&) const
{
    // The type test must come first: it is what makes the cast from `void const*` valid.
    if (type != type_id<KeyDownEvent>() || phase != DispatchPhase::Bubble || window.default_prevented())
        return;
    auto const& down = *static_cast<KeyDownEvent const*>(event);
    // The focus change count is stored with the press so that the key up can tell whether focus
    // moved in between. Any other key going down cancels the press.
    if (is_click_key(down.keystroke))
        *state = { true, window.focus_change_count() };
    else
        *state = {};
}

void KeyboardClickUp::operator()(void const* event, TypeId type, DispatchPhase phase, Window& window, App& app) const
{
    if (type != type_id<KeyUpEvent>() || phase != DispatchPhase::Bubble || window.default_prevented())
        return;
    auto const& up = *static_cast<KeyUpEvent const*>(event);
    // Emptied before the tests and the listeners, so one key down gives at most one click.
    auto recorded = std::exchange(*state, {});
    // Pressed at count 7 and released at count 8 means that focus moved while the key was down, so
    // there is no click.
    if (!is_click_key(up.keystroke) || !recorded.pressed || recorded.focus_change_count != window.focus_change_count())
        return;
    ClickEvent click { ClickEvent::Keyboard { bounds, up.keystroke } };
    for (auto const& listener : clicks)
        (*listener)(click, window, app);
}

// Works in two steps: capture moves the press from the shared cell into `captured`, and bubble
// turns it into a click.
void Click::operator()(MouseUpEvent const& event, DispatchPhase phase, Window& window, App& app)
{
    if (phase == DispatchPhase::Capture) {
        // Cleared here, so that a bubble listener that stops the event cannot leave a press behind.
        // Read before it is cleared: every pressed element of the window hears the next release.
        if (*pending) {
            auto press = std::exchange(*pending, std::nullopt);
            // A release outside the element drops the press without a click.
            if (hitbox.is_hovered(window))
                captured = press;
            window.refresh();
        }
        // With a press captured, the gate stays open, since the bubble call is still to come and
        // closes it itself.
        if (!captured)
            window.close_gate(pending.get());
        return;
    }
    auto press = std::exchange(captured, std::nullopt);
    window.close_gate(pending.get());
    if (!press)
        return;
    ClickEvent click { ClickEvent::Mouse { *press, event } };
    // The button of the press chooses the list, and every button but the left one goes to the
    // secondary listeners.
    auto const& list = press->button == MouseButton::Left ? clicks : secondary_clicks;
    for (auto const& listener : list)
        (*listener)(click, window, app);
}

void HoverRelay::operator()(MouseMoveEvent const&, DispatchPhase phase, Window& window, App& app)
{
    if (phase != PHASE)
        return;
    bool hovered = false;
    // A press or a drag in progress counts as not hovered, so the first move after a press reports
    // false, and a move after the release can report true again.
    if (!*pending && !app.has_active_drag())
        hovered = ignores_keyboard ? hovered_whatever_the_keyboard(window, hitbox.id) : hitbox.is_hovered(window);
    // The listener hears changes only, not each move.
    if (hovered == *state)
        return;
    *state = hovered;
    (*listener)(hovered, window, app);
}

void HoverExitRelay::operator()(MouseExitedEvent const&, DispatchPhase phase, Window& window, App& app)
{
    // Only a stored true is reported, so leaving the window ends a hover once, and a hover already
    // ended stays silent.
    if (phase != PHASE || !*state)
        return;
    *state = false;
    (*listener)(false, window, app);
}

void PressedClearer::operator()(MouseUpEvent const&, DispatchPhase phase, Window& window, App&)
{
    if (phase != PHASE)
        return;
    // Closed before the early return, because `DragStarter` may have cleared the flags while the
    // gate was still open.
    window.close_gate(clicked.get());
    if (!clicked->group && !clicked->element)
        return;
    *clicked = {};
    window.refresh();
}

void PressedSetter::operator()(MouseDownEvent const&, DispatchPhase phase, Window& window, App&)
{
    if (phase != PHASE || window.default_prevented())
        return;
    bool group = group_hitbox && window.is_hitbox_hovered(*group_hitbox);
    // Tested here even though the window can filter by hover: with a group hitbox that filter is
    // off, and the press may lie outside this element.
    bool element = hitbox.is_hovered(window);
    if (!group && !element)
        return;
    *clicked = { group, element };
    // Lets `PressedClearer`, which has this state as its gate, hear the release.
    window.open_gate(clicked);
    window.refresh();
}

void apply_axis_lock(ScrollAxisLock& lock, Point<float>& delta, std::uint8_t phase, platform::Instant now)
{
    // An end or a cancel forgets the run and leaves its delta unfiltered.
    if (phase == 2 || phase == 3) {
        lock = {};
        return;
    }
    // A zero delta has no direction and would otherwise pick vertical. At a start it still clears
    // the old lock, so the next real delta chooses the axis.
    if (delta.x == 0 && delta.y == 0) {
        if (phase == 0)
            lock = {};
        return;
    }
    // A tie goes to vertical: (3, 3) locks vertically.
    ScrollAxis dominant = std::abs(delta.x) > std::abs(delta.y) ? ScrollAxis::Horizontal : ScrollAxis::Vertical;
    // A start, a first delta or a gap of at least 28 ms begins a new run, which locks to its own
    // larger axis.
    if (phase == 0 || !lock.last_event || now - *lock.last_event >= AXIS_LOCK_PAUSE) {
        lock.last_event = now;
        lock.axis = dominant;
    } else if (!lock.axis) {
        // The lock was broken earlier in this run: both axes pass until a new run begins.
        lock.last_event = now;
        return;
    } else {
        lock.last_event = now;
        float ax = std::abs(delta.x);
        float ay = std::abs(delta.y);
        if (std::max(ax, ay) >= AXIS_LOCK_SMALL) {
            // Locked horizontally, (4, 8) breaks free, as 8 reaches both 6 and 1.9 * 4 = 7.6. (5,
            // 8) would need 9.5, so it stays locked and becomes (5, 0).
            bool breaks = *lock.axis == ScrollAxis::Horizontal ? (ay >= AXIS_LOCK_TAKEOVER * ax && ax < ay) : (ax >= AXIS_LOCK_TAKEOVER * ay && ay < ax);
            if (breaks) {
                // The delta that breaks the lock passes whole, on both axes.
                lock.axis.reset();
                return;
            }
        }
    }
    if (*lock.axis == ScrollAxis::Horizontal)
        delta.y = 0;
    else
        delta.x = 0;
}

void ScrollWheel::operator()(ScrollWheelEvent const& event, DispatchPhase phase, Window& window, App& app)
{
    if (phase != PHASE)
        return;
    if (!hitbox.is_under_mouse(window))
        return;
    Point<Pixels>& at = *offset;
    Point<Pixels> old = at;
    Point<float> delta { event.delta.x, event.delta.y };
    if (event.delta.unit == ScrollDelta::Unit::Lines) {
        // Line deltas become pixels: 3 lines at a line height of 20 move 60. Only deltas already
        // in pixels go through the axis lock.
        delta.x *= line_height.value;
        delta.y *= line_height.value;
    } else if (restrict_to_axis && axis_lock) {
        apply_axis_lock(*axis_lock, delta, event.touch_phase, app.foreground_executor().now());
    }
    bool scroll_x = overflow.x == Overflow::Scroll;
    bool scroll_y = overflow.y == Overflow::Scroll;
    float dx = 0;
    float dy = 0;
    if (scroll_x) {
        // An element that scrolls on one axis only also accepts the other axis's delta, unless
        // restricted: (0, -40) moves a horizontal scroller by -40 in x.
        if (delta.x != 0)
            dx = delta.x;
        else if (!restrict_to_axis && !scroll_y)
            dx = delta.y;
    }
    if (scroll_y) {
        if (delta.y != 0)
            dy = delta.y;
        else if (!scroll_x && !restrict_to_axis)
            dy = delta.x;
        // Without concurrent scrolling the larger movement wins, and a tie keeps the vertical one.
        if (dx != 0 && dy != 0 && !allow_concurrent) {
            if (std::abs(dx) > std::abs(dy))
                dy = 0;
            else
                dx = 0;
        }
    }
    at.x = at.x + px(dx);
    at.y = at.y + px(dy);
    if (at.x != old.x || at.y != old.y)
        app.notify(view);
}

namespace {

constexpr auto DEFAULT_TOOLTIP_DELAY = std::chrono::milliseconds(500);
constexpr auto HOVERABLE_TOOLTIP_HIDE_DELAY = std::chrono::milliseconds(500);

// The far edges are outside: with origin 10 and width 20, x = 10 is in and x = 30 is out, so
// touching boxes never share a point. An empty box contains nothing.
bool contains(Bounds<Pixels> const& bounds, Point<Pixels> point)
{
    return bounds.origin.x <= point.x && point.x < bounds.origin.x + bounds.size.width && bounds.origin.y <= point.y
        && point.y < bounds.origin.y + bounds.size.height;
}

void hide_now(ActiveTooltip& cell, Window& window)
{
    auto was = std::exchange(cell.kind, ActiveTooltip::Kind::None);
    cell.timer.reset();
    cell.tooltip.reset();
    // A tooltip still waiting to show has drawn nothing, so no new frame is needed for it.
    if (was == ActiveTooltip::Kind::Shown || was == ActiveTooltip::Kind::HidePending)
        window.refresh();
}

void hide_unless_hoverable(ActiveTooltip& cell, Window& window)
{
    if (cell.kind == ActiveTooltip::Kind::Shown && !cell.hoverable)
        hide_now(cell, window);
}

// The window's question, each frame, whether the tooltip still shows; it moves the state on.
bool tooltip_visible(std::weak_ptr<ActiveTooltip> const& weak, bool hoverable, Bounds<Pixels> element, std::shared_ptr<std::optional<MouseDownEvent>> const& pending,
    std::shared_ptr<bool> const& hold, Bounds<Pixels> const& tooltip, Window& window, App& app)
{
    // While a touch hold lasts, the pointer's position is not asked.
    if (hold && *hold)
        return true;
    auto cell = weak.lock();
    if (!cell)
        return false;
    bool hovered = window.last_input_kind() != InputModality::Keyboard && !*pending && contains(element, window.mouse_position());
    // For a hoverable tooltip its own area counts too, even after keyboard input, so the pointer
    // can move onto it.
    if (!hovered && hoverable)
        hovered = contains(tooltip, window.mouse_position());
    if (cell->kind == ActiveTooltip::Kind::Shown && !hovered) {
        if (hoverable) {
            // Still counts as visible, so the tooltip stays up for the 500 ms in which the pointer
            // may come back.
            cell->kind = ActiveTooltip::Kind::HidePending;
            auto executor = app.foreground_executor();
            // The cell owns this timer, so the task holds the cell weakly; a strong pointer would
            // make the two keep each other alive.
            cell->timer = executor.spawn([executor, weak, context = window.to_async(app)]() -> Task<void> {
                co_await executor.timer(HOVERABLE_TOOLTIP_HIDE_DELAY);
                auto cell = weak.lock();
                if (!cell)
                    co_return;
                // The task is the cell's own timer: moving the state out drops it once this step ends.
                auto was = std::exchange(cell->kind, ActiveTooltip::Kind::None);
                auto timer = std::exchange(cell->timer, std::nullopt);
                cell->tooltip.reset();
                if (was != ActiveTooltip::Kind::None)
                    auto refreshed = context.update([](Window& window, App&) { window.refresh(); });
            });
        } else {
            hide_now(*cell, window);
        }
    } else if (cell->kind == ActiveTooltip::Kind::HidePending && hovered) {
        // The pointer came back in time: the waiting hide is dropped.
        cell->kind = ActiveTooltip::Kind::Shown;
        cell->timer.reset();
    }
    return cell->kind != ActiveTooltip::Kind::None;
}

bool show_now(std::shared_ptr<ActiveTooltip> const& cell, TooltipBuilder const& build, bool hoverable, Bounds<Pixels> element,
    std::shared_ptr<std::optional<MouseDownEvent>> const& pending, std::shared_ptr<bool> const& hold, Window& window, App& app)
{
    AnyView view = (*build)(window, app);
    // The check is stored inside the cell it asks about, hence the weak pointer here as well.
    auto check = std::make_shared<std::function<bool(Bounds<Pixels> const&, Window&, App&)> const>(
        [weak = std::weak_ptr(cell), hoverable, element, pending, hold](Bounds<Pixels> const& tooltip, Window& window, App& app) {
            return tooltip_visible(weak, hoverable, element, pending, hold, tooltip, window, app);
        });
    auto previous = std::exchange(cell->timer, std::nullopt);
    cell->kind = ActiveTooltip::Kind::Shown;
    // The position is the pointer's at the moment of showing, not when the hover began.
    cell->tooltip = ShownTooltip { std::move(view), window.mouse_position(), std::move(check) };
    cell->hoverable = hoverable;
    window.refresh();
    return true;
}

}

std::optional<std::uint64_t> place_tooltip(InteractiveElementState& state, bool has_tooltip, Bounds<Pixels>, Window& window)
{
    if (!state.active_tooltip)
        return std::nullopt;
    // The hold is released before the cell is dropped, because `tooltip_visible` answers true for
    // a held tooltip before it looks at the cell.
    if (!has_tooltip) {
        if (state.tooltip_hold)
            *state.tooltip_hold = false;
        state.active_tooltip.reset();
        return std::nullopt;
    }
    auto const& cell = *state.active_tooltip;
    // A pending hide still needs its request each frame, or the tooltip would vanish before its
    // delay ran out.
    if ((cell.kind != ActiveTooltip::Kind::Shown && cell.kind != ActiveTooltip::Kind::HidePending) || !cell.tooltip)
        return std::nullopt;
    // The same id goes into the request and back to the caller, so that `over_own_tooltip` can
    // tell this tooltip from another element's.
    auto id = window.next_tooltip_id();
    window.request_tooltip(TooltipRequest { cell.tooltip->view, cell.tooltip->visible, cell.tooltip->mouse_position, id });
    return id;
}

namespace {

bool over_own_tooltip(std::optional<std::uint64_t> id, Window const& window)
{
    auto const& shown = window.tooltip_bounds();
    return id && shown && shown->id == *id && contains(shown->bounds, window.mouse_position());
}

}

void Tooltip::operator()(MouseMoveEvent const& event, DispatchPhase phase, Window& window, App& app)
{
    // A held button is a press in progress, whether or not this element records presses.
    bool hovered = !*pending && !event.pressed_button && hitbox.is_hovered(window);
    switch (active->kind) {
    case ActiveTooltip::Kind::None: {
        // Only the bubble call starts the wait, though this listener is written to hear both
        // phases.
        if (!hovered || phase != DispatchPhase::Bubble)
            return;
        auto executor = app.foreground_executor();
        active->kind = ActiveTooltip::Kind::ShowPending;
        active->timer = executor.spawn([executor, weak = std::weak_ptr(active), wait = delay.value_or(DEFAULT_TOOLTIP_DELAY), build = build, hoverable = hoverable,
                                           element = hitbox.bounds, pending = pending, context = window.to_async(app)]() -> Task<void> {
            co_await executor.timer(wait);
            auto cell = weak.lock();
            if (!cell)
                co_return;
            // The null hold marks a tooltip shown by hovering, which lives by the pointer's
            // position alone.
            auto shown = context.update([&](Window& window, App& app) { show_now(cell, build, hoverable, element, pending, nullptr, window, app); });
        });
        return;
    }
    case ActiveTooltip::Kind::ShowPending:
        // Leaving, pressing or dragging before the delay is over calls the tooltip off.
        if (!hovered)
            hide_now(*active, window);
        return;
    case ActiveTooltip::Kind::Shown:
        // Nothing is hidden here: notifying the view leads to a new frame, where `tooltip_visible`
        // decides.
        if (phase == DispatchPhase::Capture && !hovered && !(active->hoverable && over_own_tooltip(id, window)))
            app.notify(view);
        return;
    case ActiveTooltip::Kind::HidePending:
        // The pointer is back over the element or its tooltip; the new frame lets the check return
        // the state to `Shown`.
        if (phase == DispatchPhase::Capture && (hovered || over_own_tooltip(id, window)))
            app.notify(view);
        return;
    }
}

void Tooltip::operator()(MouseDownEvent const&, DispatchPhase, Window& window, App&)
{
    // Any press heard here cancels a waiting tooltip, wherever it lands.
    if (active->kind == ActiveTooltip::Kind::ShowPending) {
        hide_now(*active, window);
        return;
    }
    if (!over_own_tooltip(id, window))
        hide_unless_hoverable(*active, window);
}

void Tooltip::operator()(ScrollWheelEvent const&, DispatchPhase, Window& window, App&)
{
    // Scrolling over the tooltip itself keeps it, and a tooltip still waiting is left to its
    // timer.
    if (!over_own_tooltip(id, window))
        hide_unless_hoverable(*active, window);
}

void Tooltip::operator()(TouchHoldEvent const& event, DispatchPhase phase, Window& window, App& app)
{
    if (phase != DispatchPhase::Bubble)
        return;
    if (event.phase == 0) {
        if (window.default_prevented() || *pending || !hitbox.is_hovered(window))
            return;
        // A hold shows the tooltip at once, without the delay, and passes `hold` so that it stays
        // while the flag is true.
        if (show_now(active, build, hoverable, hitbox.bounds, pending, hold, window, app)) {
            *hold = true;
            window.prevent_default();
            app.set_propagate_event(false);
        }
    } else if (event.phase >= 2 && *hold) {
        *hold = false;
        // Hidden directly, even when hoverable, without the delay that follows a pointer leaving.
        hide_now(*active, window);
        app.set_propagate_event(false);
    }
}

}
