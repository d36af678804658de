/*
 * Builds a list whose rows can be dragged to new slots, leaving the motion to list::Flip. The drag
 * lives in a keyed HoldState: a row's drag listener fills it, the mouse-move follower updates its
 * top and target, and the drop listener empties it and calls the callback. Those changes notify,
 * and the next render puts the lifted row in its target slot and gives Flip its current top, so
 * the other rows glide around it. Canvases in the rows supply the heights that the slot arithmetic
 * needs. The items themselves are not reordered here; that is left to the callback.
 */
#include "components/motion/reorder.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "base/fatal.h"
#include "base/log.h"
#include "components/motion/reorder_slots.h"
#include "framework/app/app.h"
#include "framework/element/view.h"
#include "framework/elements/canvas.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::motion::reorder {

using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::motion::reorder";

// Nothing follows the pointer but the lifted row itself.
struct NoGhost {
    ivra::ElementBox render(ivra::Window&, ivra::Context<NoGhost>&) { return ivra::ElementBox::make(ivra::Empty {}); }
};

// Index of the first equal key, or nothing. Holds are kept by key and turned into an index when
// needed, because the items may change during a drag.
std::optional<std::size_t> position(std::vector<SharedString> const& keys, SharedString const& key)
{
    auto found = std::ranges::find(keys, key);
    if (found == keys.end())
        return std::nullopt;
    return std::size_t(found - keys.begin());
}

// Stretches the canvas over its parent without taking up space, so the bounds it receives are the
// parent's. The parent must be positioned for this.
ivra::elements::canvas::Canvas<void> filling(ivra::elements::canvas::Canvas<void> canvas)
{
    canvas.style().position = ivra::Position::Absolute;
    canvas.style().extras().inset.top = canvas.style().extras().inset.left = Length::pixels(0);
    canvas.style().size = { Length::fraction(1), Length::fraction(1) };
    return canvas;
}

}

