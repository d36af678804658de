/*
 * Lays out, prepaints and paints a box that has children, and turns its declared reactions (hover,
 * focus, press, drag, scroll, keys, tooltips) into window listeners and style changes. The phases
 * depend on each other: request_layout fills the child layout ids and the draws-only flag,
 * prepaint reads them, settles the scroll offset and yields the hitbox, and paint registers the
 * listeners against that hitbox. What must outlive a frame sits in shared cells of
 * InteractiveElementState, which listeners write and compute_style reads back in later phases.
 * Listeners are moved out of the element as they are registered, so one element can be painted
 * once. Group names resolve through a global stack of hitboxes that is filled only while the
 * naming element paints.
 */
#include "framework/elements/div.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.h"
#include "base/log.h"
#include "framework/app/app.h"
#include "framework/elements/div_listeners.h"
#include "framework/layout/stack_guard.h"
#include "framework/window/paint_style.h"

namespace ivra::elements::div {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::elements::div";

using State = InteractiveElementState;

// Creates a state cell on first use, so an element pays only for the cells it needs. A new cell is
// value-initialized, so a flag starts as false. The result refers to the slot inside the state
// itself; a listener that must keep the cell alive copies the shared pointer.
template<typename T>
std::shared_ptr<T>& made(std::shared_ptr<T>& cell)
{
    if (!cell)
        cell = std::make_shared<T>();
    return cell;
}

// Looks at one refinement alone. Callers pass the base style, so a cursor that only a hover or
// active refinement sets is not found here.
std::optional<CursorStyle> cursor_of(StyleRefinement const& style)
{
    auto const* extras = style.extras_if_any();
    return extras ? extras->mouse_cursor : std::nullopt;
}

std::optional<TextStyleRefinement> text_refinement(Style const& style)
{
    if (!style.text.is_some())
        return std::nullopt;
    return style.text;
}

// An axis whose overflow shows reaches as far as anything can.
constexpr float UNBOUNDED = 1e30f;

// Clips what a box holds on each axis that does not let it overflow, inside the border when the
// border shows.
std::optional<ContentMask> overflow_mask(Style const& style, Bounds<Pixels> bounds, Window& window)
{
    // With both axes visible there is no mask of its own, so the contents stay under whatever mask
    // already applies.
    if (style.overflow.x == Overflow::Visible && style.overflow.y == Overflow::Visible)
        return std::nullopt;
    Edges<Pixels> inset;
    // A border without colour, or with zero alpha, leaves the inset at zero, and contents may then
    // reach the outer edge of the box.
    if (style.border_color && style.border_color->a != 0) {
        Pixels rem = window.rem_size();
        auto const& w = style.border_widths;
        inset = { w.top.to_pixels(rem), w.right.to_pixels(rem), w.bottom.to_pixels(rem), w.left.to_pixels(rem) };
    }
    // Starts unbounded on both axes, from -1e30 to -1e30 + 2e30 = 1e30, and each clipping axis is
    // then narrowed on its own. A box that clips only vertically thus leaves its width open.
    Bounds<Pixels> mask { { px(-UNBOUNDED), px(-UNBOUNDED) }, { px(2 * UNBOUNDED), px(2 * UNBOUNDED) } };
    if (style.overflow.x != Overflow::Visible) {
        // The size is held at zero when the borders are wider than the box: a width of 10 with
        // borders of 6 and 6 would give -2, and becomes 0.
        mask.origin.x = bounds.origin.x + inset.left;
        mask.size.width = max(bounds.size.width - inset.left - inset.right, px(0));
    }
    if (style.overflow.y != Overflow::Visible) {
        mask.origin.y = bounds.origin.y + inset.top;
        mask.size.height = max(bounds.size.height - inset.top - inset.bottom, px(0));
    }
    return ContentMask { mask };
}

// Padding in pixels on the device grid: fractions of the box's side, rems of the window's rem size.
Pixels padding_pixels(DefiniteLength length, Pixels side, Window& window)
{
    Pixels value;
    switch (length.kind) {
    // A fraction is taken of the side the caller passes: the width for left and right padding, the
    // height for top and bottom. A fraction of 0.1 on a side of 200 gives 20 before snapping.
    case geometry::DefiniteLengthKind::Fraction: value = side * length.value; break;
    case geometry::DefiniteLengthKind::Rems: value = window.rem_size() * length.value; break;
    case geometry::DefiniteLengthKind::Pixels: value = px(length.value); break;
    }
    return snap_to_device(value, window.scale_factor());
}

// Held to two decimals, so that a content a few thousandths larger than its box does not scroll.
float scroll_max(Pixels content, Pixels padding, Pixels size)
{
    // An excess of 0.003 becomes 0.3 after the multiplication, rounds to 0 and allows no
    // scrolling; an excess of 0.25 stays 0.25. Content smaller than the box gives a negative
    // value, which the next line raises to 0.
    float v = std::round((content + padding - size).value * 100) / 100;
    return std::max(v, 0.0f);
}

// Carries out a pending scroll_to_item by writing into the shared offset cell. It needs this
// frame's child bounds in the handle, and the result may still lie outside the scroll range, which
// clamp_scroll_position corrects afterwards.
void request_item(ScrollHandle::State& handle, Bounds<Pixels> bounds)
{
    // An index past the last child leaves the request in place, so it is honoured in a later frame
    // once that child exists.
    if (!handle.requested_item || handle.requested_item->first >= handle.child_bounds.size())
        return;
    auto [index, strategy] = *handle.requested_item;
    Bounds<Pixels> item = handle.child_bounds[index];
    Point<Pixels>& offset = *handle.offset;
    auto bring = [](Pixels& at, Pixels near, Pixels far, Pixels item_near, Pixels item_far) {
        if (item_near + at < near)
            at = near - item_near;
        else if (item_far + at > far)
            at = far - item_far;
    };
    // Top aligns the item with the box's top edge whatever the overflow is. The other strategies
    // move the offset only as far as needed: with a box from 0 to 100, an item from 120 to 140 and
    // an offset of 0, the far edge sticks out, so the offset becomes 100 - 140 = -40. An item
    // already inside leaves the offset alone.
    if (strategy == ScrollStrategy::Top)
        offset.y = bounds.top() - item.top();
    else if (handle.overflow.y == Overflow::Scroll)
        bring(offset.y, bounds.top(), bounds.bottom(), item.top(), item.bottom());
    if (handle.overflow.x == Overflow::Scroll)
        bring(offset.x, bounds.left(), bounds.right(), item.left(), item.right());
    handle.requested_item.reset();
}

// The hover rule without its keyboard part: for listeners that keep hover while the user types.
bool hovered_whatever_the_keyboard(Window const& window, HitboxId id)
{
    // A captured hitbox counts as hovered even when the pointer has left it.
    if (window.captured_hitbox() == id)
        return true;
    auto const& test = window.mouse_hit_test();
    // Only the first hover_count ids of the hit test count as hovered, so with five ids and a
    // count of 2 the last three are ignored. The minimum keeps the end iterator inside the list if
    // the count is larger.
    auto end = test.ids.begin() + std::ptrdiff_t(std::min(test.hover_count, test.ids.size()));
    return std::find(test.ids.begin(), end, id) != end;
}

// Every phase recurses once per level of the tree; a level that finds the stack short goes on, on a
// fresh segment, so that deep trees draw on small stacks.
template<typename F>
void with_enough_stack(F&& body)
{
    // When the remaining stack cannot be told, the body also goes to a fresh segment, as if the
    // stack were short.
    auto left = remaining_stack();
    if (left && *left >= LAYOUT_STACK_RESERVE) {
        body();
        return;
    }
    // The function object holds a reference to the body, not a copy, so the body must have
    // finished by the time with_stack returns. The bodies used here also capture locals by
    // reference.
    with_stack(LAYOUT_STACK_RESERVE, LAYOUT_STACK_SEGMENT, std::function<void()>(std::ref(body)));
}

// Moves each listener into the window together with a copy of the hitbox it belongs to. The list
// is cleared because only moved-from callables remain in it.
template<typename E>
void relay_all(std::vector<PointerListener<E>>& list, Hitbox const& hitbox, Window& window)
{
    for (auto& listener : list)
        window.on_mouse_event<E>(listeners::Relay<E> { std::move(listener), hitbox });
    list.clear();
}

}

