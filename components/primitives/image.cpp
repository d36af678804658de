#include "components/primitives/image.h"

#include <cmath>
#include <numbers>

#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/animation.h"
#include "framework/elements/img.h"

namespace ulvo_ivra_component::primitives::image {

using namespace std::chrono_literals;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

Div sunken(ivra::Corners<std::optional<ivra::AbsoluteLength>> corners, theme::Palette const& palette)
{
    return div().bg(palette.sunken).style([&](StyleRefinement& s) {
        s.size = { Length::fraction(1), Length::fraction(1) };
        s.extras().corner_radii = corners;
        s.display = ivra::Display::Flex;
        s.justify_content = ivra::JustifyContent::Center;
        s.align_items = ivra::AlignItems::Center;
    });
}

ivra::ElementBox placeholder(icon::IconKind kind, ivra::Corners<std::optional<ivra::AbsoluteLength>> corners, theme::Palette const& palette)
{
    return ivra::ElementBox::make(sunken(corners, palette).child(ivra::into_element(icon::Icon(kind).size(3).color(palette.fg_subtle).unchecked())));
}

}

// The sine is averaged with its cube, which slows the change around the midpoint. At t = 0.25, s
// is 1 and the result 1; at t = 0.75, s is -1 and the result 0.55. Both t = 0 and t = 1 give
// 0.775, so the repeating cycle has no jump.
float breathing(float t)
{
    float s = std::sin(2 * std::numbers::pi_v<float> * t);
    return 0.55f + 0.45f * ((s + s * s * s) / 2 + 1) / 2;
}

Div Image::render(ivra::Window&, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    // The corners must be read before the container is moved from below. A style without extras
    // yields unset radii.
    auto const* extras = m_container.interactivity().base_style->extras_if_any();
    auto corners = extras ? extras->corner_radii : ivra::Corners<std::optional<ivra::AbsoluteLength>> {};
    auto container = std::move(m_container).overflow_hidden();
    // The caller's fallback is not used here: it covers a failed load, not an absent source.
    if (!m_source)
        return std::move(container).child(placeholder(icon::IconKind::Image, corners, theme.palette));
    // Copied because the callbacks below are stored in the picture and can run after this
    // function's locals are gone.
    theme::Palette palette = theme.palette;
    bool still = theme.reduce_motion;
    auto picture = ivra::elements::img::img(std::move(*m_source))
                       .id(m_id)
                       .object_fit(m_fit)
                       .style([](StyleRefinement& s) {
                           // Out of the flow and pinned to all four edges, the picture fills the
                           // container without its own dimensions affecting the container's size.
                           s.position = ivra::Position::Absolute;
                           s.extras().inset = ivra::Edges<std::optional<Length>>::all(Length::pixels(0));
                           s.size = { Length::fraction(1), Length::fraction(1) };
                       })
                       .with_loading([corners, palette, still]() {
                           auto shade = sunken(corners, palette);
                           if (still)
                               return ivra::ElementBox::make(std::move(shade));
                           return ivra::ElementBox::make(ivra::elements::animation::with_animation(std::move(shade),
                               ivra::ElementId::name(ivra::SharedString::from_static("image-loading")),
                               std::move(ivra::elements::animation::Animation(1600ms).repeat()).with_easing(breathing),
                               [](Div element, std::size_t, float t) { return std::move(element).opacity(t); }));
                       })
                       .with_fallback(m_fallback ? std::move(m_fallback) : [corners, palette]() { return placeholder(icon::IconKind::ImageOff, corners, palette); });
    return std::move(container).child(ivra::ElementBox::make(std::move(picture)));
}

}
