/*
 * Builds the grid of the active tab, with row and column headers around the document view and the
 * fill handle, menus and find bar over it, and turns mouse input on them into engine commands.
 * Header positions come from the sheet axes kept in the book together with the view's scroll and
 * freeze state. The gestures share `book.drag`: a press on a header edge or the fill handle sets
 * it, `track_fill_drag` moves a fill's target, and `finish_drag` takes it out and sends the
 * command. Listeners hold the book weakly and reach it through `on_book`.
 */
#include "table/grid/grid.h"

#include <algorithm>
#include <utility>

#include "base/cast.h"
#include "base/log.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/window/window.h"
#include "lok/sheet/naming.h"
#include "table/book.h"
#include "table/grid/aids.h"
#include "table/grid/find_bar.h"
#include "table/grid/header_menu.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::grid {

namespace {

using ivra::AbsoluteLength;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::Div;
using ivra::elements::div::div;
using ivra_shared_string::SharedString;
using ulvo_lok::view::LokView;

// The row strip's width and the column strip's height, which the corner box shares.
constexpr float STRIP_WIDTH_REM = 3;
constexpr float STRIP_HEIGHT_REM = 1.5f;
// Thickness of the grip for resizing at a header's far edge. It is set one pixel outward, so 3 of
// the 4 pixels lie inside the header and 1 over its border line.
constexpr float EDGE_PX = 4;
// Half the fill handle's side.
constexpr float FILL_HALF = 3.5f;

// Palette colours picked once per build in `grid_element`. `focus` marks a hovered header, the
// fill handle and the outline of a fill drag.
struct Colours {
    ivra::Hsla border;
    ivra::Hsla label;
    ivra::Hsla focus;
};

// Every listener of a header acts on the window while it lives and does nothing once it went.
template<typename F>
void on_book(ivra::WeakEntity<book::Book> const& weak, ivra::App& app, F work)
{
    if (auto book = weak.upgrade())
        app.update_entity(*book, [&](book::Book& state, ivra::Context<book::Book>& cx) { work(state, cx); });
}

// True for a resize as well as for both stages of a fill, and false once the book is gone. The
// grid's move and release listeners use it to leave ordinary mouse input to the document view.
bool dragging(ivra::WeakEntity<book::Book> const& weak, ivra::App& app)
{
    auto book = weak.upgrade();
    return book && !std::holds_alternative<Idle>(app.read(*book).drag);
}

// A header is made of three elements: `cell` places it in the strip, `box` fills the cell and
// takes clicks and the context menu, and `edge` lies over the far border and starts a resize.
ivra::ElementBox header_cell(HeaderEntry const& entry, bool columns, Colours const& colours, ivra::WeakEntity<book::Book> const& weak, ivra::App& app)
{
    auto label = header_label(columns, entry.index);
    // Built while `label` still holds its text; the label is moved into the visible text element
    // further down.
    auto name = ulvo_ui::i18n::t(app, columns ? "table.header.column" : "table.header.row", { { "name", label } });
    auto cell = div().style([&](StyleRefinement& s) {
        s.position = ivra::Position::Absolute;
        auto& extras = s.extras();
        if (columns) {
            // `start` and `size` are pixels along the strip, and the header fills the strip the
            // other way. It draws a border at its far side only, so neighbours share one line
            // instead of doubling it.
            extras.inset.left = Length::pixels(entry.start);
            extras.inset.top = Length::pixels(0);
            s.size = { Length::pixels(entry.size), Length::fraction(1) };
            extras.border_widths.right = AbsoluteLength::pixels(1);
        } else {
            extras.inset.top = Length::pixels(entry.start);
            extras.inset.left = Length::pixels(0);
            s.size = { Length::fraction(1), Length::pixels(entry.size) };
            extras.border_widths.bottom = AbsoluteLength::pixels(1);
        }
        extras.border_color = colours.border;
    });
    // Copied out because the listeners below outlive `entry`, which refers into a vector local to
    // `grid_element`.
    auto index = entry.index;
    auto focus = colours.focus;
    // The transparent border holds its one pixel of room from the start, so hovering changes a
    // colour and doesn't shift the label.
    auto box = div()
                   .id(ivra::ElementId::named_integer(SharedString::from_static(columns ? "table-column" : "table-row"), index))
                   .role(columns ? ivra::a11y::Role::ColumnHeader : ivra::a11y::Role::RowHeader)
                   .a11y_label(std::move(name))
                   .size(Length::fraction(1), Length::fraction(1))
                   .overflow_hidden()
                   .border(1, ivra::Hsla::transparent_black())
                   .style([](StyleRefinement& s) {
                       s.display = ivra::Display::Flex;
                       s.align_items = ivra::AlignItems::Center;
                       s.justify_content = ivra::JustifyContent::Center;
                   })
                   .hover([focus](StyleRefinement& s) { s.extras().border_color = focus; })
                   .on_click([weak, columns, index](ivra::elements::div::ClickEvent const& event, ivra::Window&, ivra::App& app) {
                       // A click from the keyboard carries no modifiers.
                       ivra::Modifiers held;
                       if (auto const* mouse = std::get_if<ivra::elements::div::ClickEvent::Mouse>(&event.event))
                           held = mouse->down.modifiers;
                       on_book(weak, app, [&](book::Book& state, ivra::Context<book::Book>& cx) {
                           // Without a mouse event `held` keeps its defaults, so a keyboard click
                           // selects the line as a plain click does.
                           select_line(state, columns, index, modifier_code(held.shift, held.control), cx.app());
                       });
                   })
                   .on_mouse_down([weak, columns, index](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                       if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Right || !hitbox.is_hovered(window))
                           return;
                       // Ends the press here, so that elements further out don't act on it as
                       // well.
                       app.stop_propagation();
                       on_book(weak, app, [&](book::Book& state, ivra::Context<book::Book>& cx) {
                           open_header_menu(state, columns, index, event.position.x.value, event.position.y.value, cx);
                       });
                   })
                   .child(ivra::ElementBox::make(ivra::elements::text::Text { SharedString(std::move(label)) }));
    auto edge = div()
                    .id(ivra::ElementId::named_integer(SharedString::from_static("table-edge"), index))
                    .cursor(columns ? ivra::CursorStyle::ResizeLeftRight : ivra::CursorStyle::ResizeUpDown)
                    .style([columns](StyleRefinement& s) {
                        s.position = ivra::Position::Absolute;
                        auto& extras = s.extras();
                        // Over the cell's own border too: the line between two headers.
                        if (columns) {
                            extras.inset.right = Length::pixels(-1);
                            extras.inset.top = Length::pixels(0);
                            s.size = { Length::pixels(EDGE_PX), Length::fraction(1) };
                        } else {
                            extras.inset.bottom = Length::pixels(-1);
                            extras.inset.left = Length::pixels(0);
                            s.size = { Length::fraction(1), Length::pixels(EDGE_PX) };
                        }
                    })
                    .on_mouse_down([weak, columns, index](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                        if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window))
                            return;
                        // The label below would take the press as a click on its line.
                        app.stop_propagation();
                        on_book(weak, app, [&](book::Book& state, ivra::Context<book::Book>& cx) {
                            // The press position isn't kept. `finish_drag` works out the new size
                            // from the release point and the start of the line, so the line and
                            // its direction are enough.
                            state.drag = Resize { index, columns };
                            cx.notify();
                        });
                    });
    // The edge comes after the box and so lies over it; in the other order the box would cover the
    // grip.
    return ivra::ElementBox::make(std::move(cell).child(ivra::ElementBox::make(std::move(box))).child(ivra::ElementBox::make(std::move(edge))));
}

