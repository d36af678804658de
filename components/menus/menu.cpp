/*
 * Keeps the state of an open menu and moves it by keyboard and pointer. The path holds one entry
 * per showing level, and a level's list is found by walking the highlights down from the root
 * model, so indexes that no longer fit are noticed instead of followed. Keys, presses and hovers
 * funnel into highlight_in, which closes deeper levels when a highlight moves. Pointer movement
 * may delay that step through a timer task held in pending_switch; keys, activation and closing
 * drop the task so that it cannot act on a menu that has moved on.
 */
#include "components/menus/menu.h"

#include <cstdlib>

#include "base/log.h"
#include "framework/app/async_context.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::menus::menu {

namespace {

[[noreturn]] void fatal(char const* what)
{
    LOG_ERROR(LOG_TARGET, "{}", what);
    std::abort();
}

// The highlight a found item takes: its first enabled step for a stepped row, with that label.
MenuLevel level_at(Items const& list, std::size_t row)
{
    // The row must come from wrap_search: the index is not checked here, and a stepped row needs
    // an enabled step or the program aborts.
    MenuItem const& item = list[row];
    MenuLevel level;
    level.highlight = row;
    if (item.kind == MenuItem::Kind::Stepped) {
        auto step = item.first_enabled_step();
        if (!step)
            fatal("a stepped row runs");
        level.step = *step;
        level.label = item.steps[*step].row.label;
    } else {
        level.label = item.row.label;
    }
    return level;
}

// Runs the edit and one notify in a single update, so observers see the finished state. The notify
// is sent even if the edit changed nothing, so callers that may have nothing to do test for that
// first.
template<typename F>
void change(ivra::Entity<Open> const& open, ivra::App& app, F&& edit)
{
    app.update_entity(open, [&](Open& state, auto& cx) {
        edit(state);
        cx.notify();
    });
}

}

// An empty list skips the loop, which also avoids a remainder by zero. With a start inside the
// list, the starting item is tested last, so a lone selectable item finds itself.
std::optional<std::size_t> wrap_search(Items const& list, std::ptrdiff_t start, int direction)
{
    auto count = std::ptrdiff_t(list.size());
    std::ptrdiff_t at = start;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        // The second remainder brings negative values back into range. With 3 items, going up from
        // 0 gives -1, then 2; going down from -1 gives 0; going up from 3 gives 2.
        at = ((at + direction) % count + count) % count;
        if (list[std::size_t(at)].selectable())
            return std::size_t(at);
    }
    return std::nullopt;
}

MenuItem const* resolve_item(Items const& list, std::size_t row, std::size_t step)
{
    if (row >= list.size())
        return nullptr;
    MenuItem const& item = list[row];
    if (item.kind == MenuItem::Kind::Stepped)
        return step < item.steps.size() ? &item.steps[step] : nullptr;
    // Separators and headings cannot be addressed. Disabled rows can, so a caller that acts on the
    // result checks that itself.
    if (step != 0 || item.kind != MenuItem::Kind::Row)
        return nullptr;
    return &item;
}

// The result points into the model and is valid only as long as the model is. Level 0 is the model
// itself; for level 1 with row 2 highlighted at the root, it is the children of root row 2.
Items const* Open::list_of(Items const& model, std::size_t level) const
{
    if (level >= path.size())
        return nullptr;
    Items const* list = &model;
    for (std::size_t i = 0; i < level; ++i) {
        if (!path[i].highlight)
            return nullptr;
        MenuItem const* item = resolve_item(*list, *path[i].highlight, path[i].step);
        if (!item || !item->is_submenu())
            return nullptr;
        list = item->row.kind.children.get();
    }
    return list;
}

// Starts over with exactly one level, highlighted or not, because an empty path makes handle_key
// ignore every key. The bounds and the focus takeover are left as they were.
void Open::open_in(Items const& list, Placement where, bool highlight_first)
{
    placement = where;
    path.clear();
    auto first = highlight_first ? wrap_search(list, -1, 1) : std::nullopt;
    path.push_back(first ? level_at(list, *first) : MenuLevel {});
    hovered.reset();
    pointer.reset();
    pending_switch.reset();
}

