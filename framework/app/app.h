#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"
#include "framework/app/asset_cache.h"
#include "framework/app/effect.h"
#include "framework/app/entity_map.h"
#include "framework/app/keystroke_event.h"
#include "framework/app/prompt.h"
#include "framework/app/subscription.h"
#include "framework/app/window_id.h"
#include "framework/arena/recycling_hash.h"
#include "framework/core/action.h"
#include "framework/core/asset_source.h"
#include "framework/core/dispatch_phase.h"
#include "framework/core/drag.h"
#include "framework/core/focus_handle.h"
#include "framework/executor/executor.h"
#include "framework/image/http_client.h"
#include "framework/keymap/keymap.h"
#include "framework/platform/dispatcher.h"
#include "framework/platform/platform.h"
#include "framework/window/window_invalidator.h"

namespace ivra::text_system {
class TextSystem;
}

namespace ivra {

class App;
class AppCell;
class SvgRenderer;
class AsyncContext;
class AnyView;
class Window;
struct WindowOptions;
template<typename T>
class Context;
template<typename V>
class WindowHandle;

// What an update of a window hands its work: the root view, the window and the App, or nothing
// when the window is not available (gone, or already being updated further up).
using WindowUpdateFn = void (*)(void* work, AnyView const* root, Window* window, App& app);

namespace detail {

template<typename F>
struct WindowWork {
    static constexpr bool takes_root = std::is_invocable_v<F&, AnyView const&, Window&, App&>;
    static auto call(F& work, AnyView const& root, Window& window, App& app)
    {
        if constexpr (takes_root)
            return work(root, window, app);
        else
            return work(window, app);
    }
    using Result = decltype(call(std::declval<F&>(), std::declval<AnyView const&>(), std::declval<Window&>(), std::declval<App&>()));
    using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
};

}

using ObserverCallback = std::move_only_function<bool(App&)>;
struct EventListener;
using ReleaseListener = std::move_only_function<void(AnyState&, App&)>;
using NewEntityObserver = std::move_only_function<void(AnyEntity const&, std::optional<WindowId>, App&)>;
// Returns the work the quit sequence waits for (at most 200 ms, with every other observer's).
using QuitObserver = std::move_only_function<Task<void>(App&)>;
using WindowClosedObserver = std::move_only_function<void(App&, WindowId)>;
using GlobalActionListener = std::shared_ptr<std::function<void(Action const&, DispatchPhase, App&)> const>;

// The one application object: every entity, global, pending effect and registered callback of the
// GUI. It lives in an `AppCell` on the main thread; every change happens inside an update, and the
// effects an update queues are carried out when the outermost update ends.
class App {
public:
    static constexpr platform::Duration QUIT_TIMEOUT = std::chrono::milliseconds(200);

    // Builds the App inside its cell, on the main thread of the platform's dispatcher.
    static std::shared_ptr<AppCell> create(std::shared_ptr<platform::Platform> platform);
    ~App();
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    template<typename F>
    decltype(auto) update(F&& work)
    {
        ++m_update_depth;
        return finish_after(std::forward<F>(work), *this);
    }

    // Creates an entity whose state `build(context)` returns.
    template<typename T, typename F>
    Entity<T> new_entity(F&& build)
    {
        ++m_update_depth;
        auto handle = m_entities.reserve(type_id<T>());
        push_effect({ Effect::EntityCreated { type_id<T>(), window_being_updated(), handle } });
        Context<T> context(*this, WeakEntity<T>(handle.downgrade()));
        m_entities.insert(handle.entity_id(), std::make_unique<StateBox<T>>(build(context)));
        finish_update();
        return Entity<T>(std::move(handle));
    }

