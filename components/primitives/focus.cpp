/*
 * Moves keyboard focus between tab stops, keeps it inside trapping scopes, and returns it when an
 * overlay closes or vanishes. An overlay engages a Takeover, which remembers the earlier focus,
 * takes the focus itself and leaves a record in the app-wide Overlays list. A proper close goes
 * through hand_back, which removes the record and restores the focus. If the overlay just drops
 * out of the tree, its record stays behind, and the root scope's focus-lost listener uses it to
 * find where focus belongs.
 */
#include "components/primitives/focus.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "base/fatal.h"
#include "base/log.h"
#include "framework/keymap/binding.h"
#include "framework/keymap/keymap.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::primitives::focus {

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::primitives::focus";

// Whether the focused node lies at or under the scope's node in the last drawn frame.
bool contains_focused(ivra::FocusHandle const& scope, ivra::Window& window)
{
    auto focused = window.focused();
    return focused && window.rendered_frame().dispatch.is_focus_ancestor(scope.id(), *focused);
}

void step(bool forward, ivra::Window& window, ivra::App& app)
{
    if (forward)
        window.focus_next(app);
    else
        window.focus_prev(app);
}

ivra::ActionListener cycle_listener(ivra::FocusHandle scope, bool trap, bool forward)
{
    return std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
        [scope = std::move(scope), trap, forward](ivra::Action const&, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
            if (phase == ivra::DispatchPhase::Bubble)
                FocusScope::cycle_focus(scope, trap, forward, window, app);
        });
}

// One list serves all windows, which is why each record carries its window's id.
Overlays& overlays(ivra::App& app)
{
    return app.default_global<Overlays>();
}

}

void bind_focus_keys(ivra::App& app)
{
    // The bindings act only under an element with KEY_CONTEXT, which FocusScope puts on its
    // container.
    app.keymap()->write()->add_bindings({
        ivra::KeyBinding::make("tab", FocusNext {}, KEY_CONTEXT),
        ivra::KeyBinding::make("shift-tab", FocusPrev {}, KEY_CONTEXT),
        ivra::KeyBinding::make("f6", FocusNext {}, KEY_CONTEXT),
        ivra::KeyBinding::make("shift-f6", FocusPrev {}, KEY_CONTEXT),
    });
    app.refresh_windows();
}

// m_container has to be declared before m_focus: members are initialised in declaration order, and
// the second initialiser moves from focus.
FocusScope::FocusScope(ivra::FocusHandle focus)
    : m_container(ivra::elements::div::div().key_context(KEY_CONTEXT).track_focus(focus))
    , m_focus(std::move(focus))
{
}

ivra::elements::div::Div FocusScope::render(ivra::Window& window, ivra::App& app) &&
{
    if (m_root) {
        // This state outlives a single render, so its listening flag keeps later frames from
        // adding the listener again.
        auto root = ivra::use_keyed_state<Root>(window, ivra::ElementId::name(ivra::SharedString::from_static("focus-root")), app, Root { m_focus });
        if (!app.read(root).listening) {
            app.update_entity(root, [](Root& value, auto&) { value.listening = true; });
            // The listener holds the state weakly, so it does not keep it alive, and returns false
            // once the state has gone.
            auto subscription = window.on_focus_lost([weak = root.downgrade(), focus = m_focus](ivra::Window& window, ivra::App& app) {
                if (!weak.upgrade())
                    return false;
                if (auto target = Overlays::take_unclosed(window, app)) {
                    LOG_INFO(LOG_TARGET, "focus: an overlay left unclosed; focus goes back");
                    window.focus(*target, app);
                } else {
                    LOG_INFO(LOG_TARGET, "focus: its element left the tree; the root takes it");
                    window.focus(focus, app);
                }
                return true;
            });
            std::move(subscription).detach();
        }
    }
    auto& listeners = m_container.interactivity().reactions().action_listeners;
    listeners.emplace_back(ivra::type_id<FocusNext>(), cycle_listener(m_focus, m_trap, true));
    listeners.emplace_back(ivra::type_id<FocusPrev>(), cycle_listener(m_focus, m_trap, false));
    return std::move(m_container);
}

// With a trap, steps through the window's Tab order until a stop inside the scope comes up. With A
// and B inside and C outside, a step forward from B lands on C, goes on, and ends at A.
void FocusScope::cycle_focus(ivra::FocusHandle const& scope, bool trap, bool forward, ivra::Window& window, ivra::App& app)
{
    if (!trap) {
        step(forward, window, app);
        return;
    }
    std::optional<ivra::FocusHandle> start = window.focused_handle();
    std::optional<ivra::FocusId> first;
    // Each pass moves one stop; a pass back to the start or to the first stop visited ends the
    // search, so it never runs longer than the window's Tab order.
    for (;;) {
        step(forward, window, app);
        std::optional<ivra::FocusId> current = window.focused();
        if (contains_focused(scope, window)) {
            // The container itself counts as inside but is no resting place, so the search goes on
            // past it.
            if (!current || *current != scope.id())
                return;
        } else if (!current) {
            break;
        }
        // Reached only for a start outside the scope or on the scope itself; a sole stop inside
        // has already returned above.
        if (start && current && *current == start->id())
            break;
        if (!first) {
            first = current;
            continue;
        }
        if (current == first)
            break;
    }
    LOG_WARN(LOG_TARGET, "focus scope: trap holds no tab stop; focus stays");
    // The search has moved the real focus along the way, so it is put back where it began.
    if (start)
        window.focus(*start, app);
}