ivra::ElementBox header_strip(std::vector<HeaderEntry> const& entries, bool columns, Colours const& colours, ivra::WeakEntity<book::Book> const& weak, ivra::App& app)
{
    auto id = SharedString::from_static(columns ? "table-columns" : "table-rows");
    auto strip = div().id(ivra::ElementId::name(id)).role(ivra::a11y::Role::Group).a11y_author_id(id).overflow_hidden().text_color(colours.label).style([&](StyleRefinement& s) {
        // Makes the strip the origin for the absolutely placed headers. Together with the hidden
        // overflow this cuts off a header that is scrolled partly out of the strip.
        s.position = ivra::Position::Relative;
        s.text().font_size = AbsoluteLength::rems(0.75f);
        auto& extras = s.extras();
        extras.border_color = colours.border;
        if (columns) {
            // The column strip takes the width the corner box leaves, while the row strip below
            // keeps its fixed width however narrow the window gets.
            s.flex_grow = 1;
            s.flex_shrink = 1;
            s.min_size.width = Length::pixels(0);
            s.size.height = Length::rems(STRIP_HEIGHT_REM);
            extras.border_widths.bottom = AbsoluteLength::pixels(1);
        } else {
            s.flex_shrink = 0;
            s.size.width = Length::rems(STRIP_WIDTH_REM);
            extras.border_widths.right = AbsoluteLength::pixels(1);
        }
    });
    for (auto const& entry : entries)
        strip = std::move(strip).child(header_cell(entry, columns, colours, weak, app));
    return ivra::ElementBox::make(std::move(strip));
}

