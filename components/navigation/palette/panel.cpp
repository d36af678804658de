/*
 * Draws a query line above a scrolled list in which only the rows near the view become elements. A
 * layout counted from the sections gives each title and row a top and a height, and drawing,
 * scrolling, picking and the arrow keys all work from it. The cursor state holds the highlight,
 * the scroll handle and the query last seen; it lasts between frames and is shared by the mouse
 * and action listeners. Those that pick or step capture the layout of the frame that made them, so
 * an index keeps naming the row that was drawn.
 */
#include "components/navigation/palette/panel.h"

#include <algorithm>
#include <chrono>

#include "base/log.h"
#include "components/actions/actions.h"
#include "components/forms/text/text_input.h"
#include "components/layout/scroll.h"
#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/primitives/backdrop.h"
#include "components/primitives/focus.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "components/typography/fit.h"
#include "components/typography/highlighted_label.h"
#include "components/typography/kbd_combo.h"
#include "framework/element/view.h"
#include "framework/elements/animation.h"
#include "framework/elements/text.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::navigation::palette {

namespace {

using namespace std::chrono_literals;
using ivra::DefiniteLength;
using ivra::ElementBox;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

ElementId child_id(ElementId const& parent, char const* name)
{
    return ElementId::named_child(parent, SharedString::from_static(name));
}

DefiniteLength rem(float value)
{
    return DefiniteLength::rems(value);
}

// Density 0 gives 1.75 rem and 2 gives 2.25; any other value, 1 included, gives 2. At 16 pixels to
// the rem that is 28, 36 and 32 pixels. The counted layout and the drawn rows both take their
// height from here, and must, or the spacers would no longer match the rows they stand for.
float row_height_rems(std::uint8_t density)
{
    return density == 0 ? 1.75f : density == 2 ? 2.25f
                                               : 2.0f;
}

// Brings a highlight back into range after the rows have shrunk: 7 among 3 rows is shown as 2.
// With no rows the result is 0, which is no valid index, so a caller that reads a row tests the
// count first.
std::size_t shown_highlight(std::size_t highlight, std::size_t count)
{
    return count == 0 ? 0 : std::min(highlight, count - 1);
}

// The rows' places as last counted, with what they were counted from.
struct PlacedRows {
    std::shared_ptr<std::vector<PaletteSection> const> sections;
    float rem_px = 0;
    float row_px = 0;
    float title_px = 0;
    std::shared_ptr<RowLayout const> layout;

    // The sections are compared by address, not by content. Holding the old pointer keeps that
    // vector alive, so another one cannot take its address and be mistaken for it. False before
    // the first count, when `layout` is null.
    bool fits(std::shared_ptr<std::vector<PaletteSection> const> const& from, float rem, float row, float title) const
    {
        return layout && sections == from && rem_px == rem && row_px == row && title_px == title;
    }
};

using ActionFn = std::shared_ptr<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>;

// Acts in the capture phase and stops the action there, so it does not travel on to what has focus
// inside the panel, such as the query field. The action is stopped even when `f` finds nothing to
// do, as in a list without rows.
template<typename F>
ActionFn capture_action(F f)
{
    return std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
        [f = std::move(f)](ivra::Action const&, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
            if (phase != ivra::DispatchPhase::Capture)
                return;
            app.stop_propagation();
            f(window, app);
        });
}

}

PalettePanel::PalettePanel(std::shared_ptr<std::vector<PaletteSection> const> sections, ElementId id, SharedString empty_text, ivra::Entity<forms::text::TextInput> query, CloseFn on_close,
    std::size_t initial_highlight, PickFn on_pick, ivra::FocusHandle own_focus)
    : m_sections(std::move(sections))
    , m_id(std::move(id))
    , m_empty_text(std::move(empty_text))
    , m_query(std::move(query))
    , m_on_close(std::move(on_close))
    , m_initial_highlight(initial_highlight)
    , m_on_pick(std::move(on_pick))
    , m_own_focus(std::move(own_focus))
{
}

