/*
 * Keeps the App's windows in a slot map and runs work on them by id. An id is a slot index plus a
 * version, so an id from a closed window finds nothing once its slot has moved on. A window rests
 * in its slot between updates; an update moves it out, hands it to the work and puts it back, so a
 * taken slot with no window belongs to one being opened or updated. Each draw also records which
 * entities a window showed, and closing the window takes those records away again.
 */
#include "base/log.h"
#include "framework/app/app.h"
#include "framework/element/view.h"
#include "framework/window/window.h"

namespace ivra {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::app";

}

// A version is odd while its slot is taken and even while it is free. A new slot starts at 1,
// becomes 2 when vacated and 3 when reserved again, so an id with version 1 no longer matches. The
// slot freed last is reused first, and the vector grows only when none is free.
std::uint32_t App::reserve_window_slot()
{
    ++m_window_count;
    if (m_free_window_slot != NO_WINDOW_SLOT) {
        auto index = m_free_window_slot;
        auto& slot = m_window_slots[index];
        m_free_window_slot = slot.next_free;
        slot.version |= 1;
        return index;
    }
    m_window_slots.push_back({ nullptr, 1, NO_WINDOW_SLOT });
    return std::uint32_t(m_window_slots.size() - 1);
}

// Expects a taken slot, whose odd version the increment makes even. Ids of the old window are thus
// stale before its destructor runs.
void App::vacate_window_slot(std::uint32_t index)
{
    auto& slot = m_window_slots[index];
    ++slot.version;
    slot.next_free = m_free_window_slot;
    m_free_window_slot = index;
    --m_window_count;
    // The window goes last: dropping it may run callbacks that look at the slot map.
    auto dropped = std::move(slot.window);
}

// The slot is reserved first because the handle given to `Window::create` must already carry the
// final id. The window itself stays in a local until its first draw is done, so a lookup by id
// from `build` finds an empty slot.
base::Result<AnyWindowHandle> App::open_window_erased(WindowOptions options, std::string_view root_type_name, TypeId root_type,
    std::move_only_function<AnyView(Window&, App&)> build)
{
    ++m_update_depth;
    struct Finish {
        App& app;
        ~Finish() noexcept(false)
        {
            // A throw from `finish_update` during unwinding would terminate the program, so the
            // update is finished only on a normal exit.
            if (std::uncaught_exceptions() == 0)
                app.finish_update();
        }
    } finish { *this };

    auto index = reserve_window_slot();
    WindowId id { index, m_window_slots[index].version };
    AnyWindowHandle handle { id, root_type_name, root_type };
    auto created = Window::create(handle, std::move(options), *this);
    if (!created) {
        vacate_window_slot(index);
        return created.error();
    }
    auto window = std::move(*created);

    m_window_update_stack.push_back(id);
    auto root = build(*window, *this);
    m_window_update_stack.pop_back();
    window->set_root(std::move(root));

    // Deferred because the window is not in its slot yet; effects run when the outermost update
    // ends, after the move below.
    defer([id](App& app) { app.update_window(id, [](Window& window, App& app) { window.update_active_status(app); }); });

    // The window has a frame before it is handed out.
    auto clear = window->draw(*this);
    clear.clear(m_element_arena);

    m_window_handles.insert_or_assign(id, handle);
    // Looked up afresh: `build` or the draw may have opened other windows, and a growing vector
    // moves its slots.
    auto& slot = m_window_slots[index];
    if (slot.version != id.version || !(slot.version & 1))
        base::fatal("the slot reserved for a window being opened is still its own");
    slot.window = std::move(window);
    return handle;
}

// Calls `work` exactly once, with the root view and window, or with null pointers when the id
// finds no window.
void App::update_window_erased(WindowId id, void* work, WindowUpdateFn call)
{
    ++m_update_depth;
    // Declared before the window local and so destroyed after it: the window is back in its slot,
    // or gone, when `finish_update` runs.
    struct Finish {
        App& app;
        ~Finish() noexcept(false)
        {
            if (std::uncaught_exceptions() == 0)
                app.finish_update();
        }
    } finish { *this };

    // The empty slot also covers nesting: updating a window from within its own update ends here,
    // since the outer call holds the window.
    if (id.index >= m_window_slots.size() || m_window_slots[id.index].version != id.version || !m_window_slots[id.index].window) {
        call(work, nullptr, nullptr, *this);
        return;
    }
    auto window = std::move(m_window_slots[id.index].window);
    if (!window->root())
        base::fatal("a window being updated has its root view");
    // A copy, so the view passed to the work stays valid if the work gives the window another
    // root.
    AnyView root = *window->root();

    m_window_update_stack.push_back(id);
    call(work, &root, window.get(), *this);
    if (!m_window_update_stack.empty())
        m_window_update_stack.pop_back();

    if (window->removed()) {
        remove_window(std::move(window));
        return;
    }
    // Checked again because the work can grow the slot vector or close all windows, which changes
    // the version.
    if (id.index < m_window_slots.size() && m_window_slots[id.index].version == id.version) {
        m_window_slots[id.index].window = std::move(window);
        return;
    }
    // Only a quit that closed every window can take a slot away under a running update; the work's
    // result stands, since the work did run.
    LOG_ERROR(LOG_TARGET, "window {} vanished while it was being updated", id);
}