// Can be called on every frame that shows the overlay: the state is kept under id, and only the
// first call takes the focus. hand_back does not clear engaged, so a later opening takes the focus
// only with a fresh state.
ivra::Entity<Takeover> Takeover::engage(ivra::ElementId id, ivra::Window& window, ivra::App& app)
{
    auto takeover = ivra::keyed_state_entity<Takeover>(window, std::move(id), app, [](ivra::Window&, ivra::App& app) {
        return Takeover { std::nullopt, app.new_focus_handle() };
    });
    Takeover const& state = app.read(takeover);
    if (!state.listening) {
        app.update_entity(takeover, [](Takeover& value, auto&) { value.listening = true; });
        auto subscription = window.on_focus_lost([weak = takeover.downgrade()](ivra::Window& window, ivra::App& app) {
            auto alive = weak.upgrade();
            if (!alive)
                return false;
            Takeover const& value = app.read(*alive);
            // After hand_back the focus belongs to the element behind, so the overlay must not
            // pull it back.
            if (!value.handed_back) {
                LOG_INFO(LOG_TARGET, "focus: its element left the tree; the overlay takes it back");
                ivra::FocusHandle own = value.focus;
                window.focus(own, app);
            }
            return true;
        });
        std::move(subscription).detach();
    }
    if (app.read(takeover).engaged)
        return takeover;
    // Has to be read before the overlay's own handle is focused, or the overlay would remember
    // itself.
    std::optional<ivra::FocusHandle> before = window.focused_handle();
    ivra::FocusHandle own = app.read(takeover).focus;
    window.focus(own, app);
    // The record copies both handles and holds the takeover weakly: it must still be of use once
    // the takeover has gone, and that loss is what marks the overlay as unclosed.
    overlays(app).records.push_back(Overlays::Record { takeover.downgrade(), window.handle().id, before, own });
    app.update_entity(takeover, [&](Takeover& value, auto&) {
        value.before = std::move(before);
        value.engaged = true;
    });
    return takeover;
}

void Takeover::hand_back(ivra::Entity<Takeover> const& takeover, ivra::Window& window, ivra::App& app)
{
    auto& records = overlays(app).records;
    // A record left here would look like an unclosed overlay as soon as the takeover is dropped.
    std::erase_if(records, [&](Overlays::Record const& record) { return record.takeover.entity_id() == takeover.entity_id(); });
    std::optional<ivra::FocusHandle> before = app.update_entity(takeover, [](Takeover& value, auto&) {
        // Set before the focus moves, so the focus-lost listener already sees it.
        value.handed_back = true;
        return value.before;
    });
    if (before) {
        window.focus(*before, app);
        LOG_INFO(LOG_TARGET, "focus: handed back after an overlay");
    } else {
        LOG_INFO(LOG_TARGET, "focus: overlay closed, nothing was focused before");
    }
}

// Gives handle the focus now, or once the window's open overlays have closed. With a popover open
// over a dialog, the dialog stores handle; the popover still returns focus to the dialog.
void Overlays::focus_behind(ivra::FocusHandle const& handle, ivra::Window& window, ivra::App& app)
{
    // Oldest first: the first open overlay of the window is the outermost.
    for (auto& record : overlays(app).records) {
        auto takeover = record.window == window.handle().id ? record.takeover.upgrade() : std::nullopt;
        if (!takeover || app.read(*takeover).handed_back)
            continue;
        // Both copies need the new handle: hand_back reads the takeover's, take_unclosed the
        // record's.
        record.before = handle;
        app.update_entity(*takeover, [&](Takeover& value, auto&) { value.before = handle; });
        LOG_INFO(LOG_TARGET, "focus: waits behind an overlay");
        return;
    }
    window.focus(handle, app);
}

std::optional<ivra::FocusHandle> Overlays::take_unclosed(ivra::Window& window, ivra::App& app)
{
    auto& records = overlays(app).records;
    std::vector<Record> all = std::exchange(records, {});
    std::vector<Record> unclosed;
    for (auto& record : all) {
        // Overlays that are still alive go back in their old order, which focus_behind relies on.
        if (record.takeover.upgrade())
            records.push_back(std::move(record));
        else if (record.window == window.handle().id)
            unclosed.push_back(std::move(record));
    }
    if (unclosed.empty())
        return std::nullopt;
    // Say a field F had the focus, a dialog took it with handle D, and a popover opened over D.
    // The newest record gives D, the dialog's record turns D into F, and no record owns F, so F is
    // returned.
    std::optional<ivra::FocusHandle> target = unclosed.back().before;
    // From a nested overlay back to what had focus before the outermost unclosed one opened.
    while (target) {
        auto opener = std::ranges::find_if(unclosed, [&](Record const& record) { return record.focus.id() == target->id(); });
        if (opener == unclosed.end())
            break;
        target = opener->before;
    }
    return target;
}

// The handle is stored under id, so an element rebuilt for each frame keeps its focus identity.
// The tab_stop flag is applied anew on each call and can therefore change between frames.
ivra::FocusHandle element_focus_handle(ivra::ElementId id, bool tab_stop, ivra::Window& window, ivra::App& app)
{
    auto holder = ivra::keyed_state_entity<ivra::FocusHandle>(window, std::move(id), app, [](ivra::Window&, ivra::App& app) { return app.new_focus_handle(); });
    ivra::FocusHandle handle = app.read(holder);
    return std::move(handle).tab_stop(tab_stop);
}

}
