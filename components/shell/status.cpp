/*
 * Measures, steps and sets a window's interface zoom, and builds the control that shows it. The
 * zoom is stored nowhere here but in the window's rem size: window_percent reads it back as a
 * percentage, zoom_targets picks the steps on either side of it, and set_zoom writes a clamped rem
 * size and asks for a redraw, so that a control rendered afterwards reads the new figure.
 * ZoomControl::render follows that loop itself when it has no change handler; with one, it shows
 * the percentage it was given and passes clicks on as a ZoomStep.
 */
#include "components/shell/status.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "components/buttons/icon_button.h"
#include "components/theme/theme.h"
#include "components/typography/rolling.h"
#include "framework/app/app.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::shell::status {

using ivra::AbsoluteLength;
using ivra::DefiniteLength;
using ivra::ElementBox;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::ClickEvent;
using ivra::elements::div::div;
using primitives::icon::IconKind;

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::shell::status";

// Density 0 takes the compact size and 1 the normal one; any other value falls through to roomy.
float by_density(std::uint8_t density, float compact, float normal, float roomy)
{
    return density == 0 ? compact : density == 1 ? normal
                                                 : roomy;
}

}

std::uint32_t window_percent(ivra::Pixels rem_size)
{
    // 0.0625 is 1/16, so a 16 px rem gives 100 and a 17 px rem gives 106.25, rounded to 106.
    // Rounding comes before the integer cast, which would cut 66.99 down to 66.
    double percent = std::round(double(rem_size.value) * 0.0625 * 100);
    // The comparison is negated so that NaN ends here too, together with zero and negative sizes.
    if (!(percent > 0))
        return 0;
    // Converting a double beyond the integer's range is undefined in C++, so large values saturate
    // first.
    return percent >= 4294967295.0 ? 4294967295u : std::uint32_t(percent);
}

ZoomTargets zoom_targets(std::uint32_t percent)
{
    ZoomTargets targets;
    // At 50 or below there is no step further out. From 51 to 67 the answer is 50; above that the
    // ascending loop keeps overwriting the target, so the last step below wins: 105 gives 100, and
    // 100 itself gives 90.
    if (percent > 50) {
        targets.out = 50;
        if (percent > 67)
            for (auto step : ZOOM_STEPS)
                if (step < percent)
                    targets.out = step;
    }
    // The mirror image: the descending loop ends on the smallest step above, so 105 gives 110. A
    // zoom beyond the steps still gets back to them: 300 has 200 as its way out and no way in.
    if (percent < 200) {
        targets.in = 200;
        if (percent < 175)
            for (auto step = ZOOM_STEPS.rbegin(); step != ZOOM_STEPS.rend(); ++step)
                if (*step > percent)
                    targets.in = *step;
    }
    return targets;
}

void set_zoom(std::uint32_t percent, ivra::Window& window, ivra::App&)
{
    auto held = std::clamp(percent, ZOOM_MIN, ZOOM_MAX);
    if (held != percent)
        LOG_WARN(LOG_TARGET, "zoom: {}% is out of {}–{}%; {}% instead", percent, ZOOM_MIN, ZOOM_MAX, held);
    LOG_INFO(LOG_TARGET, "zoom: {}%", held);
    // 110 % becomes a rem of 17.6 px, which window_percent reads back as 110.
    window.set_rem_size(ivra::px(float(held) / 100.0f * 16.0f));
    window.refresh();
}

void reset_zoom(ivra::Window& window, ivra::App& app)
{
    set_zoom(100, window, app);
}

ElementBox ZoomControl::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    using buttons::ButtonVariant;
    using buttons::ControlSize;
    using buttons::icon_button::IconButton;

    std::uint32_t shown = m_percent;
    ZoomTargets targets { 0u, 0u };
    // With a handler the zeros in targets stay as fillers that step_button does not read. Without
    // one, the window's own zoom replaces m_percent.
    if (!m_on_change) {
        shown = window_percent(window.rem_size());
        targets = zoom_targets(shown);
    }
    auto step_button = [&](char const* id, IconKind icon, ZoomStep step, std::optional<std::uint32_t> target) {
        auto button = IconButton(ElementId::name(SharedString::from_static(id)), icon, ControlSize::Small, ButtonVariant::Ghost);
        // Tested before the target, so with a handler neither button is disabled at the ends of
        // the steps; the owner decides what a step there means.
        if (m_on_change) {
            return std::move(button).on_click(buttons::click_callback([handler = m_on_change, step](ClickEvent const&, ivra::Window& window, ivra::App& app) { (*handler)(step, window, app); }));
        }
        if (!target)
            return std::move(button).disabled(true);
        // The target is copied into the callback, so a click goes to the step worked out for the
        // frame that drew the button.
        return std::move(button).on_click(buttons::click_callback([to = *target](ClickEvent const&, ivra::Window& window, ivra::App& app) { set_zoom(to, window, app); }));
    };

    auto hover = theme.palette.hover;
    auto reset = div()
                     .id(ElementId::name(SharedString::from_static("zoom-reset")))
                     .cursor(ivra::CursorStyle::PointingHand)
                     .style([&](StyleRefinement& s) {
                         s.display = ivra::Display::Flex;
                         s.align_items = ivra::AlignItems::Center;
                         s.justify_content = ivra::JustifyContent::Center;
                         s.min_size.width = Length::rems(by_density(theme.density, 2.625f, 3.0f, 3.375f));
                         s.size.height = Length::rems(by_density(theme.density, 1.25f, 1.5f, 1.75f));
                         s.extras().corner_radii = ivra::Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(9999));
                     })
                     .hover([hover](StyleRefinement& s) { s.background = ivra::Background::solid_color(hover); })
                     .on_click([handler = m_on_change](ClickEvent const&, ivra::Window& window, ivra::App& app) {
                         // The closure holds its own share of the handler, because this control is
                         // used up by render and may be gone when the click comes.
                         if (handler)
                             (*handler)(ZoomStep::Reset, window, app);
                         else
                             reset_zoom(window, app);
                     })
                     .child([&] {
                         typography::rolling::AnimatedNumber number;
                         number.id = ElementId::name(SharedString::from_static("zoom-value"));
                         number.value = double(shown);
                         return std::move(number).render(window, app);
                     }())
                     .child(div()
                                .style([&](StyleRefinement& s) { s.text().font_size = AbsoluteLength::rems(0.75f * theme.text_scale); })
                                .child(ElementBox::make(ivra::elements::text::Text { SharedString::from_static("%") })));

    auto control = div()
                       .id(m_id)
                       .style([](StyleRefinement& s) {
                           s.display = ivra::Display::Flex;
                           s.flex_direction = ivra::FlexDirection::Row;
                           // Neither growing nor shrinking keeps the control at its content's
                           // width in a crowded row.
                           s.flex_grow = 0;
                           s.flex_shrink = 0;
                           s.flex_basis = Length::auto_();
                           s.align_items = ivra::AlignItems::Center;
                           s.gap = { DefiniteLength::rems(0.125f), DefiniteLength::rems(0.125f) };
                       })
                       .child(step_button("zoom-out", IconKind::ZoomOut, ZoomStep::Out, targets.out).render(window, app))
                       .child(std::move(reset))
                       .child(step_button("zoom-in", IconKind::ZoomIn, ZoomStep::In, targets.in).render(window, app));
    return ElementBox::make(std::move(control));
}

}
