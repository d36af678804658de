/*
 * Lays out and prepaints an element as a root: measuring comes first because prepaint reads the
 * computed bounds, then prepaint runs with the origin as its absolute offset. The comparison of
 * available space lets PhasedElement::measure skip a second layout when the space is unchanged.
 */
#include "framework/element/element.h"

#include "framework/app/app.h"

namespace ivra {

namespace {

bool same_axis(AvailableSpace a, AvailableSpace b)
{
    if (a.kind != b.kind)
        return false;
    // The value counts only on definite axes: two min-content axes match whatever their values
    // hold, while definite 10 and 10.5 differ.
    return a.kind != AvailableSpace::Kind::Definite || a.value.value == b.value.value;
}

}

bool same_available_space(AvailableSize const& a, AvailableSize const& b)
{
    return same_axis(a.width, b.width) && same_axis(a.height, b.height);
}

void ElementBox::prepaint_as_root(Point<Pixels> origin, AvailableSize const& available, Window& window, App& app)
{
    measure(available, window, app);
    window.with_absolute_element_offset(origin, [&] { prepaint(window, app); });
}

std::optional<FocusHandle> prepaint_root_with_id(Window& window, ElementId id, ElementBox& element, Point<Pixels> origin, AvailableSize const& available, App& app)
{
    window.enter_element_id(std::move(id));
    // Read before prepaint, since afterwards a focus set earlier could not be told from one
    // claimed here.
    bool had_focus = window.next_frame().focus.has_value();
    element.prepaint_as_root(origin, available, window, app);
    window.pop_element_id();
    auto focus = window.next_frame().focus;
    if (had_focus || !focus)
        return std::nullopt;
    return FocusHandle::for_id(*focus, app.focus_handles());
}

std::pair<LayoutId, Empty::RequestLayoutState> Empty::request_layout(GlobalElementId const*, Window& window, App&)
{
    Style style;
    style.display = Display::None;
    return { window.request_layout(std::move(style), std::span<LayoutId const>()), {} };
}

}