ScrollHandle::ScrollHandle()
    : m_state(std::make_shared<State>())
{
}

void ScrollHandle::scroll_to_item(std::size_t index, ScrollStrategy strategy)
{
    // Only records the wish, and a second call before the next prepaint replaces the first. The
    // offset moves when request_item runs, since the child bounds it needs are known only then.
    m_state->requested_item = std::pair { index, strategy };
}

Interactivity::Interactivity()
    : base_style(new_refinement())
{
}

void log_unparsed_key_context(std::string_view text, base::Error const& error)
{
    LOG_ERROR(LOG_TARGET, "div: the key context \"{}\" does not parse: {}", text, error);
}

// Builds the style in layers, where a later refinement wins: base, focus, hover, drag-over, then
// active. Layout and prepaint call it without a hitbox and so rely on cells remembered from
// earlier events, while paint passes the hitbox and gets live answers. The style can therefore
// differ between phases of one frame.
Style Interactivity::compute_style(Hitbox const* hitbox, InteractiveElementState* state, Window& window, App& app) const
{
    Style style;
    style.refine(*base_style);
    Reactions const* r = m_reactions.get();
    if (!r) {
        // Without reactions no conditional style can apply, so only the drag's cursor matters, and
        // only in paint, where a hitbox may be given.
        if (hitbox && app.has_active_drag())
            style.mouse_cursor = app.active_drag()->cursor_style;
        return style;
    }
    bool touch = window.input_modality() == InputModality::Touch;

    if (r->tracked_focus_handle) {
        FocusId id = r->tracked_focus_handle->id();
        auto focused = window.focused();
        bool is_focused = focused && *focused == id;
        // Focus on a descendant also counts here, found through the dispatch tree of the rendered
        // frame. The narrower focus styles come after this one and so override it.
        if (r->in_focus_style && focused && window.rendered_frame().dispatch.is_focus_ancestor(id, *focused))
            style.refine(*r->in_focus_style);
        if (r->focus_style && is_focused)
            style.refine(*r->focus_style);
        if (r->focus_visible_style && is_focused && window.input_modality() == InputModality::Keyboard)
            style.refine(*r->focus_visible_style);
    }

    // Hover styles are suspended for as long as something is being dragged; drag-over styles take
    // their place further down.
    if (!app.has_active_drag()) {
        if (r->group_hover_style) {
            // The group's hitbox can be looked up only while the naming element is painting. In
            // layout and prepaint the lookup normally finds nothing, and the flag stored by the
            // last hover notification decides instead. Touch input gives no hover style either
            // way.
            if (auto group_hitbox = GroupHitboxes::get(r->group_hover_style->group, app)) {
                if (!touch && window.is_hitbox_hovered(*group_hitbox))
                    style.refine(*r->group_hover_style->style);
            } else if (state && !touch && state->hover_state && state->hover_state->group) {
                style.refine(*r->group_hover_style->style);
            }
        }
        if (r->hover_style) {
            // With a hitbox the window is asked directly; without one, the remembered flag is
            // used, and an element that has no state counts as not hovered.
            bool hovered = hitbox ? hitbox->is_hovered(window) : state && state->hover_state && state->hover_state->element;
            if (!touch && hovered)
                style.refine(*r->hover_style);
        }
    }

    if (hitbox && app.has_active_drag()) {
        // Out of the application while the predicates and builders run, so they may start another.
        AnyDrag drag = *app.take_active_drag();
        // A can_drop predicate that refuses the value suppresses both the group and the element
        // drag-over styles. The cursor is set from the drag regardless, and the drag is handed
        // back to the application after the callbacks.
        if (!r->can_drop || (*r->can_drop)(drag.value.get(), drag.value_type, window, app)) {
            for (auto const& [type, group_style] : r->group_drag_over_styles) {
                auto group_hitbox = GroupHitboxes::get(group_style.group, app);
                if (group_hitbox && type == drag.value_type && window.is_hitbox_hovered(*group_hitbox))
                    style.refine(*group_style.style);
            }
            for (auto const& [type, build] : r->drag_over_styles) {
                if (type == drag.value_type && hitbox->is_hovered(window))
                    style.refine(build(drag.value.get(), window, app));
            }
        }
        style.mouse_cursor = drag.cursor_style;
        app.set_active_drag(std::move(drag));
    }

    if (state) {
        // The cell is filled by the press listeners that press_cells registers. The element's own
        // active style is applied after the group's, so it wins where both set the same field.
        auto const& clicked = *made(state->clicked_state);
        if (clicked.group && r->group_active_style)
            style.refine(*r->group_active_style->style);
        if (clicked.element && r->active_style)
            style.refine(*r->active_style);
    }
    return style;
}

