/*
 * Holds the application state and runs its updates, with side effects queued and delivered later.
 * Code changes state inside an update and pushes effects; when the outermost update ends, the
 * queue is drained in order, and subscribers may push more until nothing is left. Dropped entities
 * and focus handles are released between effects. AppCell guards the whole with a run-time borrow
 * count: platform callbacks enter through a weak pointer and borrow the app, and work that arrives
 * while it is busy waits for the last borrow to end. Shutdown calls the quit observers, closes the
 * windows, flushes, and then waits a limited time for the observers' tasks.
 */
#include "framework/app/app.h"

#include <algorithm>

#include "base/log.h"
#include "framework/app/async_context.h"
#include "framework/app/window_tabs.h"
#include "framework/text/text_system.h"
#include "framework/window/window.h"

namespace ivra {

std::shared_ptr<AppCell> App::create(std::shared_ptr<platform::Platform> platform)
{
    if (!platform->dispatcher()->is_main_thread())
        base::fatal("must construct App on main thread");
    auto cell = std::shared_ptr<AppCell>(new AppCell());
    cell->m_app.reset(new App(std::move(platform)));
    // The back pointer can be set only once the shared cell exists, so nothing in App's
    // constructor may rely on it; to_async hands it out later.
    cell->m_app->m_this = cell;
    auto app = cell->borrow_mut();
    SystemWindowTabController::init(app.app());
    return cell;
}

// The dispatcher comes from the platform, and the foreground executor takes its scheduler from the
// background one. Members are initialised in the order of their declaration, so that order has to
// respect these dependencies.
App::App(std::shared_ptr<platform::Platform> platform)
    : m_platform(std::move(platform))
    , m_dispatcher(m_platform->dispatcher())
    , m_background(std::make_shared<PlatformScheduler>(m_dispatcher))
    , m_foreground(m_background.scheduler())
    , m_focus_handles(make_focus_handle_table())
    , m_actions(std::make_shared<ActionRegistry const>(ActionRegistry::load()))
    , m_keymap(std::make_shared<KeymapCell>())
    , m_text_system(text_system::TextSystem::create(m_platform->text_system()))
{
    m_start_instant = m_foreground.now();
}

App::~App()
{
    // Windows and effects still queued own handles and callbacks; let them go while the App is whole.
    close_all_windows();
    m_effects.clear();
}

// Ends one level of update. The depth drops only after the flush, so an update started by a
// callback runs at depth 2 and returns without flushing; its effects join the queue that the outer
// loop is already draining.
void App::finish_update()
{
    if (m_update_depth == 1 && !m_in_flush) {
        m_in_flush = true;
        flush_effects();
        m_in_flush = false;
    }
    --m_update_depth;
}

// Keeps at most one waiting Notify per entity and one GlobalChanged per type: three notifications
// of one entity before the flush run its observers once. The other kinds are queued every time.
void App::push_effect(Effect effect)
{
    if (auto* notify = std::get_if<Effect::Notify>(&effect.kind)) {
        if (!m_queued_notifies.insert(notify->emitter).second)
            return;
    } else if (auto* changed = std::get_if<Effect::GlobalChanged>(&effect.kind)) {
        if (!m_queued_global_changes.insert(changed->global_type).second)
            return;
    }
    m_effects.push_back(std::move(effect));
}

void App::notify(EntityId entity)
{
    // The windows whose last frame rendered the entity redraw it; each queues the entity's Notify
    // unless it is drawing right now, which picks the entity up as dirty anyway.
    auto& by_window = m_entity_invalidators[entity];
    if (by_window.empty()) {
        push_effect({ Effect::Notify { entity } });
        return;
    }
    auto taken = std::move(by_window);
    // Copies are gathered first, because invalidate_view receives the App and the calls should not
    // depend on a map that may change under the loop.
    std::vector<WindowInvalidator> gathered;
    for (auto const& [window, invalidator] : taken) {
        auto rendered = m_window_rendered_entities.find(window);
        if (rendered != m_window_rendered_entities.end() && rendered->second.contains(entity))
            gathered.push_back(invalidator);
    }
    m_entity_invalidators[entity] = std::move(taken);
    // No window's last frame shows the entity, so its observers are reached through a plain effect
    // instead.
    if (gathered.empty()) {
        push_effect({ Effect::Notify { entity } });
        return;
    }
    for (auto const& invalidator : gathered)
        invalidator.invalidate_view(entity, *this);
}

void App::refresh_windows()
{
    push_effect({ Effect::RefreshWindows {} });
}

void App::defer(std::move_only_function<void(AppRef)> callback)
{
    push_effect({ Effect::Defer { std::move(callback) } });
}

void App::flush_effects()
{
    // Releases run before each effect, not just once, since an effect can drop the last handle to
    // an entity and a release listener can push new effects. The loop ends only when the queue is
    // empty right after a release pass.
    for (;;) {
        release_dropped_entities();
        release_dropped_focus_handles();
        if (m_effects.empty())
            break;
        // Taken off the queue before it runs, because its callbacks may push to the same queue.
        auto effect = std::move(m_effects.front());
        m_effects.pop_front();
        dispatch(std::move(effect));
    }
    request_frames_of_pending_windows();
    // Queued Emit effects point into this arena, so it may be cleared only after the queue has run
    // dry.
    m_event_arena.clear();
}

// Repeats until a pass finds nothing, since a release listener or the destruction of a state can
// drop further entities.
void App::release_dropped_entities()
{
    for (;;) {
        auto dropped = m_entities.take_dropped();
        if (dropped.empty())
            return;
        for (auto& [id, state] : dropped) {
            m_entity_observers.remove(id);
            m_event_listeners.remove(id);
            m_entity_windows.erase(id);
            m_entity_invalidators.erase(id);
            // Release listeners still receive the live state, so they must run before the reset
            // below.
            for (auto& listener : m_release_listeners.remove(id))
                listener(*state, *this);
            state.reset();
        }
    }
}

void App::release_dropped_focus_handles()
{
    auto table = m_focus_handles;
    std::vector<FocusId> freed;
    // The freed ids are collected first and the windows are visited afterwards, outside the
    // table's own walk.
    table->free_unreferenced([&](FocusId id) { freed.push_back(id); });
    if (freed.empty())
        return;
    // A window focused on an element that is gone must not keep typing into nothing.
    for (auto& slot : m_window_slots) {
        if (!slot.window)
            continue;
        auto focus = slot.window->focus_id();
        if (focus && std::find(freed.begin(), freed.end(), *focus) != freed.end())
            slot.window->release_focus(*this);
    }
}

Subscription App::intercept_keystrokes(KeystrokeSubscriber subscriber)
{
    // A new subscriber starts out inactive; activating it at once makes it see the very next
    // keystroke, without waiting for a flush.
    auto [subscription, activate] = m_keystroke_interceptors.insert(NoKey {}, std::move(subscriber));
    std::move(activate)();
    return std::move(subscription);
}

Subscription App::observe_keystrokes(KeystrokeSubscriber subscriber)
{
    auto [subscription, activate] = m_keystroke_observers.insert(NoKey {}, std::move(subscriber));
    std::move(activate)();
    return std::move(subscription);
}

void App::notify_keystroke_interceptors(KeystrokeEvent const& event, Window& window)
{
    auto set = m_keystroke_interceptors;
    // The subscriber's return value decides whether it stays: false removes it.
    set.retain(NoKey {}, [&](KeystrokeSubscriber& subscriber) { return subscriber(event, window, *this); });
}

void App::notify_keystroke_observers(KeystrokeEvent const& event, Window& window)
{
    auto set = m_keystroke_observers;
    set.retain(NoKey {}, [&](KeystrokeSubscriber& subscriber) { return subscriber(event, window, *this); });
}

void App::park_active_drag(WindowId window)
{
    m_drag_stash.emplace(window, take_active_drag());
}

std::optional<AnyDrag> App::take_parked_drag(WindowId window)
{
    // Only the window that parked the drag may take it back.
    if (!drag_parked_for(window))
        return std::nullopt;
    // Empties the drag but leaves the stash entry for the window in place, so a second call
    // returns nullopt through this line.
    return std::exchange(m_drag_stash->second, std::nullopt);
}

// Delivers one effect that is already off the queue. Observers that return false are dropped from
// their set.
void App::dispatch(Effect effect)
{
    std::visit(
        [&](auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, Effect::Notify>) {
                // The mark is cleared before the observers run, so one that notifies the same
                // entity again queues a new effect instead of being swallowed as a duplicate.
                m_queued_notifies.erase(kind.emitter);
                auto observers = m_entity_observers;
                observers.retain(kind.emitter, [&](ObserverCallback& callback) { return callback(*this); });
            } else if constexpr (std::is_same_v<Kind, Effect::Emit>) {
                if (!kind.event.is_alive())
                    base::fatal("attempted to dereference an ArenaRef after its Arena was cleared");
                auto listeners = m_event_listeners;
                listeners.retain(kind.emitter, [&](EventListener& listener) {
                    // Listeners are stored by emitter alone, so one for another event type is
                    // passed over, and true keeps it subscribed.
                    if (listener.event_type != kind.event_type)
                        return true;
                    return listener.callback(kind.event.value, *this);
                });
            } else if constexpr (std::is_same_v<Kind, Effect::RefreshWindows>) {
                for (auto& slot : m_window_slots)
                    if (slot.window)
                        slot.window->refresh();
            } else if constexpr (std::is_same_v<Kind, Effect::GlobalChanged>) {
                m_queued_global_changes.erase(kind.global_type);
                auto observers = m_global_observers;
                observers.retain(kind.global_type, [&](ObserverCallback& callback) { return callback(*this); });
            } else if constexpr (std::is_same_v<Kind, Effect::Defer>) {
                std::move(kind.callback)(*this);
            } else if constexpr (std::is_same_v<Kind, Effect::EntityCreated>) {
                // Recorded before the observers run, so entity_window already answers for the new
                // entity inside them.
                if (kind.window)
                    m_entity_windows[kind.entity.entity_id()] = *kind.window;
                auto observers = m_new_entity_observers;
                observers.retain(kind.entity_type, [&](NewEntityObserver& observer) {
                    if (!kind.window) {
                        observer(kind.entity, std::nullopt, *this);
                        return true;
                    }
                    // An entity created in a window is announced inside an update of that window.
                    // The flush runs outside any window update, so failing to reach the window is
                    // treated as fatal.
                    if (!update_window(*kind.window, [&](Window&, App& app) { observer(kind.entity, kind.window, app); }))
                        base::fatal("All windows should be off the stack when flushing effects: window not found");
                    return true;
                });
            }
        },
        effect.kind);
}

