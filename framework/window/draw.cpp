/*
 * Builds a window's next frame from its element tree, swaps it in as the rendered frame and hands
 * its scene to the platform window. One draw runs in fixed phases: prepaint registers hitboxes,
 * tooltips and deferred elements, paint fills the scene and the listeners, and focus changes are
 * reported after the swap. Elements append to the lists of m_next_frame, and a pair of positions
 * in those lists marks what one element added. Once the frame is the rendered one, such a pair
 * lets the next draw carry that stretch over instead of running the element again.
 */
#include <algorithm>
#include <compare>

#include "base/bulk_work.h"
#include "base/log.h"
#include "framework/app/app.h"
#include "framework/element/view.h"
#include "framework/window/window.h"

namespace ivra {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::window";
constexpr std::size_t MAX_DEFERRED_DEPTH = 10;

// strong_order ranks every float, so a positive NaN counts as greater than any number, where a
// plain > would answer false. Equal values are not after each other.
bool after(float a, float b)
{
    return std::strong_order(a, b) == std::strong_ordering::greater;
}

// Under this order -0.0 is below 0.0, so a negative zero is also replaced by plain 0 in
// tooltip_origin.
bool below_zero(float a)
{
    return std::strong_order(a, 0.0f) == std::strong_ordering::less;
}

// Guards the iterator arithmetic and indexing of the reuse methods, which check nothing
// themselves. An empty range passes, even one that starts at the very end of the list.
template<typename T>
void check_range(std::size_t start, std::size_t end, std::vector<T> const& list, char const* what)
{
    if (start > end || end > list.size())
        base::fatal(fmt::format("the reused range {}..{} of {} lies within the rendered frame's {} entries", start, end, what, list.size()));
}

// Stable: records of equal priority keep the order in which they were deferred.
void order_by_priority(std::vector<std::size_t>& indices, std::vector<DeferredDraw> const& draws)
{
    // Only the indices move. The records stay where they are, because recorded ranges refer to
    // deferred draws by their place in the list.
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) { return draws[a].priority < draws[b].priority; });
}

}

// Puts the tooltip one pixel right of and below the pointer, flips it to the other side on an axis
// where it would overflow, and pins it to 0 if it does not fit there either. With the mouse at x
// 90 and a viewport 100 wide, a width of 30 gives 91 + 30 = 121, too far, so x becomes 90 - 30 - 1
// = 59; a width of 95 gives -6, hence 0.
Point<Pixels> tooltip_origin(Point<Pixels> mouse, Size<Pixels> size, Size<Pixels> viewport)
{
    float x = mouse.x.value + 1;
    if (after(x + size.width.value, viewport.width.value)) {
        x = mouse.x.value - size.width.value - 1;
        if (below_zero(x))
            x = 0;
    }
    float y = mouse.y.value + 1;
    if (after(y + size.height.value, viewport.height.value)) {
        y = mouse.y.value - size.height.value - 1;
        if (below_zero(y))
            y = 0;
    }
    return { px(x), px(y) };
}

// Records the element with copies of the style stack, id stack, view and rem size in force now,
// since all of these will have changed when it is finally drawn. The two empty ranges are filled
// in by prepaint_deferred_draws and paint_deferred_draws.
void Window::defer_draw(ElementBox element, Point<Pixels> absolute_offset, std::size_t priority, std::optional<ContentMask> content_mask)
{
    // The active node becomes the parent under which the element's own dispatch nodes are later
    // added, so deferring without one is fatal.
    auto parent = m_next_frame.dispatch.active_node();
    if (!parent)
        base::fatal("an element is deferred while the dispatch tree has a current node");
    m_next_frame.deferred_draws.push_back(DeferredDraw {
        m_text_style_stack,
        current_view(),
        priority,
        *parent,
        m_element_id_stack,
        std::move(element),
        absolute_offset,
        {},
        {},
        content_mask,
        rem_size(),
    });
}

// The values are matched to the fields by position, and nearly all are plain sizes, so an entry
// out of order would still compile and make reuse_prepaint copy the wrong stretch.
PrepaintPosition Window::prepaint_position()
{
    return {
        m_next_frame.hitboxes.size(),
        m_next_frame.tooltip_requests.size(),
        m_next_frame.deferred_draws.size(),
        m_next_frame.dispatch.node_count(),
        m_next_frame.accessed_element_states.size(),
        m_accessibility.position(),
        m_text_system->layout_index(),
    };
}