// Prepares focus and scrolling before computing the style, then lets the callback lay out the
// children and the box itself. The focus handle must be settled first because compute_style
// compares it with the window's focus.
LayoutId Interactivity::request_layout(GlobalElementId const* id, Window& window, App& app, FunctionRef<LayoutId(Style const&, Window&, App&)> children)
{
    auto request = [&](Window& w, State* state) {
        if (state && app.has_active_drag()) {
            // A press that led to a drag elsewhere cannot turn into a click here.
            if (state->pending_mouse_down)
                state->pending_mouse_down->reset();
            if (state->clicked_state)
                *state->clicked_state = {};
        }
        Reactions* r = m_reactions.get();
        // A focusable element without a handle of its own gets one that lives in its state, so the
        // focus survives the element being rebuilt each frame. Without an id there is no state,
        // and so no handle is made.
        if (r && r->focusable && !r->tracked_focus_handle && state) {
            if (!state->focus_handle)
                state->focus_handle = app.new_focus_handle();
            // The stored handle is moved out to apply this frame's tab settings, so it has to be
            // put back below; otherwise the next frame would find a moved-from handle.
            FocusHandle handle = std::move(*state->focus_handle).tab_stop(r->tab_stop);
            if (r->tab_index)
                handle = std::move(handle).tab_index(*r->tab_index);
            state->focus_handle = std::move(handle);
            r->tracked_focus_handle = *state->focus_handle;
        }
        if (m_scrolling && m_scrolling->tracked_scroll_handle) {
            // Shares the handle's cells instead of copying values, so wheel input, clamping and
            // the owner of the handle all act on one offset. A tracked handle takes precedence
            // over the element's own state.
            m_scrolling->scroll_offset = m_scrolling->tracked_scroll_handle->state().offset;
            m_scrolling->axis_lock = m_scrolling->tracked_scroll_handle->state().axis_lock;
        } else if ((base_style->overflow_x == Overflow::Scroll || base_style->overflow_y == Overflow::Scroll) && state) {
            // Without a tracked handle the offset lives in the element's state. A scrolling box
            // with neither a handle nor an id gets no offset cell, so it clips but does not
            // scroll.
            scrolling().scroll_offset = made(state->scroll_offset);
            m_scrolling->axis_lock = made(state->axis_lock);
        }
        Style style = compute_style(nullptr, state, w, app);
        // Must follow the scroll setup above, because only_draws looks at the scroll cells.
        // Div::quiet_reach reads the flag later in the frame.
        m_draws_only = only_draws(style);
        return children(style, w, app);
    };
    // A box without an id keeps nothing from frame to frame: there is no state to look up and put
    // back, which most boxes of a frame would otherwise pay for.
    if (!id)
        return request(window, nullptr);
    return window.with_element_state_in_place<State>(id, [&](Window& w, State* state) { return request(w, state); });
}

// Decides whether the reactions alone call for a hitbox. Paint registers mouse listeners only when
// there is one, so a new kind of pointer listener has to be added here too, or it would be silent
// on a box with nothing else to ask for a hitbox.
bool Reactions::wants_pointer() const
{
    return window_control || group || tracked_focus_handle || hover_style || group_hover_style || hover_listener || drag_listener || tooltip_builder
        || !mouse_down_listeners.empty() || !mouse_up_listeners.empty() || !pinch_listeners.empty() || !mouse_move_listeners.empty()
        || !mouse_exited_listeners.empty() || !file_drop_listeners.empty() || !scroll_wheel_listeners.empty() || !touch_drag_listeners.empty()
        || !click_listeners.empty() || !secondary_click_listeners.empty() || !drop_listeners.empty() || !drag_over_styles.empty();
}

// Wider than wants_pointer: it also counts keys, actions and styles. A reaction left out here
// would let only_draws treat the box as mere drawing, and prepaint could then skip it when it is
// out of view.
bool Reactions::any() const
{
    return wants_pointer() || focusable || tab_index || tab_group || tab_stop || key_context || focus_style || in_focus_style || focus_visible_style
        || active_style || group_active_style || !group_drag_over_styles.empty() || can_drop || !key_down_listeners.empty()
        || !key_up_listeners.empty() || !modifiers_changed_listeners.empty() || !action_listeners.empty();
}

