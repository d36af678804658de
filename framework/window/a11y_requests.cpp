/*
 * Connects a window to the platform's accessibility adapter in both directions. Inbound, the
 * adapter's handlers queue messages on three channels, and each channel's waker schedules a drain
 * on the main thread, where activation changes refresh the window and action requests are carried
 * out. Outbound, a frame that built a tree is finished and handed to the platform window. The
 * shared active flag links the two: the handlers set it, and the sending side reads it to decide
 * what the next frame does.
 */
#include <variant>

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/window/a11y_channels.h"
#include "framework/window/window.h"

namespace ivra {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::window";

using platform::accessibility::AdapterHandlers;

}

void Window::connect_accessibility(App& app)
{
    if (m_accessibility_disabled)
        return;
    auto [activated_sender, activated] = base::channel<std::monostate>();
    auto [deactivated_sender, deactivated] = base::channel<std::monostate>();
    auto [action_sender, actions] = base::channel<a11y::ActionRequest>();
    // The receivers must be in place before the wakers are set on them, and the wakers before the
    // handlers are handed over at the end, so no message can arrive without waking the window.
    m_accessibility_channels = std::make_unique<a11y::Channels>(std::move(activated), std::move(deactivated), std::move(actions));

    // The adapter's threads only queue; the window takes the messages on the main thread.
    auto context = to_async(app);
    auto dispatcher = app.platform().dispatcher();
    auto wake = [context, dispatcher] {
        dispatcher->dispatch_on_main_thread(
            [context] {
                // The window may have closed between the dispatch and this call; the update then
                // returns an error, which is logged.
                auto drained = context.update([](Window& window, App& app) { window.drain_accessibility(app); });
                if (!drained)
                    LOG_ERROR(LOG_TARGET, "an accessibility message finds no window: {}", drained.error().text());
            },
            platform::Priority::High);
    };
    m_accessibility_channels->activated.set_waker(wake);
    m_accessibility_channels->deactivated.set_waker(wake);
    m_accessibility_channels->actions.set_waker(wake);

    AdapterHandlers handlers;
    // The first tree is built here, on connecting, so the handler can answer at once without
    // touching the window. It carries the title of this moment.
    handlers.activated = [active = m_accessibility_active, sender = activated_sender, initial = a11y::root_only_update(m_title)] {
        LOG_INFO(LOG_TARGET, "Accessibility activated");
        // Set before the message is sent, so the refresh it causes already finds the flag on.
        active->exchange(true);
        if (!sender.send({}))
            LOG_ERROR(LOG_TARGET, "the activation message was not sent: the window's end is gone");
        return initial;
    };
    handlers.deactivated = [active = m_accessibility_active, sender = deactivated_sender] {
        LOG_INFO(LOG_TARGET, "Accessibility deactivated");
        active->exchange(false);
        if (!sender.send({}))
            LOG_ERROR(LOG_TARGET, "the deactivation message was not sent: the window's end is gone");
    };
    handlers.action = [sender = action_sender](a11y::ActionRequest request) {
        if (!sender.send(std::move(request)))
            LOG_ERROR(LOG_TARGET, "an accessibility action request was dropped: the window's end is gone");
    };
    m_platform_window->set_accessibility_handlers(std::move(handlers));
}

void Window::drain_accessibility(App& app)
{
    if (!m_accessibility_channels)
        return;
    auto& channels = *m_accessibility_channels;
    // Empties each queue completely, so one drain may serve several messages and a later one may
    // find nothing left. Activation changes are handled before the actions.
    while (channels.activated.try_recv())
        refresh();
    while (channels.deactivated.try_recv())
        refresh();
    while (auto request = channels.actions.try_recv())
        handle_a11y_action_request(std::move(*request), app);
}

void Window::send_accessibility_update(App&)
{
    bool built = m_accessibility_was_active;
    // The old value says whether this frame built a tree, the new one whether the next should. If
    // activation falls within a frame, nothing is sent for it, and the next frame builds and sends
    // the first full tree.
    m_accessibility_was_active = !m_accessibility_disabled && m_accessibility_active->load();
    if (!built)
        return;
    // Finished even if accessibility was switched off meanwhile, so that the open nodes are
    // closed; the update is then simply not sent.
    auto update = m_accessibility.finish_frame();
    if (!m_accessibility_was_active)
        return;
    LOG_DEBUG(LOG_TARGET, "Sending a11y tree update: {} nodes", update.nodes.size());
    m_platform_window->update_accessibility_tree(std::move(update));
}

void Window::on_a11y_action(a11y::NodeId node, a11y::Action action, a11y::ActionHandler handler)
{
    m_accessibility.add_action_handler(node, action, std::move(handler));
}

void Window::handle_a11y_action_request(a11y::ActionRequest request, App& app)
{
    auto& handlers = m_accessibility.action_handlers();
    // Takes the node's whole handler list out of the map, and the request is passed to each
    // handler registered for its action.
    if (auto entry = handlers.extract(request.target)) {
        bool ran = false;
        // Out of the map while they run, so a handler may register or request more.
        for (auto& [action, handler] : entry.mapped()) {
            if (action != request.action)
                continue;
            handler(request.data, *this, app);
            ran = true;
        }
        // Handlers added during the run have made a new list under the same id. The old ones go in
        // front, which keeps the order of registration: A and B with a new C give A, B, C.
        auto& list = handlers[request.target];
        list.insert(list.begin(), std::make_move_iterator(entry.mapped().begin()), std::make_move_iterator(entry.mapped().end()));
        // A node whose handlers are all for other actions falls through to the default behaviour
        // below.
        if (ran)
            return;
    }

    switch (request.action) {
    case a11y::Action::Click: {
        auto bounds = m_accessibility.node_bounds().find(request.target);
        if (bounds == m_accessibility.node_bounds().end())
            return;
        auto const& b = bounds->second;
        // A node at x 10 with width 40 is clicked at x 30. The point is a copy, so press and
        // release land on the same spot even if the first event changes the bounds.
        Point<Pixels> centre { b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2 };
        dispatch_event(MouseDownEvent { centre, 1, MouseButton::Left, Modifiers {}, false }, app);
        dispatch_event(MouseUpEvent { centre, 1, MouseButton::Left, Modifiers {} }, app);
        return;
    }
    case a11y::Action::Focus: {
        auto focusable = m_accessibility.focusable().find(request.target);
        if (focusable == m_accessibility.focusable().end())
            return;
        // The focus id may no longer have a handle, in which case the request does nothing.
        if (auto handle = FocusHandle::for_id(focusable->second, app.focus_handles()))
            focus(*handle, app);
        return;
    }
    // The target plays no part here: the window's focus is dropped whichever node was named.
    case a11y::Action::Blur:
        blur(app);
        return;
    default:
        LOG_DEBUG(LOG_TARGET, "Unhandled a11y action: {} on #{}", platform::accessibility::action_name(request.action), request.target);
        return;
    }
}

}