    // Runs `work(state, context)` with the entity's state taken out of the store.
    template<typename T, typename F>
    decltype(auto) update_entity(Entity<T> const& entity, F&& work)
    {
        ++m_update_depth;
        auto lease = m_entities.lease(entity.entity_id());
        if (!lease)
            EntityMap::panic_already_updating("update", type_name<T>());
        Context<T> context(*this, entity.downgrade());
        return finish_after([&](App& app) -> decltype(auto) {
            struct EndLease {
                App& app;
                std::optional<Lease>& lease;
                ~EndLease() noexcept(false)
                {
                    if (std::uncaught_exceptions() == 0)
                        app.m_entities.end_lease(std::move(*lease));
                }
            } end { app, lease };
            return work(state_as<T>(lease->state()), context);
        },
            *this);
    }

    template<typename T>
    T const& read(Entity<T> const& entity)
    {
        auto* state = m_entities.read(entity.entity_id());
        if (!state)
            EntityMap::panic_already_updating("read", type_name<T>());
        return state_as<T>(*state);
    }

    void finish_update();
    void push_effect(Effect effect);
    void notify(EntityId entity);
    void refresh_windows();
    void defer(std::move_only_function<void(AppRef)> callback);
    template<typename E>
    void emit(EntityId emitter, E event)
    {
        ArenaRef stored { m_event_arena.live(), m_event_arena.alloc<E>(std::move(event)) };
        if (!stored.is_alive())
            base::fatal("attempted to dereference an ArenaRef after its Arena was cleared");
        push_effect({ Effect::Emit { type_id<E>(), emitter, std::move(stored) } });
    }
    void flush_effects();

    // Registrations. Observers and listeners become active when the flush reaches the activation
    // queued with them, so effects queued earlier pass them by.
    Subscription observe(EntityId entity, ObserverCallback callback);
    Subscription subscribe_event(EntityId emitter, EventListener listener);
    Subscription observe_release(EntityId entity, ReleaseListener listener);
    Subscription observe_new_entities(TypeId type, NewEntityObserver observer);
    Subscription observe_global(TypeId type, ObserverCallback callback);
    // Notifies `view` whenever `state` notifies, for as long as `state` lives; nothing unsubscribes it.
    template<typename S>
    void observe_detached(Entity<S> const& state, EntityId view)
    {
        auto subscription = observe(state.entity_id(), [weak = state.downgrade(), view](App& app) {
            auto alive = weak.upgrade();
            if (!alive)
                return false;
            app.notify(view);
            return true;
        });
        std::move(subscription).detach();
    }
    std::size_t entity_observer_count(EntityId entity) const { return m_entity_observers.count(entity); }
    std::size_t event_listener_count(EntityId emitter) const { return m_event_listeners.count(emitter); }
    template<typename G>
    Subscription observe_global(ObserverCallback callback)
    {
        return observe_global(type_id<G>(), std::move(callback));
    }
    // Active at once.
    Subscription on_app_quit(QuitObserver observer);
    Subscription on_window_closed(WindowClosedObserver observer);
    Subscription observe_keyboard_layout(ObserverCallback callback);
    Subscription observe_platform_notification(std::size_t which, ObserverCallback callback);

    // Globals: one value per type.
    template<typename G>
    G const& global()
    {
        return state_as<G>(find_global(type_id<G>(), type_name<G>()));
    }
    template<typename G>
    G& global_mut()
    {
        push_effect({ Effect::GlobalChanged { type_id<G>() } });
        return state_as<G>(find_global(type_id<G>(), type_name<G>()));
    }
    template<typename G>
    void set_global(G value)
    {
        push_effect({ Effect::GlobalChanged { type_id<G>() } });
        auto replaced = std::exchange(m_globals[type_id<G>()], std::make_unique<StateBox<G>>(std::move(value)));
    }
    template<typename G>
    G& default_global()
    {
        push_effect({ Effect::GlobalChanged { type_id<G>() } });
        auto& slot = m_globals[type_id<G>()];
        if (!slot)
            slot = std::make_unique<StateBox<G>>();
        return state_as<G>(find_global(type_id<G>(), type_name<G>()));
    }
    template<typename G>
    bool has_global() const
    {
        return m_globals.contains(type_id<G>());
    }