// The target is resolved before anything is changed, so a stale one leaves the path intact. True
// means the target was applied, even if it was highlighted already.
bool Open::highlight_in(Items const& model, std::size_t level, std::size_t row, std::size_t step, bool open_submenu)
{
    if (level >= path.size()) {
        LOG_DEBUG(LOG_TARGET, "menu: level {} closed before its mark", level);
        return false;
    }
    Items const* list = list_of(model, level);
    MenuItem const* item = list ? resolve_item(*list, row, step) : nullptr;
    if (!item)
        return false;
    // Drops the deeper levels, which belonged to the previous highlight. The item stays valid
    // because it lives in the model, not in the path.
    path.resize(level + 1);
    MenuLevel& at = path[level];
    // The stored bounds describe the old row. A move between steps of one row keeps them.
    if (at.highlight != row)
        at.row_bounds = {};
    at.highlight = row;
    at.step = step;
    at.label = item->row.label;
    // The new level starts without a highlight, unlike one opened by activate, which marks its
    // first selectable row.
    if (item->is_submenu() && open_submenu)
        path.push_back(MenuLevel {});
    return true;
}

void Open::open(ivra::Entity<Open> const& open, Items const& list, Placement where, bool highlight_first, ivra::App& app)
{
    change(open, app, [&](Open& state) { state.open_in(list, where, highlight_first); });
}

void Open::set_anchor(ivra::Entity<Open> const& open, ivra::Bounds<ivra::Pixels> anchor, ivra::App& app)
{
    if (app.read(open).anchor == anchor)
        return;
    change(open, app, [&](Open& state) { state.anchor = anchor; });
}

bool Open::set_host_bounds(ivra::Entity<Open> const& open, ivra::Bounds<ivra::Pixels> bounds, bool also_anchor, ivra::App& app)
{
    Open const& now = app.read(open);
    // Drawing reports the bounds again and again, and change always notifies, so equal bounds must
    // stop here. When the anchor follows the host, both have to match already.
    if (now.host_bounds == bounds && (!also_anchor || now.anchor == bounds))
        return false;
    change(open, app, [&](Open& state) {
        state.host_bounds = bounds;
        if (also_anchor)
            state.anchor = bounds;
    });
    return true;
}

void Open::close(ivra::Entity<Open> const& open, ivra::Window& window, ivra::App& app)
{
    std::optional<ivra::Entity<primitives::focus::Takeover>> takeover;
    change(open, app, [&](Open& state) {
        state.placement = Placement {};
        state.path.clear();
        state.hovered.reset();
        state.pointer.reset();
        state.pending_switch.reset();
        // The takeover is moved out here and handed back after the update, when the state already
        // reads as closed. Moving from an optional leaves it engaged, hence the reset.
        takeover = std::move(state.takeover);
        state.takeover.reset();
    });
    if (takeover)
        primitives::focus::Takeover::hand_back(*takeover, window, app);
}

std::optional<bool> Open::current_row(ivra::Entity<Open> const& open, Items const& model, ivra::App& app)
{
    Open const& state = app.read(open);
    if (state.path.empty())
        return std::nullopt;
    Items const* list = state.list_of(model, state.path.size() - 1);
    auto const& deepest = state.path.back();
    // The list may have become shorter than it was when the row was highlighted, so the index is
    // checked again.
    if (!list || !deepest.highlight || *deepest.highlight >= list->size())
        return std::nullopt;
    return (*list)[*deepest.highlight].kind == MenuItem::Kind::Stepped;
}