// The handle at the selection's far corner, and the outline of the cells a fill drag reaches.
void add_fill(ivra::elements::div::Div& area, book::Book& book, LokView const& view, Colours const& colours, ivra::Hsla background, ivra::WeakEntity<book::Book> const& weak)
{
    auto extent = fill_extent(view);
    if (!extent)
        return;
    // Engine coordinates become pixels relative to the viewport, which is also the origin of the
    // overlays in `area`. The way back, in `track_fill_drag`, must therefore subtract
    // `viewport_origin` first.
    auto near = view.engine_to_window({ extent->x, extent->y });
    // The sum is taken in 64 bits and then clamped. An x of 2147483000 with a width of 1000 gives
    // 2147484000, which doesn't fit 32 bits and becomes 2147483647 instead of wrapping to a
    // negative number.
    auto far = view.engine_to_window({ base::saturating_cast<std::int32_t>(std::int64_t(extent->x) + extent->width),
        base::saturating_cast<std::int32_t>(std::int64_t(extent->y) + extent->height) });
    // An extent with no width or height on screen gets neither handle nor outline. Written as a
    // negated test, it also turns away coordinates that aren't numbers.
    if (!(near.x.value < far.x.value && near.y.value < far.y.value))
        return;
    // An outline needs a target cell, so a fill handle that is pressed but not yet moved shows
    // none, nor does a resize.
    if (auto const* target = std::get_if<FillTo>(&book.drag); target && book.office.active_tab()) {
        if (auto const* kept = book.facts_of(book.office.active_tab()->id); kept && kept->axes) {
            // `offset` gives the start of a line, so the far edge of the target is the start of
            // the next one. For column 4 and row 9 the corner is at `offset(5)` and `offset(10)`,
            // which takes the whole target cell into the outline.
            auto corner = view.engine_to_window({ kept->axes->columns.offset(target->column + 1), kept->axes->rows.offset(target->row + 1) });
            area = std::move(area).child(outline_rect(colours.focus, near.x.value, near.y.value, corner.x.value, corner.y.value));
        }
    }
    auto handle = div()
                      .id(ivra::ElementId::name(SharedString::from_static("table-fill")))
                      .bg(colours.focus)
                      .border(1, background)
                      .cursor(ivra::CursorStyle::Crosshair)
                      .style([&](StyleRefinement& s) {
                          s.position = ivra::Position::Absolute;
                          // Centres the handle on the far corner: with the corner at 200 pixels it
                          // runs from 196.5 to 203.5.
                          s.extras().inset.left = Length::pixels(far.x.value - FILL_HALF);
                          s.extras().inset.top = Length::pixels(far.y.value - FILL_HALF);
                          s.size = { Length::pixels(2 * FILL_HALF), Length::pixels(2 * FILL_HALF) };
                      })
                      .on_mouse_down([weak](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                          if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window))
                              return;
                          // The cells under the handle would take the press as a click of theirs.
                          app.stop_propagation();
                          on_book(weak, app, [](book::Book& state, ivra::Context<book::Book>& cx) {
                              // No target yet. If the button is released before a move sets one,
                              // `finish_drag` drops this state and sends nothing.
                              state.drag = FillPressed {};
                              cx.notify();
                          });
                      });
    area = std::move(area).child(ivra::ElementBox::make(std::move(handle)));
}

}