PaintPosition Window::paint_position()
{
    // Element states, accessibility and line layouts are counted here as well as in
    // prepaint_position, because each phase carries over its own share of them.
    return {
        m_next_frame.scene.paint_operation_count(),
        m_next_frame.mouse_listeners.size(),
        m_next_frame.input_handlers.size(),
        m_next_frame.cursor_styles.size(),
        m_next_frame.accessed_element_states.size(),
        m_next_frame.tab_stops.steps().size(),
        m_accessibility.position(),
        m_text_system->layout_index(),
    };
}

// Appends what a stretch of the rendered frame's prepaint added to the next frame, without running
// its elements. The range must have been recorded while the present rendered frame was being
// built.
void Window::reuse_prepaint(std::pair<PrepaintPosition, PrepaintPosition> const& range)
{
    auto const& [start, end] = range;
    auto& old = m_rendered_frame;
    auto& next = m_next_frame;
    check_range(start.hitboxes, end.hitboxes, old.hitboxes, "hitboxes");
    check_range(start.tooltip_requests, end.tooltip_requests, old.tooltip_requests, "tooltip requests");
    check_range(start.accessed_element_states, end.accessed_element_states, old.accessed_element_states, "element states");
    check_range(start.deferred_draws, end.deferred_draws, old.deferred_draws, "deferred draws");
    if (start.dispatch_tree > end.dispatch_tree || end.dispatch_tree > old.dispatch.node_count())
        base::fatal("the reused dispatch nodes lie within the rendered frame's tree");

    next.hitboxes.insert(next.hitboxes.end(), old.hitboxes.begin() + std::ptrdiff_t(start.hitboxes), old.hitboxes.begin() + std::ptrdiff_t(end.hitboxes));
    // Requests are moved out, leaving an empty slot instead of shortening the old list, so that
    // other ranges into that list keep their meaning.
    for (auto i = start.tooltip_requests; i < end.tooltip_requests; ++i)
        next.tooltip_requests.push_back(std::exchange(old.tooltip_requests[i], std::nullopt));
    next.accessed_element_states.insert(next.accessed_element_states.end(), old.accessed_element_states.begin() + std::ptrdiff_t(start.accessed_element_states),
        old.accessed_element_states.begin() + std::ptrdiff_t(end.accessed_element_states));
    m_text_system->carry_over_range(start.line_layout, end.line_layout);
    if (m_accessibility_was_active)
        m_accessibility.replay(start.accessibility, end.accessibility);
    // The elements in the range do not run, so the focus inside them has to be noted here. If
    // nothing else set next.focus, focus_path_of would return an empty path and the focus would be
    // reported as lost.
    auto copied = next.dispatch.copy_nodes_from({ start.dispatch_tree, end.dispatch_tree }, old.dispatch, m_focus);
    if (copied.focus_found)
        next.focus = m_focus;
    // The parent node is shifted to where its copy now lies: node 12 of an old range starting at
    // 10, copied to a range starting at 4, becomes 12 - 10 + 4 = 6. The absent element tells the
    // deferred passes to reuse the ranges, which still point into the rendered frame.
    for (auto i = start.deferred_draws; i < end.deferred_draws; ++i) {
        auto const& draw = old.deferred_draws[i];
        next.deferred_draws.push_back(DeferredDraw {
            draw.text_style_stack,
            draw.current_view,
            draw.priority,
            draw.parent_node - copied.old_range.first + copied.new_range.first,
            draw.element_id_stack,
            std::nullopt,
            draw.absolute_offset,
            draw.prepaint_range,
            draw.paint_range,
            draw.content_mask,
            draw.rem_size,
        });
    }
}