    // Actions.
    ActionRegistry const& actions() const { return *m_actions; }
    std::shared_ptr<ActionRegistry const> const& shared_actions() const { return m_actions; }
    // An app-wide handler of `A`, called when no window handles the action.
    template<typename A, typename F>
    App& on_action(F handler)
    {
        auto listener = std::make_shared<std::function<void(Action const&, DispatchPhase, App&)> const>(
            [handler = std::move(handler)](Action const& action, DispatchPhase phase, App& app) mutable {
                if (phase != DispatchPhase::Bubble)
                    return;
                if (action.type_id() != type_id<A>())
                    base::fatal("a global action listener is handed actions of its own type");
                handler(static_cast<A const&>(action), app);
            });
        m_global_action_listeners[type_id<A>()].push_back(std::move(listener));
        return *this;
    }
    // Hands the action to the app-wide listeners: capture phase in registration order, then bubble
    // phase in reverse, until one stops propagation.
    void dispatch_global_action(Action const& action);
    // One phase of the app-wide listeners inside a window's dispatch: capture in registration
    // order; bubble in reverse, each handling the action unless it lets it go on. Answers whether
    // the action still propagates.
    bool dispatch_global_action_phase(Action const& action, DispatchPhase phase);
    void stop_propagation() { m_propagate = false; }
    // Set before each dispatch; a listener stops the event by clearing it.
    bool propagate_event() const { return m_propagate; }
    void set_propagate_event(bool propagate) { m_propagate = propagate; }
    // When typing hides the mouse cursor: 0 never, 1 while typing, 2 also when a key runs an action.
    std::uint8_t cursor_hide_mode() const { return m_cursor_hide_mode; }
    void set_cursor_hide_mode(std::uint8_t mode) { m_cursor_hide_mode = mode; }

    // Keystroke interceptors hear a keystroke before any binding is tried and may stop it; observers
    // hear what a keystroke did afterwards. Active at once.
    Subscription intercept_keystrokes(KeystrokeSubscriber subscriber);
    Subscription observe_keystrokes(KeystrokeSubscriber subscriber);
    void notify_keystroke_interceptors(KeystrokeEvent const& event, Window& window);
    void notify_keystroke_observers(KeystrokeEvent const& event, Window& window);

    // The drag in progress, if any; styles read it while they are computed.
    bool has_active_drag() const { return m_active_drag.has_value(); }
    AnyDrag const* active_drag() const { return m_active_drag ? &*m_active_drag : nullptr; }
    AnyDrag* active_drag_mut() { return m_active_drag ? &*m_active_drag : nullptr; }
    std::optional<AnyDrag> take_active_drag() { return std::exchange(m_active_drag, std::nullopt); }
    void set_active_drag(std::optional<AnyDrag> drag) { m_active_drag = std::move(drag); }
    // A drag handed to the desktop is parked for the window it left, so that it comes back when
    // the pointer returns.
    void park_active_drag(WindowId window);
    // Whether a drag is parked for the window, and the parked drag taken out.
    bool drag_parked_for(WindowId window) const { return m_drag_stash && m_drag_stash->first == window; }
    std::optional<AnyDrag> take_parked_drag(WindowId window);
    void drop_drag_stash() { m_drag_stash.reset(); }
    bool has_global_action_listener(TypeId action_type) const { return m_global_action_listeners.contains(action_type); }

    // Services of the platform.
    platform::Platform& platform() const { return *m_platform; }
    std::shared_ptr<platform::Platform> const& shared_platform() const { return m_platform; }
    std::vector<std::shared_ptr<platform::Display const>> displays() const { return m_platform->displays(); }
    std::optional<std::shared_ptr<platform::Display const>> find_display(std::uint32_t id) const;
    // 0 and 1 are light, 2 and 3 dark.
    std::uint8_t window_appearance() const { return m_platform->window_appearance(); }
    void write_to_clipboard(platform::ClipboardItem const& item) { m_platform->write_to_clipboard(item); }
    std::optional<platform::ClipboardItem> read_from_clipboard() { return m_platform->read_from_clipboard(); }
    void activate(bool ignoring_other_apps) { m_platform->activate(ignoring_other_apps); }
    // The desktop's file panels, answered off the main thread: an error, none when cancelled, or the
    // chosen paths. `folder` is where the save panel starts, `name` the file name it suggests.
    PromptAnswer<base::PathsAnswer> prompt_for_paths(base::PathsQuestion question)
    {
        return PromptAnswer<base::PathsAnswer>(m_platform->prompt_for_paths(std::move(question)));
    }
    PromptAnswer<base::NewPathAnswer> prompt_for_new_path(std::optional<std::filesystem::path> folder, std::string name)
    {
        return PromptAnswer<base::NewPathAnswer>(m_platform->prompt_for_new_path(std::move(folder), std::move(name)));
    }

