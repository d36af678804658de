// Keys along the focus path: focus itself, keystrokes through the keymap of the focused context
// to actions, multi-keystroke bindings that wait for their rest, and the focused text input.
#include <algorithm>

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/window/window.h"

namespace ivra {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::window";

int held_count(Modifiers m)
{
    return int(m.control) + int(m.alt) + int(m.shift) + int(m.platform) + int(m.function);
}

// The name of the one modifier held, tested in the order shift, control, alt, platform, function.
char const* lone_modifier_name(Modifiers m)
{
    // With no modifier held this would still answer "function", so the caller first checks that
    // exactly one is down.
    if (m.shift)
        return "shift";
    if (m.control)
        return "control";
    if (m.alt)
        return "alt";
    if (m.platform)
        return "platform";
    return "function";
}

}

// Reports a focus only while the focus table exists and some strong handle to the id is left;
// m_focus itself may outlive both.
std::optional<FocusId> Window::focused() const
{
    if (!m_focus)
        return std::nullopt;
    auto table = m_focus_table.lock();
    if (!table || table->strong_count(*m_focus) == 0)
        return std::nullopt;
    return m_focus;
}

std::optional<FocusHandle> Window::focused_handle() const
{
    if (!m_focus)
        return std::nullopt;
    return FocusHandle::for_id(*m_focus, m_focus_table.lock());
}

// Moves without any check, even onto the same handle or with focus disabled; focus() makes those
// checks and also drops pending keystrokes.
void Window::move_focus(FocusHandle const& handle)
{
    m_focus = handle.id();
    ++m_focus_change_count;
    refresh();
}

void Window::focus(FocusHandle const& handle, App& app)
{
    // Focusing the focused element again changes nothing, so a half-typed binding survives it.
    if (!m_focus_enabled || m_focus == handle.id())
        return;
    move_focus(handle);
    clear_pending_keystrokes(app);
}

void Window::blur(App& app)
{
    // Done even when focus is disabled, and before the test that returns early.
    clear_pending_keystrokes(app);
    if (!m_focus_enabled)
        return;
    if (m_focus)
        ++m_focus_change_count;
    m_focus.reset();
    refresh();
}

void Window::release_focus(App& app)
{
    clear_pending_keystrokes(app);
    blur(app);
}

void Window::focus_next(App& app)
{
    if (!m_focus_enabled)
        return;
    // Without a next tab stop the focus stays where it is. The stops come from the last drawn
    // frame.
    if (auto next = m_rendered_frame.tab_stops.next(m_focus))
        focus(*next, app);
}

void Window::focus_prev(App& app)
{
    if (!m_focus_enabled)
        return;
    if (auto prev = m_rendered_frame.tab_stops.prev(m_focus))
        focus(*prev, app);
}

void Window::clear_pending_keystrokes(App& app)
{
    if (!m_pending_input)
        return;
    m_pending_input.reset();
    // Deferred, so observers do not run in the middle of the focus change that led here. The
    // window is found again by id, as it may be gone by then.
    app.defer([id = m_handle.id](App& app) { app.update_window(id, [](Window& window, App& app) { window.notify_pending_input_observers(app); }); });
}

// Gives the node that keys go to and the path from the root down to it. Node 0 stands in when
// nothing is focused or the focused element is not in the drawn frame; an empty tree gives an
// empty path.
std::pair<DispatchNodeId, std::vector<DispatchNodeId>> Window::focused_path() const
{
    auto const& tree = m_rendered_frame.dispatch;
    if (tree.node_count() == 0)
        return { 0, {} };
    DispatchNodeId node = 0;
    if (m_focus) {
        if (auto found = tree.focusable_node_id(*m_focus))
            node = *found;
    }
    return { node, tree.dispatch_path(node) };
}

std::vector<KeyContext> Window::context_stack() const
{
    auto [node, path] = focused_path();
    return m_rendered_frame.dispatch.context_stack_for_path(path);
}

// The handler can only be asked after it is taken out of the platform window, so it has to be put
// back on each path that got one; otherwise text input would stop working.
bool Window::input_handler_accepts_text()
{
    auto handler = m_platform_window->take_input_handler();
    if (!handler)
        return false;
    bool accepts = handler->accepts_text_input();
    m_platform_window->set_input_handler(std::move(handler));
    return accepts;
}

void Window::type_into_input_handler(std::string const& text)
{
    auto handler = m_platform_window->take_input_handler();
    if (!handler)
        return;
    // No range is given, which leaves the place of the text to the handler.
    handler->replace_text_in_range(std::nullopt, text);
    m_platform_window->set_input_handler(std::move(handler));
}

