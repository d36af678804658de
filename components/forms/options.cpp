/*
 * Builds the popup list of choices that opens beside an anchor. `ChoiceList::render` fills a
 * styled panel with one `ChoiceRows::row` per choice, or hands it to `rows_in_view` when the list
 * is long and a scroll handle is set, then passes it with a height estimate to `popup`, which
 * picks the side and fades it in. Both paths share the scroll handle, the highlighted index and
 * `scrolled_into_view`, whose presence asks for the highlighted row to be brought into view and
 * which is called once that is done.
 */
#include "components/forms/options.h"

#include <algorithm>
#include <chrono>

#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/primitives/icon.h"
#include "components/primitives/layer.h"
#include "components/theme/theme.h"
#include "components/typography/fit.h"
#include "framework/element/anchored_element.h"
#include "framework/element/view.h"
#include "framework/elements/animation.h"
#include "framework/elements/canvas.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::forms::options {

using namespace std::chrono_literals;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

ivra::DefiniteLength rem(float value)
{
    return ivra::DefiniteLength::rems(value);
}

// The largest height of an open list, in rems.
constexpr float LIST_CAP = 17.5f;
// Past this many choices a list builds only the rows in view and spacers for the rest: a
// validation list of ten thousand entries would otherwise build them all every frame.
constexpr std::size_t LONG_LIST = 200;

}

// Order and duplicates are kept. Since checked rows are found by key, two entries with one key
// would both show as checked.
std::vector<Choice> choices(std::vector<std::pair<ivra::SharedString, ivra::SharedString>> const& pairs)
{
    std::vector<Choice> out;
    out.reserve(pairs.size());
    for (auto const& [key, label] : pairs)
        out.emplace_back(key, label);
    return out;
}

// Children go in from left to right: check column, indent, icon, label, detail. A disabled row
// gets neither highlight, hover colour nor pointer cursor, even when `highlighted` is true.
Div choice_row(ivra::ElementId id, Choice const& choice, bool highlighted, CheckMode check, ivra::App& app)
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    ivra::Hsla text = choice.disabled ? palette.fg_disabled : palette.fg;
    auto row = div().id(std::move(id)).text_color(text).rounded(6 * theme.radius_scale).style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { rem(0.5f), rem(0.5f) };
        s.padding.left = s.padding.right = rem(0.5f);
        s.padding.top = s.padding.bottom = rem(0.25f);
    });
    if (!choice.disabled) {
        if (highlighted)
            row = std::move(row).bg(palette.hover);
        row = std::move(row).cursor(ivra::CursorStyle::PointingHand).hover([hover = palette.hover](StyleRefinement& s) { s.background = ivra::Background::solid_color(hover); });
    }
    // `Unchecked` still adds the column, only without an icon, so labels line up between checked
    // and unchecked rows. `NoCheck` takes no room at all.
    if (check != CheckMode::NoCheck) {
        float side = 14 * theme.text_scale;
        auto column = div().style([side](StyleRefinement& s) {
            s.size = { Length::pixels(side), Length::pixels(side) };
            s.flex_grow = 0;
            s.flex_shrink = 0;
            s.display = ivra::Display::Flex;
            s.align_items = ivra::AlignItems::Center;
            s.justify_content = ivra::JustifyContent::Center;
        });
        if (check == CheckMode::Checked)
            column = std::move(column).child(ivra::into_element(primitives::icon::Icon(primitives::icon::IconKind::Check).size(0).color(text)));
        row = std::move(row).child(std::move(column));
    }
    // The indent follows the check column, so check marks stay in one line while the icon and
    // label of a nested choice move right.
    if (choice.indent != 0)
        row = std::move(row).child(div().style([indent = float(choice.indent)](StyleRefinement& s) {
            s.size.width = Length::pixels(indent);
            s.flex_grow = 0;
            s.flex_shrink = 0;
        }));
    if (choice.icon != Choice::NO_ICON)
        row = std::move(row).child(ivra::into_element(primitives::icon::Icon(primitives::icon::IconKind(choice.icon)).size(0).color(palette.fg_muted)));
    // A minimum width of zero lets the label shrink below its text width. Without it a long label
    // would push the detail out of the row instead of being cut with an ellipsis.
    row = std::move(row).child(div()
                                   .style([](StyleRefinement& s) {
                                       s.flex_grow = 1;
                                       s.flex_shrink = 1;
                                       s.min_size.width = Length::pixels(0);
                                   })
                                   .child(ivra::ElementBox::make(typography::fit::Ellipsis(choice.label))));
    if (choice.detail)
        row = std::move(row).child(div().text_color(palette.fg_subtle).child(ivra::ElementBox::make(ivra::elements::text::Text { *choice.detail })));
    return row;
}