// The paint counterpart of reuse_prepaint, with the same demand on the range. Input handlers and
// mouse listeners are moved and leave empty slots behind; the other lists are copied or replayed.
void Window::reuse_paint(std::pair<PaintPosition, PaintPosition> const& range)
{
    auto const& [start, end] = range;
    auto& old = m_rendered_frame;
    auto& next = m_next_frame;
    check_range(start.cursor_styles, end.cursor_styles, old.cursor_styles, "cursor styles");
    check_range(start.input_handlers, end.input_handlers, old.input_handlers, "input handlers");
    check_range(start.mouse_listeners, end.mouse_listeners, old.mouse_listeners, "mouse listeners");
    check_range(start.accessed_element_states, end.accessed_element_states, old.accessed_element_states, "element states");
    check_range(start.tab_stops, end.tab_stops, old.tab_stops.steps(), "tab stops");

    next.cursor_styles.insert(next.cursor_styles.end(), old.cursor_styles.begin() + std::ptrdiff_t(start.cursor_styles),
        old.cursor_styles.begin() + std::ptrdiff_t(end.cursor_styles));
    for (auto i = start.input_handlers; i < end.input_handlers; ++i)
        next.input_handlers.push_back(std::move(old.input_handlers[i]));
    for (auto i = start.mouse_listeners; i < end.mouse_listeners; ++i) {
        // The key is copied before the old one is marked as not present; the other way round the
        // new frame's listener would be marked absent too. Keys and bodies must grow together, as
        // they are matched by index.
        next.mouse_listener_keys.push_back(old.mouse_listener_keys[i]);
        next.mouse_listeners.push_back(std::exchange(old.mouse_listeners[i], std::nullopt));
        old.mouse_listener_keys[i].present = false;
    }
    next.accessed_element_states.insert(next.accessed_element_states.end(), old.accessed_element_states.begin() + std::ptrdiff_t(start.accessed_element_states),
        old.accessed_element_states.begin() + std::ptrdiff_t(end.accessed_element_states));
    // subspan takes an offset and a count, so steps 3 to 7 are passed as (3, 4).
    next.tab_stops.reapply(std::span(old.tab_stops.steps()).subspan(start.tab_stops, end.tab_stops - start.tab_stops));
    m_text_system->carry_over_range(start.line_layout, end.line_layout);
    if (m_accessibility_was_active)
        m_accessibility.replay(start.accessibility, end.accessibility);
    next.scene.replay(start.scene, end.scene, old.scene);
}

// Marks each notified view and the views above it, since an ancestor reused whole would carry over
// the old drawing of the view inside it. The rendered frame's tree is used because the next one is
// not built yet.
void Window::mark_dirty_views()
{
    auto& notified = m_invalidator.notified_views();
    auto const& tree = m_rendered_frame.dispatch;
    for (auto view : notified) {
        // A notified view without a node in that tree marks nothing.
        auto node = tree.view_node_id(view);
        while (node) {
            auto const& entry = tree.node(*node);
            // A view already in the set ends the climb, as the walk that added it went on to its
            // ancestors.
            if (entry.view_id && !m_dirty_views.insert(*entry.view_id))
                break;
            node = entry.parent;
        }
    }
    notified.clear();
}

// Works in rounds, because prepainting a deferred element may defer others. With three records the
// first round covers 0 to 3; if those add two, the next covers 3 to 5. Priority orders the records
// within one round only.
void Window::prepaint_deferred_draws(App& app)
{
    std::size_t first = 0;
    std::size_t depth = 0;
    std::vector<std::size_t> order;
    while (first < m_next_frame.deferred_draws.size()) {
        // Ten rounds may run; records still waiting after the tenth are fatal, which stops
        // elements that keep deferring new ones.
        if (depth == MAX_DEFERRED_DEPTH)
            base::fatal("Exceeded maximum (10) deferred depth");
        auto end = m_next_frame.deferred_draws.size();
        order.clear();
        for (auto i = first; i < end; ++i)
            order.push_back(i);
        order_by_priority(order, m_next_frame.deferred_draws);
        for (auto index : order) {
            // The record is read by index each time: prepainting may defer more, growing the list.
            m_element_id_stack = m_next_frame.deferred_draws[index].element_id_stack;
            m_element_id_lookups.clear();
            m_text_style_stack = m_next_frame.deferred_draws[index].text_style_stack;
            forget_text_styles_above(0);
            // The element is held in a local while it runs, since a record added meanwhile can
            // reallocate the list and move the one it came from. It is put back below for the
            // paint pass.
            auto element = std::exchange(m_next_frame.deferred_draws[index].element, std::nullopt);
            m_next_frame.dispatch.switch_to_node(m_next_frame.deferred_draws[index].parent_node);
            auto start = prepaint_position();
            if (!element) {
                // Copied, not referenced: reuse_prepaint takes its range by reference and may
                // append to this very list.
                auto range = m_next_frame.deferred_draws[index].prepaint_range;
                reuse_prepaint(range);
            } else {
                auto const& draw = m_next_frame.deferred_draws[index];
                auto view = draw.current_view;
                auto rem = draw.rem_size;
                auto offset = draw.absolute_offset;
                with_rendered_view(view, [&] {
                    with_rem_size(rem, [&] { with_absolute_element_offset(offset, [&] { element->prepaint(*this, app); }); });
                });
            }
            auto finish = prepaint_position();
            auto& draw = m_next_frame.deferred_draws[index];
            draw.element = std::move(element);
            // The new range counts in the next frame's lists, replacing one that counted in the
            // rendered frame's, so the following draw can reuse it.
            draw.prepaint_range = { start, finish };
        }
        m_element_id_stack.clear();
        m_element_id_lookups.clear();
        m_text_style_stack.clear();
        forget_text_styles_above(0);
        ++depth;
        first = end;
    }
}