void Window::dispatch_key_input(PlatformInput const& input, App& app)
{
    dispatch_key_path(input, app);
    // The text of a key press goes to the focused text input when no listener or binding took the
    // key, whichever platform it came from; the keyboard gives no text while Control or the system
    // key is held.
    auto const* down = std::get_if<KeyDownEvent>(&input);
    if (down && down->keystroke.produced_text && app.propagate_event())
        type_into_input_handler(*down->keystroke.produced_text);
}

// Modifier changes and key releases normally go straight to the listeners. A press, or a modifier
// tapped alone, passes the interceptors, then the keymap together with any pending keystrokes,
// then the matching bindings, and reaches the key listeners if no binding took it.
void Window::dispatch_key_path(PlatformInput const& input, App& app)
{
    auto [node, path] = focused_path();
    void const* event = nullptr;
    TypeId type;
    std::visit(
        [&](auto const& e) {
            // Points into the caller's input, which outlives this call; the type id beside it
            // tells listeners what the pointer refers to.
            event = &e;
            type = type_id<std::decay_t<decltype(e)>>();
        },
        input);

    std::optional<Keystroke> keystroke;
    auto const* key_down = std::get_if<KeyDownEvent>(&input);
    if (auto const* changed = std::get_if<ModifiersChangedEvent>(&input)) {
        int now = held_count(changed->modifiers);
        int before = held_count(m_held_modifiers);
        // A modifier pressed and released by itself acts as a keystroke. Shift down clears the
        // flag and shift up gives "shift". If A is pressed in between, or control joins in, the
        // flag is set and the final release gives nothing.
        if (now == 0 && before == 1 && !m_other_key_pressed)
            keystroke = Keystroke { {}, lone_modifier_name(m_held_modifiers), std::nullopt };
        if (before == 0 && now == 1)
            m_other_key_pressed = false;
        else if (now >= 2)
            m_other_key_pressed = true;
        // Updated only after the name was read, because the release event no longer shows which
        // modifier was held.
        m_held_modifiers = changed->modifiers;
        if (!keystroke) {
            dispatch_key_event(event, type, std::nullopt, true, path, m_rendered_frame.dispatch.context_stack_for_path(path), app);
            return;
        }
    } else if (std::holds_alternative<KeyUpEvent>(input)) {
        // A release carries no keystroke, so neither bindings nor keystroke observers see it.
        dispatch_key_event(event, type, std::nullopt, true, path, m_rendered_frame.dispatch.context_stack_for_path(path), app);
        return;
    } else if (key_down) {
        m_other_key_pressed = true;
        keystroke = key_down->keystroke;
        if (keystroke->produced_text && app.cursor_hide_mode() != 0)
            app.platform().hide_cursor();
    }

    bool prefer_text = key_down && key_down->prefer_text;
    bool binding_eligible = true;
    if (prefer_text) {
        // When the key prefers text and the input accepts it, interceptors and observers are told
        // that bindings do not apply.
        if (auto handler = m_platform_window->take_input_handler()) {
            binding_eligible = !handler->accepts_text_input();
            m_platform_window->set_input_handler(std::move(handler));
        }
    }

    auto stack = m_rendered_frame.dispatch.context_stack_for_path(path);
    app.set_propagate_event(true);
    app.notify_keystroke_interceptors({ *keystroke, nullptr, stack, binding_eligible }, *this);
    if (!app.propagate_event()) {
        dispatch_key_event(event, type, keystroke, binding_eligible, path, std::move(stack), app);
        return;
    }

    auto previous = std::exchange(m_pending_input, std::nullopt);
    std::vector<Keystroke> kept;
    bool had_timer = false;
    // Earlier keystrokes count only while the focus is the one they were typed under, or if none
    // was recorded. After a focus change matching starts afresh with this keystroke.
    if (previous && (!previous->focus || previous->focus == m_focus)) {
        kept = std::move(previous->keystrokes);
        had_timer = previous->timer.has_value();
    }

    // For a binding of two keystrokes, the first press comes back as pending; at the second it is
    // handed in again through kept, so both can match together.
    auto outcome = m_rendered_frame.dispatch.match_keystroke(*keystroke, std::move(kept), path);
    if (!outcome.replays.empty()) {
        // Earlier keystrokes that no longer lead to a binding run before the current one, which
        // keeps the order of typing. They may have stopped propagation, so it is turned on again
        // for this key.
        replay_keystrokes(std::move(outcome.replays), app);
        app.set_propagate_event(true);
    }

    if (!outcome.pending.empty()) {
        // A time limit is needed when waiting holds something back: text for an input, or a
        // binding that is already complete. A sequence that had a timer keeps having one;
        // otherwise the wait has no limit.
        bool timer_needed = (key_down && keystroke->produced_text && input_handler_accepts_text()) || had_timer || outcome.pending_completes_binding;
        PendingInput record { std::move(outcome.pending), m_focus, std::nullopt };
        // The old record goes, and its timer with it, before the new one is made; each further
        // keystroke thus starts the full timeout again.
        previous.reset();
        if (timer_needed) {
            auto executor = app.foreground_executor();
            record.timer = executor.spawn([context = to_async(app), executor]() -> Task<void> {
                co_await executor.timer(PendingInput::TIMEOUT);
                auto ended = context.update([](Window& window, App& app) { window.pending_input_timed_out(app); });
            });
        }
        m_pending_input = std::move(record);
        notify_pending_input_observers(app);
        // Keeps dispatch_key_input from typing the text now. If the sequence comes to nothing,
        // replay_keystrokes types it later.
        app.set_propagate_event(false);
        return;
    }

    // The text input goes ahead of the bindings here: listeners may still stop the key, and if
    // they do not, dispatch_key_input types it.
    if (prefer_text && input_handler_accepts_text()) {
        dispatch_key_event(event, type, keystroke, false, path, std::move(stack), app);
        notify_pending_input_observers(app);
        return;
    }
    // Tried in the order given until one stops propagation. dispatch_action_on_node turns
    // propagation on again at its start, so a binding is not affected by the one before it.
    for (auto const& binding : outcome.bindings) {
        dispatch_action_on_node(node, binding.action(), app);
        if (!app.propagate_event()) {
            app.notify_keystroke_observers({ *keystroke, std::shared_ptr<Action const>(binding.action().boxed_clone()), stack, true }, *this);
            notify_pending_input_observers(app);
            return;
        }
    }
    dispatch_key_event(event, type, keystroke, true, path, std::move(stack), app);
    notify_pending_input_observers(app);
}