// A cursor or a scroll offset needs a hitbox even when there are no reactions, since both depend
// on the pointer being over the box.
bool Interactivity::needs_hitbox(Style const& style) const
{
    return hitbox_behavior != HitboxBehavior::Normal || style.mouse_cursor || (m_scrolling && m_scrolling->scroll_offset)
        || (m_reactions && m_reactions->wants_pointer());
}

// True for a box that can be left out of a frame when nothing of it shows. Anything a frame must
// register rules it out, and so does a shadow, which can draw outside the box's bounds.
bool Interactivity::only_draws(Style const& style) const
{
    Scrolling const* scroll = m_scrolling.get();
    return style.box_shadow.empty() && hitbox_behavior == HitboxBehavior::Normal && !accessibility
        && !(scroll && (scroll->tracked_scroll_handle || scroll->scroll_anchor || scroll->scroll_offset || scroll->axis_lock))
        && !(m_reactions && m_reactions->any());
}

// Limits the shared offset to the scrollable range and publishes that range to a tracked handle.
// Offsets run from zero down: with a content height of 500, padding of 10 and 10 and a box of 300,
// the limit is 220, so an offset of -250 becomes -220 and a positive one becomes 0. It relies on
// the content_size that prepaint stored just before.
Point<Pixels> Interactivity::clamp_scroll_position(Bounds<Pixels> bounds, Style const& style, Window& window)
{
    if (!m_scrolling || !m_scrolling->scroll_offset)
        return {};
    // These names bind by position, so they must follow the order in which Scrolling declares its
    // members.
    auto& [tracked_scroll_handle, scroll_anchor, scroll_offset, axis_lock, content_size] = *m_scrolling;
    bool to_bottom = false;
    if (tracked_scroll_handle) {
        auto& handle = tracked_scroll_handle->state();
        handle.overflow = style.overflow;
        // Read and cleared in one step, so a request to go to the bottom acts for a single frame
        // and the user can scroll away afterwards.
        to_bottom = std::exchange(handle.scroll_to_bottom, false);
    }
    auto const& p = style.padding;
    Pixels width = padding_pixels(p.left, bounds.size.width, window) + padding_pixels(p.right, bounds.size.width, window);
    Pixels height = padding_pixels(p.top, bounds.size.height, window) + padding_pixels(p.bottom, bounds.size.height, window);
    Size<Pixels> limit { px(scroll_max(content_size.width, width, bounds.size.width)), px(scroll_max(content_size.height, height, bounds.size.height)) };

    // From zero down, so that an offset with no room to scroll is +0, not -0.
    Point<Pixels> lowest { px(0) - limit.width, px(0) - limit.height };
    Point<Pixels>& offset = *scroll_offset;
    offset.x = std::clamp(offset.x, lowest.x, px(0));
    offset.y = to_bottom ? lowest.y : std::clamp(offset.y, lowest.y, px(0));
    if (tracked_scroll_handle) {
        tracked_scroll_handle->state().max_offset = limit;
        tracked_scroll_handle->state().bounds = bounds;
    }
    return offset;
}

std::optional<Hitbox> Interactivity::prepaint(GlobalElementId const* id, Bounds<Pixels> bounds, std::span<Bounds<Pixels> const> child_bounds,
    Window& window, App& app, FunctionRef<void(Point<Pixels>, Window&, App&)> prepaint_children)
{
    if (Scrolling* scroll = m_scrolling.get()) {
        // The content's extent comes first: the scroll limits are taken from it.
        if (child_bounds.empty()) {
            scroll->content_size = bounds.size;
        } else {
            // The union starts from the first child rather than from an empty rectangle, which
            // would pull the origin into the extent. Children covering 10 to 40 and 40 to 90 give
            // a height of 80.
            Bounds<Pixels> extent = child_bounds.front();
            for (auto const& child : child_bounds)
                extent = extent.union_with(child);
            scroll->content_size = extent.size;
        }
        if (scroll->tracked_scroll_handle) {
            auto& handle = scroll->tracked_scroll_handle->state();
            handle.child_bounds.assign(child_bounds.begin(), child_bounds.end());
            // Before clamping, so that a child asked for is shown in this very frame.
            request_item(handle, bounds);
        }
        // Removes the offset inherited from enclosing scrolled boxes, so the anchor does not move
        // when they scroll.
        if (scroll->scroll_anchor)
            *scroll->scroll_anchor = bounds.origin - window.element_offset();
    }

    // The node is pushed before the children are prepainted, so theirs nest inside it, and is
    // popped only if the push succeeded. A successful push also implies that the id and the
    // accessibility record exist, which the code after the children relies on.
    bool pushed = push_accessibility_node(id, bounds, window);
    auto result = window.with_element_state_in_place<State>(id, [&](Window& w, State* state) {
        Style style = compute_style(nullptr, state, w, app);
        if (state) {
            // Settles the tooltip's id in prepaint, since the tooltip listeners registered in
            // paint carry it.
            auto shown = listeners::place_tooltip(*state, m_reactions && m_reactions->tooltip_builder, bounds, w);
            if (m_reactions)
                m_reactions->tooltip_id = shown;
        }
        std::optional<Hitbox> hitbox;
        w.with_text_style(text_refinement(style), [&] {
            w.with_content_mask(overflow_mask(style, bounds, w), [&] {
                if (needs_hitbox(style))
                    hitbox = w.insert_hitbox(bounds, hitbox_behavior);
                // Clamped before the children are placed, so they never appear at an offset beyond
                // the limits, not even for one frame.
                Point<Pixels> scroll = clamp_scroll_position(bounds, style, w);
                if (m_reactions && m_reactions->tracked_focus_handle) {
                    FocusId focus_id = m_reactions->tracked_focus_handle->id();
                    w.next_frame().dispatch.record_focus_id(focus_id);
                    // The next frame learns of the focus from the focused element itself, so an
                    // element that is no longer prepainted does not write its id there.
                    if (w.focused() == focus_id)
                        w.next_frame().focus = focus_id;
                }
                register_accessible_focus(id, w);
                w.with_element_offset(scroll, [&] { prepaint_children(scroll, w, app); });
            });
        });
        return hitbox;
    });
    if (pushed) {
        if (accessibility->hook) {
            // The hook is moved out and its slot emptied before the call, so it runs once. The
            // element's node is still open at this point, after its children have been added.
            auto hook = std::move(*accessibility->hook);
            accessibility->hook.reset();
            hook(window.accessibility(), id->hash_u64());
        }
        window.accessibility().pop_node();
    }
    return result;
}