std::optional<ulvo_lok::protocol::Rect> fill_extent(LokView const& view)
{
    // Without a selection the cell cursor stands in for it; the result is empty when there is no
    // cursor either, and `add_fill` then draws nothing.
    if (view.text_selection.empty())
        return view.sheet.cell_cursor;
    // The far sides start at the near corner of the first rectangle and the loop, which visits
    // that rectangle too, pushes them out. Rectangles at x 100 with width 50 and at x 300 with
    // width 20 give left 100 and right 320, so a width of 220. The box also covers the gaps
    // between them.
    std::int64_t left = view.text_selection.front().x, top = view.text_selection.front().y, right = left, bottom = top;
    for (auto const& rect : view.text_selection) {
        left = std::min<std::int64_t>(left, rect.x);
        top = std::min<std::int64_t>(top, rect.y);
        right = std::max(right, std::int64_t(rect.x) + rect.width);
        bottom = std::max(bottom, std::int64_t(rect.y) + rect.height);
    }
    // `left` and `top` are values that some rectangle already holds, so a plain cast does. The
    // differences can be larger than 32 bits when rectangles lie far apart, hence the clamping.
    return ulvo_lok::protocol::Rect { std::int32_t(left), std::int32_t(top), base::saturating_cast<std::int32_t>(right - left), base::saturating_cast<std::int32_t>(bottom - top) };
}

ivra::ElementBox outline_rect(ivra::Hsla colour, float x1, float y1, float x2, float y2)
{
    return ivra::ElementBox::make(div().border(2, colour).style([&](StyleRefinement& s) {
        s.position = ivra::Position::Absolute;
        s.extras().inset.left = Length::pixels(x1);
        s.extras().inset.top = Length::pixels(y1);
        // A far corner before the near one gives size zero rather than a negative one: x1 at 200
        // and x2 at 150 make a width of 0. This happens when a fill is dragged to the left of the
        // selection or above it.
        s.size = { Length::pixels(std::max(0.0f, x2 - x1)), Length::pixels(std::max(0.0f, y2 - y1)) };
    }));
}

// The result points at `axis` without owning it, so it must be used up while the axis lives;
// `grid_element` passes it straight on to `visible_entries`.
StripInput strip_input(LokView const& view, ulvo_lok::sheet::SheetAxis const& axis, bool columns)
{
    auto first = view.scrolled_origin();
    return StripInput {
        .axis = &axis,
        .frozen = columns ? view.freeze.x : view.freeze.y,
        .first_scrolled = columns ? first.x : first.y,
        .extent = columns ? view.viewport_width : view.viewport_height,
        .position = view.engine_to_window_along(columns ? 0 : 1),
    };
}