    // Services.
    FocusHandle new_focus_handle() { return FocusHandle::create(m_focus_handles); }
    std::shared_ptr<FocusHandleTable> const& focus_handles() const { return m_focus_handles; }
    // Keeps the first window an entity was recorded with.
    void record_entity_window(EntityId entity, WindowId window) { m_entity_windows.try_emplace(entity, window); }
    std::optional<WindowId> entity_window(EntityId entity) const;
    void set_reduce_motion(bool reduce);
    bool reduce_motion() const { return m_reduce_motion; }
    // When the App was made, by the scheduler's clock; animations that share a phase count from it.
    platform::Instant start_instant() const { return m_start_instant; }
    // The asset of kind `A` loaded from `source`: every caller asking for one source while it loads
    // or after it loaded shares one background load, a failed one included.
    template<typename A>
    SharedTask<typename A::Output> fetch_asset(typename A::Source const& source)
    {
        return m_asset_cache.get_or_load<A>(*this, source).job;
    }
    AssetCache& asset_cache() { return m_asset_cache; }
    // Where the App's own files (fonts, icons) come from; serves nothing until one is installed.
    std::shared_ptr<AssetSource const> const& asset_source() const { return m_asset_source; }
    // Also builds the SVG renderer again, since it reads its fonts from the source.
    void set_asset_source(std::shared_ptr<AssetSource const> source);
    std::shared_ptr<SvgRenderer const> const& svg_renderer() const { return m_svg_renderer; }
    std::shared_ptr<HttpClient const> const& http_client() const { return m_http_client; }
    void set_http_client(std::shared_ptr<HttpClient const> client) { m_http_client = std::move(client); }

