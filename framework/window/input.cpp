// Platform input into the window: the state it keeps, hit testing against the last drawn frame, the
// two-phase walk over the frame's mouse listeners, file drops and drags that leave the window.
#include <algorithm>
#include <compare>

#include "framework/app/app.h"
#include "framework/window/window.h"

namespace ivra {

namespace {

// The range is half open, low <= value < high, so two hitboxes that share an edge do not both
// claim it. strong_order ranks every float: -0.0 comes before 0.0, and a NaN position falls
// outside ordinary bounds.
bool inside(float low, float value, float high)
{
    return std::strong_order(low, value) != std::strong_ordering::greater && std::strong_order(value, high) == std::strong_ordering::less;
}

// The kind of input an event counts as; kinds that do not say leave the last one.
std::optional<InputModality> input_kind(PlatformInput const& input)
{
    if (std::holds_alternative<KeyDownEvent>(input))
        return InputModality::Keyboard;
    if (std::holds_alternative<MouseDownEvent>(input) || std::holds_alternative<MouseMoveEvent>(input))
        return InputModality::Pointer;
    if (std::holds_alternative<TouchEvent>(input))
        return InputModality::Touch;
    // Releases and scrolling end up here, so neither switches the modality.
    return std::nullopt;
}

}

// Lists the hitboxes under the position from front to back. The result is cleared first because
// callers reuse its storage.
void Window::hit_test_into(Point<Pixels> position, HitTest& test) const
{
    test.ids.clear();
    std::optional<std::size_t> hover_count;
    // A draw tests its own frame once prepaint has placed every hitbox, so paint sees what lies under
    // the pointer now; input tests the frame on screen.
    auto const& hitboxes = m_invalidator.not_drawing() ? m_rendered_frame.hitboxes : m_next_frame.hitboxes;
    // Backwards, because the hitbox inserted last lies in front.
    for (auto it = hitboxes.rbegin(); it != hitboxes.rend(); ++it) {
        auto const& bounds = it->bounds;
        auto const& mask = it->content_mask.bounds;
        // The hit area is the overlap of bounds and content mask: bounds from 10 to 50 under a
        // mask from 30 to 100 leave 30 <= x < 50. Without an overlap right is not above left, and
        // nothing matches.
        float left = std::max(bounds.origin.x.value, mask.origin.x.value);
        float top = std::max(bounds.origin.y.value, mask.origin.y.value);
        float right = std::min(bounds.origin.x.value + bounds.size.width.value, mask.origin.x.value + mask.size.width.value);
        float bottom = std::min(bounds.origin.y.value + bounds.size.height.value, mask.origin.y.value + mask.size.height.value);
        if (!inside(left, position.x.value, right) || !inside(top, position.y.value, bottom))
            continue;
        test.ids.push_back(it->id);
        if (it->behavior == HitboxBehavior::BlockMouseExceptScroll) {
            // The frontmost such blocker fixes the count, itself included. With A, blocker B and C
            // from front to back, ids holds all three but hover_count is 2: C can still be found
            // for scrolling but is not hovered.
            if (!hover_count)
                hover_count = test.ids.size();
        } else if (it->behavior == HitboxBehavior::BlockMouse) {
            // The blocker itself is already in the list; what lies behind it is not, so it gets
            // neither hover nor scroll.
            break;
        }
    }
    test.hover_count = hover_count.value_or(test.ids.size());
}

HitTest Window::hit_test(Point<Pixels> position) const
{
    HitTest test;
    hit_test_into(position, test);
    return test;
}

// Asked of every listener of the frame for every event, so kept in the loop.
[[gnu::always_inline]] inline bool Window::listener_acts(MouseListenerKey const& key, std::uint32_t type, DispatchPhase phase) const
{
    if (!key.present)
        base::fatal("a listener of the frame has its key");
    // Checked when the listener's turn comes, not up front, so a capture or a gate changed by one
    // listener counts for those after it.
    return key.acts_on(type, phase) && (!key.has_hovered || is_hitbox_hovered(key.hovered)) && (!key.gate || is_gate_open(key.gate));
}

// Runs one event through the last drawn frame: hit test, capture phase in registration order,
// bubble phase in reverse, then the clean-up of gates, drag and capture. m_mouse_position must be
// up to date before the call.
void Window::dispatch_mouse_event(void const* event, TypeId type, App& app)
{
    // Into scratch storage and swapped, so a steady pointer allocates nothing.
    hit_test_into(m_mouse_position, m_scratch_hit_test);
    // The cursor is chosen anew when the set of hitboxes under the pointer changes, and set only
    // while the pointer is over this window.
    if (m_scratch_hit_test != m_mouse_hit_test) {
        std::swap(m_scratch_hit_test, m_mouse_hit_test);
        if (*m_hovered)
            app.platform().set_cursor_style(chosen_cursor().value_or(CursorStyle::Arrow));
    }

    // Out of the frame while they run: listeners may register more, which belong to the next frame.
    auto keys = std::move(m_rendered_frame.mouse_listener_keys);
    // Keys and listeners are parallel lists matched by index, so they leave the frame and return
    // to it together.
    auto listeners = std::move(m_rendered_frame.mouse_listeners);
    // A moved-from vector has no guaranteed content, hence the explicit clearing.
    m_rendered_frame.mouse_listener_keys.clear();
    m_rendered_frame.mouse_listeners.clear();
    // Counts dispatches nested inside listeners. Gates are settled when the outermost one ends, so
    // an inner event cannot remove a gate that the outer walk still asks about.
    ++m_mouse_dispatch_depth;
    auto short_type = MouseListenerKey::type_of(type);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!listener_acts(keys[i], short_type, DispatchPhase::Capture))
            continue;
        (*listeners[i])(event, type, DispatchPhase::Capture, *this, app);
        if (!app.propagate_event())
            break;
    }
    // A listener that stopped the event in the capture phase also keeps it from the bubble phase.
    if (app.propagate_event()) {
        // The decrement comes after the comparison: three listeners run as 2, 1, 0, and an empty
        // list does not enter the loop.
        for (std::size_t i = keys.size(); i-- > 0;) {
            if (!listener_acts(keys[i], short_type, DispatchPhase::Bubble))
                continue;
            (*listeners[i])(event, type, DispatchPhase::Bubble, *this, app);
            if (!app.propagate_event())
                break;
        }
    }
    if (--m_mouse_dispatch_depth == 0)
        settle_gates();
    m_rendered_frame.mouse_listener_keys = std::move(keys);
    m_rendered_frame.mouse_listeners = std::move(listeners);

    // Comes after the listeners, so that on release they can still find the active drag and accept
    // it. A move only redraws, to let the drag follow the pointer.
    if (app.has_active_drag()) {
        if (type == type_id<MouseMoveEvent>()) {
            refresh();
        } else if (type == type_id<MouseUpEvent>()) {
            app.set_active_drag(std::nullopt);
            refresh();
        }
    }
    // Released last, so the captured hitbox counts as hovered throughout the mouse-up that ends
    // the capture.
    if (type == type_id<MouseUpEvent>())
        m_captured_hitbox.reset();
}

