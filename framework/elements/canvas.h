#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/fatal.h"
#include "framework/element/global_element_id.h"
#include "framework/value/style.h"
#include "framework/window/paint_style.h"
#include "framework/window/window.h"

namespace ivra::elements::canvas {

// An element that draws or measures by hand: a leaf with its own style whose bounds, once laid
// out, go to a prepaint callable and then, with what that returned, to a paint callable. Both run
// once per frame; whatever must outlive the frame they write into an entity.
template<typename T>
class Canvas {
public:
    // What the prepaint callable yields: nothing at all for a canvas that only paints.
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    using Prepaint = std::move_only_function<T(Bounds<Pixels>, Window&, App&)>;
    using Paint = std::conditional_t<std::is_void_v<T>, std::move_only_function<void(Bounds<Pixels>, Window&, App&)>,
        std::move_only_function<void(Bounds<Pixels>, Value, Window&, App&)>>;

    struct RequestLayoutState {
        Style style;
    };
    using PrepaintState = Value;

    Canvas(Prepaint prepaint, Paint paint)
        : m_prepaint(std::move(prepaint))
        , m_paint(std::move(paint))
    {
    }

    StyleRefinement& style() { return m_style; }

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window& window, App&)
    {
        Style style;
        style.refine(m_style);
        LayoutId id = window.request_layout(style, std::span<LayoutId const>());
        return { id, RequestLayoutState { std::move(style) } };
    }

    PrepaintState prepaint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState&, Window& window, App& app)
    {
        auto prepaint = take(m_prepaint, "a canvas prepaints once per frame");
        if constexpr (std::is_void_v<T>) {
            if (prepaint)
                prepaint(bounds, window, app);
            return {};
        } else {
            return prepaint(bounds, window, app);
        }
    }

    void paint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState& layout, PrepaintState& value, Window& window, App& app)
    {
        auto paint = take(m_paint, "a canvas paints once per frame");
        layout.style.paint(bounds, window, app, [&](Window& w, App& a) {
            if (!paint)
                return;
            if constexpr (std::is_void_v<T>)
                paint(bounds, w, a);
            else
                paint(bounds, std::move(value), w, a);
        });
    }

private:
    // A slot is emptied when its callable is taken, so a second take is misuse of the element.
    template<typename F>
    static F take(std::optional<F>& slot, char const* rule)
    {
        if (!slot)
            base::fatal(rule);
        F taken = std::move(*slot);
        slot.reset();
        return taken;
    }

    StyleRefinement m_style;
    std::optional<Prepaint> m_prepaint;
    std::optional<Paint> m_paint;
};

// A canvas from its two callables. A void prepaint makes a canvas whose paint callable takes
// (bounds, window, app); otherwise it also takes the prepaint's value. Either callable may be
// empty (nullptr) to do nothing.
template<typename Prepaint, typename Paint>
auto canvas(Prepaint&& prepaint, Paint&& paint)
{
    using T = std::invoke_result_t<Prepaint&, Bounds<Pixels>, Window&, App&>;
    return Canvas<T>(std::forward<Prepaint>(prepaint), std::forward<Paint>(paint));
}

// A canvas that only paints.
template<typename Paint>
Canvas<void> canvas(Paint&& paint)
{
    return Canvas<void>(nullptr, std::forward<Paint>(paint));
}

}