// True means the key was used; false leaves it to the caller, as for Left at the root level on a
// plain row.
bool Open::handle_key(ivra::Entity<Open> const& open, Items const& model, std::string_view key, CloseFn const& close_menu, ivra::Window& window, ivra::App& app)
{
    std::size_t depth = app.read(open).path.size();
    if (depth == 0)
        return false;
    Items const* list = app.read(open).list_of(model, depth - 1);
    if (!list)
        return false;
    // A hover timer still running could move the highlight away from where the key puts it.
    cancel_switch(open, app);
    // A copy, because the calls below resize the path and a reference into it could dangle.
    MenuLevel const deepest = app.read(open).path.back();
    // For a stepped row, `row` is the whole entry and `item` the highlighted step; for a plain row
    // both are the same.
    MenuItem const* row = deepest.highlight && *deepest.highlight < list->size() ? &(*list)[*deepest.highlight] : nullptr;
    MenuItem const* item = row ? resolve_item(*list, *deepest.highlight, deepest.step) : nullptr;
    bool stepped = row && row->kind == MenuItem::Kind::Stepped;

    auto move_step = [&](int direction) {
        std::size_t count = row->steps.size();
        std::size_t at = deepest.step;
        for (std::size_t i = 0; i < count; ++i) {
            // Adding the count keeps the sum from going negative: from step 0 of 3 going left, (0
            // - 1 + 3) % 3 is 2. Disabled steps are passed over, and the current step is tried
            // last.
            at = std::size_t((std::ptrdiff_t(at) + direction + std::ptrdiff_t(count)) % std::ptrdiff_t(count));
            if (!row->steps[at].row.disabled) {
                highlight(open, model, depth - 1, *deepest.highlight, at, false, app);
                return;
            }
        }
        fatal("a row with a button");
    };

    if (key == "up" || key == "down") {
        int direction = key == "up" ? -1 : 1;
        // Without a highlight the search starts just outside the list: with 4 rows, Up starts at 4
        // and tries row 3 first, Down starts at -1 and tries row 0.
        std::ptrdiff_t start = deepest.highlight ? std::ptrdiff_t(*deepest.highlight) : direction < 0 ? std::ptrdiff_t(list->size())
                                                                                                      : -1;
        if (auto found = wrap_search(*list, start, direction)) {
            // The dereference relies on wrap_search returning a stepped row only if it has an
            // enabled step.
            std::size_t step = (*list)[*found].kind == MenuItem::Kind::Stepped ? *(*list)[*found].first_enabled_step() : 0;
            highlight(open, model, depth - 1, *found, step, false, app);
        }
        return true;
    }
    if (key == "right") {
        if (stepped) {
            move_step(1);
            return true;
        }
        if (item && item->is_submenu()) {
            activate(open, model, depth - 1, *deepest.highlight, deepest.step, close_menu, window, app);
            return true;
        }
        return false;
    }
    if (key == "left") {
        if (stepped) {
            move_step(-1);
            return true;
        }
        if (depth > 1) {
            pop_level(open, app);
            return true;
        }
        return false;
    }
    if (key == "enter" || key == "space") {
        if (!item)
            return false;
        activate(open, model, depth - 1, *deepest.highlight, deepest.step, close_menu, window, app);
        return true;
    }
    if (key == "escape") {
        // Escape goes back one level at a time; only at the root does it close the menu.
        if (depth == 1)
            (*close_menu)(window, app);
        else
            pop_level(open, app);
        return true;
    }
    return false;
}