// A gate is known by the address of its state, which is held weakly so that an open gate does not
// keep it alive. Opening a gate again also cancels a close that is still waiting.
void Window::open_gate(std::shared_ptr<void const> const& gate)
{
    for (auto& open : m_open_gates) {
        if (open.address == gate.get()) {
            // Perhaps a new state where a dead one lay.
            open.state = gate;
            open.closing = false;
            return;
        }
    }
    // The states of elements that went away between a press and its release.
    std::erase_if(m_open_gates, [](Gate const& open) { return open.state.expired(); });
    m_open_gates.push_back({ gate.get(), gate, false });
}

// Only marks the gate while a dispatch runs: is_gate_open goes on saying yes until the gates are
// settled, so the remaining listeners of the same event still get their turn.
void Window::close_gate(void const* gate)
{
    for (auto& open : m_open_gates)
        if (open.address == gate)
            open.closing = true;
    if (m_mouse_dispatch_depth == 0)
        settle_gates();
}

bool Window::is_gate_open(void const* gate) const
{
    for (auto const& open : m_open_gates)
        if (open.address == gate)
            return true;
    return false;
}

void Window::settle_gates()
{
    std::erase_if(m_open_gates, [](Gate const& open) { return open.closing || open.state.expired(); });
}

// The release is sent even when a listener stopped the press, so that press state can be undone.
// The click propagates only if both halves did.
DispatchEventResult Window::dispatch_click(Point<Pixels> position, App& app)
{
    auto down = dispatch_event(MouseDownEvent { position, 1, MouseButton::Left, {}, false }, app);
    auto up = dispatch_event(MouseUpEvent { position, 1, MouseButton::Left, {} }, app);
    return { down.propagate && up.propagate, down.default_prevented || up.default_prevented };
}

