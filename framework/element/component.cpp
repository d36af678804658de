/*
 * Carries views and components through layout, prepaint and paint, and lets a cached view replay
 * its last frame instead of rendering. An uncached element renders during layout and hands the
 * result on through each step. A cached one lays out an empty box from its style and decides in
 * prepaint, once its bounds are known, whether to render. Its state sits in the window under the
 * global element id between steps and frames. An empty element reaching the paint of a cached view
 * means that the old output is to be replayed.
 */
#include "framework/element/component.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "framework/app/app.h"

namespace ivra {

namespace {

// Tells 0.0 from -0.0, which == treats as equal, and matches a NaN with the same NaN bits, which
// == does not.
bool same_bits(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

template<typename T>
bool same_list(std::shared_ptr<std::vector<T> const> const& a, std::shared_ptr<std::vector<T> const> const& b)
{
    if (a == b)
        return true;
    // A missing list and an empty one mean the same, so null matches {} but not a list with
    // entries.
    if (!a || !b)
        return (!a || a->empty()) && (!b || b->empty());
    return *a == *b;
}

// Lengths compare by their bit patterns: a NaN length still matches itself, and output drawn at
// -0 is not taken for output drawn at +0.
bool same_text_style(TextStyle const& a, TextStyle const& b)
{
    return a.color == b.color && a.font_family == b.font_family && same_list(a.font_features, b.font_features)
        && same_list(a.font_fallbacks, b.font_fallbacks) && a.font_size.kind == b.font_size.kind && same_bits(a.font_size.value, b.font_size.value)
        && a.line_height.kind == b.line_height.kind && same_bits(a.line_height.value, b.line_height.value) && same_bits(a.font_weight, b.font_weight)
        && a.font_style == b.font_style && a.background_color == b.background_color && a.underline == b.underline
        && a.strikethrough == b.strikethrough && a.white_space == b.white_space && a.text_overflow == b.text_overflow
        && a.text_align == b.text_align && a.line_clamp == b.line_clamp;
}

// Ordinary float equality: a NaN never matches, so such bounds always render again.
bool same_bounds(Bounds<Pixels> const& a, Bounds<Pixels> const& b)
{
    return a.origin.x.value == b.origin.x.value && a.origin.y.value == b.origin.y.value && a.size.width.value == b.size.width.value
        && a.size.height.value == b.size.height.value;
}

// Runs the handle's liveness check on a fresh render result before anything uses it, then passes
// the handle on.
ElementBox checked(ElementBox element)
{
    element.live().check();
    return element;
}

}

ElementBox AnyView::render(Window& window, App& app) const
{
    // Noted before the render entry runs. prepaint_cached compares this record before and after a
    // render to learn which views the output contains.
    app.note_rendered(entity_id());
    return m_render(m_entity, window, app);
}

std::pair<LayoutId, std::optional<ElementBox>> Component::request_layout_with_id(EntityId entity, StyleRefinement const* cached_style,
    Window& window, App& app, RenderCallback render)
{
    window.push_rendered_view(entity);
    std::pair<LayoutId, std::optional<ElementBox>> result;
    // The style alone makes a childless layout node, and render is not called. The result's second
    // half stays empty, which is what sends prepaint_with_id down its cached path.
    if (cached_style) {
        Style style;
        style.refine(*cached_style);
        result.first = window.request_layout(std::move(style), std::span<LayoutId const>());
    } else {
        auto element = checked(render(window, app));
        result.first = element.request_layout(window, app);
        result.second.emplace(std::move(element));
    }
    window.pop_rendered_view();
    return result;
}

std::pair<LayoutId, ElementBox> Component::request_layout_by_type(std::string_view type_name, Window& window, App& app, RenderCallback render)
{
    // Ids entered while rendering and laying out nest below this name. prepaint_by_type and
    // paint_by_type enter the same name, so the three steps agree on the path.
    window.enter_element_id(ElementId::name(SharedString::from_static(type_name)));
    auto element = checked(render(window, app));
    auto layout_id = element.request_layout(window, app);
    window.pop_element_id();
    return { layout_id, std::move(element) };
}

std::optional<ElementBox> Component::prepaint_with_id(EntityId entity, GlobalElementId const* global_id, Bounds<Pixels> bounds,
    std::optional<ElementBox>& layout_state, Window& window, App& app, RenderCallback render)
{
    window.next_frame().dispatch.record_view_id(entity);
    window.push_rendered_view(entity);
    std::optional<ElementBox> result;
    // A filled layout state means that the element was rendered during layout and only has to go
    // on; an empty one means that the view is cached.
    if (layout_state) {
        result.emplace(std::move(*layout_state));
        // Moving out of an optional leaves it engaged, so the reset is what marks the element as
        // consumed.
        layout_state.reset();
        result->prepaint(window, app);
    } else {
        if (!global_id)
            base::fatal("a cached element has a global element id");
        // The state is taken out of the window while this view prepaints and has to be put back
        // under the same key, or paint_with_id finds nothing and stops the program.
        auto [key, stored] = window.take_element_state(*global_id, type_id<ViewElementState>());
        std::optional<ViewElementState> old;
        if (stored) {
            if (stored->type() != type_id<ViewElementState>())
                base::fatal(fmt::format("invalid element state type for id, requested {}", type_name<ViewElementState>()));
            old = std::move(static_cast<ElementStateBox<ViewElementState>&>(*stored).value);
        }
        // On the first frame there is no old state, which forces a render. The element comes back
        // empty when the old output was reused.
        auto [state, element] = prepaint_cached(std::move(old), bounds, window, app, render);
        window.put_element_state(std::move(key), std::make_unique<ElementStateBox<ViewElementState>>(std::move(state)));
        result = std::move(element);
    }
    window.pop_rendered_view();
    return result;
}

std::optional<ElementBox> Component::prepaint_by_type(std::string_view type_name, std::optional<ElementBox>& layout_state, Window& window, App& app)
{
    window.enter_element_id(ElementId::name(SharedString::from_static(type_name)));
    // Without an entity id there is no cache to fall back on: layout has rendered, so an empty
    // state is a broken call order.
    if (!layout_state)
        base::fatal("a component element prepaints what its layout step rendered");
    std::optional<ElementBox> element(std::move(*layout_state));
    layout_state.reset();
    element->prepaint(window, app);
    window.pop_element_id();
    return element;
}

void Component::paint_with_id(EntityId entity, bool cached, GlobalElementId const* global_id, std::optional<ElementBox>& prepaint_state,
    Window& window, App& app)
{
    window.push_rendered_view(entity);
    if (!cached) {
        if (!prepaint_state)
            base::fatal("a view element paints what it rendered");
        prepaint_state->paint(window, app);
        window.pop_rendered_view();
        return;
    }
    if (!global_id)
        base::fatal("a cached element has a global element id");
    auto [key, stored] = window.take_element_state(*global_id, type_id<ViewElementState>());
    if (!stored || !static_cast<ElementStateBox<ViewElementState>&>(*stored).value)
        base::fatal("a cached element paints with the state its prepaint stored");
    if (stored->type() != type_id<ViewElementState>())
        base::fatal(fmt::format("invalid element state type for id, requested {}", type_name<ViewElementState>()));
    // Paint updates the paint range inside the stored box, and the same box then goes back, so the
    // next frame sees both ranges.
    paint_cached(*static_cast<ElementStateBox<ViewElementState>&>(*stored).value, prepaint_state, window, app);
    window.put_element_state(std::move(key), std::move(stored));
    window.pop_rendered_view();
}

void Component::paint_by_type(std::string_view type_name, std::optional<ElementBox>& prepaint_state, Window& window, App& app)
{
    window.enter_element_id(ElementId::name(SharedString::from_static(type_name)));
    if (!prepaint_state)
        base::fatal("a component element paints what its prepaint kept");
    prepaint_state->paint(window, app);
    window.pop_element_id();
}

std::pair<ViewElementState, std::optional<ElementBox>> Component::prepaint_cached(std::optional<ViewElementState> old, Bounds<Pixels> bounds,
    Window& window, App& app, RenderCallback render)
{
    // Read before rendering, because these inherited values are part of the key that the next
    // frame compares.
    auto text_style = window.text_style();
    auto content_mask = window.content_mask();
    // Everything must hold at once. A view whose origin moves from 10 to 11 renders again even if
    // nothing else changed, as does one marked dirty or drawn during a refresh.
    bool reusable = old && same_bounds(old->bounds, bounds) && same_bounds(old->content_mask.bounds, content_mask.bounds)
        && same_text_style(old->text_style, text_style) && !window.dirty_views().contains(window.current_view()) && !window.refreshing();
    if (reusable) {
        // The reused output lands at a new place in this frame's lists, so the range is measured
        // again around the copy. If a list stands at 70 and ten entries are copied, the stored
        // range becomes 70 to 80, whatever it was before.
        auto start = window.prepaint_position();
        window.reuse_prepaint(old->prepaint_range);
        // The nested views do not run their render on this path, so they are noted here; otherwise
        // this draw would seem not to contain them.
        for (auto entity : old->rendered_entities)
            app.note_rendered(entity);
        old->prepaint_range = { start, window.prepaint_position() };
        return { std::move(*old), std::nullopt };
    }

    // Kept so that a view nested in a refreshing one does not switch the refresh off for its later
    // siblings.
    bool was_refreshing = window.refreshing();
    // Everything nested in a view that renders again renders again too.
    window.set_refreshing(true);
    auto start = window.prepaint_position();
    // A snapshot from before the render. With {A} here and {A, B, C} afterwards, the state records
    // B and C.
    auto before = app.rendered_entities().items();
    auto element = checked(render(window, app));
    // The layout step made only a childless box for this view, so the content is laid out now as a
    // tree of its own, with that box's size as its definite space.
    element.prepaint_as_root(bounds.origin, { AvailableSpace::definite(bounds.size.width), AvailableSpace::definite(bounds.size.height) }, window, app);
    ViewElementState state;
    for (auto entity : app.rendered_entities())
        if (!before.contains(entity))
            state.rendered_entities.push_back(entity);
    // Only the prepaint range is known here. The paint range keeps its default until paint_cached
    // fills it in later in the frame.
    state.prepaint_range = { start, window.prepaint_position() };
    state.bounds = bounds;
    state.content_mask = content_mask;
    state.text_style = std::move(text_style);
    window.set_refreshing(was_refreshing);
    return { std::move(state), std::move(element) };
}

void Component::paint_cached(ViewElementState& state, std::optional<ElementBox>& element, Window& window, App& app)
{
    auto start = window.paint_position();
    // No element means that prepaint reused its output, so the paint output of the same earlier
    // frame is replayed to match.
    if (!element) {
        window.reuse_paint(state.paint_range);
    } else {
        bool was_refreshing = window.refreshing();
        // Views nested in a freshly rendered element paint under the same refresh flag that they
        // were prepainted with.
        window.set_refreshing(true);
        element->live().check();
        element->paint(window, app);
        window.set_refreshing(was_refreshing);
    }
    // Written on both paths: the range must describe this frame's lists, since the next frame may
    // copy from them.
    state.paint_range = { start, window.paint_position() };
}

std::pair<LayoutId, ViewElement::RequestLayoutState> ViewElement::request_layout(GlobalElementId const*, Window& window, App& app)
{
    // A null style pointer selects the uncached path, so whether a view is cached depends only on
    // whether it has a cached style.
    return Component::request_layout_with_id(entity, cached_style ? &*cached_style : nullptr, window, app, render_callback());
}

ViewElement::PrepaintState ViewElement::prepaint(GlobalElementId const* global_id, Bounds<Pixels> bounds, RequestLayoutState& state, Window& window, App& app)
{
    return Component::prepaint_with_id(entity, global_id, bounds, state, window, app, render_callback());
}

void ViewElement::paint(GlobalElementId const* global_id, Bounds<Pixels>, RequestLayoutState&, PrepaintState& state, Window& window, App& app)
{
    Component::paint_with_id(entity, cached_style.has_value(), global_id, state, window, app);
}

// The callback holds a bare pointer to this element, so it must run while the element is alive and
// in place. Layout and prepaint each make one, but only one of them is called: the layout one when
// uncached, the prepaint one when a cached view has to render.
RenderCallback ViewElement::render_callback()
{
    return { this, [](void* self, Window& window, App& app) {
                auto& element = *static_cast<ViewElement*>(self);
                if (!element.view)
                    base::fatal("a view element renders its view once");
                // The view is moved out and the slot emptied before rendering, so a second call
                // meets the fatal check above instead of a moved-from view. The local keeps the
                // entity alive during its render.
                auto view = std::move(*element.view);
                element.view.reset();
                return view.render(window, app);
            } };
}

}
