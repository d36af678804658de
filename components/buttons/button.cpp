/*
 * Turns the button's settings and the current theme into a tree of styled divs. The content row is
 * built first, then the root that carries size, colours and border, and a busy button lays a
 * spinner over the content. Interaction is added last and in stages: a disabled button leaves
 * before focus, a busy one after focus but before hover and clicks. The order of these early
 * returns decides what each state can do.
 */
#include "components/buttons/button.h"

#include "components/buttons/press.h"
#include "components/motion/spinner.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "components/typography/fit.h"
#include "components/typography/keys.h"
#include "framework/app/app.h"
#include "framework/element/view.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::buttons::button {

namespace {

using ivra::DefiniteLength;
using ivra::StyleRefinement;
using ivra::elements::div::Div;
using ivra::elements::div::div;

// The radii run clockwise from the top left, so First gives { r, 0, 0, r }, Last gives { 0, r, r,
// 0 } and Middle has no rounding. Middle and Last drop their left border, because the right border
// of the neighbour before them already draws that line.
void round_corners(StyleRefinement& s, GroupPosition position, float radius)
{
    auto r = ivra::AbsoluteLength::rems(radius);
    auto zero = ivra::AbsoluteLength::pixels(0);
    auto& e = s.extras();
    bool left = position == GroupPosition::First || position == GroupPosition::Alone;
    bool right = position == GroupPosition::Last || position == GroupPosition::Alone;
    e.corner_radii = { left ? r : zero, right ? r : zero, right ? r : zero, left ? r : zero };
    if (position == GroupPosition::Middle || position == GroupPosition::Last)
        e.border_widths.left = zero;
}

}