// `index` must be below the number of options, as the lookup is unchecked. It also forms the row's
// element id and is what `pick` receives, so it must be the position in the whole list, not among
// the rows built. An unset highlight matches no row.
Div ChoiceRows::row(std::size_t index, ivra::App& app) const
{
    Choice const& choice = (*options)[index];
    CheckMode mode = CheckMode::NoCheck;
    // An unset `checked` means the list has no check column; a set but empty one gives every row
    // an empty column.
    if (checked)
        mode = std::ranges::find(*checked, choice.key) != checked->end() ? CheckMode::Checked : CheckMode::Unchecked;
    auto row = choice_row(ivra::ElementId::named_integer(ivra::SharedString::from_static("option"), index), choice, highlight == index, mode, app)
                   .role(ivra::a11y::Role::ListItem)
                   .a11y_label(choice.label)
                   .a11y_selected(highlight == index);
    if (choice.disabled || !pick)
        return row;
    // The handler holds its own copies of `pick` and the index, so it doesn't depend on this
    // `ChoiceRows` living until the press.
    return std::move(row).on_mouse_down([pick = pick, index](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox,
                                            ivra::Window& window, ivra::App& app) {
        if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window))
            return;
        // Stopping propagation can keep the panel's own press handler from running, so the row
        // itself prevents the default that would take focus from the trigger.
        window.prevent_default();
        app.stop_propagation();
        (*pick)(index, window, app);
    });
}

// `rows_in_view` repeats the font size of 12 times the text scale in its first guess of the row
// height, so change both together.
Div panel_surface(ivra::ElementId id, ivra::App& app)
{
    auto const& theme = app.global<theme::Theme>();
    return div()
        .id(std::move(id))
        .rounded(8 * theme.radius_scale)
        .bg(theme.palette.overlay)
        .border(1, theme.palette.border)
        .shadow(theme.elevation_shadows(1))
        .style([scale = theme.text_scale](StyleRefinement& s) { s.text().font_size = ivra::AbsoluteLength::pixels(12 * scale); });
}

// Opens upwards only when the list doesn't fit below and there is more room above. With a viewport
// of 800, an anchor at 700 that is 30 high and an estimate of 200, 70 is left below and 700 above,
// so it opens above. When neither side fits and both are equal, it stays below.
bool opens_above(ivra::Bounds<ivra::Pixels> anchor, float estimate, float viewport_height)
{
    float below = viewport_height - (anchor.origin.y.value + anchor.size.height.value);
    float above = anchor.origin.y.value;
    return below < estimate && below < above;
}