// `row` must be below the number of ids; the callers see to that. The close callback runs before
// the pick is reported, so the picked command starts with the palette's closing already done and
// can open or focus something of its own.
void PalettePanel::pick(std::size_t row, ElementId const& id, RowLayout const& layout, CloseFn const& on_close, PickFn const& on_pick, ivra::Window& window,
    ivra::App& app)
{
    // Copied before closing, because the close callback may release whatever holds the layout.
    SharedString picked = layout.ids[row];
    LOG_INFO(LOG_TARGET, "palette {}: picked {}", id.debug(), picked.view());
    (*on_close)(window, app);
    if (on_pick)
        (*on_pick)(picked, window, app);
}

// Steps one row and wraps at both ends: among 5 rows, down from 4 gives 0 and up from 0 gives 4.
// Only the sign of `step` counts, not its size.
void PalettePanel::move_highlight(ivra::Entity<Cursor> const& cursor, RowLayout const& layout, int step, ivra::App& app)
{
    std::size_t n = layout.ids.size();
    if (n == 0)
        return;
    app.update_entity(cursor, [&](Cursor& state, ivra::Context<Cursor>& cx) {
        // Starts from the highlight as drawn, not as stored: with 9 stored and 4 rows, row 3 is
        // shown, and Up leads to 2. Adding `n` before taking 1 away keeps the unsigned index from
        // passing below zero.
        std::size_t from = shown_highlight(state.highlight, n);
        std::size_t next = step > 0 ? (from + 1) % n : (from + n - 1) % n;
        state.highlight = next;
        // Up onto a section's first row, or round to the first row, shows the title above it too.
        // Up from the first row round to the last scrolls down, where the title's edge would
        // leave the row itself out of view: there the row is the target.
        bool opens_titled = std::ranges::binary_search(layout.title_rows, next);
        bool wrapped_down = step < 0 && from == 0;
        std::size_t target = layout.row_items[next];
        // A title's item comes directly before its section's first row, so one less is the title.
        // With titled sections of 2 and 3 rows the items run title 0, rows 1 and 2, title 3, rows
        // 4 to 6; Up onto the third row, item 4, therefore aims at item 3.
        if (opens_titled && ((step < 0 && !wrapped_down) || next == 0))
            target -= 1;
        // Moved here, not at the next layout, so that the render this asks for builds the rows
        // now in view.
        layout.reveal(state.scroll, target);
        cx.notify();
    });
}

// Scrolls no further than needed: an item in view changes nothing, one above goes to the top edge,
// one below to the bottom edge. With a view of 320 pixels at 100, an item from 430 to 462 moves
// the view to 142. The handle's offset is the negative of that position. An item past the end is
// ignored.
void RowLayout::reveal(ivra::elements::div::ScrollHandle& scroll, std::size_t item) const
{
    if (item >= tops.size())
        return;
    float view = scroll.bounds().size.height.value;
    if (view <= 0)
        view = unmeasured_view;
    // The first item counts from 0 and the last runs to the full extent, so that reaching either
    // end of the list shows its padding too and not just the row.
    float top = item == 0 ? 0 : tops[item];
    float bottom = item + 1 == tops.size() ? extent() : tops[item] + heights[item];
    float at = -scroll.offset().y.value;
    if (top < at)
        at = top;
    else if (bottom > at + view)
        at = bottom - view;
    // Content shorter than the view would give a negative upper bound; the inner maximum lifts it
    // to 0, since std::clamp needs its high bound no lower than its low one.
    at = std::clamp(at, 0.0f, std::max(0.0f, extent() - view));
    scroll.set_offset({ ivra::px(0), ivra::px(-at) });
}