ivra::ElementBox grid_element(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    auto& app = cx.app();
    auto const* tab = book.office.active_tab();
    // A precondition for the caller: the code below uses the tab's view and document without
    // further checks.
    if (!tab)
        base::fatal("the grid needs a tab");
    auto const& palette = app.global<ulvo_ivra_component::theme::Theme>().palette;
    Colours colours { palette.border, palette.fg_muted, palette.focus };
    auto const& view = app.read(tab->view);
    std::vector<HeaderEntry> columns;
    std::vector<HeaderEntry> rows;
    // Until the book has axes for this tab the entries stay empty, and the strips are drawn
    // without headers.
    if (auto const* kept = book.facts_of(tab->id); kept && kept->axes) {
        columns = visible_entries(strip_input(view, kept->axes->columns, true));
        rows = visible_entries(strip_input(view, kept->axes->rows, false));
    }
    auto weak = cx.weak_entity();

    // Has the row strip's width and the column strip's height, so the first column header starts
    // where the area below it starts.
    auto corner = div().style([&](StyleRefinement& s) {
        s.flex_shrink = 0;
        s.size = { Length::rems(STRIP_WIDTH_REM), Length::rems(STRIP_HEIGHT_REM) };
        s.extras().border_widths.right = s.extras().border_widths.bottom = AbsoluteLength::pixels(1);
        s.extras().border_color = colours.border;
    });
    auto top = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.flex_shrink = 0;
    });
    top = std::move(top).child(ivra::ElementBox::make(std::move(corner))).child(header_strip(columns, true, colours, weak, app));
    // The relative position makes this the origin for the overlays added below. A minimum width of
    // zero lets it become narrower than the document view wants to be.
    auto area = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.position = ivra::Position::Relative;
        s.flex_grow = 1;
        s.flex_shrink = 1;
        s.flex_basis = Length::pixels(0);
        s.min_size.width = Length::pixels(0);
    });
    // The view goes in first and the overlays follow, so they lie above it. The find bar comes
    // last and lies over the handle, the aids and the menus.
    area = std::move(area).child(ivra::into_element(tab->view));
    add_fill(area, book, view, colours, palette.bg, weak);
    add_cursor_aids(area, book, view, window, cx);
    if (auto list = choices_menu(book, window, cx))
        area = std::move(area).child(std::move(*list));
    if (auto menu = grid_menu(book, window, cx))
        area = std::move(area).child(std::move(*menu));
    if (auto bar = find::find_layer(book, window, cx))
        area = std::move(area).child(std::move(*bar));
    auto bottom = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.flex_grow = 1;
        s.min_size.height = Length::pixels(0);
    });
    // Only a sheet has rows and columns to head.
    bool sheet = tab->doc.kind == ulvo_lok::client::DocumentKind::Spreadsheet;
    // Goes in ahead of the area, because the children of this row are laid out in order and the
    // row headers belong beside the cells' near side.
    if (sheet)
        bottom = std::move(bottom).child(header_strip(rows, false, colours, weak, app));
    bottom = std::move(bottom).child(ivra::ElementBox::make(std::move(area)));

    auto grid = div()
                    .id(ivra::ElementId::name(SharedString::from_static("table-grid")))
                    .bg(palette.sunken)
                    .overflow_hidden()
                    .style([](StyleRefinement& s) {
                        s.display = ivra::Display::Flex;
                        s.flex_direction = ivra::FlexDirection::Column;
                        s.flex_grow = 1;
                        s.flex_shrink = 1;
                        s.flex_basis = Length::pixels(0);
                        s.min_size.height = Length::pixels(0);
                    })
                    .on_mouse_move([weak](ivra::MouseMoveEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                        // A resize passes this test too, but `track_fill_drag` ignores it, so a
                        // line keeps its old size on screen until the release.
                        if (phase == ivra::DispatchPhase::Bubble && hitbox.is_hovered(window) && dragging(weak, app))
                            on_book(weak, app, [&](book::Book& state, ivra::Context<book::Book>& context) { track_fill_drag(state, event.position, context); });
                    })
                    .on_mouse_up([weak](ivra::MouseUpEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                        // Taken before the document view hears it: the view saw no press of this
                        // drag, and a lone release would move the engine's cursor under it. A
                        // release outside the grid ends the drag and sends nothing.
                        if (phase != ivra::DispatchPhase::Capture || event.button != ivra::MouseButton::Left || !dragging(weak, app))
                            return;
                        // Reached only during a drag, so the release of an ordinary click still
                        // gets to the document view.
                        app.stop_propagation();
                        // Read before the book is updated, and decides between carrying out the
                        // drag and dropping it.
                        bool over = hitbox.is_hovered(window);
                        on_book(weak, app, [&](book::Book& state, ivra::Context<book::Book>& context) {
                            if (over)
                                finish_drag(state, event.position, context);
                            else
                                state.drag = Idle {};
                            context.notify();
                        });
                    });
    if (sheet)
        grid = std::move(grid).child(ivra::ElementBox::make(std::move(top)));
    return ivra::ElementBox::make(std::move(grid).child(ivra::ElementBox::make(std::move(bottom))));
}