ivra::ElementBox popup(ivra::ElementId layer_id, ivra::Bounds<ivra::Pixels> anchor, float estimate, ivra::ElementBox panel, ivra::Window& window,
    ivra::App& app)
{
    bool above = opens_above(anchor, estimate, window.viewport_size().height.value);
    auto faded = ivra::elements::animation::with_animation(div().child(std::move(panel)), ivra::ElementId::name(ivra::SharedString::from_static("popup-in")),
        ivra::elements::animation::Animation(motion::duration(120ms, app)).with_easing(motion::ease_out_cubic), [above](Div panel, std::size_t, float t) {
            // Room on the wrapper rather than a margin: the overlay places its children by their
            // boxes, so a margin on the anchor's side would not move the panel when it opens above.
            return std::move(panel).opacity(t).style([above, t](StyleRefinement& s) {
                // The padding falls from 8 pixels at `t` = 0 to 4 at `t` = 1, so the panel slides
                // 4 pixels towards the anchor and keeps a gap of 4.
                auto room = ivra::DefiniteLength::pixels((2 - t) * 4);
                (above ? s.padding.bottom : s.padding.top) = room;
            });
        });
    // The popup's bottom left corner is pinned to the anchor's top, or its top left corner to the
    // anchor's bottom. The estimate therefore only chooses the side; an inexact one doesn't shift
    // the panel.
    auto placed = ivra::anchored()
                      .position_mode(ivra::OverlayPositionMode::WindowSpace)
                      .position(above ? anchor.origin : ivra::Point<ivra::Pixels> { anchor.origin.x, anchor.origin.y + anchor.size.height })
                      .anchor(above ? ivra::OverlayAnchor::BottomLeft : ivra::OverlayAnchor::TopLeft)
                      .child(ivra::ElementBox::make(std::move(faded)));
    return ivra::ElementBox::make(primitives::layer::raised_layer(std::move(layer_id), ivra::ElementBox::make(std::move(placed))));
}

// One row is added to the count as allowance for what surrounds the rows. At density 1 and 16
// pixels per rem, 5 choices give 1.75 * 16 * 6 = 168, and from 9 choices on the cap of 280 holds.
float estimated_list_height(std::size_t choices, std::uint8_t density, float rem_size)
{
    float row = density == 0 ? 1.5f : density == 2 ? 2.0f
                                                   : 1.75f;
    return std::min(LIST_CAP * rem_size, row * rem_size * float(choices + 1));
}

// Needs `scroll` to be set, which `render` checks first. The panel's children become a spacer, the
// built rows and another spacer, together as high as all rows would be, so the scroll range
// matches the full list.
ivra::elements::div::Div ChoiceList::rows_in_view(Div panel, ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    std::size_t count = rows.options->size();
    float rem_size = window.rem_size().value;
    // Every row is one line high: the pitch is the first row's measured height, or its line
    // height and padding before the first layout.
    auto const& laid = scroll->child_bounds();
    // Child 0 is the top spacer, so the first built row is child 1. The fallback's half rem is the
    // row's top and bottom padding.
    float pitch = laid.size() > 1 && laid[1].size.height.value > 0 ? laid[1].size.height.value : 12 * theme.text_scale * 1.618034f + 0.5f * rem_size;
    float view = LIST_CAP * rem_size;
    // The handle's offset turns negative as the list scrolls down; here it is kept as a positive
    // distance from the top.
    float offset = -scroll->offset().y.value;
    // Moves only as far as needed, and not at all when the row is already in view. The half rem is
    // the panel's padding. With 16 pixels per rem and a pitch of 28, row 20 ends at 588 and 272
    // pixels are usable, so an offset of 0 becomes 316. The rows below are chosen from this new
    // offset.
    if (scrolled_into_view && rows.highlight) {
        float top = float(*rows.highlight) * pitch;
        if (top < offset)
            offset = top;
        else if (top + pitch > offset + view - 0.5f * rem_size)
            offset = top + pitch - (view - 0.5f * rem_size);
        scroll->set_offset({ ivra::px(0), ivra::px(-offset) });
        window.request_animation_frame();
        // The panel holds its offset within what its last layout could scroll: before the rows'
        // full height was laid out once, the offset would not stick, so the next frame tries again.
        if (scroll->max_offset().height.value + 0.5f >= offset)
            (*scrolled_into_view)(window, app);
    }
    constexpr std::size_t OVERSCAN = 4;
    // The subtraction is capped at the row number itself, as an unsigned result would wrap near
    // the top. For an offset of 316 and a pitch of 28 the first row in view is 11, so building
    // starts at 7 and ends before 7 + 10 + 8 = 25.
    std::size_t first = std::size_t(std::max(0.0f, std::floor(offset / pitch))) - std::min<std::size_t>(OVERSCAN, std::size_t(std::max(0.0f, std::floor(offset / pitch))));
    first = std::min(first, count);
    std::size_t last = std::min(count, first + std::size_t(std::ceil(view / pitch)) + 2 * OVERSCAN);
    // Spacers and rows must not shrink: the panel is a flex column with a capped height and would
    // otherwise squeeze them to fit, leaving nothing to scroll.
    auto spacer = [](float height) {
        return div().style([height](StyleRefinement& s) {
            s.size.height = Length::pixels(height);
            s.flex_shrink = 0;
        });
    };
    panel = std::move(panel).child(spacer(float(first) * pitch));
    for (std::size_t i = first; i < last; ++i)
        panel = std::move(panel).child(rows.row(i, app).style([](StyleRefinement& s) { s.flex_shrink = 0; }));
    return std::move(panel).child(spacer(float(count - last) * pitch));
}

