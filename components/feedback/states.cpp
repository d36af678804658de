/*
 * Builds a placeholder as a centred column of a badge, a title and whichever optional parts were
 * set, which fades and slides into place. render consumes the EmptyState: it adds the parts in
 * display order and moves the stored action elements out, so an object is good for one rendering.
 * Colours, fonts and scales are read from the app's global theme during rendering. Title,
 * description and hint pass through measure, which limits their width, while the badge and the
 * action row do not. The finished column goes to an animation keyed by the caller's id.
 */
#include "components/feedback/states.h"

#include <chrono>

#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/animation.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::feedback::states {

namespace {

using namespace std::chrono_literals;
using ivra::AbsoluteLength;
using ivra::DefiniteLength;
using ivra::ElementBox;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

// Centres what it holds in a column at most 20 rem wide, where long text wraps.
Div measure(Div block)
{
    return div()
        .style([](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Row;
            s.justify_content = ivra::JustifyContent::Center;
            // The column this sits in centres its children instead of stretching them, so the row
            // has to claim the full width itself; otherwise the block inside would have no room to
            // grow into.
            s.size.width = Length::fraction(1);
        })
        .child(div()
                   .style([](StyleRefinement& s) {
                       // The block starts from a basis of 0 and grows until it meets the 20 rem
                       // cap or the row's width. The zero minimum lets it become narrower than its
                       // content, so text wraps in a small window rather than overflowing.
                       s.flex_grow = 1;
                       s.flex_shrink = 1;
                       s.flex_basis = Length::pixels(0);
                       s.min_size.width = Length::pixels(0);
                       s.extras().max_size.width = Length::rems(20);
                   })
                   .child(std::move(block)));
}

}

// Needs no EmptyState, so the badge can be drawn on its own. The side follows the text scale: 48 /
// 16 gives 3 rem at a scale of 1 and 4.5 rem at 1.5.
ElementBox EmptyState::render_badge(primitives::icon::IconKind icon, ivra::Window& window, ivra::App& app)
{
    auto const& theme = app.global<theme::Theme>();
    float size = 48.0f / 16 * theme.text_scale;
    return ElementBox::make(div()
                                .style([&](StyleRefinement& s) {
                                    s.display = ivra::Display::Flex;
                                    s.flex_shrink = 0;
                                    s.align_items = ivra::AlignItems::Center;
                                    s.justify_content = ivra::JustifyContent::Center;
                                    s.size = { Length::rems(size), Length::rems(size) };
                                    // The radius is far larger than half the side, which keeps the
                                    // badge round at whatever text scale is set.
                                    s.extras().corner_radii = ivra::Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(9999));
                                    s.background = ivra::Background::solid_color(theme.palette.sunken);
                                })
                                .child(primitives::icon::Icon(icon).color(theme.palette.fg_subtle).render(window, app)));
}

ElementBox EmptyState::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    float scale = theme.text_scale;
    auto column = div().id(m_id).style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { DefiniteLength::rems(1), DefiniteLength::rems(1) };
        s.padding.top = s.padding.bottom = DefiniteLength::rems(2);
        s.padding.left = s.padding.right = DefiniteLength::rems(1.5f);
    });
    // Adding a child consumes the column, and the result is turned back into a Div so that the
    // same variable can take the next part.
    column = Div(std::move(column).child(render_badge(m_icon, window, app)));
    auto text = div()
                    .style([&](StyleRefinement& s) { s.text().text_align = ivra::TextAlign::Center; })
                    .child(div()
                               .style([&](StyleRefinement& s) {
                                   s.text().font_size = AbsoluteLength::rems(scale);
                                   s.text().font_weight = 600;
                                   s.text().color = palette.fg;
                               })
                               .child(ivra::elements::text::Text { m_title }));
    // The test is whether a description was set, not whether it has text: an empty string still
    // gets its block and its top margin.
    if (m_description) {
        text = Div(std::move(text).child(div()
                                             .style([&](StyleRefinement& s) {
                                                 s.extras().margin.top = Length::rems(0.25f);
                                                 // 13 / 16 is 0.8125 rem at a scale of 1, against 1
                                                 // rem for the title.
                                                 s.text().font_size = AbsoluteLength::rems(13.0f / 16 * scale);
                                                 s.text().color = palette.fg_muted;
                                             })
                                             .child(ivra::elements::text::Text { *m_description })));
    }
    column = Div(std::move(column).child(measure(std::move(text))));
    if (m_hint) {
        auto chip = div()
                        .style([&](StyleRefinement& s) {
                            s.padding.top = s.padding.bottom = DefiniteLength::rems(0.5f);
                            s.padding.left = s.padding.right = DefiniteLength::rems(0.75f);
                            s.extras().corner_radii = ivra::Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::rems(6.0f / 16 * theme.radius_scale));
                            s.background = ivra::Background::solid_color(palette.sunken);
                            s.text().font_family = theme.mono_font;
                            s.text().font_size = AbsoluteLength::rems(11.0f / 16 * scale);
                            s.text().color = palette.fg_muted;
                        })
                        .child(ivra::elements::text::Text { *m_hint });
        column = Div(std::move(column).child(measure(std::move(chip))));
    }
    // Without actions no row is added, since even an empty one would bring the column's 1 rem gap
    // with it.
    if (!m_actions.empty()) {
        auto row = div().style([](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Row;
            s.gap = { DefiniteLength::rems(0.5f), DefiniteLength::rems(0.5f) };
        });
        // The elements are moved into the row in the order they were added, which leaves m_actions
        // holding spent boxes.
        for (auto& action : m_actions)
            row = Div(std::move(row).child(std::move(action)));
        column = Div(std::move(column).child(std::move(row)));
    }
    // The id is copied here and above, so the column and its animation share one key. Drawing
    // again under the same id does not restart the entrance, while a new id does.
    auto fading = ivra::elements::animation::with_animation(std::move(column), m_id, ivra::elements::animation::Animation(motion::duration(320ms, app)).with_easing(motion::ease_out_cubic),
        [](Div element, std::size_t, float p) {
            // As p goes from 0 to 1 the column turns opaque and its top margin shrinks from 8 px
            // to 0. At p = 0.25 it has opacity 0.25 and sits 6 px low.
            return Div(std::move(element).opacity(p).style([p](StyleRefinement& s) { s.extras().margin.top = Length::pixels((1 - p) * 8); }));
        });
    return ElementBox::make(std::move(fading));
}

}
