#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include "base/fatal.h"
#include "framework/arena/arena.h"
#include "framework/core/type_id.h"
#include "framework/element/element_box.h"
#include "framework/element/global_element_id.h"
#include "framework/layout/layout_engine.h"
#include "framework/value/geometry.h"
#include "framework/window/window.h"

namespace ivra {

class App;

// What an element kind supplies. `id()` is optional: a kind without it never has an id and never
// touches the window's element-id stack.
template<typename E>
concept Element = requires(E& element, GlobalElementId const* id, Bounds<Pixels> bounds, typename E::RequestLayoutState& layout_state,
    typename E::PrepaintState& prepaint_state, Window& window, App& app)
{
    {
        element.request_layout(id, window, app)
        } -> std::same_as<std::pair<LayoutId, typename E::RequestLayoutState>>;
    {
        element.prepaint(id, bounds, layout_state, window, app)
        } -> std::same_as<typename E::PrepaintState>;
    {
        element.paint(id, bounds, layout_state, prepaint_state, window, app)
        } -> std::same_as<void>;
};

template<typename E>
concept ElementWithId = requires(E const& element)
{
    {
        element.id()
        } -> std::same_as<std::optional<ElementId>>;
};

// A kind that can tell, once laid out, that its prepaint and paint would only draw: nothing is
// registered (no hitbox that can be hit, listener, focus or tab stop, node, deferred draw, state
// beyond what request layout touched), and everything drawn falls in the bounds it answers. Such an
// element that lies wholly outside the visible area may be left out of prepaint and paint.
template<typename E>
concept QuietElement = requires(E& element, Bounds<Pixels> bounds, typename E::RequestLayoutState& layout_state, Window& window)
{
    {
        element.quiet_extent(bounds, layout_state, window)
        } -> std::same_as<std::optional<Bounds<Pixels>>>;
};

// A quiet kind that answers from what it holds alone, without its own bounds: a component is what
// it rendered, whose extent is its content's. Its bounds are then not read.
template<typename E>
concept QuietByContent = requires(E& element, typename E::RequestLayoutState& layout_state, Window& window)
{
    {
        element.quiet_extent(layout_state, window)
        } -> std::same_as<std::optional<Bounds<Pixels>>>;
};

// A quiet kind that answers without reading any bounds: what it may draw past its subtree's boxes,
// nothing when it is not quiet. Asked of a container's subtree, it takes one read of the subtree's
// extent from the layout engine instead of one read of bounds per element.
template<typename E>
concept QuietByReach = requires(E& element, typename E::RequestLayoutState& layout_state, Window& window)
{
    {
        element.quiet_reach(layout_state, window)
        } -> std::same_as<std::optional<QuietReach>>;
};

// Equal when both axes have the same kind and, where definite, values equal as floats: NaN never
// equals, and -0 equals +0.
bool same_available_space(AvailableSize const& a, AvailableSize const& b);

// Drives one element through request layout, measure, prepaint and paint in that order, keeping
// what each step produced for the next.
template<typename E>
class PhasedElement {
public:
    using LayoutState = typename E::RequestLayoutState;
    using PaintState = typename E::PrepaintState;

    struct Start { };
    struct LayoutRequested {
        LayoutId layout_id;
        std::optional<GlobalElementId> global_id;
        LayoutState state;
    };
    struct LayoutComputed {
        LayoutId layout_id;
        std::optional<GlobalElementId> global_id;
        LayoutState state;
        AvailableSize available;
    };
    struct Prepainted {
        DispatchNodeId node;
        std::optional<GlobalElementId> global_id;
        Bounds<Pixels> bounds;
        LayoutState layout_state;
        PaintState prepaint_state;
    };
    struct Painted { };
    using Phase = std::variant<Start, LayoutRequested, LayoutComputed, Prepainted, Painted>;

    explicit PhasedElement(E&& element)
        : m_element(std::move(element))
    {
    }
    explicit PhasedElement(E const& element)
        : m_element(element)
    {
    }

    E& element() { return m_element; }
    std::size_t phase_index() const { return m_phase.index(); }

    LayoutId request_layout(Window& window, App& app)
    {
        if (!std::holds_alternative<Start>(take_phase()))
            base::fatal("must call request_layout only once");
        std::optional<ElementId> id = own_id();
        std::optional<GlobalElementId> global_id;
        if (id)
            global_id.emplace(window.push_element_id(std::move(*id)));
        auto [layout_id, state] = m_element.request_layout(global_id ? &*global_id : nullptr, window, app);
        if (global_id)
            window.pop_element_id();
        m_phase.template emplace<LayoutRequested>(layout_id, std::move(global_id), std::move(state));
        return layout_id;
    }