void Window::draw_now(App& app)
{
    auto clear = draw(app);
    clear.clear(app.element_arena());
}

DispatchEventResult Window::dispatch_event(PlatformInput const& input, App& app)
{
    // Read before the modality switch below, so a refresh made there also counts as a change
    // caused by this input.
    auto dirty_before = m_invalidator.dirty_count();

    if (auto kind = input_kind(input); kind && *kind != m_input_modality) {
        m_input_modality = *kind;
        // Hover styles appear or vanish with the switch between keyboard and pointer.
        refresh();
    }

    // Both flags belong to a single event; without the reset, a stop from the previous one would
    // carry over.
    app.set_propagate_event(true);
    m_default_prevented = false;

    std::visit(
        [&](auto const& event) {
            using E = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<E, KeyDownEvent> || std::is_same_v<E, KeyUpEvent> || std::is_same_v<E, ModifiersChangedEvent>) {
                if constexpr (std::is_same_v<E, ModifiersChangedEvent>) {
                    m_modifiers = event.modifiers;
                    m_capslock = event.capslock;
                }
                // Keys meet the focus and bindings of an up-to-date frame.
                if (m_invalidator.is_dirty())
                    draw_now(app);
                dispatch_key_input(input, app);
            } else if constexpr (std::is_same_v<E, MouseDownEvent> || std::is_same_v<E, MouseUpEvent>) {
                m_mouse_position = event.position;
                m_modifiers = event.modifiers;
                dispatch_mouse_event(event, app);
            } else if constexpr (std::is_same_v<E, MouseMoveEvent>) {
                m_mouse_position = event.position;
                m_modifiers = event.modifiers;
                dispatch_mouse_event(event, app);
                // Checked after the listeners, which may have begun a drag on this very move.
                if (event.pressed_button == MouseButton::Left)
                    drag_out_if_left(event, app);
            } else if constexpr (std::is_same_v<E, MouseExitedEvent>) {
                // The last known position is kept; only the modifiers are updated.
                m_modifiers = event.modifiers;
                dispatch_mouse_event(event, app);
            } else if constexpr (std::is_same_v<E, ScrollWheelEvent> || std::is_same_v<E, PinchEvent>) {
                m_mouse_position = event.position;
                m_modifiers = event.modifiers;
                dispatch_mouse_event(event, app);
            } else if constexpr (std::is_same_v<E, TouchHoldEvent>) {
                m_mouse_position = event.phase == 0 ? event.a : event.b;
                dispatch_mouse_event(event, app);
            } else if constexpr (std::is_same_v<E, TouchPanEvent>) {
                m_mouse_position = event.a;
                dispatch_mouse_event(event, app);
            } else if constexpr (std::is_same_v<E, ReservedPointerEvent>) {
                dispatch_mouse_event(event, app);
            } else if constexpr (std::is_same_v<E, FileDropEvent>) {
                dispatch_file_drop(event, app);
            } else if constexpr (std::is_same_v<E, TouchEvent>) {
                dispatch_touch(event, app);
            }
        },
        input);

    track_input_rate(dirty_before, app);
    return { app.propagate_event(), m_default_prevented };
}