    // Windows. A window is reached only through an update of it by id: `work(window, app)` or
    // `work(root, window, app)` runs with the window taken out of its slot. The result is the
    // work's (an empty value for void), or nothing when the window is gone or already being updated.
    template<typename F>
    auto update_window(WindowId id, F&& work) -> std::optional<typename detail::WindowWork<std::remove_reference_t<F>>::Stored>
    {
        using Work = detail::WindowWork<std::remove_reference_t<F>>;
        struct Slot {
            std::remove_reference_t<F>* work;
            std::optional<typename Work::Stored> result;
        } slot { &work, std::nullopt };
        update_window_erased(id, &slot, [](void* erased, AnyView const* root, Window* window, App& app) {
            auto& slot = *static_cast<Slot*>(erased);
            if (!window)
                return;
            if (!slot.work)
                base::fatal("a window update runs its work at most once");
            auto* work = std::exchange(slot.work, nullptr);
            if constexpr (std::is_void_v<typename Work::Result>) {
                Work::call(*work, *root, *window, app);
                slot.result.emplace();
            } else {
                slot.result.emplace(Work::call(*work, *root, *window, app));
            }
        });
        return std::move(slot.result);
    }
    // The one non-generic entry through which every window update runs.
    void update_window_erased(WindowId id, void* work, WindowUpdateFn call);
    // Opens a window whose root view `build(window, app)` makes (window.h).
    template<typename V, typename F>
    base::Result<WindowHandle<V>> open_window(WindowOptions options, F build);
    // The handles of every open window, in slot order, including one being updated.
    std::vector<AnyWindowHandle> windows() const;
    std::size_t window_count() const { return m_window_count; }
    std::optional<AnyWindowHandle> active_window();
    // The application menu's action: dispatched in the active window, else to the app-wide listeners.
    void dispatch_action(Action const& action);
    bool is_action_available(Action const& action);
    void clear_pending_keystrokes();
    // Called by a window's draw with the entities its frame rendered.
    void record_rendered_entities(WindowId window, WindowInvalidator const& invalidator);
    // The views rendered in the draw that is running; views add themselves while they render.
    RecyclingSet<EntityId>& rendered_entities() { return m_rendered_entities; }
    void note_rendered(EntityId view) { m_rendered_entities.insert(view); }
    Arena& element_arena() { return m_element_arena; }
    std::shared_ptr<KeymapCell> const& keymap() const { return m_keymap; }
    std::shared_ptr<text_system::TextSystem> const& text_system() const { return m_text_system; }
    // How text is rasterised: 0 lets the font stack decide, 1 asks for per-channel coverage,
    // anything else for plain coverage. Every window reads the one cell.
    std::shared_ptr<std::uint8_t const> const& subpixel_setting() const { return m_subpixel_setting; }
    bool accessibility_disabled() const { return m_accessibility_disabled; }
    void set_accessibility_disabled(bool disabled) { m_accessibility_disabled = disabled; }
    std::optional<WindowInvalidator> window_invalidator(WindowId window) const;
    // How much the App keeps about windows: handles, entities rendered per window, invalidators
    // per entity and window, and windows per entity.
    struct WindowRecordCounts {
        std::size_t handles;
        std::size_t rendered_entities;
        std::size_t invalidators;
        std::size_t entity_windows;
    };
    WindowRecordCounts window_record_counts() const;

    // Tasks.
    AsyncContext to_async(std::source_location location = std::source_location::current());
    ForegroundExecutor const& foreground_executor() const;
    BackgroundExecutor const& background_executor() const { return m_background; }
    // Spawns `make(context)` on the main thread.
    template<typename F>
    auto spawn(F make);

    // Quitting.
    void quit();
    // The quit sequence: quit observers are called, windows closed, effects flushed, and the
    // observers' work awaited for at most 200 ms.
    void shutdown();
    bool quitting() const { return m_quitting; }
    // The event loop's quit notification: false when the App is busy (nothing runs then).
    static bool on_platform_quit(std::weak_ptr<AppCell> const& cell);
    static void on_keyboard_layout_changed(std::weak_ptr<AppCell> const& cell);
    static void on_platform_notification(std::weak_ptr<AppCell> const& cell, std::size_t which);

    EntityMap& entities() { return m_entities; }
    std::weak_ptr<AppCell> const& weak_self() const { return m_this; }
    std::size_t queued_effect_count() const { return m_effects.size(); }
    std::uint64_t update_depth() const { return m_update_depth; }
    platform::Dispatcher& dispatcher() const { return *m_dispatcher; }

private:
    friend class AppCell;
    explicit App(std::shared_ptr<platform::Platform> platform);

    template<typename F>
    decltype(auto) finish_after(F&& work, App& app)
    {
        struct Finish {
            App& app;
            ~Finish() noexcept(false)
            {
                if (std::uncaught_exceptions() == 0)
                    app.finish_update();
            }
        } finish { app };
        return work(app);
    }

    std::optional<WindowId> window_being_updated() const;
    base::Result<AnyWindowHandle> open_window_erased(WindowOptions options, std::string_view root_type_name, TypeId root_type,
        std::move_only_function<AnyView(Window&, App&)> build);
    std::uint32_t reserve_window_slot();
    void vacate_window_slot(std::uint32_t index);
    void remove_window(std::unique_ptr<Window> window);
    void close_all_windows();
    void request_frames_of_pending_windows();
    AnyState& find_global(TypeId type, std::string_view name);
    void release_dropped_entities();
    void release_dropped_focus_handles();
    void dispatch(Effect effect);