std::optional<WindowId> App::window_being_updated() const
{
    if (m_window_update_stack.empty())
        return std::nullopt;
    // Window updates can nest; the last entry is the innermost one.
    return m_window_update_stack.back();
}

AnyState& App::find_global(TypeId type, std::string_view name)
{
    auto found = m_globals.find(type);
    // An entry with an empty value counts as missing, just like no entry.
    if (found == m_globals.end() || !found->second)
        base::fatal(fmt::format("no state of type {} exists", name));
    if (found->second->type() != type)
        base::fatal(fmt::format("the global of type {} holds a value of that type", name));
    return *found->second;
}

namespace {

// Puts the activation at the end of the effect queue, so the subscriber misses what was queued
// before it. With a Notify waiting, a new observer of that entity becomes active only after that
// Notify has been delivered, and the first one it sees is a later one.
template<typename K, typename C>
Subscription insert_deferred(App& app, SubscriberSet<K, C>& set, K key, C callback)
{
    auto [subscription, activate] = set.insert(std::move(key), std::move(callback));
    app.defer([activate = std::move(activate)](App&) mutable { std::move(activate)(); });
    return std::move(subscription);
}

// Activates at once, for subscriptions whose events do not travel through the effect queue and so
// have no earlier entries to skip.
template<typename K, typename C>
Subscription insert_active(SubscriberSet<K, C>& set, K key, C callback)
{
    auto [subscription, activate] = set.insert(std::move(key), std::move(callback));
    std::move(activate)();
    return std::move(subscription);
}

}

