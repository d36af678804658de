/*
 * Renders a radio group as a scrollable strip of segments over an animated thumb, and decides
 * whether the labels fit. State kept under the control's id carries the scroll handle and the last
 * measured width from frame to frame. A render compares that width with what the labels need, then
 * builds the strip, thumb and segments. Afterwards the width probe records the width actually
 * given and asks for another frame if it changed, so the choice lags by one frame. Clicks pass
 * through on_segment_click to the owner, who supplies the selection for the next render.
 */
#include "components/buttons/segmented.h"

#include <chrono>

#include <fmt/format.h>

#include "base/log.h"
#include "components/buttons/press.h"
#include "components/layout/scroll.h"
#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/motion/slide.h"
#include "components/navigation/measure_label.h"
#include "components/primitives/focus.h"
#include "components/primitives/icon.h"
#include "components/primitives/tooltip.h"
#include "components/theme/theme.h"
#include "components/typography/fit.h"
#include "components/typography/tabular.h"
#include "framework/app/app.h"
#include "framework/elements/animation.h"
#include "framework/elements/canvas.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::buttons::segmented {

namespace {

using namespace std::chrono_literals;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::Div;
using ivra::elements::div::div;

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::buttons::segmented";

// Ids made here hang under the control's own id, so that two controls do not share focus or scroll
// state.
ivra::ElementId child(ivra::ElementId const& id, std::string name)
{
    return ivra::ElementId::named_child(id, SharedString(std::move(name)));
}

// Keeps the width the control is given; written only when it changed, so a control at rest asks
// for no frame.
ivra::elements::canvas::Canvas<void> width_probe(ivra::Entity<StripWidth> const& width)
{
    auto probe = ivra::elements::canvas::canvas(
        [width](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App& app) {
            auto const& held = app.read(width);
            // Without this early return each frame would request the next one, without end. The
            // known flag lets a first measured width of 0 be recorded too, though it equals the
            // default.
            if (held.known && held.pixels == bounds.size.width.value)
                return;
            app.update_entity(width, [&](StripWidth& state, auto&) { state = { bounds.size.width.value, true }; });
            window.request_animation_frame();
        },
        nullptr);
    // Absolute and full size, the probe covers its positioned parent without taking room from the
    // strip beside it.
    probe.style().position = ivra::Position::Absolute;
    probe.style().extras().inset.top = probe.style().extras().inset.left = ivra::Length::pixels(0);
    probe.style().size = { ivra::Length::fraction(1), ivra::Length::fraction(1) };
    return probe;
}

// What the segments of one render share. The palette is borrowed from the theme, so a Look must
// not be kept beyond the render that made it.
struct Look {
    ControlMetrics metrics;
    float text_scale;
    float radius;
    theme::Palette const* palette;
};

Div segment_view(ivra::ElementId const& id, std::size_t index, Segment const& segment, bool selected, bool collapsed, Look const& look,
    ivra::Entity<motion::slide::Slide> const& slide, ivra::elements::div::ScrollHandle const& scroll, ChangeCallback const& callback,
    ivra::Window& window, ivra::App& app)
{
    auto const& palette = *look.palette;
    auto text = selected ? palette.fg : palette.fg_muted;
    // The icon step doubles as an index into the type scale, one entry up: Medium, step 1, reads
    // entry 2. labels_width measures with the same index, and the two must change together. The
    // value is in pixels and becomes rems below.
    float font = typography::TYPE_SCALE[static_cast<std::size_t>(look.metrics.icon_step) + 1] * look.text_scale;
    // The index in the id gives each segment its own focus handle; the same handle also goes to
    // the scroll stop below.
    auto focus = primitives::focus::element_focus_handle(child(id, fmt::format("segment-{}", index)), true, window, app);
    auto focus_colour = palette.focus;
    auto root = div()
                    .id(ivra::ElementId::named_integer(SharedString::from_static("segment"), index))
                    .role(ivra::a11y::Role::RadioButton)
                    .a11y_toggled(selected ? ivra::a11y::Toggled::On : ivra::a11y::Toggled::Off)
                    .a11y_label(segment.label.empty() ? segment.key : segment.label)
                    .style([&](StyleRefinement& s) {
                        s.position = ivra::Position::Relative;
                        s.display = ivra::Display::Flex;
                        s.flex_grow = 1;
                        s.flex_shrink = 1;
                        s.flex_basis = ivra::Length::auto_();
                        // A flex item does not by default shrink below its content; a minimum of 0
                        // lets a long label give way and end in an ellipsis.
                        s.min_size.width = ivra::Length::pixels(0);
                        s.align_items = ivra::AlignItems::Center;
                        s.justify_content = ivra::JustifyContent::Center;
                        s.gap = { ivra::DefiniteLength::rems(0.375f), ivra::DefiniteLength::rems(0.375f) };
                        s.size.height = ivra::Length::rems(rems(look.metrics.height));
                        s.padding.left = s.padding.right = ivra::DefiniteLength::rems(rems(look.metrics.padding));
                        auto& e = s.extras();
                        e.corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::rems(look.radius));
                        e.border_widths = ivra::Edges<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(1));
                        e.border_color = ivra::Hsla::transparent_black();
                        e.mouse_cursor = ivra::CursorStyle::PointingHand;
                        auto& t = s.text();
                        t.font_size = ivra::AbsoluteLength::rems(font / 16);
                        // The selected label is heavier and so wider, which is why labels_width
                        // measures with 600.
                        t.font_weight = selected ? 600 : 500;
                        t.color = text;
                    })
                    .track_focus(focus)
                    .focus([focus_colour](StyleRefinement& s) { s.extras().border_color = focus_colour; });
    root = press::keep_press(std::move(root));
    root = Div(std::move(root)
                   .child(motion::slide::Slide::measure_item(slide, index, false))
                   .child(layout::scroll::scroll_stop(child(id, fmt::format("reveal-{}", index)), scroll, focus, layout::scroll::Axis::Horizontal, window, app)));
    if (segment.icon)
        root = Div(std::move(root).child(primitives::icon::Icon(*segment.icon).size(look.metrics.icon_step).color(text).render(window, app)));
    // The wrapper needs its own zero minimum width, or the text inside would hold the segment open
    // instead of being shortened.
    if (!segment.label.empty() && !collapsed)
        root = Div(std::move(root).child(div().style([](StyleRefinement& s) { s.min_size.width = ivra::Length::pixels(0); }).child(typography::fit::Ellipsis(segment.label))));
    // With the label hidden, its text moves to the tooltip; the accessible label set above is the
    // same in both forms.
    if (collapsed && !segment.label.empty())
        root = Div(std::move(root).tooltip(primitives::tooltip::text(segment.label)));
    // Key, state and callback are captured by value, since the segment belongs to a control that
    // is consumed by rendering.
    return Div(std::move(root).on_click([key = segment.key, selected, callback](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) {
        on_segment_click(key, selected, callback, window, app);
    }));
}

}