void Window::pending_input_timed_out(App& app)
{
    auto pending = std::exchange(m_pending_input, std::nullopt);
    // After a focus change the keystrokes are dropped and not replayed into a different element.
    if (!pending || pending->focus != m_focus)
        return;
    auto [node, path] = focused_path();
    auto replays = m_rendered_frame.dispatch.flush_all_pending(std::move(pending->keystrokes), path);
    // Told before the replay, when the pending input is already cleared.
    notify_pending_input_observers(app);
    replay_keystrokes(std::move(replays), app);
}

// Gives withheld keystrokes the treatment they missed: bindings first, then key listeners, then
// the text input.
void Window::replay_keystrokes(std::vector<ReplayedKeystroke> replays, App& app)
{
    auto [node, path] = focused_path();
    for (auto& replay : replays) {
        // Reset for each keystroke, so that one that was handled does not swallow the next.
        app.set_propagate_event(true);
        bool handled = false;
        for (auto const& binding : replay.bindings) {
            dispatch_action_on_node(node, binding.action(), app);
            if (!app.propagate_event()) {
                app.notify_keystroke_observers({ replay.keystroke, std::shared_ptr<Action const>(binding.action().boxed_clone()), {}, true }, *this);
                handled = true;
                break;
            }
        }
        if (handled)
            continue;
        KeyDownEvent event { replay.keystroke, false, true };
        dispatch_key_listeners(&event, type_id<KeyDownEvent>(), path, app);
        if (app.propagate_event() && replay.keystroke.produced_text)
            type_into_input_handler(*replay.keystroke.produced_text);
    }
}

// Runs the key listeners, then for modifier changes their own listeners from the focused node
// upwards, and last the observers, if nothing stopped the event and there is a keystroke.
void Window::dispatch_key_event(void const* event, TypeId type, std::optional<Keystroke> const& keystroke, bool binding_eligible,
    std::span<DispatchNodeId const> path, std::vector<KeyContext> context_stack, App& app)
{
    dispatch_key_listeners(event, type, path, app);
    if (app.propagate_event() && type == type_id<ModifiersChangedEvent>()) {
        auto const& changed = *static_cast<ModifiersChangedEvent const*>(event);
        for (auto it = path.rbegin(); it != path.rend() && app.propagate_event(); ++it) {
            // A copy, so the loop stays valid if a listener changes the node's list.
            auto listeners = m_rendered_frame.dispatch.node(*it).modifiers_changed_listeners;
            for (auto const& listener : listeners) {
                (*listener)(changed, *this, app);
                if (!app.propagate_event())
                    break;
            }
        }
    }
    // A null action tells observers that no binding handled the keystroke.
    if (app.propagate_event() && keystroke)
        app.notify_keystroke_observers({ *keystroke, nullptr, std::move(context_stack), binding_eligible }, *this);
}

