// Touches through the window's gesture recogniser into pointer events, the long-press timer, the
// touch-drag announcement and the frames of a fling.
#include "base/log.h"
#include "framework/app/app.h"
#include "framework/window/window.h"

namespace ivra {

// Delivers one gesture as mouse-style events. In phase 0 of a long press or touch drag, a listener
// preventing the default makes the recogniser switch the pressed touch to that gesture.
void Window::dispatch_gesture(GestureEvent const& item, App& app)
{
    // Both flags are cleared for each gesture, so the claims below see only what this gesture's
    // own listeners did.
    app.set_propagate_event(true);
    m_default_prevented = false;
    switch (item.kind) {
    case GestureEvent::Kind::Tap:
        m_mouse_position = item.position;
        dispatch_mouse_event(MouseDownEvent { item.position, item.click_count, MouseButton::Left, {}, false }, app);
        // A listener that stopped propagation of the down must not also swallow the matching up.
        app.set_propagate_event(true);
        dispatch_mouse_event(MouseUpEvent { item.position, item.click_count, MouseButton::Left, {} }, app);
        break;
    case GestureEvent::Kind::Scroll:
        m_mouse_position = item.position;
        dispatch_mouse_event(ScrollWheelEvent { { ScrollDelta::Unit::Pixels, item.delta.x, item.delta.y }, item.position, {}, item.phase }, app);
        break;
    case GestureEvent::Kind::LongPress:
        m_mouse_position = item.phase == 0 ? item.position : item.current;
        dispatch_mouse_event(TouchHoldEvent { item.position, item.current, item.phase }, app);
        // A listener that prevents the default takes the touch as its long press.
        if (item.phase == 0 && m_default_prevented)
            m_touch.claim_long_press();
        break;
    case GestureEvent::Kind::TouchDrag:
        m_mouse_position = item.position;
        dispatch_mouse_event(TouchPanEvent { item.position, item.current, item.phase }, app);
        if (item.phase == 0 && m_default_prevented)
            m_touch.claim_touch_drag();
        break;
    }
}

void Window::dispatch_touch(TouchEvent const& event, App& app)
{
    TouchEvent touch = event;
    // With the second position dropped, the recogniser falls back to the touch's main position.
    if (!m_dispatch_flag)
        touch.second.reset();
    auto now = app.foreground_executor().now();
    auto items = m_touch.handle_touch({ touch.touch_id, touch.position, touch.second, std::uint8_t(touch.phase) }, now);

    // A touch that has just begun is offered as a touch drag, so a listener can take it at once.
    if (touch.phase == 0) {
        // The id is compared because a second finger also arrives with phase 0 while the first is
        // still the pressed one. A touch that interrupted a fling is already panning, so nothing
        // is announced for it.
        if (auto* pressed = m_touch.pressed(); pressed && pressed->id == touch.touch_id && !pressed->touch_drag_announced) {
            pressed->touch_drag_announced = true;
            GestureEvent announce;
            announce.kind = GestureEvent::Kind::TouchDrag;
            announce.position = pressed->start;
            announce.current = pressed->last;
            announce.phase = 0;
            dispatch_gesture(announce, app);
        }
    }

    bool tapped = false;
    for (auto const& item : items) {
        dispatch_gesture(item, app);
        tapped |= item.kind == GestureEvent::Kind::Tap;
    }

    // Read again, because a claim or a listener during the dispatches above may have replaced the
    // state the earlier pointer referred to.
    auto* pressed = m_touch.pressed();
    if (!pressed || pressed->long_press_announced) {
        m_hold_timer.reset();
    } else if (touch.phase == 0) {
        // If a second finger lands 200 ms into a 500 ms hold, the timer is replaced by one of 300
        // ms for the first finger; a deadline already past waits zero.
        auto wait = std::max(pressed->deadline - now, platform::Duration::zero());
        auto executor = app.foreground_executor();
        m_hold_timer = executor.spawn([executor, wait, id = pressed->id, context = to_async(app)]() -> Task<void> {
            co_await executor.timer(wait);
            auto held = context.update([id](Window& window, App& app) { window.long_press_due(id, app); });
            if (!held)
                LOG_ERROR("ivra::window", "{}", held.error().text());
        });
    }

    if (tapped && m_invalidator.is_dirty())
        draw_now(app);
    if (m_touch.fling_running())
        schedule_fling_frame(app);
}

void Window::long_press_due(std::uint64_t touch_id, App& app)
{
    // This runs inside the timer's own task: moved out, it ends once the step is done.
    auto timer = std::exchange(m_hold_timer, std::nullopt);
    // The touch may have been lifted, begun to pan or been claimed while the timer ran, so the id
    // and the flag are checked before announcing.
    auto* pressed = m_touch.pressed();
    if (!pressed || pressed->id != touch_id || pressed->long_press_announced)
        return;
    // Set before dispatching, since claim_long_press does nothing unless the announcement is
    // recorded.
    pressed->long_press_announced = true;
    GestureEvent announce;
    announce.kind = GestureEvent::Kind::LongPress;
    announce.position = pressed->start;
    announce.current = pressed->last;
    announce.phase = 0;
    dispatch_gesture(announce, app);
}

void Window::schedule_fling_frame(App&)
{
    on_next_frame([](Window& window, App& app) { window.fling_frame(app); });
}

void Window::fling_frame(App& app)
{
    // A new touch may have stopped the fling since the frame was requested; then there is no step
    // and the chain of frames ends here.
    auto step = fling_tick(m_touch.fling(), m_touch.settings().model, app.foreground_executor().now());
    if (!step)
        return;
    dispatch_event(ScrollWheelEvent { { ScrollDelta::Unit::Pixels, step->delta.x, step->delta.y }, step->anchor, {}, step->phase }, app);
    // The last step clears the fling's start, so no further frame is requested after it.
    if (m_touch.fling_running())
        schedule_fling_frame(app);
}

}
