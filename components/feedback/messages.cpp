/*
 * Builds two kinds of message as element trees in the theme's colours and text scale: a centred
 * strip that can carry an action and a dismiss button, and a plain row of icon and text. The strip
 * takes its icon, colours and accessibility role from its tone, then adds its children in order,
 * with the dismiss button laid over the right end. Handlers reach the buttons through an adapter
 * that drops the click event. Both render methods need an rvalue, so a message is meant to be
 * built, rendered once and let go.
 */
#include "components/feedback/messages.h"

#include "components/buttons/button.h"
#include "components/buttons/icon_button.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::feedback::messages {

namespace {

using ivra::AbsoluteLength;
using ivra::DefiniteLength;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

// What the tone decides about a banner; its text keeps the theme's normal colour.
struct Look {
    primitives::icon::IconKind icon;
    ivra::Hsla colour;
    ivra::Hsla background;
    ivra::a11y::Role role;
};

Look look_of(Tone tone, theme::Palette const& palette)
{
    // Info leaves the switch for the last return, so a value outside the four tones looks like
    // Info as well. Warning and Danger carry the Alert role, the other two Status.
    switch (tone) {
    case Tone::Info:
        break;
    case Tone::Success:
        return { primitives::icon::IconKind::CircleCheck, palette.success, palette.success_subtle, ivra::a11y::Role::Status };
    case Tone::Warning:
        return { primitives::icon::IconKind::TriangleAlert, palette.warning, palette.warning_subtle, ivra::a11y::Role::Alert };
    case Tone::Danger:
        return { primitives::icon::IconKind::CircleAlert, palette.danger, palette.danger_subtle, ivra::a11y::Role::Alert };
    }
    return { primitives::icon::IconKind::Info, palette.info, palette.info_subtle, ivra::a11y::Role::Status };
}

buttons::ClickCallback run(Handler handler)
{
    return buttons::click_callback([handler = std::move(handler)](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) {
        // Checked at click time, so a button may be built from an empty handler; a click then does
        // nothing.
        if (handler)
            (*handler)(window, app);
    });
}

}