ivra::ElementBox ChoiceList::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    float rem_size = window.rem_size().value;
    // An anchor without a width falls back to 16 rems, so the panel doesn't collapse to its
    // content.
    float min_width = anchor.size.width.value > 0 ? anchor.size.width.value : 16 * rem_size;
    float max_width = window.viewport_size().width.value - 48;
    auto panel = panel_surface(id, app).role(ivra::a11y::Role::ListBox).style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.padding = ivra::Edges<ivra::Maybe<ivra::DefiniteLength>>::all(rem(0.25f));
        s.min_size.width = Length::pixels(min_width);
        s.extras().max_size.width = Length::pixels(max_width);
        s.extras().max_size.height = Length::rems(LIST_CAP);
        s.overflow_y = ivra::Overflow::Scroll;
    });
    // A press inside the panel, on a disabled row or between rows, leaves focus on the trigger.
    panel = std::move(panel).on_mouse_down([](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App&) {
        if (phase == ivra::DispatchPhase::Bubble && hitbox.bounds.contains(event.position))
            window.prevent_default();
    });
    // Runs in the capture phase, before the bubble handlers, for any button. Propagation isn't
    // stopped here, so a press outside closes the list and can still act on what it hit.
    if (close)
        panel = std::move(panel).on_mouse_down([close = close](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window,
                                                   ivra::App& app) {
            if (phase == ivra::DispatchPhase::Capture && !hitbox.bounds.contains(event.position))
                (*close)(window, app);
        });
    std::size_t count = rows.options->size();
    // Without a scroll handle even a long list builds every row, as nothing tells which ones are
    // in view.
    if (scroll && count > LONG_LIST) {
        panel = std::move(panel).track_scroll(*scroll);
        // `rows_in_view` moves no members out, so `id` and `anchor` can still be used afterwards.
        panel = std::move(*this).rows_in_view(std::move(panel), window, app);
        float estimate = estimated_list_height(count, theme.density, rem_size);
        return popup(id, anchor, estimate, ivra::ElementBox::make(std::move(panel)), window, app);
    }
    for (std::size_t i = 0; i < count; ++i)
        panel = std::move(panel).child(rows.row(i, app));
    if (scroll) {
        panel = std::move(panel).track_scroll(*scroll);
        // Last, so the rows keep their indices among the panel's children.
        if (scrolled_into_view && rows.highlight) {
            // `scroll_to_item` takes a child index, which equals the choice's index only because
            // this path builds every row and no spacer. The extra frame shows the new offset.
            auto bring = ivra::elements::canvas::canvas([handle = *scroll, index = *rows.highlight, done = scrolled_into_view](ivra::Bounds<ivra::Pixels>, ivra::Window& window,
                                                            ivra::App& app) mutable {
                handle.scroll_to_item(index);
                window.request_animation_frame();
                (*done)(window, app);
            });
            // Absolute position keeps this helper from taking up room below the last row.
            bring.style().position = ivra::Position::Absolute;
            panel = std::move(panel).child(ivra::ElementBox::make(std::move(bring)));
        }
    }
    float estimate = estimated_list_height(rows.options->size(), theme.density, rem_size);
    return popup(id, anchor, estimate, ivra::ElementBox::make(std::move(panel)), window, app);
}

}