// The result is in pixels, to be compared with the probe's width. At a 16 px rem, Medium, Normal
// density and text scale 1, the strip takes (2 + 1) * 2 = 6, and a segment takes (12 + 1) * 2 = 26
// plus its label, plus 14 + 6 = 20 with an icon. Two segments with icons and 40 px labels need 6 +
// 2 * 86 = 178.
float labels_width(std::vector<Segment> const& segments, ControlSize size, ivra::Window& window, ivra::App& app)
{
    auto const& theme = app.global<theme::Theme>();
    auto metrics = control_metrics(size, theme.density);
    float rem = window.rem_size().value;
    // These figures repeat the strip's padding and border in render; a change there must be made
    // here as well, or the labels collapse too early or too late.
    float need = (0.125f * rem + 1) * 2;
    for (auto const& segment : segments) {
        need += (rems(metrics.padding) * rem + 1) * 2;
        need += navigation::measure_label(segment.label, static_cast<std::size_t>(metrics.icon_step) + 1, window, app, 600);
        if (segment.icon)
            need += rems(metrics.icon_size) * theme.text_scale * rem + 0.375f * rem;
    }
    return need;
}

// The fraction is not clamped, so an easing that passes 1 carries the thumb beyond its target.
// From left 10, width 40 to left 110, width 60, a t of 0.25 gives 35 and 45, and a t of 1.1 gives
// 120 and 62.
ThumbSpan thumb_at(ThumbSpan from, ThumbSpan to, float t)
{
    return { from.left + t * (to.left - from.left), from.width + t * (to.width - from.width) };
}

// The selected flag is the one drawn, not the owner's current state. A null callback is allowed:
// the click is then logged and nothing else happens.
void on_segment_click(SharedString const& key, bool selected, ChangeCallback const& callback, ivra::Window& window, ivra::App& app)
{
    if (selected)
        return;
    LOG_INFO(LOG_TARGET, "segmented control: {}", key);
    if (callback)
        (*callback)(key, window, app);
}