// Consumes the panel. The steps build on each other: the layout gives the row count the highlight
// is clamped to, a changed query then resets highlight and scroll, and only after that is the
// scroll offset read to choose the rows to build.
ElementBox PalettePanel::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;

    float rem_px = window.rem_size().value;
    float row_px = row_height_rems(theme.density) * rem_px;
    ivra::TextStyle title_style = window.text_style();
    title_style.font_size = ivra::AbsoluteLength::pixels(11 * theme.text_scale);
    title_style.font_weight = 500.0f;
    // One rem is the title's padding, 0.75 above and 0.25 below, and the rest is one line of its
    // text. The title's style further down repeats the same padding, font size and weight, and has
    // to change together with this sum.
    float title_px = rem_px + window.line_height_of(title_style).value;

    // The rows' places change only with the sections and the sizes: thousands of rows are not
    // counted again for every frame.
    auto placed = ivra::use_keyed_state<PlacedRows>(window, child_id(m_id, "placed"), app, PlacedRows {});
    if (!app.read(placed).fits(m_sections, rem_px, row_px, title_px)) {
        // Always a new object, never an edit of the old one: listeners from an earlier frame may
        // still hold that layout and index into it.
        auto fresh = std::make_shared<RowLayout>();
        fresh->padding = 0.5f * rem_px;
        // The panel's height less the query line's, until the list has been laid out once.
        fresh->unmeasured_view = 25 * rem_px - 3 * rem_px;
        float y = fresh->padding;
        // A section without rows gets no item, not even for its title. The drawing loop below
        // skips the same sections, which keeps its item numbers in step with these.
        for (auto const& section : *m_sections) {
            if (section.rows.empty())
                continue;
            if (section.title) {
                // This is the index the section's first row is about to get. As each section
                // counted here has at least one row, the values strictly ascend, which the binary
                // search in `move_highlight` relies on.
                fresh->title_rows.push_back(fresh->ids.size());
                fresh->tops.push_back(y);
                fresh->heights.push_back(title_px);
                y += title_px;
            }
            // `ids` counts rows alone, while `tops` and `heights` count titles as well;
            // `row_items` leads from the first numbering to the second. With a padding of 8, a
            // title of 32 and rows of 32 pixels, the title stands at 8 and the rows at 40 and 72,
            // as items 1 and 2.
            for (auto const& row : section.rows) {
                fresh->ids.push_back(row.id);
                fresh->row_items.push_back(fresh->tops.size());
                fresh->tops.push_back(y);
                fresh->heights.push_back(row_px);
                y += row_px;
            }
        }
        app.update_entity(placed, [&](PlacedRows& state, auto&) { state = PlacedRows { m_sections, rem_px, row_px, title_px, std::move(fresh) }; });
    }
    std::shared_ptr<RowLayout const> layout = app.read(placed).layout;
    std::size_t n = layout->ids.size();

    // Every edit of the query, spaces included, puts the highlight on the first row again; rows
    // that change under the same query keep it, clamped when drawn and picked.
    auto cursor = ivra::use_keyed_state<Cursor>(window, child_id(m_id, "cursor"), app, Cursor {});
    std::string const& text = app.read(m_query).text();
    // A query not yet recorded is told apart from an empty one, so the first render takes the
    // initial highlight even when nothing has been typed.
    if (!app.read(cursor).query || *app.read(cursor).query != text) {
        app.update_entity(cursor, [&](Cursor& state, auto&) {
            state.query = text;
            state.highlight = shown_highlight(m_initial_highlight, n);
            state.scroll.set_offset({ ivra::px(0), ivra::px(0) });
        });
    }
    std::size_t shown = shown_highlight(app.read(cursor).highlight, n);

    auto query_line = div()
                          .style([&](StyleRefinement& s) {
                              s.display = ivra::Display::Flex;
                              s.align_items = ivra::AlignItems::Center;
                              s.flex_grow = 0;
                              s.flex_shrink = 0;
                              s.gap = { rem(0.75f), rem(0.75f) };
                              s.padding.left = s.padding.right = rem(1);
                              s.padding.top = s.padding.bottom = rem(0.75f);
                              s.extras().border_widths.bottom = ivra::AbsoluteLength::pixels(1);
                              s.extras().border_color = palette.border;
                              s.text().font_size = ivra::AbsoluteLength::pixels(14 * theme.text_scale);
                          })
                          .child(ivra::into_element(primitives::icon::Icon(primitives::icon::IconKind::Search).size(1).color(palette.fg_subtle)))
                          .child(div()
                                     .style([](StyleRefinement& s) {
                                         // A zero basis and a zero minimum width let the field
                                         // fill what the icon leaves and become narrower than its
                                         // own text, where it would otherwise push the line wider.
                                         s.flex_grow = 1;
                                         s.flex_shrink = 1;
                                         s.flex_basis = Length::pixels(0);
                                         s.min_size.width = Length::pixels(0);
                                     })
                                     .child(ivra::into_element(m_query)));

    // The rows are the list's own children, so that a scroll to a row's child index finds it.
    auto rows = div()
                    .id(child_id(m_id, "list"))
                    .role(ivra::a11y::Role::ListBox)
                    .a11y_label(app.read(m_query).placeholder_text())
                    .track_scroll(app.read(cursor).scroll)
                    .style([](StyleRefinement& s) {
                        s.display = ivra::Display::Flex;
                        s.flex_direction = ivra::FlexDirection::Column;
                        s.size = { Length::fraction(1), Length::fraction(1) };
                        s.padding = ivra::Edges<ivra::Maybe<DefiniteLength>>::all(rem(0.5f));
                        s.overflow_x = ivra::Overflow::Hidden;
                        s.overflow_y = ivra::Overflow::Scroll;
                    });
    // The same height as `row_px`, in rems for the row's style.
    float height = row_height_rems(theme.density);
    // The items in view and one row's height more on either side; the rest stand as two spacers
    // of their height. A wheel turn notifies the view and a drag of the bar refreshes the window,
    // so the frame that shows a new offset builds the rows it shows.
    float view = app.read(cursor).scroll.bounds().size.height.value;
    if (view <= 0)
        view = layout->unmeasured_view;
    float at = -app.read(cursor).scroll.offset().y.value;
    auto const& tops = layout->tops;
    // `first` is the last item starting no lower than one row height above the view, so an item
    // cut by that line is still built; `last` is one past the final item built. Take 32-pixel rows
    // without titles from 8, and a view of 320 at 320. The first top past 288 is item 9, so
    // `first` is 8; the first top at or past 672 is item 21, so items 8 to 20 are built.
    std::size_t first = std::size_t(std::upper_bound(tops.begin(), tops.end(), at - row_px) - tops.begin());
    first = first == 0 ? 0 : first - 1;
    std::size_t last = std::size_t(std::lower_bound(tops.begin(), tops.end(), at + view + row_px) - tops.begin());
    // Without the zero shrink the column could squeeze a spacer to fit the view, and the scroll
    // range would no longer be that of the full list.
    auto spacer = [](float pixels) {
        return div().style([pixels](StyleRefinement& s) {
            s.flex_shrink = 0;
            s.size.height = Length::pixels(pixels);
        });
    };
    // The list's own padding already covers the part above the first item, so it is taken off: a
    // first built item at 264 with a padding of 8 needs 256 pixels, which is eight rows of 32.
    // Testing `first < last` also keeps `tops` from being read when it is empty.
    if (first < last && tops[first] > layout->padding)
        rows = std::move(rows).child(spacer(tops[first] - layout->padding));
    // `index` numbers the rows and `item` numbers titles and rows together, as the layout does.
    // Both must advance over whatever is not built; otherwise the rows after it would get the
    // wrong highlight, id and pick.
    std::size_t index = 0;
    std::size_t item = 0;
    for (auto const& section : *m_sections) {
        if (section.rows.empty())
            continue;
        // A section wholly outside the built items is skipped at once.
        std::size_t items = section.rows.size() + (section.title ? 1 : 0);
        if (item + items <= first || item >= last) {
            item += items;
            index += section.rows.size();
            continue;
        }
        bool title_built = false;
        if (section.title) {
            std::size_t here = item++;
            title_built = here >= first && here < last;
        }
        // `index` is still that of the section's first row here, and since sections without rows
        // were skipped, it gives each title an id of its own.
        if (title_built) {
            rows = std::move(rows).child(div()
                                             .id(ElementId::named_integer(SharedString::from_static("title"), index))
                                             .role(ivra::a11y::Role::Heading)
                                             .a11y_label(*section.title)
                                             .text_color(palette.fg_subtle)
                                             .style([scale = theme.text_scale, title_px](StyleRefinement& s) {
                                                 // The height is fixed to the counted one and may not
                                                 // shrink, so what is drawn stays at the places the
                                                 // layout gives.
                                                 s.flex_shrink = 0;
                                                 s.size.height = Length::pixels(title_px);
                                                 s.padding.top = rem(0.75f);
                                                 s.padding.bottom = rem(0.25f);
                                                 s.padding.left = s.padding.right = rem(0.5f);
                                                 s.text().font_size = ivra::AbsoluteLength::pixels(11 * scale);
                                                 s.text().font_weight = 500.0f;
                                             })
                                             .child(ElementBox::make(ivra::elements::text::Text { *section.title })));
        }
        for (auto const& row : section.rows) {
            std::size_t i = index++;
            std::size_t here = item++;
            if (here < first || here >= last)
                continue;
            // The element's id is the row's place and not its entry's id, which can occur twice,
            // once among the recent entries and once in its own group.
            auto out = div()
                           .id(ElementId::named_integer(SharedString::from_static("row"), i))
                           .role(ivra::a11y::Role::ListItem)
                           .a11y_label(row.label)
                           .a11y_selected(i == shown)
                           .rounded(6 * theme.radius_scale)
                           .cursor(ivra::CursorStyle::PointingHand)
                           .style([height](StyleRefinement& s) {
                               s.display = ivra::Display::Flex;
                               s.align_items = ivra::AlignItems::Center;
                               s.flex_grow = 0;
                               s.flex_shrink = 0;
                               s.gap = { rem(0.75f), rem(0.75f) };
                               s.size.height = Length::rems(height);
                               s.padding.left = s.padding.right = rem(0.5f);
                           });
            if (row.shortcut)
                out = std::move(out).a11y_keyboard_shortcut(*row.shortcut);
            if (i == shown)
                out = std::move(out).bg(palette.hover);
            if (row.icon)
                out = std::move(out).child(ivra::into_element(primitives::icon::Icon(*row.icon).size(0).color(palette.fg_muted)));
            auto body = div()
                            .style([](StyleRefinement& s) {
                                s.display = ivra::Display::Flex;
                                s.align_items = ivra::AlignItems::Center;
                                s.flex_grow = 1;
                                s.flex_shrink = 1;
                                s.flex_basis = Length::pixels(0);
                                s.min_size.width = Length::pixels(0);
                                s.gap = { rem(0.5f), rem(0.5f) };
                                s.overflow_x = ivra::Overflow::Hidden;
                            })
                            .child(div()
                                       .style([](StyleRefinement& s) { s.flex_shrink = 0; })
                                       .child(ElementBox::make(typography::highlighted_label(row.label, row.ranges, window, app))));
            // When the two do not fit side by side the detail gives way: the label may not shrink,
            // while the detail has no minimum width and ends in an ellipsis.
            if (row.detail)
                body = std::move(body).child(div()
                                                 .text_color(palette.fg_subtle)
                                                 .style([](StyleRefinement& s) {
                                                     s.min_size.width = Length::pixels(0);
                                                     s.overflow_x = ivra::Overflow::Hidden;
                                                 })
                                                 .child(ElementBox::make(typography::fit::Ellipsis(*row.detail))));
            out = std::move(out).child(std::move(body));
            if (row.shortcut)
                out = std::move(out).child(div()
                                               .text_color(palette.fg_subtle)
                                               .style([](StyleRefinement& s) { s.flex_shrink = 0; })
                                               .child(typography::inline_::KbdCombo(std::string(row.shortcut->view())).render(window, app)));
            out = std::move(out)
                      .on_mouse_move([cursor, i](ivra::MouseMoveEvent const&, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window,
                                         ivra::App& app) {
                          // Comparing with the stored highlight means that moving within one row
                          // does not ask for a new render at every event.
                          if (phase != ivra::DispatchPhase::Bubble || !hitbox.is_hovered(window) || app.read(cursor).highlight == i)
                              return;
                          app.update_entity(cursor, [i](Cursor& state, ivra::Context<Cursor>& cx) {
                              state.highlight = i;
                              cx.notify();
                          });
                      })
                      .on_mouse_down([id = m_id, layout, i, close = m_on_close, pick = m_on_pick](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase,
                                         ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                          if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window))
                              return;
                          window.prevent_default();
                          app.stop_propagation();
                          // `i` and `layout` come from the same frame, so the index is in range
                          // without clamping, even if the rows have been ranked again since.
                          PalettePanel::pick(i, id, *layout, close, pick, window, app);
                      });
            rows = std::move(rows).child(std::move(out));
        }
    }
    // Stands for everything from the first item not built to the end, less the bottom padding the
    // list adds itself. With an extent of 976, a padding of 8 and that item at 680, it is 288
    // pixels, or nine rows of 32. When the last item is built, `last` equals the number of tops
    // and there is nothing to stand for.
    if (first < last && last < tops.size())
        rows = std::move(rows).child(spacer(layout->extent() - layout->padding - tops[last]));
    // Reached both when a query matches nothing and when there are no entries at all, since only
    // rows are counted.
    if (n == 0) {
        rows = std::move(rows).child(div()
                                         .text_color(palette.fg_subtle)
                                         .style([](StyleRefinement& s) {
                                             s.display = ivra::Display::Flex;
                                             s.flex_grow = 1;
                                             s.align_items = ivra::AlignItems::Center;
                                             s.justify_content = ivra::JustifyContent::Center;
                                         })
                                         .child(ElementBox::make(ivra::elements::text::Text { m_empty_text })));
    }
    // The scrollbar is a child of this wrapper and not of the list, so it does not scroll away
    // with the rows. The zero minimum height lets the wrapper stay within the panel, where a long
    // list would otherwise stretch it.
    auto list = div()
                    .style([](StyleRefinement& s) {
                        s.position = ivra::Position::Relative;
                        s.flex_grow = 1;
                        s.flex_shrink = 1;
                        s.flex_basis = Length::pixels(0);
                        s.min_size.height = Length::pixels(0);
                        s.overflow_x = s.overflow_y = ivra::Overflow::Hidden;
                    })
                    .child(std::move(rows))
                    .child(layout::scroll::Scrollbar { ElementId::name(SharedString::from_static("scrollbar-y")), child_id(m_id, "scrollbar-y"), app.read(cursor).scroll, 1.0f, false }.render(window, app));

    bool dark = theme.mode == theme::Mode::Dark;
    auto panel = div()
                     .id(m_id)
                     .role(ivra::a11y::Role::Dialog)
                     .a11y_label(app.read(m_query).placeholder_text())
                     .occlude()
                     .text_color(palette.fg)
                     .style([&](StyleRefinement& s) {
                         s.display = ivra::Display::Flex;
                         s.flex_direction = ivra::FlexDirection::Column;
                         // The 25 rem of height also stand in the layout's `unmeasured_view`;
                         // changing one without the other would make the first frame build rows
                         // for a view of the wrong size.
                         s.size = { Length::rems(37.5f), Length::rems(25) };
                         s.background = ivra::Background::solid_color(palette.overlay);
                         s.text().font_size = ivra::AbsoluteLength::pixels(12 * theme.text_scale);
                         auto& e = s.extras();
                         e.corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(12 * theme.radius_scale));
                         e.border_widths = ivra::Edges<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(1));
                         e.border_color = palette.border;
                         auto shadow = [&](float y, float blur, float alpha) {
                             return ivra::BoxShadow { palette.shadow.with_alpha(alpha), { ivra::px(0), ivra::px(y) }, ivra::px(blur), ivra::px(0), false };
                         };
                         e.box_shadow = dark ? std::vector { shadow(4, 8, 0.30f), shadow(20, 48, 0.55f) } : std::vector { shadow(2, 4, 0.04f), shadow(16, 40, 0.14f) };
                     })
                     .child(std::move(query_line))
                     .child(std::move(list));

    // The listeners sit on the panel, which contains the query field, so the list can be steered
    // while the user goes on typing. They share this frame's layout, and read the cursor only when
    // an action arrives.
    auto& reactions = panel.interactivity().reactions();
    reactions.action_listeners.emplace_back(ivra::type_id<ulvo_input::Down>(), capture_action([cursor, layout](ivra::Window&, ivra::App& app) { move_highlight(cursor, *layout, 1, app); }));
    reactions.action_listeners.emplace_back(ivra::type_id<ulvo_input::Up>(), capture_action([cursor, layout](ivra::Window&, ivra::App& app) { move_highlight(cursor, *layout, -1, app); }));
    reactions.action_listeners.emplace_back(ivra::type_id<ulvo_input::Enter>(),
        capture_action([cursor, layout, id = m_id, close = m_on_close, pick = m_on_pick](ivra::Window& window, ivra::App& app) {
            std::size_t n = layout->ids.size();
            if (n == 0)
                return;
            // The stored highlight may date from a longer list under the same query, so it is
            // clamped as it was for drawing: with 6 stored and 4 rows, Enter picks row 3, the one
            // shown highlighted.
            PalettePanel::pick(shown_highlight(app.read(cursor).highlight, n), id, *layout, close, pick, window, app);
        }));
    reactions.key_down_listeners.emplace_back([close = m_on_close](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
        // Escape is taken in the bubble phase, unlike the arrows and Enter, so something focused
        // inside the panel can handle it first and stop it from closing the palette.
        if (phase != ivra::DispatchPhase::Bubble || event.keystroke.key != "escape")
            return;
        app.stop_propagation();
        (*close)(window, app);
    });

    auto entering = ivra::elements::animation::with_animation(div().child(ElementBox::make(std::move(panel))), child_id(m_id, "in"),
        ivra::elements::animation::Animation(motion::duration(200ms, app)).with_easing(motion::ease_out_cubic), [](Div element, std::size_t, float t) {
            // `t` runs from 0 to 1 and drives both the fade and the rise: at 0.25 the panel is a
            // quarter opaque and 3 pixels below its final place. Both are set on the outer div,
            // which leaves the panel's own style alone.
            return Div(std::move(element).opacity(t).style([t](StyleRefinement& s) { s.padding.top = DefiniteLength::pixels((1 - t) * 4); }));
        });
    // The scope gets the panel's own handle, which for a command palette is the takeover's: focus
    // that falls on it is passed on to the query field at the palette's next render.
    auto scope = primitives::focus::FocusScope(m_own_focus).trap().child(ElementBox::make(std::move(entering)));
    auto backdrop = primitives::backdrop::Backdrop(child_id(m_id, "scrim")).child(ivra::into_element(std::move(scope)));
    return ElementBox::make(std::move(backdrop).render(window, app));
}

}