    std::weak_ptr<AppCell> m_this;
    std::shared_ptr<platform::Platform> m_platform;
    std::shared_ptr<platform::Dispatcher> m_dispatcher;
    BackgroundExecutor m_background;
    ForegroundExecutor m_foreground;

    EntityMap m_entities;
    std::shared_ptr<FocusHandleTable> m_focus_handles;
    std::unordered_map<TypeId, std::unique_ptr<AnyState>, TypeIdHash> m_globals;
    std::shared_ptr<ActionRegistry const> m_actions;
    std::unordered_map<TypeId, std::vector<GlobalActionListener>, TypeIdHash> m_global_action_listeners;
    bool m_propagate { true };
    std::uint8_t m_cursor_hide_mode { 0 };
    std::optional<AnyDrag> m_active_drag;
    std::optional<std::pair<WindowId, std::optional<AnyDrag>>> m_drag_stash;
    SubscriberSet<NoKey, KeystrokeSubscriber> m_keystroke_interceptors;
    SubscriberSet<NoKey, KeystrokeSubscriber> m_keystroke_observers;

    std::deque<Effect> m_effects;
    std::uint64_t m_update_depth { 0 };
    bool m_in_flush { false };
    std::unordered_set<EntityId> m_queued_notifies;
    std::unordered_set<TypeId, TypeIdHash> m_queued_global_changes;
    std::unordered_map<EntityId, WindowId> m_entity_windows;
    std::unordered_map<EntityId, std::unordered_map<WindowId, WindowInvalidator>> m_entity_invalidators;
    std::unordered_map<WindowId, std::unordered_set<EntityId>> m_window_rendered_entities;
    RecyclingSet<EntityId> m_rendered_entities;

    // The window slot map: a vacant slot's version is even and it names the next free slot.
    struct WindowSlotEntry {
        std::unique_ptr<Window> window;
        std::uint32_t version { 0 };
        std::uint32_t next_free { 0 };
    };
    static constexpr std::uint32_t NO_WINDOW_SLOT = 0xffffffffu;
    std::vector<WindowSlotEntry> m_window_slots;
    std::uint32_t m_free_window_slot { NO_WINDOW_SLOT };
    std::uint32_t m_window_count { 0 };
    std::unordered_map<WindowId, AnyWindowHandle> m_window_handles;
    std::vector<WindowId> m_window_update_stack;
    Arena m_element_arena;
    std::shared_ptr<KeymapCell> m_keymap;
    std::shared_ptr<text_system::TextSystem> m_text_system;
    std::shared_ptr<std::uint8_t const> m_subpixel_setting { std::make_shared<std::uint8_t const>(0) };
    bool m_accessibility_disabled { false };
    Arena m_event_arena;
    std::shared_ptr<AssetSource const> m_asset_source { std::make_shared<NoAssets const>() };
    std::shared_ptr<SvgRenderer const> m_svg_renderer;
    std::shared_ptr<HttpClient const> m_http_client { std::make_shared<NoHttpClient const>() };
    AssetCache m_asset_cache;

    SubscriberSet<EntityId, ObserverCallback> m_entity_observers;
    SubscriberSet<EntityId, EventListener> m_event_listeners;
    SubscriberSet<EntityId, ReleaseListener> m_release_listeners;
    SubscriberSet<TypeId, ObserverCallback> m_global_observers;
    SubscriberSet<TypeId, NewEntityObserver> m_new_entity_observers;
    SubscriberSet<NoKey, QuitObserver> m_quit_observers;
    SubscriberSet<NoKey, WindowClosedObserver> m_window_closed_observers;
    SubscriberSet<NoKey, ObserverCallback> m_keyboard_layout_observers;
    SubscriberSet<NoKey, ObserverCallback> m_platform_notifications[3];