Div Reorder::render(ivra::Window& window, ivra::App& app) &&
{
    auto hold = ivra::use_keyed_state<HoldState>(window, ivra::ElementId::named_child(m_id, SharedString::from_static("hold")), app, HoldState {});
    auto heights = ivra::use_keyed_state<Heights>(window, ivra::ElementId::named_child(m_id, SharedString::from_static("heights")), app, Heights {});

    // A drag can end without this list's drop listener running. A hold left behind would keep the
    // row lifted with no pointer to follow.
    if (app.read(hold).hold && !app.has_active_drag()) {
        LOG_DEBUG(LOG_TARGET, "reorder {}: the drag ended elsewhere", m_id.debug());
        app.update_entity(hold, [](HoldState& state, auto&) { state.hold.reset(); });
    }
    std::vector<SharedString> keys;
    keys.reserve(m_items.size());
    for (auto const& row : m_items)
        keys.push_back(row.first);
    std::size_t n = keys.size();

    std::optional<std::pair<std::size_t, std::size_t>> lifted;
    float lifted_top_now = 0;
    if (auto const& held = app.read(hold).hold) {
        if (auto i = position(keys, held->key)) {
            // The list may have shrunk since the target was stored, so it is capped at the last
            // slot. n is at least 1 here, as the key was found.
            lifted = std::pair { *i, std::min(n - 1, held->target) };
            lifted_top_now = held->top;
        } else {
            // Logged before the reset, because `held` refers into the state that is about to be
            // cleared.
            LOG_INFO(LOG_TARGET, "reorder: the held row {} left the list", held->key.view());
            app.update_entity(hold, [](HoldState& state, auto&) { state.hold.reset(); });
        }
    }

    // A row not measured yet counts as 0 high until its canvas reports.
    std::vector<float> h(n, 0);
    // Counts the keys that have a known height. If that equals the map's size, no stale entry
    // exists and the set below need not be built.
    std::size_t measured = 0;
    auto const& known = app.read(heights).by_key;
    for (std::size_t k = 0; k < n; ++k)
        if (auto at = known.find(std::string(keys[k].view())); at != known.end()) {
            h[k] = at->second;
            ++measured;
        }
    // Keys that left the list are forgotten, as the list's places are: one that returns is measured anew.
    if (measured != known.size()) {
        std::unordered_set<std::string_view> present;
        for (auto const& key : keys)
            present.insert(key.view());
        app.update_entity(heights, [&](Heights& state, auto&) { std::erase_if(state.by_key, [&](auto const& entry) { return !present.contains(entry.first); }); });
    }
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k)
        order[k] = k;
    // The target counts slots with the lifted row taken out, so the erase must come before the
    // insert. Lifting row 0 of four to slot 2 gives 1, 2, 3 and then 1, 2, 0, 3.
    if (lifted) {
        order.erase(order.begin() + std::ptrdiff_t(lifted->first));
        order.insert(order.begin() + std::ptrdiff_t(lifted->second), lifted->first);
    }

    // Rows are taken in drawn order but indexed by their original place; the optional marks which
    // elements have already been moved out.
    std::vector<std::optional<ivra::ElementBox>> elements;
    for (auto& row : m_items)
        elements.emplace_back(std::move(row.second));
    auto flip = list::Flip(ivra::ElementId::named_child(m_id, SharedString::from_static("flip")));
    for (std::size_t k : order) {
        if (!elements[k])
            base::fatal("each row once");
        SharedString key = keys[k];
        // Shared by two closures that outlive this loop: the canvas writes the row's top in the
        // window, and the drag listener reads it to find the grab offset.
        auto top_cell = std::make_shared<float>(0);
        auto measure = filling(ivra::elements::canvas::canvas(
            [heights, top_cell, name = std::string(key.view())](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App& app) {
                *top_cell = bounds.origin.y.value;
                float height = bounds.size.height.value;
                auto const& known = app.read(heights).by_key;
                // Asking for a frame only when the height differs lets the measuring come to rest.
                if (auto at = known.find(name); at != known.end() && at->second == height)
                    return;
                app.update_entity(heights, [&](Heights& state, auto&) { state.by_key[name] = height; });
                window.request_animation_frame();
            },
            nullptr));
        auto row = div()
                       .id(ivra::ElementId::named_child(m_id, key))
                       .style([](StyleRefinement& s) { s.position = ivra::Position::Relative; })
                       .child(std::move(*elements[k]))
                       .child(std::move(measure));
        elements[k].reset();
        // The payload carries the identity of this list's hold. The type alone would also match a
        // row dragged from another Reorder.
        row.interactivity().reactions().drag_listener = ivra::elements::div::DragListener {
            std::make_shared<RowDrag const>(RowDrag { key, hold.entity_id() }),
            ivra::type_id<RowDrag>(),
            [hold, key, k, top_cell](ivra::Window& window, ivra::App& app) {
                LOG_INFO(LOG_TARGET, "reorder: row {} lifted", key.view());
                // With the pointer at 130 and the row's top at 118, the row was grabbed 12 below
                // its top, and that offset is kept for the whole drag.
                float grab = window.mouse_position().y.value - *top_cell;
                app.update_entity(hold, [&](HoldState& state, ivra::Context<HoldState>& context) {
                    // The target starts as the row's own index, so the order is unchanged until
                    // the pointer moves.
                    state.hold = Hold { key, k, 0, grab };
                    context.notify();
                });
                return ivra::AnyView::of(app.new_entity<NoGhost>([](auto&) { return NoGhost {}; }));
            },
        };
        flip = decltype(flip)(std::move(flip).row(key, ivra::ElementBox::make(std::move(row))));
    }
    if (lifted)
        flip = decltype(flip)(std::move(flip).held(keys[lifted->first], lifted_top_now));

    float total = 0;
    for (float height : h)
        total += height;

    // Moves are followed in the capture phase, wherever the pointer is, while this list's row is
    // dragged.
    auto follower = filling(ivra::elements::canvas::canvas([hold, keys, h](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App&) {
        // The handler holds copies of the keys and heights of the render that made it, and the
        // bounds the canvas was given, so all its geometry belongs to one layout.
        window.on_mouse_event<ivra::MouseMoveEvent>([=](ivra::MouseMoveEvent const& event, ivra::DispatchPhase phase, ivra::Window&, ivra::App& app) {
            if (phase != ivra::DispatchPhase::Capture)
                return;
            auto const* drag = app.active_drag();
            // The payload is untyped, so its type must be checked before the cast below.
            if (!drag || drag->value_type != ivra::type_id<RowDrag>())
                return;
            if (static_cast<RowDrag const*>(drag->value.get())->hold != hold.entity_id())
                return;
            auto const& held = app.read(hold).hold;
            if (!held)
                return;
            auto i = position(keys, held->key);
            if (!i)
                return;
            // The canvas fills the list, so subtracting its origin makes the pointer relative to
            // the list's top, as lifted_top expects.
            float pointer = event.position.y.value - bounds.origin.y.value;
            app.update_entity(hold, [&](HoldState& state, ivra::Context<HoldState>& context) {
                state.hold->top = lifted_top(pointer, state.hold->grab, h, *i);
                // Uses the top set just above, already held inside the list, so the slot agrees
                // with where the row is drawn.
                state.hold->target = target_slot(h, *i, state.hold->top);
                context.notify();
            });
        });
    }));

    auto list = div().id(m_id).style([](StyleRefinement& s) { s.position = ivra::Position::Relative; }).child(ivra::into_element(std::move(flip))).child(std::move(follower));
    list.interactivity().reactions().drop_listeners.emplace_back(ivra::type_id<RowDrag>(),
        [hold, keys, on_reorder = m_on_reorder](void const* payload, ivra::Window& window, ivra::App& app) {
            if (static_cast<RowDrag const*>(payload)->hold != hold.entity_id())
                return;
            // The hold is taken out before the checks below, so the row is let go even when the
            // drop changes nothing.
            auto taken = app.update_entity(hold, [](HoldState& state, ivra::Context<HoldState>& context) {
                context.notify();
                return std::exchange(state.hold, std::nullopt);
            });
            if (!taken)
                return;
            auto i = position(keys, taken->key);
            if (!i)
                return;
            // `to` is the row's final index once it has been taken out: moving A behind C in A, B,
            // C, D reports 0 to 2, for B, C, A, D. The owner should remove first and then insert
            // at `to`.
            std::size_t to = std::min(keys.size() - 1, taken->target);
            if (to == *i)
                return;
            LOG_INFO(LOG_TARGET, "reorder: row {} to {}", *i, to);
            if (on_reorder)
                (*on_reorder)(*i, to, window, app);
        });
    return list;
}

}