// Returns true only when a node was pushed, and then the caller owes a pop. An element without an
// id or role, or with the generic container role, adds no node, so its children attach to the
// nearest enclosing one.
bool Interactivity::push_accessibility_node(GlobalElementId const* id, Bounds<Pixels> bounds, Window& window)
{
    if (!window.accessibility_frame() || !id || !accessibility || !accessibility->role || *accessibility->role == a11y::Role::GenericContainer)
        return false;
    auto const& record = *accessibility;
    a11y::Node node;
    node.role = *record.role;
    auto text = [](std::optional<SharedString> const& from) -> std::optional<std::string> {
        if (!from)
            return std::nullopt;
        return from->to_string();
    };
    node.author_id = text(record.author_id);
    node.label = text(record.label);
    node.description = text(record.description);
    node.keyboard_shortcut = text(record.keyboard_shortcut);
    node.selected = record.selected;
    node.expanded = record.expanded;
    node.toggled = record.toggled;
    node.numeric_value = record.numeric_value;
    node.min_numeric_value = record.min_numeric_value;
    node.max_numeric_value = record.max_numeric_value;
    node.numeric_value_step = record.numeric_value_step;
    node.value = text(record.value);
    node.placeholder = text(record.placeholder);
    node.orientation = record.orientation;
    node.level = record.level;
    node.position_in_set = record.position_in_set;
    node.size_of_set = record.size_of_set;
    node.row_index = record.row_index;
    node.column_index = record.column_index;
    node.row_count = record.row_count;
    node.column_count = record.column_count;
    double scale = window.scale_factor();
    // Given as left, top, right, bottom after scaling, not as origin and size. At scale 2, a box
    // at (10, 20) of size 30 by 40 gives 20, 40, 80, 120.
    node.bounds = std::array<double, 4> {
        double(bounds.origin.x.value) * scale,
        double(bounds.origin.y.value) * scale,
        (double(bounds.origin.x.value) + double(bounds.size.width.value)) * scale,
        (double(bounds.origin.y.value) + double(bounds.size.height.value)) * scale,
    };
    // The click listeners are still in place here because paint, which moves them away, comes
    // later.
    if (m_reactions && !m_reactions->click_listeners.empty())
        node.actions |= platform::accessibility::action_bit(a11y::Action::Click);
    if (m_reactions && (m_reactions->tracked_focus_handle || m_reactions->focusable))
        node.actions |= platform::accessibility::action_bit(a11y::Action::Focus);
    for (auto const& [action, handler] : record.actions)
        node.actions |= platform::accessibility::action_bit(action);

    // The same hash names this element when its focus, active descendant and actions are
    // registered, so those reach this node.
    auto node_id = id->hash_u64();
    if (!window.accessibility().push_node(node_id, std::move(node)))
        return false;
    // A refused duplicate keeps the first element's bounds for requests on that node.
    window.accessibility().record_bounds(node_id, bounds);
    return true;
}

// Links the focus handle to the accessibility node through the element id. A focused element
// without an id cannot be linked, and is reported instead; an unfocused one is passed over
// silently.
void Interactivity::register_accessible_focus(GlobalElementId const* id, Window& window)
{
    if (!window.accessibility_frame())
        return;
    auto& state = window.accessibility();
    if (m_reactions && m_reactions->tracked_focus_handle) {
        FocusId focus_id = m_reactions->tracked_focus_handle->id();
        bool focused = window.focused() == focus_id;
        if (id) {
            state.set_focusable(id->hash_u64(), focus_id);
            if (focused)
                state.set_focus(id->hash_u64());
        } else if (focused) {
            state.report_missing_node(focus_id, "it has no element id");
        }
    }
    if (accessibility && accessibility->active_descendant && id)
        state.set_active_descendant(id->hash_u64());
}

