/*
 * Draws the strip that tells of an app update, turning the state it is given into a message,
 * buttons and a progress bar. The percent in the message and the width of the bar both go through
 * shown_progress(), so a fraction out of range is held alike in the two. render() uses the banner
 * up: it lays out icon, message, action and dismiss in a row and then puts the bar over the bottom
 * edge. A click just calls the owner's handler; nothing here changes the state, so the owner shows
 * progress by building a new banner.
 */
#include "components/shell/update.h"

#include <cmath>
#include <string>

#include "components/buttons/button.h"
#include "components/buttons/icon_button.h"
#include "components/i18n/i18n.h"
#include "components/motion/progress.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::shell::update {

using ivra::AbsoluteLength;
using ivra::DefiniteLength;
using ivra::ElementBox;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::ClickEvent;
using ivra::elements::div::div;

// Not-a-number needs its own test because std::clamp compares, and comparisons with it are false,
// so it would come through unchanged. Infinity needs none: it is held to 1.
float shown_progress(float progress)
{
    if (std::isnan(progress))
        return 0;
    return std::clamp(progress, 0.0f, 1.0f);
}

std::uint32_t shown_percent(float progress)
{
    // In single precision, as the fraction comes: 0.005 is then half a percent and shows 1.
    return std::uint32_t(std::round(shown_progress(progress) * 100.0f));
}

// A state that is neither Downloading nor Ready reads as available. A fourth state added to the
// variant would compile and show that message too, so it needs a branch here.
SharedString UpdateBanner::message(ivra::App& app) const
{
    auto version = m_version.view();
    if (auto const* downloading = std::get_if<Downloading>(&m_state)) {
        auto percent = std::to_string(shown_percent(downloading->progress));
        return i18n::text(app, "update.downloading", { { "version", version }, { "percent", percent } });
    }
    return i18n::text(app, std::holds_alternative<Ready>(m_state) ? "update.ready" : "update.available", { { "version", version } });
}

ElementBox UpdateBanner::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& p = theme.palette;
    // Used twice: the label below takes it first, and the text element further down moves it away,
    // so that order has to stay.
    auto text = message(app);
    // A screen reader reads the state as the banner says it.
    auto banner = div().id(m_id).role(ivra::a11y::Role::Status).a11y_label(text).bg(p.surface).style([&](StyleRefinement& s) {
        // Makes the banner the box that the absolutely placed progress strip measures its edges
        // from.
        s.position = ivra::Position::Relative;
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { DefiniteLength::rems(0.75f), DefiniteLength::rems(0.75f) };
        s.padding = { DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f), DefiniteLength::rems(1) };
        s.extras().border_widths.bottom = AbsoluteLength::pixels(1);
        s.extras().border_color = p.border;
        s.text().font_size = AbsoluteLength::rems(0.75f * theme.text_scale);
    });
    banner = std::move(banner)
                 .child(ElementBox::make(primitives::icon::Icon(primitives::icon::IconKind::Download).size(1).color(p.fg_muted).render(window, app)))
                 .child(div()
                            .style([](StyleRefinement& s) {
                                // Growing from a basis of zero, the message takes the width the
                                // icon and buttons leave and so pushes the buttons to the far end.
                                s.flex_grow = 1;
                                s.flex_shrink = 1;
                                s.flex_basis = Length::fraction(0);
                            })
                            .child(ElementBox::make(ivra::elements::text::Text { std::move(text) })));

    // The click callback holds its own copy of the handler's pointer, as a click comes after
    // render() has returned and the banner is gone. It calls the handler without a test for null,
    // so callers test it before they add the button.
    auto action = [&](char const* id, char const* key, BannerClick const& handler) {
        return buttons::button::Button(ElementId::name(SharedString::from_static(id)), i18n::text(app, key), buttons::ButtonVariant::Primary)
            .size(buttons::ControlSize::Small)
            .on_click(buttons::click_callback([handler](ClickEvent const& event, ivra::Window& window, ivra::App& app) { (*handler)(event, window, app); }))
            .render(window, app);
    };
    if (std::holds_alternative<Available>(m_state) && m_on_download)
        banner = std::move(banner).child(action("update-download", "update.download", m_on_download));
    if (std::holds_alternative<Ready>(m_state) && m_on_restart)
        banner = std::move(banner).child(action("update-restart", "update.restart", m_on_restart));
    // Not tied to a state: a running download can be dismissed as well.
    if (m_on_dismiss) {
        banner = std::move(banner).child(
            buttons::icon_button::IconButton(ElementId::name(SharedString::from_static("update-dismiss")), primitives::icon::IconKind::X, buttons::ControlSize::Small,
                buttons::ButtonVariant::Ghost)
                .on_click(buttons::click_callback([handler = m_on_dismiss](ClickEvent const& event, ivra::Window& window, ivra::App& app) { (*handler)(event, window, app); }))
                .render(window, app));
    }
    // Being placed absolutely, the strip takes no room in the row. With left and right at zero it
    // spans the banner, so 0.426 fills 255.6 pixels of a banner 600 wide.
    if (auto const* downloading = std::get_if<Downloading>(&m_state)) {
        auto strip = div()
                         .style([](StyleRefinement& s) {
                             s.position = ivra::Position::Absolute;
                             s.extras().inset.left = s.extras().inset.right = s.extras().inset.bottom = Length::pixels(0);
                         })
                         .child(motion::progress::ProgressBar(ElementId::name(SharedString::from_static("update-progress"))).value(shown_progress(downloading->progress)).render(window, app));
        banner = std::move(banner).child(std::move(strip));
    }
    return ElementBox::make(std::move(banner));
}

}