    Size<Pixels> measure(AvailableSize available, Window& window, App& app)
    {
        if (std::holds_alternative<Start>(m_phase))
            request_layout(window, app);
        Phase taken = take_phase();
        LayoutId layout_id;
        if (auto* requested = std::get_if<LayoutRequested>(&taken)) {
            layout_id = requested->layout_id;
            window.compute_layout(layout_id, available, app);
            m_phase.template emplace<LayoutComputed>(layout_id, std::move(requested->global_id), std::move(requested->state), available);
        } else if (auto* computed = std::get_if<LayoutComputed>(&taken)) {
            layout_id = computed->layout_id;
            if (!same_available_space(computed->available, available))
                window.compute_layout(layout_id, available, app);
            computed->available = available;
            m_phase = std::move(*computed);
        } else {
            base::fatal("cannot measure after painting");
        }
        return window.layout_bounds(layout_id).size;
    }

    void prepaint(Window& window, App& app)
    {
        Phase taken = take_phase();
        LayoutId layout_id;
        std::optional<GlobalElementId> global_id;
        LayoutState* state = nullptr;
        if (auto* requested = std::get_if<LayoutRequested>(&taken)) {
            layout_id = requested->layout_id;
            global_id = std::move(requested->global_id);
            state = &requested->state;
        } else if (auto* computed = std::get_if<LayoutComputed>(&taken)) {
            layout_id = computed->layout_id;
            global_id = std::move(computed->global_id);
            state = &computed->state;
        } else {
            base::fatal("must call request_layout before prepaint");
        }
        std::optional<ElementId> id = own_id();
        if (id)
            window.enter_element_id(std::move(*id));
        Bounds<Pixels> bounds = window.layout_bounds(layout_id);
        DispatchNodeId node = window.push_dispatch_node();
        PaintState prepaint_state = m_element.prepaint(global_id ? &*global_id : nullptr, bounds, *state, window, app);
        window.pop_dispatch_node();
        if (id)
            window.pop_element_id();
        m_phase.template emplace<Prepainted>(node, std::move(global_id), bounds, std::move(*state), std::move(prepaint_state));
    }

    // Where a quiet element would draw, or nothing for any other (QuietElement); asked between
    // layout and prepaint.
    std::optional<Bounds<Pixels>> quiet_extent(Window& window)
    {
        if constexpr (QuietByContent<E>) {
            if (auto* requested = std::get_if<LayoutRequested>(&m_phase))
                return m_element.quiet_extent(requested->state, window);
            if (auto* computed = std::get_if<LayoutComputed>(&m_phase))
                return m_element.quiet_extent(computed->state, window);
        } else if constexpr (QuietElement<E>) {
            if (auto* requested = std::get_if<LayoutRequested>(&m_phase))
                return m_element.quiet_extent(window.layout_bounds(requested->layout_id), requested->state, window);
            if (auto* computed = std::get_if<LayoutComputed>(&m_phase))
                return m_element.quiet_extent(window.layout_bounds(computed->layout_id), computed->state, window);
        } else if constexpr (QuietByReach<E>) {
            auto reached = [&](LayoutId layout_id, LayoutState& state) -> std::optional<Bounds<Pixels>> {
                auto reach = m_element.quiet_reach(state, window);
                if (!reach)
                    return std::nullopt;
                auto extent = window.layout_extent(layout_id);
                return Bounds<Pixels> { { extent.origin.x - reach->x, extent.origin.y - reach->y },
                    { extent.size.width + reach->x * 2.0f, extent.size.height + reach->y * 2.0f } };
            };
            if (auto* requested = std::get_if<LayoutRequested>(&m_phase))
                return reached(requested->layout_id, requested->state);
            if (auto* computed = std::get_if<LayoutComputed>(&m_phase))
                return reached(computed->layout_id, computed->state);
        }
        return std::nullopt;
    }