// Takes indexes and resolves them anew, since the press may come from a frame drawn before the
// menu changed. A disabled row is ignored and the menu stays open.
void Open::activate(ivra::Entity<Open> const& open, Items const& model, std::size_t level, std::size_t row, std::size_t step, CloseFn const& close_menu,
    ivra::Window& window, ivra::App& app)
{
    Items const* list = app.read(open).list_of(model, level);
    MenuItem const* item = list ? resolve_item(*list, row, step) : nullptr;
    if (!item) {
        LOG_DEBUG(LOG_TARGET, "menu: a press from an older frame found row {}:{} of level {} gone", row, step, level);
        return;
    }
    if (item->row.disabled)
        return;
    cancel_switch(open, app);
    if (item->is_submenu()) {
        Items const& children = *item->row.kind.children;
        auto found = wrap_search(children, -1, 1);
        change(open, app, [&](Open& state) {
            // Passing false keeps highlight_in from adding a blank level, since the next step adds
            // one with the first selectable row highlighted. Both happen in one update.
            if (!state.highlight_in(model, level, row, step, false))
                return;
            state.path.push_back(found ? level_at(children, *found) : MenuLevel {});
        });
        return;
    }
    // Closing comes before the row's callback, so with the callback made by close_menu, focus is
    // handed back before the action runs.
    LOG_INFO(LOG_TARGET, "menu: {}", item->row.label);
    // The row's callback may drop the model, so it is held past the closing.
    auto callback = item->row.on_activate;
    (*close_menu)(window, app);
    if (callback)
        (*callback)(window, app);
}

// Unlike change, this notifies only if the target was resolved.
void Open::highlight(ivra::Entity<Open> const& open, Items const& model, std::size_t level, std::size_t row, std::size_t step, bool open_submenu, ivra::App& app)
{
    app.update_entity(open, [&](Open& state, auto& cx) {
        if (state.highlight_in(model, level, row, step, open_submenu))
            cx.notify();
    });
}

void Open::pop_level(ivra::Entity<Open> const& open, ivra::App& app)
{
    change(open, app, [](Open& state) {
        if (!state.path.empty())
            state.path.pop_back();
    });
}

// Resetting the handle drops the task, which ends its wait. The read first avoids an update when
// nothing is pending.
void Open::cancel_switch(ivra::Entity<Open> const& open, ivra::App& app)
{
    if (!app.read(open).pending_switch)
        return;
    app.update_entity(open, [](Open& state, auto&) { state.pending_switch.reset(); });
}

// Holds the state weakly, so a callback kept somewhere does not keep the menu's state alive; once
// that is gone, a call only logs.
CloseFn close_menu(ivra::ElementId id, ivra::Entity<Open> open)
{
    return std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>([id = std::move(id), open = open.downgrade()](ivra::Window& window, ivra::App& app) {
        LOG_INFO(LOG_TARGET, "menu {}: closed", id.debug());
        if (auto alive = open.upgrade())
            Open::close(*alive, window, app);
    });
}

}