// Recomputes the style with the real hitbox, then opens nested scopes (tab group, opacity, box
// drawing, content mask) and registers listeners before painting the contents.
void Interactivity::paint(GlobalElementId const* id, Bounds<Pixels> bounds, std::optional<Hitbox> const& hitbox, Window& window, App& app,
    FunctionRef<void(Style const&, Window&, App&)> paint_contents)
{
    if (window.accessibility_frame() && id && accessibility && !accessibility->actions.empty()) {
        auto node_id = id->hash_u64();
        for (auto& [action, handler] : std::exchange(accessibility->actions, {}))
            window.on_a11y_action(node_id, action, std::move(handler));
    }
    window.with_element_state_in_place<State>(id, [&](Window& w, State* cells) {
        Hitbox const* own = hitbox ? &*hitbox : nullptr;
        Style style = compute_style(own, cells, w, app);
        Reactions* r = m_reactions.get();
        if (r && r->group_hover_style) {
            if (auto group_hitbox = GroupHitboxes::get(r->group_hover_style->group, app))
                w.on_group_hover_change(*group_hitbox, w.current_view());
        }
        // A hidden box keeps the space it got in layout, but paints nothing, registers no mouse or
        // keyboard listeners and does not paint its children.
        if (style.visibility == Visibility::Hidden)
            return;

        std::optional<std::int64_t> tab_group_index;
        // A tab group opens only when a tab index is given as well. The same optional guards the
        // closing call, so opening and closing stay paired, and the element's own handle is
        // inserted inside its group.
        if (r && r->tab_group)
            tab_group_index = r->tab_index;
        if (tab_group_index)
            w.next_frame().tab_stops.open_group(*tab_group_index);
        w.with_element_opacity(style.opacity, [&] {
            style.paint(bounds, w, app, [&](Window& w, App& app) {
                w.with_content_mask(overflow_mask(style, bounds, w), [&] {
                    if (r && r->tracked_focus_handle)
                        w.next_frame().tab_stops.insert(*r->tracked_focus_handle);
                    if (own) {
                        // During a drag its cursor applies to the whole window and the element's
                        // own cursor is ignored, even when the drag has none.
                        if (AnyDrag const* drag = app.active_drag()) {
                            if (drag->cursor_style)
                                w.set_window_cursor_style(*drag->cursor_style);
                        } else if (style.mouse_cursor) {
                            w.request_cursor_style(*own, *style.mouse_cursor);
                        }
                        // Pushed before the contents and popped right after them, so descendants
                        // can find this hitbox by name and later siblings cannot. Nothing between
                        // the two may return early, or the stack would stay unbalanced.
                        if (r && r->group)
                            GroupHitboxes::push(*r->group, own->id, app);
                        if (r && r->window_control)
                            w.insert_window_control_hitbox(*r->window_control, *own);
                        paint_mouse_listeners(*own, cells, w, app);
                        paint_scroll_listener(*own, style, w);
                    }
                    if (r)
                        paint_keyboard_listeners(*r, w);
                    if (style.display != Display::None)
                        paint_contents(style, w, app);
                    if (own && r && r->group)
                        GroupHitboxes::pop(*r->group, app);
                });
            });
        });
        if (tab_group_index)
            w.next_frame().tab_stops.close_group();
    });
}

// Hands the element's pointer reactions to the window for this frame. Listeners that span several
// events share cells from the state, because a press and its release usually fall in different
// frames, and each frame registers new listeners.
void Interactivity::paint_mouse_listeners(Hitbox const& hitbox, InteractiveElementState* state, Window& window, App& app)
{
    using namespace listeners;
    if (!m_reactions) {
        if (cursor_of(*base_style))
            window.on_mouse_event<MouseMoveEvent>(HoverNotifier { hitbox.id, {}, false, window.current_view() });
        if (state)
            press_cells(hitbox, std::nullopt, *state, window);
        return;
    }
    Reactions& r = *m_reactions;
    if (r.tracked_focus_handle)
        window.on_mouse_event<MouseDownEvent>(FocusOnPress { *r.tracked_focus_handle, hitbox });

    relay_all(r.mouse_down_listeners, hitbox, window);
    relay_all(r.mouse_up_listeners, hitbox, window);
    relay_all(r.pinch_listeners, hitbox, window);
    relay_all(r.mouse_move_listeners, hitbox, window);
    relay_all(r.mouse_exited_listeners, hitbox, window);
    relay_all(r.file_drop_listeners, hitbox, window);
    relay_all(r.scroll_wheel_listeners, hitbox, window);
    relay_all(r.touch_drag_listeners, hitbox, window);

    // The notifier is also needed when only the cursor depends on the pointer, but the cell is
    // filled only for a hover style, the one case where compute_style reads the element flag.
    if (r.hover_style || cursor_of(*base_style) || (app.has_active_drag() && !r.drag_over_styles.empty())) {
        std::shared_ptr<ElementHoverState> cell;
        if (r.hover_style && state)
            cell = made(state->hover_state);
        window.on_mouse_event<MouseMoveEvent>(HoverNotifier { hitbox.id, std::move(cell), false, window.current_view() });
    }
    if (r.group_hover_style) {
        if (auto group_hitbox = GroupHitboxes::get(r.group_hover_style->group, app)) {
            std::shared_ptr<ElementHoverState> cell;
            if (state)
                cell = made(state->hover_state);
            window.on_mouse_event<MouseMoveEvent>(HoverNotifier { *group_hitbox, std::move(cell), true, window.current_view() });
        }
    }

    // Emptied from the reactions because they move into listeners below. The drop predicate may go
    // too, as compute_style has already consulted it for this paint.
    auto drag = std::exchange(r.drag_listener, std::nullopt);
    auto drops = std::exchange(r.drop_listeners, {});
    auto clicks = std::exchange(r.click_listeners, {});
    auto secondary_clicks = std::exchange(r.secondary_click_listeners, {});
    auto drop_check = std::exchange(r.can_drop, std::nullopt);
    if (!drops.empty())
        window.on_mouse_event<MouseUpEvent>(DropRelay { std::move(drops), std::move(drop_check), hitbox });

    // Clicks and drags start from the same press, so their listeners share one pending cell.
    // Without state there is nowhere to keep the press between events, and an element without an
    // id gets neither.
    if (state && (!clicks.empty() || !secondary_clicks.empty() || drag)) {
        auto& pending = made(state->pending_mouse_down);
        auto& keyboard = made(state->click_state);
        made(state->clicked_state);
        window.on_mouse_event<MouseDownEvent>(PressRecorder { hitbox, pending, !secondary_clicks.empty() });
        window.on_mouse_event<MouseMoveEvent>(DragStarter { hitbox, pending, state->clicked_state, std::move(drag), cursor_of(*base_style) });
        // Keyboard clicks are registered only for the element that holds the focus at paint time.
        // The click listeners are copied here and moved only into the mouse listener below, so
        // this has to come first.
        if (r.tracked_focus_handle && window.focused() == r.tracked_focus_handle->id()) {
            auto& dispatch = window.next_frame().dispatch;
            dispatch.on_key_event(std::make_shared<std::function<void(void const*, TypeId, DispatchPhase, Window&, App&)> const>(KeyboardClickDown { keyboard }));
            dispatch.on_key_event(std::make_shared<std::function<void(void const*, TypeId, DispatchPhase, Window&, App&)> const>(
                KeyboardClickUp { keyboard, clicks, hitbox.bounds }));
        }
        window.on_mouse_event<MouseUpEvent>(Click { hitbox, pending, std::nullopt, std::move(clicks), std::move(secondary_clicks) });
    }

    if (state && r.hover_listener) {
        // Shared because the move relay, the exit relay and a deferred report may all call the
        // same listener. The stored cell holds the hover value last reported, so the check below
        // finds only real changes.
        auto listener = std::make_shared<HoverListener>(std::move(*r.hover_listener));
        r.hover_listener.reset();
        auto& stored = made(state->hover_listener_state);
        auto& pending = made(state->pending_mouse_down);
        // No change is reported from here while a press is pending or a drag is under way.
        if (!*pending && !app.has_active_drag()) {
            bool hovered = r.hover_listener_ignores_keyboard ? hovered_whatever_the_keyboard(window, hitbox.id) : hitbox.is_hovered(window);
            if (hovered != *stored) {
                // Elements that move under a still pointer are reported too, once the frame is done.
                app.defer([handle = window.handle().id, stored, listener, hovered](AppRef deferred) {
                    App& app = deferred;
                    app.update_window(handle, [&](Window& window, App& app) {
                        *stored = hovered;
                        (*listener)(hovered, window, app);
                    });
                });
            }
        }
        window.on_mouse_event<MouseMoveEvent>(HoverRelay { hitbox, stored, pending, listener, r.hover_listener_ignores_keyboard });
        window.on_mouse_event<MouseExitedEvent>(HoverExitRelay { stored, listener });
    }

    if (state && r.tooltip_builder) {
        auto [build, hoverable] = *r.tooltip_builder;
        // One tooltip listener is copied for several kinds of event. The copies act together
        // because they hold the same state cells, not separate flags.
        Tooltip listener { hitbox, build, hoverable, r.tooltip_id, r.tooltip_delay, made(state->active_tooltip), made(state->tooltip_hold),
            made(state->pending_mouse_down), window.current_view() };
        window.on_mouse_event<MouseMoveEvent>(listener);
        window.on_mouse_event<MouseDownEvent>(listener);
        window.on_mouse_event<TouchHoldEvent>(listener);
        window.on_mouse_event<ScrollWheelEvent>(std::move(listener));
    }

    if (state) {
        std::optional<HitboxId> group_hitbox;
        if (r.group_active_style)
            group_hitbox = GroupHitboxes::get(r.group_active_style->group, app);
        press_cells(hitbox, group_hitbox, *state, window);
    }
}

