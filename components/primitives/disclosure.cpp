/*
 * Draws a chevron whose angle follows the open flag and animates only after that flag has changed.
 * A change counter kept under the element's id decides between a still icon and a turning one.
 */
#include "components/primitives/disclosure.h"

#include <fmt/format.h>
#include <numbers>

#include "components/motion/changes.h"
#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/animation.h"

namespace ulvo_ivra_component::primitives::disclosure {

using namespace std::chrono_literals;

ivra::ElementBox Disclosure::render(ivra::Window& window, ivra::App& app) &&
{
    constexpr float QUARTER = std::numbers::pi_v<float> / 2;
    auto count = motion::changes::Changes<bool>::sync(ivra::ElementId::named_child(m_id, ivra::SharedString::from_static("turns")), m_open, window, app);
    ivra::Hsla color = m_color.value_or(app.global<theme::Theme>().palette.fg_subtle);
    bool open = m_open;
    auto chevron = [&, color](float turn) { return icon::Icon(icon::IconKind::ChevronRight).size(m_size).color(color).rotation(turn).unchecked(); };
    // Nothing has been toggled yet, so a section that starts open shows its chevron already
    // turned, without motion.
    if (count == 0)
        return ivra::into_element(chevron(open ? QUARTER : 0));
    auto drawn = chevron(0).render(window, app);
    // The count is part of the id, so each toggle starts a fresh animation: opening runs turn-1
    // from 0 to a quarter, closing then runs turn-2 back.
    return ivra::ElementBox::make(ivra::elements::animation::with_animation(std::move(drawn),
        ivra::ElementId::named_child(m_id, ivra::SharedString(fmt::format("turn-{}", count))),
        ivra::elements::animation::Animation(motion::duration(120ms, app)).with_easing(motion::ease_out_cubic),
        [open](ivra::elements::svg::Svg element, std::size_t, float t) {
            float turn = (open ? t : 1 - t) * QUARTER;
            return std::move(element).with_transformation({ .scale_x = 1, .scale_y = 1, .translate = {}, .rotate = turn });
        }));
}

}