    bool m_quitting { false };
    bool m_reduce_motion { false };
    platform::Instant m_start_instant {};
};

// Only listeners whose event type is the emitted event's are called.
struct EventListener {
    TypeId event_type;
    std::move_only_function<bool(void const* event, App&)> callback;
};

// The App in a single-threaded cell with a borrow flag: any number of shared borrows, or one
// exclusive borrow. Everything that reaches the App from outside an update (the event loop's
// callbacks, tasks) takes a borrow first.
class AppCell {
public:
    class Borrow {
    public:
        Borrow(Borrow&& other) noexcept
            : m_cell(std::exchange(other.m_cell, nullptr))
            , m_exclusive(other.m_exclusive)
        {
        }
        Borrow& operator=(Borrow&&) = delete;
        ~Borrow();
        App& app() const { return *m_cell->m_app; }
        App* operator->() const { return m_cell->m_app.get(); }

    private:
        friend class AppCell;
        Borrow(AppCell* cell, bool exclusive)
            : m_cell(cell)
            , m_exclusive(exclusive)
        {
        }
        AppCell* m_cell;
        bool m_exclusive;
    };

    Borrow borrow_mut();
    Borrow borrow();
    bool is_borrowed() const { return m_borrows != 0; }
    // Runs `work` as an App update once no borrow is held: at once when the cell is free, else when
    // the last borrow ends.
    void run_when_free(std::move_only_function<void(App&)> work);

private:
    friend class App;
    AppCell() = default;
    void run_queued();

    // Above 0: shared borrows; -1: the exclusive borrow.
    int m_borrows { 0 };
    bool m_running_queued { false };
    std::deque<std::move_only_function<void(App&)>> m_when_free;
    std::unique_ptr<App> m_app;
};

// What an update of one entity sees: the App and the entity's weak handle.
template<typename T>
class Context {
public:
    Context(App& app, WeakEntity<T> entity)
        : m_app(app)
        , m_entity(std::move(entity))
    {
    }

    App& app() { return m_app; }
    App* operator->() { return &m_app; }
    EntityId entity_id() const { return m_entity.entity_id(); }
    WeakEntity<T> const& weak_entity() const { return m_entity; }

    void notify() { m_app.notify(entity_id()); }
    template<typename E>
    void emit(E event)
    {
        m_app.emit(entity_id(), std::move(event));
    }

    // Calls `handler(state, observed, context)` whenever `observed` notifies, while both live.
    template<typename O, typename F>
    Subscription observe(Entity<O> const& observed, F handler)
    {
        return m_app.observe(observed.entity_id(), [self = m_entity, other = observed.downgrade(), handler = std::move(handler)](App& app) mutable {
            auto observer = self.upgrade();
            auto target = other.upgrade();
            if (!observer || !target)
                return false;
            app.update_entity(*observer, [&](T& state, Context<T>& context) { handler(state, *target, context); });
            return true;
        });
    }

    // Calls `handler(state, emitter, event, context)` for each `E` the emitter emits, while both live.
    template<typename E, typename O, typename F>
    Subscription subscribe(Entity<O> const& emitter, F handler)
    {
        auto callback = [self = m_entity, other = emitter.downgrade(), handler = std::move(handler)](void const* event, App& app) mutable {
            auto subscriber = self.upgrade();
            auto target = other.upgrade();
            if (!subscriber || !target)
                return false;
            app.update_entity(*subscriber, [&](T& state, Context<T>& context) { handler(state, *target, *static_cast<E const*>(event), context); });
            return true;
        };
        return m_app.subscribe_event(emitter.entity_id(), EventListener { type_id<E>(), std::move(callback) });
    }

    // Calls `handler(state, app)` with the entity's state when it is released.
    template<typename F>
    Subscription on_release(F handler)
    {
        return m_app.observe_release(entity_id(), [handler = std::move(handler)](AnyState& state, App& app) mutable { handler(state_as<T>(state), app); });
    }

    template<typename G, typename F>
    Subscription observe_global(F handler)
    {
        return m_app.observe_global<G>([self = m_entity, handler = std::move(handler)](App& app) mutable {
            auto observer = self.upgrade();
            if (!observer)
                return false;
            app.update_entity(*observer, [&](T& state, Context<T>& context) { handler(state, context); });
            return true;
        });
    }

private:
    App& m_app;
    WeakEntity<T> m_entity;
};

}