// Detects bursts of input that change the window. An event that made nothing dirty is not counted,
// so moving over inert content does not keep frames going.
void Window::track_input_rate(std::uint64_t dirty_before, App& app)
{
    if (m_invalidator.dirty_count() == dirty_before)
        return;
    auto& rate = *m_input_rate;
    auto now = app.foreground_executor().now();
    rate.inputs.push_back(now);
    std::erase_if(rate.inputs, [&](platform::Instant at) { return now - at > rate.measuring_window; });
    auto window_ms = std::chrono::duration_cast<std::chrono::milliseconds>(rate.measuring_window).count();
    // With a measuring window of 100 ms and a threshold of 60, 100 * 60 / 1000 asks for 6 inputs.
    // Once that is reached, the frame callback goes on presenting until sustain_until, which
    // further inputs push back.
    if (rate.inputs.size() >= std::size_t(window_ms) * rate.threshold / 1000)
        rate.sustain_until = now + rate.sustain;
}

// Turns a platform file drag into mouse moves and a release with the left button, so elements
// handle it through the same listeners as a drag begun inside the window.
void Window::dispatch_file_drop(FileDropEvent const& event, App& app)
{
    switch (event.kind) {
    case FileDropEvent::Kind::Entered:
        m_mouse_position = event.position;
        // A drag of this window that had been parked takes precedence over the paths in the event.
        // A new drag is built from the paths only when none is active.
        if (auto parked = app.take_parked_drag(m_handle.id)) {
            app.set_active_drag(std::move(parked));
        } else if (!app.has_active_drag()) {
            AnyDrag drag;
            drag.value = std::make_shared<ExternalPaths const>(event.paths);
            drag.value_type = type_id<ExternalPaths>();
            drag.cursor_offset = event.position;
            app.set_active_drag(std::move(drag));
        }
        dispatch_mouse_event(MouseMoveEvent { event.position, MouseButton::Left, {} }, app);
        break;
    case FileDropEvent::Kind::Pending:
        m_mouse_position = event.position;
        dispatch_mouse_event(MouseMoveEvent { event.position, MouseButton::Left, {} }, app);
        break;
    case FileDropEvent::Kind::Submit:
        app.activate(true);
        m_mouse_position = event.position;
        // The mouse-up also ends the drag: dispatch_mouse_event clears it once the listeners have
        // run.
        dispatch_mouse_event(MouseUpEvent { event.position, 1, MouseButton::Left, {} }, app);
        break;
    case FileDropEvent::Kind::Exited:
        // A drag parked for this window is parked again so that it can return with the next
        // Entered; one that came from outside is dropped.
        if (app.drag_parked_for(m_handle.id))
            app.park_active_drag(m_handle.id);
        else
            app.set_active_drag(std::nullopt);
        refresh();
        dispatch_mouse_event(event, app);
        break;
    case FileDropEvent::Kind::Finished:
        // Nothing can come back after this, so the stash goes too, but only if it belongs to this
        // window.
        if (app.drag_parked_for(m_handle.id)) {
            app.drop_drag_stash();
            app.set_active_drag(std::nullopt);
        }
        refresh();
        dispatch_mouse_event(event, app);
        break;
    }
}

// Hands a drag over to the platform once the pointer leaves the viewport. In a viewport 800 wide,
// x = 800 is already outside.
void Window::drag_out_if_left(MouseMoveEvent const& event, App& app)
{
    float x = event.position.x.value;
    float y = event.position.y.value;
    bool outside = !inside(0, x, m_viewport_size.width.value) || !inside(0, y, m_viewport_size.height.value);
    if (!outside || !m_platform_window->can_start_drag_out())
        return;
    // Without an export hook the drag stays inside the window.
    AnyDrag* drag = app.active_drag_mut();
    if (!drag || !drag->export_hook)
        return;
    // The hook runs once per drag, however often the pointer leaves.
    auto hook = std::exchange(drag->export_hook, nullptr);
    // The hook is spent even if it yields no payload or the platform refuses; the drag then goes
    // on as an ordinary one.
    auto payload = (*hook)(*this, app);
    if (!payload || !m_platform_window->start_drag_out(*payload))
        return;
    // Asked before the parking, so that it describes the drag as it was until then.
    bool had_drag = app.has_active_drag();
    app.park_active_drag(m_handle.id);
    if (had_drag)
        refresh();
}

}