namespace {

// The dragged view follows the pointer above everything else; while a drag runs no tooltip shows.
std::optional<ElementBox> prepaint_drag(Window& window, App& app)
{
    // The drag is out of the app while its view is prepainted, and goes back afterwards. A drag
    // without a view gives no overlay.
    auto drag = app.take_active_drag();
    std::optional<ElementBox> element;
    if (drag->view) {
        element = ElementBox::make(ViewElement(*drag->view));
        element->prepaint_as_root(window.mouse_position() - drag->cursor_offset, { AvailableSpace::min_content(), AvailableSpace::min_content() }, window, app);
    }
    // A drag the view set meanwhile gives way to the one that was running.
    app.set_active_drag(std::move(drag));
    return element;
}

}

// Tries the requests from the newest to the oldest and prepaints the first whose check accepts its
// bounds. The element is measured first, because its place depends on its size.
std::optional<ElementBox> Window::prepaint_tooltip(App& app)
{
    auto& requests = m_next_frame.tooltip_requests;
    for (auto i = requests.size(); i-- > 0;) {
        if (!requests[i]) {
            LOG_ERROR(LOG_TARGET, "Unexpectedly absent TooltipRequest");
            continue;
        }
        auto& request = *requests[i];
        auto element = ElementBox::make(ViewElement(request.view));
        auto size = element.measure({ AvailableSpace::min_content(), AvailableSpace::min_content() }, *this, app);
        Bounds<Pixels> bounds { tooltip_origin(request.mouse_position, size, m_viewport_size), size };
        if (!(*request.visible)(bounds, *this, app))
            continue;
        with_absolute_element_offset(bounds.origin, [&] { element.prepaint(*this, app); });
        m_tooltip_bounds = TooltipBounds { bounds, request.id };
        return element;
    }
    return std::nullopt;
}

// Paints the deferred elements of all rounds in one priority order, the highest last and so on
// top.
void Window::paint_deferred_draws(App& app)
{
    if (m_next_frame.deferred_draws.empty())
        return;
    std::vector<std::size_t> order(m_next_frame.deferred_draws.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    order_by_priority(order, m_next_frame.deferred_draws);
    // The list is moved out so that deferring during paint cannot shift the records in use. The
    // order is worked out before this, as sorting reads the priorities from the list.
    auto draws = std::move(m_next_frame.deferred_draws);
    m_next_frame.deferred_draws.clear();
    for (auto index : order) {
        auto& draw = draws[index];
        m_element_id_stack = draw.element_id_stack;
        m_element_id_lookups.clear();
        m_next_frame.dispatch.switch_to_node(draw.parent_node);
        auto start = paint_position();
        if (!draw.element) {
            // The old range is read here, against the rendered frame, before the line below
            // replaces it with the one just painted.
            reuse_paint(draw.paint_range);
        } else {
            with_rendered_view(draw.current_view, [&] {
                with_content_mask(draw.content_mask, [&] { with_rem_size(draw.rem_size, [&] { draw.element->paint(*this, app); }); });
            });
        }
        draw.paint_range = { start, paint_position() };
    }
    // What was deferred while painting has no place any more.
    m_next_frame.deferred_draws = std::move(draws);
    m_element_id_stack.clear();
    m_element_id_lookups.clear();
}

// Only the focused element's handler is kept; null handlers are dropped.
void Window::handle_input(FocusHandle const& handle, std::shared_ptr<platform::InputHandler> handler)
{
    if (handler && m_focus == handle.id())
        m_next_frame.input_handlers.push_back(std::move(handler));
}

// Gives the platform window the last handler that is not null. Moving it out leaves a null slot in
// the frame, which the next draw looks for when it takes the handler back.
void Window::hand_over_input_handler(App&)
{
    std::shared_ptr<platform::InputHandler> handler;
    auto& handlers = m_next_frame.input_handlers;
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        if (*it) {
            handler = std::move(*it);
            break;
        }
    }
    bool accepts = false;
    if (handler) {
        // Asked before the move, which leaves the pointer null.
        accepts = handler->accepts_text_input();
        m_platform_window->set_input_handler(std::move(handler));
    }
    // The purpose tells the input method what the field holds: a password gets no composition.
    platform::TextInputHints hints {};
    // The handler is taken out only to read its purpose and is put straight back.
    if (auto current = m_platform_window->take_input_handler()) {
        hints[0] = current->purpose();
        m_platform_window->set_input_handler(std::move(current));
    }
    // The platform hears of hints only when they differ from the last ones sent, or when none were
    // sent yet.
    if (!m_text_input_hints || *m_text_input_hints != hints) {
        m_platform_window->update_text_input_hints(hints);
        m_text_input_hints = hints;
    }
    if (accepts != m_accepts_text_input) {
        m_accepts_text_input = accepts;
        m_platform_window->set_text_input_inactive(!accepts);
    }
}

