/*
 * Turns text or a content function into tooltip views. text() wraps a string in a content
 * function, and builder() wraps such a function in a factory that creates a new Tooltip entity on
 * each call. Views from one factory share the content function through its shared pointer, and
 * render() calls it again each time, so it must be non-null and able to run repeatedly.
 */
#include "components/primitives/tooltip.h"

#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/animation.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::primitives::tooltip {

using namespace std::chrono_literals;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

ivra::ElementBox Tooltip::render(ivra::Window& window, ivra::Context<Tooltip>& context)
{
    auto& app = context.app();
    auto const& theme = app.global<theme::Theme>();
    auto bubble = div()
                      .style([&](StyleRefinement& s) {
                          s.extras().max_size.width = Length::rems(16);
                          s.padding.top = s.padding.bottom = ivra::DefiniteLength::rems(0.25f);
                          s.padding.left = s.padding.right = ivra::DefiniteLength::rems(0.5f);
                          // The theme's scale multiplies the radius, so a scale of 0 gives square
                          // corners and 2 gives 0.75rem.
                          s.extras().corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::rems(0.375f * theme.radius_scale));
                          s.text().font_size = ivra::AbsoluteLength::rems(0.75f * theme.text_scale);
                      })
                      .bg(theme.palette.tooltip_bg)
                      .text_color(theme.palette.tooltip_fg)
                      .shadow(theme.elevation_shadows(1))
                      .child((*content)(window, app));
    auto rising = ivra::elements::animation::with_animation(std::move(bubble), ivra::ElementId::name(ivra::SharedString::from_static("tooltip-in")),
        ivra::elements::animation::Animation(motion::duration(120ms, app)).with_easing(motion::ease_out_cubic), [](Div element, std::size_t, float t) {
            // Opacity and offset follow the same t: at 0 the bubble is transparent and 4px low, at
            // 0.5 half opaque and 2px low, at 1 opaque and in place.
            return std::move(element).opacity(t).style([t](StyleRefinement& s) { s.extras().margin.top = Length::pixels((1 - t) * 4); });
        });
    // The gap above the bubble belongs to this outer box, outside the animation, so it stays
    // constant while the bubble's margin shrinks.
    return ivra::ElementBox::make(div().style([](StyleRefinement& s) { s.padding.top = ivra::DefiniteLength::rems(1.125f); }).child(ivra::ElementBox::make(std::move(rising))));
}

std::function<ivra::AnyView(ivra::Window&, ivra::App&)> builder(Content content)
{
    return [content = std::move(content)](ivra::Window&, ivra::App& app) {
        return ivra::AnyView::of(app.new_entity<Tooltip>([&](auto&) { return Tooltip { content }; }));
    };
}

std::function<ivra::AnyView(ivra::Window&, ivra::App&)> text(ivra::SharedString text)
{
    return builder(std::make_shared<std::function<ivra::ElementBox(ivra::Window&, ivra::App&)> const>(
        [text = std::move(text)](ivra::Window&, ivra::App&) { return ivra::ElementBox::make(ivra::elements::text::Text { text }); }));
}

}