// Takes a window that was already moved out of its slot, which is still reserved under the
// window's id.
void App::remove_window(std::unique_ptr<Window> window)
{
    auto id = window->handle().id;
    m_window_handles.erase(id);
    vacate_window_slot(id.index);
    if (auto rendered = m_window_rendered_entities.extract(id)) {
        for (auto entity : rendered.mapped()) {
            if (auto found = m_entity_invalidators.find(entity); found != m_entity_invalidators.end())
                found->second.erase(id);
            // An entity drawn in two windows belongs to the one recorded last, so the entry goes
            // only if it still names this window.
            if (auto owner = m_entity_windows.find(entity); owner != m_entity_windows.end() && owner->second == id)
                m_entity_windows.erase(owner);
        }
    }
    auto observers = m_window_closed_observers;
    // Observers run when the id no longer finds anything, though the window object lives until
    // this method returns. Returning true keeps each observer in the list.
    observers.retain(NoKey {}, [&](WindowClosedObserver& observer) {
        observer(*this, id);
        return true;
    });
    // Reserved slots count too, so a window that is still being opened keeps the App from quitting
    // here.
    if (m_window_count == 0)
        m_platform->quit();
}

// Unlike `remove_window`, this calls no closed observers and does not ask the platform to quit. It
// also vacates slots whose window is out for an update; that update then finds a changed version
// and drops the window.
void App::close_all_windows()
{
    for (std::uint32_t index = 0; index < m_window_slots.size(); ++index) {
        auto& slot = m_window_slots[index];
        if (!(slot.version & 1))
            continue;
        // Both records are erased before the slot is vacated, because the key needs the version it
        // has now.
        m_window_handles.erase(WindowId { index, slot.version });
        m_window_rendered_entities.erase(WindowId { index, slot.version });
        vacate_window_slot(index);
    }
    m_window_handles.clear();
}

void App::request_frames_of_pending_windows()
{
    for (auto& slot : m_window_slots) {
        if (!slot.window)
            continue;
        auto& window = *slot.window;
        if (window.invalidator().is_dirty() || window.needs_present() || window.has_next_frame_callbacks())
            window.platform_window().request_another_frame();
    }
}

// Lists windows in slot order, not in the order they were opened. A window being updated is
// included; one being opened is not, since its handle is stored last.
std::vector<AnyWindowHandle> App::windows() const
{
    std::vector<AnyWindowHandle> handles;
    for (std::uint32_t index = 0; index < m_window_slots.size(); ++index) {
        auto const& slot = m_window_slots[index];
        if (!(slot.version & 1))
            continue;
        if (auto found = m_window_handles.find(WindowId { index, slot.version }); found != m_window_handles.end())
            handles.push_back(found->second);
    }
    return handles;
}

std::optional<AnyWindowHandle> App::active_window()
{
    // The platform knows which of its windows has the focus; the App keeps no field of its own.
    for (auto const& slot : m_window_slots) {
        // A window out for an update has an empty slot and is passed over.
        if (slot.window && slot.window->platform_window().is_active())
            return slot.window->handle();
    }
    return std::nullopt;
}

void App::dispatch_action(Action const& action)
{
    if (auto active = active_window()) {
        if (!update_window(active->id, [&](Window& window, App& app) { window.dispatch_action(action.boxed_clone(), app); }))
            LOG_ERROR(LOG_TARGET, "window not found");
        return;
    }
    dispatch_global_action(action);
}

// The window's answer counts only if it is true; a missing window or a false answer falls through
// to the global listeners.
bool App::is_action_available(Action const& action)
{
    if (auto active = active_window()) {
        auto available = update_window(active->id, [&](Window& window, App& app) { return window.is_action_available(action, app); });
        if (available && *available)
            return true;
    }
    return has_global_action_listener(action.type_id());
}

void App::clear_pending_keystrokes()
{
    // `windows()` returns its own vector, so updates may open or close windows during the loop.
    for (auto const& handle : windows())
        update_window(handle.id, [](Window& window, App& app) { window.clear_pending_keystrokes(app); });
}

// Compares this draw with the window's last one. If it showed A and B before and shows B and C
// now, A loses this window's invalidator while B and C get the current one.
void App::record_rendered_entities(WindowId window, WindowInvalidator const& invalidator)
{
    auto& previous = m_window_rendered_entities[window];
    for (auto entity : previous) {
        if (m_rendered_entities.contains(entity))
            continue;
        if (auto found = m_entity_invalidators.find(entity); found != m_entity_invalidators.end())
            found->second.erase(window);
    }
    for (auto entity : m_rendered_entities) {
        m_entity_invalidators[entity].insert_or_assign(window, invalidator);
        m_entity_windows.insert_or_assign(entity, window);
    }
    // The App's set is kept for the next draw, which empties it; the window's copy keeps its storage.
    previous = m_rendered_entities.items();
}

// Gives nothing for a window that is out of its slot, as during its own update.
std::optional<WindowInvalidator> App::window_invalidator(WindowId window) const
{
    if (window.index >= m_window_slots.size() || m_window_slots[window.index].version != window.version || !m_window_slots[window.index].window)
        return std::nullopt;
    return m_window_slots[window.index].window->invalidator();
}

App::WindowRecordCounts App::window_record_counts() const
{
    // The two zeros are summed below per window and entity: one entity drawn in two windows adds 2
    // to each sum.
    WindowRecordCounts counts { m_window_handles.size(), 0, 0, m_entity_windows.size() };
    for (auto const& [window, entities] : m_window_rendered_entities)
        counts.rendered_entities += entities.size();
    for (auto const& [entity, windows] : m_entity_invalidators)
        counts.invalidators += windows.size();
    return counts;
}

}