Div SegmentedControl::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    Look look { control_metrics(m_size, theme.density), theme.text_scale, press::corner_rems(app), &theme.palette };
    // The first match wins when keys repeat. If no key matches, the optional stays empty, compares
    // unequal to every index, and no segment is drawn as selected.
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < m_segments.size() && !selected; ++i)
        if (m_segments[i].key == m_selected)
            selected = i;

    std::vector<SharedString> keys;
    keys.reserve(m_segments.size());
    for (auto const& segment : m_segments)
        keys.push_back(segment.key);
    auto track = motion::slide::Slide::track(m_id, keys, m_selected, window, app);
    auto slide = motion::slide::Slide::entity(m_id, window, app);
    // The handle lives in keyed state because the control itself lasts for one render; a fresh
    // handle each time would lose the scroll position.
    auto scroll = app.read(ivra::use_keyed_state(window, child(m_id, "scroll"), app, ivra::elements::div::ScrollHandle {}));
    auto width = ivra::use_keyed_state(window, child(m_id, "strip-width"), app, StripWidth {});

    bool collapsed = false;
    // all_of is true for an empty list, hence the separate test.
    bool all_icons = !m_segments.empty() && std::ranges::all_of(m_segments, [](Segment const& s) { return s.icon.has_value(); });
    // An unknown width keeps the labels, so the first frame shows them. The comparison is strict:
    // if the labels need 178 px, a width of 178 keeps them and 177 leaves the icons.
    if (all_icons && app.read(width).known)
        collapsed = app.read(width).pixels < labels_width(m_segments, m_size, window, app);

    float height = rems(look.metrics.height);
    auto count = static_cast<float>(m_segments.size());
    auto outer = div().id(m_id).role(ivra::a11y::Role::RadioGroup).style([&](StyleRefinement& s) {
        s.position = ivra::Position::Relative;
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.flex_grow = 1;
        s.flex_shrink = 1;
        s.align_items = ivra::AlignItems::Center;
        // A floor of two heights per segment with labels and one with icons alone: three Medium
        // segments at Normal density get 3 * 2 * 1.75 = 10.5 rem, or 5.25 when collapsed.
        s.min_size.width = ivra::Length::rems(count * (collapsed ? 1 : 2) * height);
    });

    auto const& palette = theme.palette;
    auto strip = div().id(child(m_id, "strip")).track_scroll(scroll).style([&](StyleRefinement& s) {
        s.position = ivra::Position::Relative;
        s.display = ivra::Display::Flex;
        s.overflow_x = ivra::Overflow::Scroll;
        s.padding = ivra::Edges<ivra::Maybe<ivra::DefiniteLength>>::all(ivra::DefiniteLength::rems(0.125f));
        s.background = ivra::Background::solid_color(palette.sunken);
        auto& e = s.extras();
        e.corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::rems(8 * theme.radius_scale / 16));
        e.border_widths = ivra::Edges<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(1));
        e.border_color = palette.border;
    });
    strip = Div(std::move(strip).child(motion::slide::Slide::measure_strip(slide, 0)));

    // Until the slide knows its positions there is no thumb, and the selected segment stands out
    // by its text alone. The thumb is added before the segments so that they are painted over it.
    if (track.known) {
        auto shadow = palette.shadow.with_alpha(theme.mode == theme::Mode::Dark ? 0.4f : 0.06f);
        auto thumb = div().style([&](StyleRefinement& s) {
            s.position = ivra::Position::Absolute;
            s.extras().inset.top = ivra::Length::pixels(0);
            s.extras().inset.bottom = ivra::Length::pixels(0);
            s.background = ivra::Background::solid_color(palette.surface);
            auto& e = s.extras();
            e.corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::rems(look.radius));
            e.border_widths = ivra::Edges<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(1));
            e.border_color = palette.border;
            e.box_shadow = std::vector<ivra::BoxShadow> { ivra::BoxShadow { shadow, { ivra::px(0), ivra::px(1) }, ivra::px(2), ivra::px(0) } };
        });
        // Both ends are copied into the animation closure, which places the thumb at each step.
        // The generation is part of the animation's id, so a new generation starts a new glide
        // while an unchanged one lets the current glide go on.
        ThumbSpan from { track.from.start, track.from.length };
        ThumbSpan to { track.to.start, track.to.length };
        strip = Div(std::move(strip).child(ivra::elements::animation::with_animation(std::move(thumb),
            ivra::ElementId::named_integer(SharedString::from_static("segment-thumb"), track.generation),
            ivra::elements::animation::Animation(motion::duration(320ms, app)).with_easing(motion::spring),
            [from, to](Div thumb, std::size_t, float t) {
                auto at = thumb_at(from, to, t);
                return Div(std::move(thumb).style([&](StyleRefinement& s) {
                    s.extras().inset.left = ivra::Length::pixels(at.left);
                    s.size.width = ivra::Length::pixels(at.width);
                }));
            })));
    }
    for (std::size_t i = 0; i < m_segments.size(); ++i)
        strip = Div(std::move(strip).child(segment_view(m_id, i, m_segments[i], selected == i, collapsed, look, slide, scroll, m_on_change, window, app)));
    // The probe sits beside the strip, not inside it, so it measures the whole control;
    // labels_width counts the strip's padding and border to match.
    return Div(std::move(outer).child(std::move(strip)).child(width_probe(width)));
}

}