    // What a quiet element may draw past its subtree's layout boxes (QuietByReach); asked between
    // layout and prepaint, nothing for any other.
    std::optional<QuietReach> quiet_reach(Window& window)
    {
        if constexpr (QuietByReach<E>) {
            if (auto* requested = std::get_if<LayoutRequested>(&m_phase))
                return m_element.quiet_reach(requested->state, window);
            if (auto* computed = std::get_if<LayoutComputed>(&m_phase))
                return m_element.quiet_reach(computed->state, window);
        } else if constexpr (QuietElement<E> || QuietByContent<E>) {
            // The element's box lies within its ancestors' extent, so it reaches past that extent at
            // most as far as its drawing reaches past its box.
            LayoutId layout_id;
            if (auto* requested = std::get_if<LayoutRequested>(&m_phase))
                layout_id = requested->layout_id;
            else if (auto* computed = std::get_if<LayoutComputed>(&m_phase))
                layout_id = computed->layout_id;
            else
                return std::nullopt;
            auto drawn = quiet_extent(window);
            if (!drawn)
                return std::nullopt;
            auto box = window.layout_bounds(layout_id);
            return QuietReach { max(max(box.origin.x - drawn->origin.x, drawn->origin.x + drawn->size.width - box.origin.x - box.size.width), px(0)),
                max(max(box.origin.y - drawn->origin.y, drawn->origin.y + drawn->size.height - box.origin.y - box.size.height), px(0)) };
        }
        return std::nullopt;
    }

    // Hands the two states back to the caller, which releases them.
    std::pair<LayoutState, PaintState> paint(Window& window, App& app)
    {
        Phase taken = take_phase();
        auto* prepainted = std::get_if<Prepainted>(&taken);
        if (!prepainted)
            base::fatal("must call prepaint before paint");
        std::optional<ElementId> id = own_id();
        if (id)
            window.enter_element_id(std::move(*id));
        window.set_dispatch_node(prepainted->node);
        m_element.paint(prepainted->global_id ? &*prepainted->global_id : nullptr, prepainted->bounds, prepainted->layout_state,
            prepainted->prepaint_state, window, app);
        if (id)
            window.pop_element_id();
        m_phase.template emplace<Painted>();
        return { std::move(prepainted->layout_state), std::move(prepainted->prepaint_state) };
    }

private:
    // Every step takes the record out first, so a step that stops leaves the wrapper at the start.
    Phase take_phase() { return std::exchange(m_phase, Start {}); }

    std::optional<ElementId> own_id() const
    {
        if constexpr (ElementWithId<E>)
            return m_element.id();
        else
            return std::nullopt;
    }

    E m_element;
    Phase m_phase;
};

template<typename E>
inline constexpr ElementTable element_table {
    [](void* p) { static_cast<PhasedElement<E>*>(p)->~PhasedElement(); },
    sizeof(PhasedElement<E>),
    alignof(PhasedElement<E>),
    [](void* p) { return AnyElement { type_id<E>(), &static_cast<PhasedElement<E>*>(p)->element() }; },
    [](void* p, Window& window, App& app) { return static_cast<PhasedElement<E>*>(p)->request_layout(window, app); },
    [](void* p, Window& window, App& app) { static_cast<PhasedElement<E>*>(p)->prepaint(window, app); },
    // The states handed back are released here, layout state first.
    [](void* p, Window& window, App& app) {
        auto states = static_cast<PhasedElement<E>*>(p)->paint(window, app);
        {
            [[maybe_unused]] auto released = std::move(states.first);
        }
        {
            [[maybe_unused]] auto released = std::move(states.second);
        }
    },
    [](void* p, AvailableSize const& available, Window& window, App& app) {
        return static_cast<PhasedElement<E>*>(p)->measure(available, window, app);
    },
    [](void* p, Window& window) { return static_cast<PhasedElement<E>*>(p)->quiet_extent(window); },
    [](void* p, Window& window) { return static_cast<PhasedElement<E>*>(p)->quiet_reach(window); },
};

template<typename T>
ElementBox ElementBox::make(T&& element)
{
    using E = std::remove_cvref_t<T>;
    static_assert(Element<E>, "an element kind supplies request_layout, prepaint and paint");
    auto placed = emplace_in_element_arena<PhasedElement<E>>(std::forward<T>(element));
    return ElementBox(placed.live(), &placed.get(), &element_table<E>);
}

// The same as `prepaint_as_root`, with `id` pushed on the element-id stack around it. The focus the
// element claimed, when the next frame had none before it: a handle while the focus is still live.
std::optional<FocusHandle> prepaint_root_with_id(Window& window, ElementId id, ElementBox& element, Point<Pixels> origin, AvailableSize const& available,
    App& app);

// An element that takes no space: a node with display none and nothing else.
struct Empty {
    struct RequestLayoutState { };
    struct PrepaintState { };
    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window& window, App&);
    PrepaintState prepaint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, Window&, App&) { return {}; }
    void paint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, PrepaintState&, Window&, App&) { }
};

}