// For the path 0, 3, 7 the capture phase visits 0, 3, 7 and the bubble phase 7, 3, 0. A stop ends
// both at once.
void Window::dispatch_key_listeners(void const* event, TypeId type, std::span<DispatchNodeId const> path, App& app)
{
    auto const& tree = m_rendered_frame.dispatch;
    for (auto id : path) {
        auto listeners = tree.node(id).key_listeners;
        for (auto const& listener : listeners) {
            (*listener)(event, type, DispatchPhase::Capture, *this, app);
            if (!app.propagate_event())
                return;
        }
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        auto listeners = tree.node(*it).key_listeners;
        for (auto const& listener : listeners) {
            (*listener)(event, type, DispatchPhase::Bubble, *this, app);
            if (!app.propagate_event())
                return;
        }
    }
}

// True means the key was used: something stopped it, or it produced text and an input handler was
// there to receive it.
bool Window::dispatch_keystroke(Keystroke keystroke, App& app)
{
    // Filled in before the dispatch, because the key path types only the text that the keystroke
    // carries.
    keystroke = keystroke.with_produced_text();
    auto result = dispatch_event(KeyDownEvent { keystroke, false, false }, app);
    if (!result.propagate)
        return true;
    // The key path has typed its text into the focused text input, when there is one.
    if (!keystroke.produced_text)
        return false;
    auto handler = m_platform_window->take_input_handler();
    if (!handler)
        return false;
    m_platform_window->set_input_handler(std::move(handler));
    return true;
}

// Runs the action through the global capture phase, down the path, back up it, and then the global
// bubble phase. Afterwards propagation being off means that the action was handled.
void Window::dispatch_action_on_node(DispatchNodeId node, Action const& action, App& app)
{
    auto const& tree = m_rendered_frame.dispatch;
    std::vector<DispatchNodeId> path;
    if (tree.node_count() != 0)
        path = tree.dispatch_path(node);
    app.set_propagate_event(true);
    auto type = action.type_id();

    // When the global capture phase returns false, neither the path nor the global bubble phase
    // sees the action.
    if (app.dispatch_global_action_phase(action, DispatchPhase::Capture)) {
        bool stopped = false;
        for (auto id : path) {
            auto listeners = tree.node(id).action_listeners;
            for (auto const& [listener_type, listener] : listeners) {
                if (listener_type != type)
                    continue;
                (*listener)(action, DispatchPhase::Capture, *this, app);
                if (!app.propagate_event()) {
                    stopped = true;
                    break;
                }
            }
            if (stopped)
                break;
        }
        if (!stopped) {
            for (auto it = path.rbegin(); it != path.rend() && app.propagate_event(); ++it) {
                auto listeners = tree.node(*it).action_listeners;
                for (auto const& [listener_type, listener] : listeners) {
                    if (listener_type != type)
                        continue;
                    // A bubble listener handles the action unless it lets it go on.
                    app.set_propagate_event(false);
                    (*listener)(action, DispatchPhase::Bubble, *this, app);
                    if (!app.propagate_event())
                        break;
                }
            }
            // Reached with propagation on if no bubble listener matched the type or each one that
            // ran let the action go on.
            if (app.propagate_event())
                app.dispatch_global_action_phase(action, DispatchPhase::Bubble);
        }
    }
    if (!app.propagate_event() && app.cursor_hide_mode() == 2 && m_input_modality == InputModality::Keyboard)
        app.platform().hide_cursor();
}

void Window::dispatch_action(std::unique_ptr<Action> action, App& app)
{
    // Noted now because the action runs later: it goes to the element focused at the time of the
    // call, even if focus moves before then.
    std::optional<FocusId> focus;
    if (auto handle = focused_handle())
        focus = handle->id();
    std::shared_ptr<Action> shared(std::move(action));
    app.defer([id = m_handle.id, focus, shared](App& app) {
        auto ran = app.update_window(id, [&](Window& window, App& app) {
            auto const& tree = window.m_rendered_frame.dispatch;
            // The node is looked up in the frame drawn by the time the action runs; an element no
            // longer in it leaves the root as the target.
            DispatchNodeId node = 0;
            if (focus) {
                if (auto found = tree.focusable_node_id(*focus))
                    node = *found;
            }
            window.dispatch_action_on_node(node, *shared, app);
        });
        if (!ran)
            LOG_ERROR(LOG_TARGET, "window not found");
    });
}

bool Window::is_action_available(Action const& action, App&)
{
    auto const& tree = m_rendered_frame.dispatch;
    if (tree.node_count() == 0)
        return false;
    DispatchNodeId node = 0;
    // focused() and not m_focus, so a focus whose handles are gone falls back to the root.
    if (auto focus = focused()) {
        if (auto found = tree.focusable_node_id(*focus))
            node = *found;
    }
    return tree.handles_action(action, node);
}

std::optional<KeyBinding> Window::binding_for_action(Action const& action) const
{
    auto const& tree = m_rendered_frame.dispatch;
    // Uses the tree's own context stack, not the one of the focused path that context_stack()
    // returns.
    return tree.binding_for_action(action, tree.context_stack());
}

}