Subscription App::observe(EntityId entity, ObserverCallback callback)
{
    return insert_deferred(*this, m_entity_observers, entity, std::move(callback));
}

Subscription App::subscribe_event(EntityId emitter, EventListener listener)
{
    return insert_deferred(*this, m_event_listeners, emitter, std::move(listener));
}

Subscription App::observe_release(EntityId entity, ReleaseListener listener)
{
    return insert_deferred(*this, m_release_listeners, entity, std::move(listener));
}

Subscription App::observe_new_entities(TypeId type, NewEntityObserver observer)
{
    return insert_deferred(*this, m_new_entity_observers, type, std::move(observer));
}

Subscription App::observe_global(TypeId type, ObserverCallback callback)
{
    return insert_deferred(*this, m_global_observers, type, std::move(callback));
}

Subscription App::on_app_quit(QuitObserver observer)
{
    return insert_active(m_quit_observers, NoKey {}, std::move(observer));
}

Subscription App::on_window_closed(WindowClosedObserver observer)
{
    return insert_active(m_window_closed_observers, NoKey {}, std::move(observer));
}

Subscription App::observe_keyboard_layout(ObserverCallback callback)
{
    return insert_active(m_keyboard_layout_observers, NoKey {}, std::move(callback));
}

Subscription App::observe_platform_notification(std::size_t which, ObserverCallback callback)
{
    return insert_active(m_platform_notifications[which], NoKey {}, std::move(callback));
}