Div Button::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto colours = variant_colours(m_variant, theme.palette);
    auto metrics = control_metrics(m_size, theme.density);
    float text_scale = theme.text_scale;

    auto content = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        // As in CSS flexbox, an item does not shrink below its content unless its minimum width is
        // 0. The row, the label's wrapper and the root all set it, so that a long label can be cut
        // with an ellipsis in a narrow space.
        s.min_size.width = ivra::Length::pixels(0);
        s.align_items = ivra::AlignItems::Center;
        s.gap = { DefiniteLength::rems(0.375f), DefiniteLength::rems(0.375f) };
    });
    auto icon = [&](primitives::icon::IconKind kind) { return primitives::icon::Icon(kind).size(metrics.icon_step).color(colours.text).render(window, app); };
    // The order of the child calls is the order on screen: icon, label, trailing icon, shortcut.
    // Wrapping each result in Div(...) makes a new value before the assignment, so the variable is
    // not moved into itself.
    if (m_icon)
        content = Div(std::move(content).child(icon(*m_icon)));
    // An empty label adds no child at all, so a button with only an icon gets no extra gap beside
    // it.
    if (!m_label.empty()) {
        content = Div(std::move(content).child(div().style([](StyleRefinement& s) { s.min_size.width = ivra::Length::pixels(0); }).child(typography::fit::Ellipsis(m_label))));
    }
    if (m_trailing_icon)
        content = Div(std::move(content).child(icon(*m_trailing_icon)));
    if (m_shortcut) {
        auto label = typography::keys::keystroke_label(*m_shortcut, theme.platform_style);
        content = Div(std::move(content).child(div()
                                                   .style([](StyleRefinement& s) {
                                                       s.padding.left = DefiniteLength::rems(0.25f);
                                                       // The shortcut sets its own weight because the root
                                                       // gives its text 500.
                                                       s.text().font_weight = 400;
                                                   })
                                                   .text_color(colours.text.opacity(0.55f))
                                                   .child(ivra::elements::text::Text { ivra::SharedString(std::move(label)) })));
    }

    bool link = m_variant == ButtonVariant::Link;
    auto root = div().id(m_id).role(ivra::a11y::Role::Button).style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_grow = 0;
        s.flex_shrink = 1;
        s.min_size.width = ivra::Length::pixels(0);
        s.align_items = ivra::AlignItems::Center;
        s.justify_content = ivra::JustifyContent::Center;
        s.gap = { DefiniteLength::rems(0.375f), DefiniteLength::rems(0.375f) };
        s.size.height = ivra::Length::rems(rems(metrics.height));
        if (m_full_width)
            s.size.width = ivra::Length::fraction(1);
        // A link has no side padding, so its text lines up with the text around it; it also gets
        // an underline on hover further down.
        auto padding = DefiniteLength::rems(link ? 0 : rems(metrics.padding));
        s.padding.left = padding;
        s.padding.right = padding;
        s.background = ivra::Background::solid_color(colours.background);
        auto& e = s.extras();
        e.border_widths = ivra::Edges<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(1));
        e.border_color = colours.border;
        // This has to come after the border widths are set: assigning 1 pixel to all sides later
        // would bring back the left border that Middle and Last remove.
        round_corners(s, m_group, press::corner_rems(app));
        auto& t = s.text();
        t.color = colours.text;
        // Only the font follows the text scale here. The height and padding use the metrics as
        // they are, so a large scale leaves less room around the text.
        t.font_size = ivra::AbsoluteLength::rems(rems(metrics.font_size * text_scale));
        t.font_weight = 500;
    });
    if (!m_label.empty())
        root = Div(std::move(root).a11y_label(m_label));

    if (m_busy) {
        // The relative position makes the root the frame for the absolute spinner box, whose zero
        // insets stretch it over the whole button so that the spinner sits in the centre. The
        // content is hidden but still laid out, which keeps the width from jumping.
        root = Div(std::move(root).style([](StyleRefinement& s) { s.position = ivra::Position::Relative; }));
        auto spinner = div()
                           .style([](StyleRefinement& s) {
                               s.position = ivra::Position::Absolute;
                               auto& inset = s.extras().inset;
                               inset = { ivra::Length::pixels(0), ivra::Length::pixels(0), ivra::Length::pixels(0), ivra::Length::pixels(0) };
                               s.display = ivra::Display::Flex;
                               s.align_items = ivra::AlignItems::Center;
                               s.justify_content = ivra::JustifyContent::Center;
                           })
                           .child(motion::spinner::Spinner(ivra::ElementId::named_child(m_id, ivra::SharedString::from_static("spinner")))
                                      .size(metrics.icon_step)
                                      .color(colours.text)
                                      .render(window, app));
        root = Div(std::move(root).child(std::move(content).invisible()).child(std::move(spinner)));
    } else {
        root = Div(std::move(root).child(std::move(content)));
    }

    // Returning here skips the focus handle, the hover and pressed styles and the click handler. A
    // button both busy and disabled still shows its spinner, since that was added above.
    if (m_disabled)
        return press::unavailable(std::move(root), app);

    // Focus recolours the border and leaves its width alone, so gaining focus does not shift the
    // layout.
    if (m_focus) {
        auto focus = theme.palette.focus;
        root = Div(std::move(root).track_focus(*m_focus).focus([focus](StyleRefinement& s) { s.extras().border_color = focus; }));
    }
    root = press::keep_press(std::move(root));
    // A busy button keeps its focus tracking, so keyboard focus is not lost while work runs, but
    // it gets no pointer cursor, hover style or click handler.
    if (m_busy)
        return root;
    root = Div(std::move(root).cursor(ivra::CursorStyle::PointingHand).hover([&](StyleRefinement& s) {
        s.background = ivra::Background::solid_color(colours.hover);
        if (link)
            s.text().underline = ivra::UnderlineStyle { colours.text, ivra::px(1), false };
    }));
    root = Div(std::move(root).active([&](StyleRefinement& s) { s.background = ivra::Background::solid_color(colours.pressed); }));
    // The handler holds its own shared pointer to the callback, which keeps the function alive
    // after this button object is gone. Without a callback the button still shows its hover and
    // pressed colours.
    if (m_on_click)
        root = Div(std::move(root).on_click([callback = m_on_click](ivra::elements::div::ClickEvent const& event, ivra::Window& window, ivra::App& app) { (*callback)(event, window, app); }));
    return root;
}

}
