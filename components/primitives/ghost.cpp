/*
 * Builds the small themed chip shown during a drag: the theme global supplies colours, shadow and
 * scales, and the optional icon and then the label are appended to one flex row.
 */
#include "components/primitives/ghost.h"

#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::primitives::ghost {

using ivra::DefiniteLength;
using ivra::StyleRefinement;

ivra::ElementBox DragGhost::render(ivra::Window&, ivra::Context<DragGhost>& context)
{
    auto& app = context.app();
    auto const& theme = app.global<theme::Theme>();
    auto chip = ivra::elements::div::div()
                    .style([&](StyleRefinement& s) {
                        s.display = ivra::Display::Flex;
                        s.flex_direction = ivra::FlexDirection::Row;
                        s.align_items = ivra::AlignItems::Center;
                        s.gap = { DefiniteLength::rems(0.375f), DefiniteLength::rems(0.375f) };
                        s.padding.top = s.padding.bottom = DefiniteLength::rems(0.25f);
                        s.padding.left = s.padding.right = DefiniteLength::rems(0.5f);
                        // Corners and text follow separate theme scales while gap and padding stay
                        // fixed in rems: a radius_scale of 0 gives square corners, a text_scale of
                        // 2 gives 1.5 rem text.
                        s.extras().corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::rems(0.375f * theme.radius_scale));
                        s.text().font_size = ivra::AbsoluteLength::rems(0.75f * theme.text_scale);
                    })
                    .bg(theme.palette.overlay)
                    .border(1, theme.palette.border)
                    .shadow(theme.elevation_shadows(1))
                    .text_color(theme.palette.fg);
    // Added before the label so that it comes first in the row. Step 1 is 14 pixels at text scale
    // 1, and unchecked() skips the asset lookup in Icon::render.
    if (icon)
        chip = decltype(chip)(std::move(chip).child(ivra::into_element(icon::Icon(*icon).size(1).color(theme.palette.fg_muted).unchecked())));
    return ivra::ElementBox::make(std::move(chip).child(ivra::ElementBox::make(ivra::elements::text::Text { label })));
}

}