// Calls the listeners of the action's type in registration order for capture, then in reverse for
// bubble: with A and B registered, the order is A, B, B, A. A listener that clears m_propagate
// stops everything after it, including the bubble phase.
void App::dispatch_global_action(Action const& action)
{
    m_propagate = true;
    auto type = action.type_id();
    auto call_all = [&](DispatchPhase phase) {
        auto found = m_global_action_listeners.find(type);
        if (found == m_global_action_listeners.end())
            return;
        // The list is moved out while it runs, so a listener can register another for the same
        // type without invalidating the iterators. A nested dispatch of the same type therefore
        // does not call these listeners again.
        auto listeners = std::move(found->second);
        m_global_action_listeners.erase(found);
        if (phase == DispatchPhase::Capture) {
            for (auto it = listeners.begin(); it != listeners.end() && m_propagate; ++it)
                (**it)(action, phase, *this);
        } else {
            for (auto it = listeners.rbegin(); it != listeners.rend() && m_propagate; ++it)
                (**it)(action, phase, *this);
        }
        // Listeners registered meanwhile come after the ones that were called.
        auto& slot = m_global_action_listeners[type];
        listeners.insert(listeners.end(), std::make_move_iterator(slot.begin()), std::make_move_iterator(slot.end()));
        slot = std::move(listeners);
    };
    call_all(DispatchPhase::Capture);
    if (m_propagate)
        call_all(DispatchPhase::Bubble);
}

// Runs a single phase and returns whether the action should travel on. It does not reset
// m_propagate at the start, so the caller's value stands when there is no listener.
bool App::dispatch_global_action_phase(Action const& action, DispatchPhase phase)
{
    auto type = action.type_id();
    auto found = m_global_action_listeners.find(type);
    if (found == m_global_action_listeners.end())
        return m_propagate;
    auto listeners = std::move(found->second);
    m_global_action_listeners.erase(found);
    if (phase == DispatchPhase::Capture) {
        for (auto it = listeners.begin(); it != listeners.end(); ++it) {
            (**it)(action, phase, *this);
            if (!m_propagate)
                break;
        }
    } else {
        for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
            // In the bubble phase a listener consumes the action by default and has to set the
            // flag again to pass it on; in the capture phase above it travels on unless a listener
            // clears the flag.
            m_propagate = false;
            (**it)(action, phase, *this);
            if (!m_propagate)
                break;
        }
    }
    auto& slot = m_global_action_listeners[type];
    listeners.insert(listeners.end(), std::make_move_iterator(slot.begin()), std::make_move_iterator(slot.end()));
    slot = std::move(listeners);
    return m_propagate;
}

std::optional<WindowId> App::entity_window(EntityId entity) const
{
    auto found = m_entity_windows.find(entity);
    if (found == m_entity_windows.end())
        return std::nullopt;
    return found->second;
}

void App::set_reduce_motion(bool reduce)
{
    // An unchanged setting returns early and spares every window a redraw.
    if (reduce == m_reduce_motion)
        return;
    m_reduce_motion = reduce;
    refresh_windows();
}

AsyncContext App::to_async(std::source_location location)
{
    // Being late is only logged here and a context is still returned, while foreground_executor
    // below aborts in the same state.
    if (m_quitting)
        LOG_ERROR("ivra::app", "Can't spawn on main thread after on_app_quit\n{}:{}", location.file_name(), location.line());
    return AsyncContext(m_this, m_foreground, m_background);
}

ForegroundExecutor const& App::foreground_executor() const
{
    if (m_quitting)
        base::fatal("Can't spawn on main thread after on_app_quit");
    return m_foreground;
}

void App::quit()
{
    m_platform->quit();
}