// Sets up the two listeners behind the active styles. The setter gets the hitboxes to test the
// press against, whereas the clearer gets none, so a release outside the element can end the
// pressed look as well.
void Interactivity::press_cells(Hitbox const& hitbox, std::optional<HitboxId> group_hitbox, InteractiveElementState& state, Window& window)
{
    auto& clicked = made(state.clicked_state);
    window.on_mouse_event<MouseUpEvent>(listeners::PressedClearer { clicked });
    window.on_mouse_event<MouseDownEvent>(listeners::PressedSetter { hitbox, group_hitbox, clicked });
}

// The wheel listener gets the same offset cell that clamp_scroll_position limits, so whatever it
// leaves there is brought into range at the next prepaint.
void Interactivity::paint_scroll_listener(Hitbox const& hitbox, Style const& style, Window& window)
{
    if (!m_scrolling || !m_scrolling->scroll_offset)
        return;
    window.on_mouse_event<ScrollWheelEvent>(listeners::ScrollWheel { hitbox, m_scrolling->scroll_offset, m_scrolling->axis_lock, window.line_height(), style.overflow,
        style.restrict_scroll_to_axis, style.allow_concurrent_scroll, window.current_view() });
}

// Registers key, modifier and action listeners with the next frame's dispatch tree. Paint calls
// this with or without a hitbox, since keys follow the focus and not the pointer.
void Interactivity::paint_keyboard_listeners(Reactions& r, Window& window)
{
    auto& dispatch = window.next_frame().dispatch;
    auto typed = [&dispatch]<typename E>(std::vector<KeyEventListener<E>>& list) {
        for (auto& listener : list) {
            // A std::function needs a copyable target, so the listener is held through a shared
            // pointer and need not be copyable itself.
            auto shared = std::make_shared<KeyEventListener<E>>(std::move(listener));
            dispatch.on_key_event(std::make_shared<std::function<void(void const*, TypeId, DispatchPhase, Window&, App&)> const>(
                [shared](void const* event, TypeId type, DispatchPhase phase, Window& window, App& app) {
                    // The event arrives as an untyped pointer, and the cast is valid only after
                    // its type id has been compared.
                    if (type == type_id<E>())
                        (*shared)(*static_cast<E const*>(event), phase, window, app);
                }));
        }
        list.clear();
    };
    typed(r.key_down_listeners);
    typed(r.key_up_listeners);
    for (auto& listener : r.modifiers_changed_listeners)
        dispatch.on_modifiers_changed(std::move(listener));
    r.modifiers_changed_listeners.clear();
    for (auto& [type, listener] : r.action_listeners)
        dispatch.on_action(type, std::move(listener));
    r.action_listeners.clear();
    if (r.key_context)
        dispatch.set_context(*r.key_context);
}