namespace ulvo_ivra_component::menus::aim {

namespace {

// The sign tells on which side of the vector u the vector v lies; zero means they are parallel.
float cross(float ux, float uy, float vx, float vy)
{
    return ux * vy - uy * vx;
}

// The parameters are taken by value because the coroutine resumes after its caller has returned,
// when references could dangle.
ivra::Task<void> switch_after(ivra::WeakEntity<menu::Open> open, menu::Model model, menu::HoverTarget target, std::chrono::milliseconds delay, ivra::AsyncContext cx)
{
    co_await cx.foreground_executor().timer(delay);
    (void)cx.update_entity(open, [&](menu::Open& state, auto& context) {
        // The pointer may have moved on during the wait, and a late switch would then jump to a
        // row it has left.
        if (state.hovered != target) {
            LOG_DEBUG(LOG_TARGET, "menu: the pointer left row {} before it opened", target.row);
            return;
        }
        // Dropping the running task's own handle ends it once this step is over.
        state.pending_switch.reset();
        state.highlight_in(*model, target.level, target.row, target.step, true);
        context.notify();
    });
}

}

// Checks `p` against the three sides in turn. With q (0, 50) and a panel at (100, 0) sized 50 by
// 100, p (50, 50) gives 2500, 5000 and 2500, so it is inside; p (50, 90) gives 6500, 5000 and
// -1500, so it is outside.
bool inside_aim(ivra::Point<ivra::Pixels> q, ivra::Point<ivra::Pixels> p, ivra::Bounds<ivra::Pixels> panel)
{
    float x = panel.origin.x.value, y = panel.origin.y.value, w = panel.size.width.value, h = panel.size.height.value;
    // The near edge is the left one if the panel starts at or right of `q`, otherwise the right
    // one, as for a submenu opened to the left.
    float ex = x >= q.x.value ? x : x + w;
    float tx = ex, ty = y, bx = ex, by = y + h;
    float qx = q.x.value, qy = q.y.value, px = p.x.value, py = p.y.value;
    float a = cross(tx - qx, ty - qy, px - qx, py - qy);
    float b = cross(bx - tx, by - ty, px - tx, py - ty);
    float c = cross(qx - bx, qy - by, px - bx, py - by);
    // The corners run the other way round when the panel is on the left, so all signs may be
    // negative instead of positive.
    return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
}

// Assigning over an earlier task drops it, so at most one switch is waiting and each call starts
// the delay afresh.
void schedule_switch(menu::Open& state, ivra::WeakEntity<menu::Open> open, menu::Model model, menu::HoverTarget target, std::chrono::milliseconds delay, ivra::App& app)
{
    state.pending_switch = app.foreground_executor().spawn(switch_after(std::move(open), std::move(model), target, delay, app.to_async()));
}

void hover_row(ivra::Entity<menu::Open> const& open, menu::Model const& model, menu::HoverTarget target, bool has_submenu, ivra::Point<ivra::Pixels> pointer,
    ivra::App& app)
{
    app.update_entity(open, [&](menu::Open& state, auto& cx) {
        // The previous position is saved before it is overwritten, because the aim triangle starts
        // there.
        auto previous = state.pointer;
        state.pointer = pointer;
        state.hovered = target;
        if (target.level >= state.path.size())
            return;
        menu::MenuLevel const& level = state.path[target.level];
        bool below = target.level + 1 < state.path.size();
        auto panel = below ? state.path[target.level + 1].panel_bounds : ivra::Bounds<ivra::Pixels> {};
        if (level.highlight == target.row && level.step == target.step) {
            // Further movement on the row does not restart a running timer, so a steady drift
            // cannot put off the submenu. With the submenu open, or none to open, a switch waiting
            // for another row is cancelled.
            if (has_submenu && !below) {
                if (!state.pending_switch)
                    schedule_switch(state, open.downgrade(), model, target, OPEN_DELAY, app);
            } else {
                state.pending_switch.reset();
            }
            return;
        }
        // A panel that has not been drawn yet has empty bounds and gives no edge to aim at.
        bool drawn = panel != ivra::Bounds<ivra::Pixels> {};
        // The pointer seems to be heading for the open submenu, so the highlight stays and the
        // panel remains open. Each further move inside the triangle restarts the wait; if the
        // pointer rests on this row, the switch happens after AIM_DELAY.
        if (below && drawn && previous && inside_aim(*previous, pointer, panel)) {
            LOG_DEBUG(LOG_TARGET, "menu: row {} of level {} waits on the aim", target.row, target.level);
            schedule_switch(state, open.downgrade(), model, target, AIM_DELAY, app);
            return;
        }
        state.pending_switch.reset();
        // The highlight moves at once and closes deeper levels, while the row's own submenu waits
        // for OPEN_DELAY.
        if (state.highlight_in(*model, target.level, target.row, target.step, false))
            cx.notify();
        if (has_submenu)
            schedule_switch(state, open.downgrade(), model, target, OPEN_DELAY, app);
    });
}

void hover_leave(ivra::Entity<menu::Open> const& open, menu::HoverTarget target, ivra::App& app)
{
    // If hover_row has already recorded another row, a late leave from the old one must not clear
    // it or cancel its timer.
    if (app.read(open).hovered != target)
        return;
    app.update_entity(open, [](menu::Open& state, auto&) {
        state.hovered.reset();
        state.pending_switch.reset();
    });
}

}