Div Banner::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto look = look_of(m_tone, theme.palette);
    float const heights[] = { 1.75f, 2.0f, 2.25f };
    // Densities 0, 1 and 2 give 1.75, 2 and 2.25 rem; a higher one uses the last entry instead of
    // reading past the array. It is a minimum, so wrapped text can still make the strip taller.
    float min_height = heights[std::min<std::uint8_t>(theme.density, 2)];
    auto root = div().id(m_id).role(look.role).a11y_label(m_message).style([&](StyleRefinement& s) {
        // Makes the strip the frame that the absolutely placed dismiss box is positioned against.
        s.position = ivra::Position::Relative;
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.align_items = ivra::AlignItems::Center;
        s.justify_content = ivra::JustifyContent::Center;
        s.gap = { DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f) };
        s.min_size.height = Length::rems(min_height);
        s.padding.top = s.padding.bottom = DefiniteLength::rems(0.25f);
        // Equal on both sides, so the content stays centred while the right side leaves room for
        // the dismiss button.
        s.padding.left = s.padding.right = DefiniteLength::rems(2.5f);
        s.background = ivra::Background::solid_color(look.background);
        s.extras().border_widths.bottom = AbsoluteLength::pixels(1);
        s.extras().border_color = theme.palette.border;
        // At a text scale of 1 this is 0.8125 rem, at 2 it is 1.625.
        s.text().font_size = AbsoluteLength::rems(13.0f / 16 * theme.text_scale);
        s.text().color = theme.palette.fg;
    });
    root = Div(std::move(root).child(primitives::icon::Icon(look.icon).color(look.colour).unchecked().render(window, app)));
    root = Div(std::move(root).child(div()
                                         .style([](StyleRefinement& s) {
                                             s.display = ivra::Display::Flex;
                                             s.flex_wrap = ivra::FlexWrap::Wrap;
                                             s.flex_shrink = 1;
                                             // Without a zero minimum a flex item does not shrink
                                             // below its content's minimum width, and a message
                                             // could run out of the strip. The inner box needs the
                                             // same.
                                             s.min_size.width = Length::pixels(0);
                                             s.align_items = ivra::AlignItems::Center;
                                             s.gap.width = DefiniteLength::rems(0.5f);
                                         })
                                         .child(div().style([](StyleRefinement& s) { s.min_size.width = Length::pixels(0); }).child(ivra::elements::text::Text { m_message }))));
    // The button is drawn even if the action's handler is empty. Its id is derived from the
    // banner's, so banners with different ids get different button ids.
    if (m_action) {
        root = Div(std::move(root).child(ivra::into_element(buttons::button::Button(ElementId::named_child(m_id, SharedString::from_static("action")), m_action->first, buttons::ButtonVariant::Link)
                                                                .size(buttons::ControlSize::Medium)
                                                                .on_click(run(m_action->second)))));
    }
    if (m_on_dismiss) {
        auto button = buttons::icon_button::IconButton(ElementId::named_child(m_id, SharedString::from_static("dismiss")), primitives::icon::IconKind::X, buttons::ControlSize::Small, buttons::ButtonVariant::Ghost)
                          .on_click(run(m_on_dismiss));
        // Pulled out of the row's flow and its height, so it never makes the strip taller.
        root = Div(std::move(root).child(div()
                                             .style([](StyleRefinement& s) {
                                                 s.position = ivra::Position::Absolute;
                                                 auto& inset = s.extras().inset;
                                                 // Pinned to top and bottom, the box is as tall as
                                                 // the strip and centres the button in it.
                                                 inset.top = inset.bottom = Length::pixels(0);
                                                 inset.right = Length::rems(0.25f);
                                                 s.display = ivra::Display::Flex;
                                                 s.align_items = ivra::AlignItems::Center;
                                             })
                                             .child(div()
                                                        .style([](StyleRefinement& s) {
                                                            // Takes 0.5 rem off the height the button claims:
                                                            // one 1.5 rem tall counts as 1 rem.
                                                            s.extras().margin.top = s.extras().margin.bottom = Length::rems(-0.25f);
                                                        })
                                                        .child(ivra::into_element(std::move(button))))));
    }
    return root;
}

Div InlineMessage::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    struct Kind {
        ivra::Hsla colour;
        primitives::icon::IconKind icon;
    };
    // The order matters: the kind's number is the index into this table.
    Kind const kinds[] = {
        { palette.info, primitives::icon::IconKind::Info },
        { palette.success, primitives::icon::IconKind::CircleCheck },
        { palette.warning, primitives::icon::IconKind::TriangleAlert },
        { palette.danger, primitives::icon::IconKind::CircleAlert },
    };
    // A number above 3 is shown as danger, unlike the banner's fallback to info.
    Kind const& kind = kinds[std::min<std::uint8_t>(m_kind, 3)];
    return div()
        .style([&](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Row;
            s.align_items = ivra::AlignItems::Center;
            s.gap = { DefiniteLength::rems(0.25f), DefiniteLength::rems(0.25f) };
            s.text().font_size = AbsoluteLength::rems(12.0f / 16 * theme.text_scale);
            s.text().color = kind.colour;
        })
        .child(primitives::icon::Icon(kind.icon).size(0).scale(1).color(kind.colour).unchecked().render(window, app))
        .child(div()
                   .style([](StyleRefinement& s) {
                       s.flex_grow = 1;
                       s.flex_shrink = 1;
                       // A basis of 0 with growth gives the text the width that the icon and gap
                       // leave, and the zero minimum lets it wrap there.
                       s.flex_basis = Length::fraction(0);
                       s.min_size.width = Length::pixels(0);
                   })
                   .child(ivra::elements::text::Text { m_message }));
}

}