std::vector<FocusId> Window::focus_path_of(Frame& frame) const
{
    if (!frame.focus)
        return {};
    return frame.dispatch.focus_path(*frame.focus);
}

// Runs after the swap, so the rendered frame holds the new state while the old path and activity
// come in as arguments.
void Window::run_focus_listeners(std::vector<FocusId> previous, bool previous_active, App& app)
{
    auto current = focus_path_of(m_rendered_frame);
    bool current_active = m_rendered_frame.window_active;
    if (previous == current && previous_active == current_active)
        return;
    // The listeners let a field that loses the focus keep its composition; the input method then
    // drops its own, or it would go on composing into the next field.
    bool moved = previous != current;
    // The path that was lost can be read from m_focus_path only while these listeners run.
    if (!previous.empty() && current.empty()) {
        m_focus_path = previous;
        auto lost = m_focus_lost_listeners;
        lost.retain(NoKey {}, [&](WindowObserver& listener) { return listener(*this, app); });
        m_focus_path.clear();
    }
    // An inactive window counts as having no focus path. If path [1, 4] stays and the window
    // becomes active, listeners see a change from an empty path to [1, 4], yet moved stays false
    // and the input method is not reset.
    FocusPathChange change {
        previous_active ? std::move(previous) : std::vector<FocusId> {},
        current_active ? std::move(current) : std::vector<FocusId> {},
    };
    auto listeners = m_focus_listeners;
    listeners.retain(NoKey {}, [&](FocusListener& listener) { return listener(change, *this, app); });
    if (moved)
        m_platform_window->reset_input_method();
}