// Lays out the children first, because the box's own layout node is made from their ids. The ids
// are stored in child order, which lets prepaint use one index for both. The box's text style is
// in force meanwhile, so children are measured with it.
std::pair<LayoutId, Div::RequestLayoutState> Div::request_layout(GlobalElementId const* id, Window& window, App& app)
{
    RequestLayoutState state;
    state.children.reserve_more(m_children.size());
    LayoutId layout_id = m_interactivity.request_layout(id, window, app, [&](Style const& style, Window& w, App& a) {
        w.with_text_style(text_refinement(style), [&] {
            with_enough_stack([&] {
                for (auto& child : m_children)
                    state.children.push_back(child.request_layout(w, a));
            });
        });
        return w.request_layout(style, std::span<LayoutId const>(state.children.begin(), state.children.size()));
    });
    return { layout_id, std::move(state) };
}

// Tells whether this whole subtree may be skipped when out of view, and how far it reaches on each
// axis. One child that must take part in the frame makes the answer empty for all its ancestors;
// otherwise the largest reach per axis wins, so children with 3 and 5 give 5. It needs the flag
// set by request_layout.
std::optional<QuietReach> Div::quiet_reach(RequestLayoutState&, Window& window)
{
    if (m_prepaint_listener || !m_interactivity.draws_only())
        return std::nullopt;
    std::optional<QuietReach> reach = QuietReach {};
    with_enough_stack([&] {
        for (auto& child : m_children) {
            auto inner = child.quiet_reach(window);
            if (!inner) {
                reach.reset();
                return;
            }
            reach->x = max(reach->x, inner->x);
            reach->y = max(reach->y, inner->y);
        }
    });
    return reach;
}

Div::PrepaintState Div::prepaint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState& state, Window& window, App& app)
{
    // Inside for a container of up to four, as a list row is: each row on screen asked for a list.
    SmallVector<Bounds<Pixels>, 4> child_bounds;
    child_bounds.reserve_more(state.children.size());
    for (LayoutId child : state.children)
        child_bounds.push_back(window.layout_bounds(child));
    std::span<Bounds<Pixels> const> bounds_of_children(child_bounds.begin(), child_bounds.size());
    // Only a container that clips can hide its children; asking every container would ask again at
    // each level of the tree.
    auto clips = [](std::optional<Overflow> overflow) { return overflow && *overflow != Overflow::Visible; };
    // A cheap filter on the base style alone. The real decision below uses the mask in force, so a
    // refinement that changes the overflow costs at most some skipping, not a visible child.
    bool may_hide = clips(m_interactivity.base_style->overflow_x) || clips(m_interactivity.base_style->overflow_y);
    if (state.unseen)
        state.unseen->clear();
    // The clipping mask and scroll offset are already in force when this callback runs, so each
    // child is judged at its scrolled position.
    return m_interactivity.prepaint(id, bounds, bounds_of_children, window, app, [&](Point<Pixels>, Window& w, App& a) {
        with_enough_stack([&] {
            Bounds<Pixels> visible = w.content_mask().bounds;
            for (std::size_t i = 0; i < m_children.size(); ++i) {
                auto& child = m_children[i];
                if (may_hide) {
                    // Anything drawn outside the mask is dropped, and a child that only draws
                    // registers nothing that a frame must have.
                    auto extent = child.quiet_extent(w);
                    auto seen = extent ? extent->intersect(visible) : Bounds<Pixels> {};
                    // A child that merely touches the mask's edge counts as unseen: one from 300
                    // to 340 under a mask ending at 300 overlaps by a height of 0. A child without
                    // a quiet extent is prepainted wherever it lies.
                    if (extent && (seen.size.width <= px(0) || seen.size.height <= px(0))) {
                        if (!state.unseen)
                            state.unseen = std::make_unique<std::vector<bool>>();
                        // New flags come in as false, and the vector was cleared above, so marks
                        // from an earlier prepaint do not linger. For further hidden children the
                        // size already fits and the marks set so far stay.
                        state.unseen->resize(m_children.size());
                        (*state.unseen)[i] = true;
                        continue;
                    }
                }
                child.prepaint(w, a);
            }
        });
        // Runs after the children, and gets the bounds of all of them, including those that were
        // skipped.
        if (m_prepaint_listener)
            (*m_prepaint_listener)(bounds_of_children, w, a);
    });
}

void Div::paint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState& state, PrepaintState& hitbox, Window& window, App& app)
{
    // Children skipped in prepaint are skipped here too, since they have no prepaint result to
    // paint from. An empty flag list means that nothing was hidden.
    m_interactivity.paint(id, bounds, hitbox, window, app, [&](Style const&, Window& w, App& a) {
        with_enough_stack([&] {
            for (std::size_t i = 0; i < m_children.size(); ++i)
                if (!state.unseen || state.unseen->empty() || !(*state.unseen)[i])
                    m_children[i].paint(w, a);
        });
    });
}

// Keeps a stack for each name, so nested groups of the same name resolve to the innermost: after
// pushing 7 and then 9, get returns 9, and after one pop it returns 7.
void GroupHitboxes::push(SharedString name, HitboxId id, App& app)
{
    app.default_global<GroupHitboxes>().stacks[std::move(name)].push_back(id);
}

void GroupHitboxes::pop(SharedString const& name, App& app)
{
    auto& stacks = app.default_global<GroupHitboxes>().stacks;
    auto found = stacks.find(name);
    // Popping a name that has never been pushed is a programming error and ends in a fatal call.
    // An emptied stack stays in the map under its name, and get treats it like a missing one.
    if (found == stacks.end())
        base::fatal(fmt::format("the group \"{}\" was pushed before it is popped", name.view()));
    if (!found->second.empty())
        found->second.pop_back();
}

std::optional<HitboxId> GroupHitboxes::get(SharedString const& name, App& app)
{
    auto& stacks = app.default_global<GroupHitboxes>().stacks;
    auto found = stacks.find(name);
    if (found == stacks.end() || found->second.empty())
        return std::nullopt;
    return found->second.back();
}

}
