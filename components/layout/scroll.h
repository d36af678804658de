#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "components/layout/scroll_geometry.h"
#include "framework/core/focus_handle.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"
#include "framework/platform/dispatcher.h"

namespace ulvo_ivra_component::layout::scroll {

// What an area remembers between frames: when it last moved, the offset it saw then, its own
// scroll handle and whether the pointer is over it.
struct Activity {
    std::optional<ivra::platform::Instant> last_scrolled;
    ivra::elements::div::ScrollHandle handle;
    ivra::Point<ivra::Pixels> offset;
    bool hovered = false;
};

// A scrolling container with thin overlay bars that show while the pointer is over it and for a
// moment after it scrolled, then fade. A wheel over it that it can follow never reaches the
// containers around it.
class ScrollArea {
public:
    explicit ScrollArea(ivra::ElementId id);

    ScrollArea&& handle(ivra::elements::div::ScrollHandle handle) &&
    {
        m_handle = decltype(handle)(std::move(handle));
        return std::move(*this);
    }
    ScrollArea&& child(ivra::ElementBox child) &&
    {
        m_body = decltype(m_body)(std::move(m_body).child(std::move(child)));
        return std::move(*this);
    }
    ScrollArea&& shadows() &&
    {
        m_shadows = true;
        return std::move(*this);
    }
    ScrollArea&& vertical_only() &&
    {
        m_vertical_only = true;
        return std::move(*this);
    }
    template<typename F>
    ScrollArea&& style(F&& edit) &&
    {
        m_outer = decltype(m_outer)(std::move(m_outer).style(std::forward<F>(edit)));
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::optional<ivra::elements::div::ScrollHandle> m_handle;
    ivra::elements::div::Div m_outer;
    ivra::elements::div::Div m_body;
    bool m_shadows = false;
    bool m_vertical_only = false;
};

// One overlay bar of an area. Its thumb drags the offset; its state entity tells its drags apart.
struct Scrollbar {
    ivra::ElementId id;
    ivra::ElementId state_key;
    ivra::elements::div::ScrollHandle handle;
    float visibility;
    bool horizontal;

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;
};

// What a thumb drag carries: whose bar it is, where the thumb stood when it began, and the
// pointer position of its first move (the grab point).
struct ThumbDrag {
    ivra::EntityId bar;
    float start_position;
    std::shared_ptr<std::optional<float>> grab;
};

// Darkens the top and bottom edges while content lies beyond them.
struct ScrollShadow {
    ivra::elements::div::ScrollHandle handle;

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;
};

// An invisible element for inside a focusable one: when the element gains focus, its container
// scrolls just far enough to show it, once per gain.
ivra::ElementBox scroll_stop(ivra::ElementId id, ivra::elements::div::ScrollHandle handle, ivra::FocusHandle focus, Axis axis, ivra::Window& window,
    ivra::App& app);

}