// Builds one frame and swaps it in, but does not show it; present() does that. The caller clears
// the element arena through the returned value.
ArenaClearNeeded Window::draw(App& app)
{
    auto& arena = app.element_arena();
    ElementArenaScope scope(arena);

    if (m_platform_window->needs_full_redraw() && m_invalidator.not_drawing()) {
        m_refreshing = true;
        m_invalidator.set_dirty(true);
    }
    mark_dirty_views();
    m_global_ids.start_frame();
    // An anchor is good only against the lists it was made with.
    m_element_id_lookups.clear();
    app.rendered_entities().clear();
    // Cleared before any element runs, so that a dirty mark set during the draw is not wiped at
    // its end.
    m_invalidator.set_dirty(false);
    // The handler goes back to the rendered frame so that reuse_paint can move it on. Filling the
    // null slot keeps the list's indices as the recorded paint ranges expect them.
    if (auto handler = m_platform_window->take_input_handler()) {
        auto& handlers = m_rendered_frame.input_handlers;
        auto empty = std::find(handlers.rbegin(), handlers.rend(), nullptr);
        if (empty != handlers.rend())
            *empty = std::move(handler);
        else
            handlers.push_back(std::move(handler));
    }

    m_invalidator.set_draw_phase(DrawPhase::Prepaint);
    m_tooltip_bounds.reset();
    // Read once and kept for the frame, so that beginning the tree and replaying into it follow
    // the same answer even if the flag changes midway.
    m_accessibility_was_active = !m_accessibility_disabled && m_accessibility_active->load();
    if (m_accessibility_was_active)
        m_accessibility.begin_frame(m_title);
    // A cached view replays the nodes its last drawing gave, so a frame that builds a tree after
    // one that built none draws every view again.
    if (m_accessibility_was_active && !m_accessibility_built)
        m_refreshing = true;
    m_accessibility_built = m_accessibility_was_active;

    if (!m_root)
        base::fatal("a window has its root view when it draws");
    auto root = ElementBox::make(ViewElement(*m_root));
    auto root_layout = root.request_layout(*this, app);
    layout_engine().fill_root(root_layout, m_viewport_size.width, m_viewport_size.height, m_scale_factor);
    root.prepaint_as_root({ px(0), px(0) }, { AvailableSpace::definite(m_viewport_size.width), AvailableSpace::definite(m_viewport_size.height) }, *this, app);
    if (!m_element_id_stack.empty())
        base::fatal("the element-id stack is empty after the root's prepaint");
    prepaint_deferred_draws(app);
    auto overlay = app.has_active_drag() ? prepaint_drag(*this, app) : prepaint_tooltip(app);
    // Taken after the deferred elements and the overlay are prepainted, and before paint, so hover
    // is judged by this frame's layout.
    m_mouse_hit_test = hit_test(m_mouse_position);

    m_invalidator.set_draw_phase(DrawPhase::Paint);
    root.paint(*this, app);
    if (!m_element_id_stack.empty())
        base::fatal("the element-id stack is empty after the root's paint");
    paint_deferred_draws(app);
    if (overlay)
        overlay->paint(*this, app);

    send_accessibility_update(app);

    m_dirty_views.clear();
    m_next_frame.window_active = *m_active;
    hand_over_input_handler(app);
    clear_layout();
    m_text_system->finish_frame();
    carry_over_element_states();
    m_next_frame.scene.finish();

    m_invalidator.set_draw_phase(DrawPhase::Focus);
    // The old path and activity must be read before the swap, after which m_rendered_frame is the
    // new frame.
    auto previous_path = focus_path_of(m_rendered_frame);
    bool previous_active = m_rendered_frame.window_active;
    swap_frames();
    auto focus_before = m_focus;
    run_focus_listeners(std::move(previous_path), previous_active, app);
    app.record_rendered_entities(m_handle.id, m_invalidator);

    if (*m_hovered)
        app.platform().set_cursor_style(chosen_cursor().value_or(CursorStyle::Arrow));

    m_refreshing = false;
    m_invalidator.set_draw_phase(DrawPhase::None);
    // A focus listener moved the focus, which the frame just built does not show, so another is
    // requested. This has to follow the reset of m_refreshing above, which would undo it.
    if (m_focus != focus_before) {
        m_refreshing = true;
        m_invalidator.set_dirty(true);
    }
    *m_needs_present = true;
    scope.exit(arena);
    return ArenaClearNeeded(arena);
}

// A request for the whole window wins over any tied to a hitbox, and among equals the latest wins.
// Without a match the caller falls back to the arrow.
std::optional<CursorStyle> Window::chosen_cursor() const
{
    auto const& requests = m_rendered_frame.cursor_styles;
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (!it->hitbox)
            return it->style;
    // The count is capped because taking more than the span holds is undefined: a count of 5 with
    // 3 ids gives 3.
    auto hovered = std::span(m_mouse_hit_test.ids).first(std::min(m_mouse_hit_test.hover_count, m_mouse_hit_test.ids.size()));
    // Every request has a hitbox by now, or the first loop would have returned, so it can be
    // dereferenced.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (std::find(hovered.begin(), hovered.end(), *it->hitbox) != hovered.end())
            return it->style;
    return std::nullopt;
}

void Window::present()
{
    // Bulk work gives way while the GL draws, on threads that all meet before the frame goes on.
    base::DrawingFrame drawing;
    if (auto drawn = m_platform_window->draw(m_rendered_frame.scene); !drawn)
        LOG_ERROR(LOG_TARGET, "the frame was not drawn: {}", drawn.error().text());
    *m_needs_present = false;
}

// The arena is cleared only after the frame has been presented.
void Window::draw_and_present(App& app)
{
    auto clear = draw(app);
    present();
    clear.clear(app.element_arena());
}

}