std::optional<std::shared_ptr<platform::Display const>> App::find_display(std::uint32_t id) const
{
    for (auto& display : m_platform->displays()) {
        if (display->id == id)
            return display;
    }
    return std::nullopt;
}

void App::shutdown()
{
    // The observers stay alive until their work is done or abandoned: a coroutine lambda's work
    // refers to the lambda's captures.
    auto observers = m_quit_observers.remove(NoKey {});
    std::vector<Task<void>> pending;
    // Each observer is called before any window closes, so it can still reach the windows; only
    // the waiting comes later.
    for (auto& observer : observers)
        pending.push_back(observer(*this));
    close_all_windows();
    // Flushed by hand, so the effects of closing the windows are delivered before the wait starts.
    flush_effects();
    m_quitting = true;
    // Waits for all the tasks together, but no longer than the timeout, so a stuck observer cannot
    // hold up the exit forever.
    if (!m_foreground.block_with_timeout(QUIT_TIMEOUT, join_all(std::move(pending))))
        LOG_ERROR("ivra::app", "timed out waiting on app_will_quit");
    m_quitting = false;
}

// Returns false when the app is in the middle of a borrow and nothing was shut down; true means
// that the shutdown ran or the app is already gone.
bool App::on_platform_quit(std::weak_ptr<AppCell> const& weak)
{
    auto cell = weak.lock();
    if (!cell)
        return true;
    // Checked first because borrow_mut aborts the process when a borrow exists.
    if (cell->is_borrowed())
        return false;
    auto app = cell->borrow_mut();
    app->shutdown();
    return true;
}

void App::on_keyboard_layout_changed(std::weak_ptr<AppCell> const& weak)
{
    auto cell = weak.lock();
    // The platform can hold this callback longer than the app lives, so a dead cell is simply
    // ignored.
    if (!cell)
        return;
    auto app = cell->borrow_mut();
    auto observers = app->m_keyboard_layout_observers;
    observers.retain(NoKey {}, [&](ObserverCallback& callback) { return callback(app.app()); });
}

void App::on_platform_notification(std::weak_ptr<AppCell> const& weak, std::size_t which)
{
    auto cell = weak.lock();
    if (!cell)
        return;
    auto app = cell->borrow_mut();
    // The index selects the list and is not checked here, so it has to be the one used when
    // subscribing.
    auto observers = app->m_platform_notifications[which];
    observers.retain(NoKey {}, [&](ObserverCallback& callback) { return callback(app.app()); });
}

// m_borrows is 0 when free, -1 under an exclusive borrow, and otherwise the number of shared ones.
// An exclusive borrow needs exactly 0.
AppCell::Borrow AppCell::borrow_mut()
{
    if (m_borrows != 0)
        base::fatal("the app is not borrowed elsewhere");
    m_borrows = -1;
    return Borrow(this, true);
}

AppCell::Borrow AppCell::borrow()
{
    // Shared borrows may overlap one another, but not an exclusive one.
    if (m_borrows < 0)
        base::fatal("the app is not borrowed elsewhere");
    ++m_borrows;
    return Borrow(this, false);
}

AppCell::Borrow::~Borrow()
{
    // A Borrow without a cell holds nothing, so there is nothing to give back.
    if (!m_cell)
        return;
    if (m_exclusive)
        m_cell->m_borrows = 0;
    else
        --m_cell->m_borrows;
    // The last borrow to end starts the waiting work, so queued work runs inside this destructor.
    if (m_cell->m_borrows == 0)
        m_cell->run_queued();
}

// Runs the work before returning if the app is free; otherwise it waits, in order of arrival,
// until the last borrow ends.
void AppCell::run_when_free(std::move_only_function<void(App&)> work)
{
    m_when_free.push_back(std::move(work));
    if (m_borrows == 0)
        run_queued();
}

void AppCell::run_queued()
{
    // Each borrow taken in the loop below calls back into this function when it ends. The flag
    // turns that call away, so the queue is drained by one loop and not by recursion.
    if (m_running_queued || m_when_free.empty())
        return;
    m_running_queued = true;
    while (!m_when_free.empty()) {
        auto work = std::move(m_when_free.front());
        m_when_free.pop_front();
        // Borrowed anew for each item and released at the end of the pass; the update around the
        // work gives each item its own flush of effects.
        auto app = borrow_mut();
        app->update([&](App& inner) { work(inner); });
    }
    m_running_queued = false;
}

}