void track_fill_drag(book::Book& book, ivra::Point<ivra::Pixels> at, ivra::Context<book::Book>& cx)
{
    // Either stage of a fill goes on: the first move turns `FillPressed` into `FillTo`, and later
    // ones change its target.
    if (!std::holds_alternative<FillPressed>(book.drag) && !std::holds_alternative<FillTo>(book.drag))
        return;
    auto const* tab = book.office.active_tab();
    auto const* kept = tab ? book.facts_of(tab->id) : nullptr;
    if (!kept || !kept->axes)
        return;
    auto const& view = cx->read(tab->view);
    // `at` is a position in the window, while the conversion expects one relative to the viewport.
    auto twips = view.window_to_engine(at - view.viewport_origin);
    FillTo target { kept->axes->columns.index_at(twips.x), kept->axes->rows.index_at(twips.y) };
    // Moves within one cell change nothing and cause no redraw. `FillPressed` never equals a
    // target, so the first move counts even when it stays in the cell where the press was.
    if (book.drag == Drag { target })
        return;
    book.drag = target;
    cx.notify();
}

void select_line(book::Book& book, bool columns, std::uint32_t index, std::string modifier, ivra::App& app)
{
    auto command = select_line_command(columns, index, std::move(modifier));
    // Reads two arguments, so `select_line_command` must give at least that many. The log line
    // also has to come before the arguments are moved into the send.
    LOG_INFO(TARGET, "table: {} {} {}", command.id, command.arguments[0], command.arguments[1]);
    book.send_command(command.id, std::move(command.arguments), app);
}

void finish_drag(book::Book& book, ivra::Point<ivra::Pixels> at, ivra::Context<book::Book>& cx)
{
    // Taken out and reset in one step, so whichever way the function ends, the book is left idle
    // and the same drag can't be carried out twice.
    auto drag = std::exchange(book.drag, Idle {});
    if (std::holds_alternative<Idle>(drag))
        return;
    // Needed even when no command follows, since the outline of a fill has to go from the screen.
    cx.notify();
    if (auto const* fill = std::get_if<FillTo>(&drag)) {
        // The target is the cell of the last tracked move; the release point `at` isn't used for a
        // fill.
        book.send_command("fill.auto", { ulvo_lok::sheet::cell_name(fill->column, fill->row) }, cx.app());
        return;
    }
    auto const* resize = std::get_if<Resize>(&drag);
    auto const* tab = book.office.active_tab();
    auto const* kept = tab ? book.facts_of(tab->id) : nullptr;
    // A fill handle pressed and released without a move ends here, as `drag` then holds no
    // `Resize`. So does a resize whose tab or axes have gone since the press.
    if (!resize || !kept || !kept->axes)
        return;
    auto const& view = cx->read(tab->view);
    auto twips = view.window_to_engine(at - view.viewport_origin);
    auto const& axis = resize->columns ? kept->axes->columns : kept->axes->rows;
    // Both values are engine coordinates along the resized direction: the release point and the
    // start of the line. For a column that starts at 3000 and a release at 4500 they lie 1500
    // apart.
    auto size = resized_size(resize->columns ? twips.x : twips.y, axis.offset(resize->index));
    auto command = resize_command(resize->columns, resize->index, size);
    // The log counts lines from one, while the command gets the index counted from zero. Widening
    // to 64 bits first keeps the addition from wrapping at the largest 32-bit index.
    LOG_INFO(TARGET, "table: {} {} to {}", command.id, std::uint64_t { resize->index } + 1, size);
    book.send_command(command.id, std::move(command.arguments), cx.app());
}

}
