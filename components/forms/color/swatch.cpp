/*
 * Draws single colours as square buttons and lays out named colours as a wrapping grid of them.
 * Sizes are worked out in pixels at a 16 px rem and divided by 16 for layout, so they follow the
 * window's rem. ColorPalette::render makes one ColorSwatch per entry and gets its column count
 * from a maximum width based on palette_pitch, which must therefore agree with the side and gap
 * really used. A translucent colour is laid over a checkerboard whose cells are computed when it
 * is painted.
 */
#include "components/forms/color/swatch.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "base/log.h"
#include "components/primitives/tooltip.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/canvas.h"
#include "framework/elements/text.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::forms::color::swatch {

using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

// Indexed by size step; DENSITY_ADDITION is indexed by density and added to it. Size 1 at density
// 2 gives 28 + 4 = 32.
constexpr float BASE_SIDES[3] = { 24, 28, 32 };
constexpr float DENSITY_ADDITION[3] = { -4, 0, 4 };
constexpr float GAP_REMS = 0.375f;

// Caps a step at the last index of both tables, so a larger size or density reads as the largest
// one instead of running past the end.
std::uint8_t step(std::uint8_t value)
{
    return std::min<std::uint8_t>(value, 2);
}

}

float swatch_side(std::uint8_t size, std::uint8_t density)
{
    return BASE_SIDES[step(size)] + DENSITY_ADDITION[step(density)];
}

// Size 0 is the size ColorPalette::render gives its swatches; the two have to change together. At
// density 1 the pitch is 24 + 6 = 30.
float palette_pitch(std::uint8_t density)
{
    return swatch_side(0, density) + GAP_REMS * 16;
}

std::vector<ivra::Bounds<ivra::Pixels>> checker_cells(ivra::Bounds<ivra::Pixels> bounds, float radius)
{
    float width = bounds.size.width.value;
    float height = bounds.size.height.value;
    // A cell is at least as large as the radius, so the rounding of a corner stays within its
    // corner cell. Bounds of 24 by 24 with radius 4 give a cell of 6.
    float cell = std::max(radius, std::min(width, height) / 4);
    auto count = [cell](float side) {
        // Empty bounds with no radius give a cell of zero; the test avoids dividing by it and
        // yields a single cell, which is not painted.
        int n = cell > 0 ? std::max(1, int(std::floor(side / cell))) : 1;
        // An even count loses one, so both ends of a row or column have even indices: 24 / 6 = 4
        // becomes 3, and the cells stretch from 6 to 8.
        return n % 2 == 0 ? n - 1 : n;
    };
    int columns = count(width);
    int rows = count(height);
    float cell_width = width / float(columns);
    float cell_height = height / float(rows);
    std::vector<ivra::Bounds<ivra::Pixels>> cells;
    // Cells whose row and column add up to an odd number are painted. In a 3 by 3 board these are
    // the four that touch the middle cell by a side, which leaves the corners free.
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            if ((row + column) % 2 == 1)
                cells.push_back({ { bounds.origin.x + ivra::px(cell_width * float(column)), bounds.origin.y + ivra::px(cell_height * float(row)) },
                    { ivra::px(cell_width), ivra::px(cell_height) } });
    return cells;
}

Div ColorSwatch::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    float side = swatch_side(m_size, theme.density) / 16;
    float inner_radius = 4 * theme.radius_scale;
    auto box = div()
                   .id(m_id)
                   .rounded(6 * theme.radius_scale)
                   .border(1, m_selected ? palette.accent : palette.border)
                   .role(ivra::a11y::Role::Button)
                   .a11y_selected(m_selected)
                   .style([side, selected = m_selected](StyleRefinement& s) {
                       s.size = { Length::rems(side), Length::rems(side) };
                       // Neither growing nor shrinking keeps the box square when a flex row has
                       // too much or too little room.
                       s.flex_grow = 0;
                       s.flex_shrink = 0;
                       // The padding sets the fill off from the accent border, so the border reads
                       // as a ring around the colour.
                       if (selected)
                           s.padding = ivra::Edges<ivra::Maybe<ivra::DefiniteLength>>::all(ivra::DefiniteLength::rems(0.125f));
                   });
    if (m_name)
        box = std::move(box).a11y_label(*m_name);
    auto fill = div().rounded(inner_radius).bg(m_color).style([](StyleRefinement& s) {
        s.size = { Length::fraction(1), Length::fraction(1) };
    });
    if (m_color.a < 1.0f) {
        // Painting happens after render has returned, so the canvas takes its colours and radius
        // by value.
        auto board = ivra::elements::canvas::canvas([surface = palette.surface, cells = palette.active, inner_radius](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App&) {
            // Turns the radius from pixels at a 16 px rem into real ones, 4 becoming 5 at a 20 px
            // rem, and caps it at half the shorter side.
            float radius = std::min(std::min(bounds.size.width.value, bounds.size.height.value) / 2, inner_radius * window.rem_size().value / 16);
            window.paint_quad(ivra::PaintQuad { .background = ivra::Background::solid_color(surface), .bounds = bounds, .corner_radii = ivra::Corners<ivra::Pixels>::all(ivra::px(radius)) });
            for (auto const& cell : checker_cells(bounds, radius))
                window.paint_quad(ivra::PaintQuad { .background = ivra::Background::solid_color(cells), .bounds = cell });
        });
        board.style().size = { Length::fraction(1), Length::fraction(1) };
        // Out of the flow, the board takes no room beside the fill and both cover the same square.
        board.style().position = ivra::Position::Absolute;
        fill = div()
                   .style([](StyleRefinement& s) {
                       s.size = { Length::fraction(1), Length::fraction(1) };
                   })
                   .child(ivra::ElementBox::make(std::move(board)))
                   .child(std::move(fill));
    }
    box = std::move(box).child(std::move(fill));
    if (m_on_click)
        box = std::move(box)
                  .focus([color = palette.focus](StyleRefinement& s) { s.extras().border_color = color; })
                  .cursor(ivra::CursorStyle::PointingHand)
                  .on_mouse_down([](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App&) {
                      if (phase == ivra::DispatchPhase::Bubble && event.button == ivra::MouseButton::Left && hitbox.is_hovered(window))
                          window.prevent_default();
                  })
                  .on_click([callback = m_on_click](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) { (*callback)(window, app); });
    if (m_name)
        box = std::move(box).tooltip(primitives::tooltip::text(*m_name));
    (void)window;
    return box;
}

ColorPalette&& ColorPalette::columns(std::uint16_t count) &&
{
    // Zero columns would make the grid's width negative, as one gap is taken off below.
    if (count == 0)
        base::fatal("a palette needs a column");
    m_columns = count;
    return std::move(*this);
}

Div ColorPalette::render(ivra::Window&, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    // The last swatch of a row has no gap after it, so one gap is taken off. Eight columns at
    // density 1 give 8 * 30 / 16 - 0.375 = 14.625 rem, which is 8 sides of 24 px and 7 gaps of 6
    // px.
    float width = float(m_columns) * palette_pitch(theme.density) / 16 - GAP_REMS;
    auto grid = div().id(m_id).style([width](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_wrap = ivra::FlexWrap::Wrap;
        s.gap = { ivra::DefiniteLength::rems(GAP_REMS), ivra::DefiniteLength::rems(GAP_REMS) };
        s.extras().max_size.width = Length::rems(width);
    });
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        auto const& entry = m_entries[i];
        // Compared by exact colour, so two entries of the same colour are both marked.
        bool selected = m_selected && *m_selected == entry.color;
        // The closure outlives this palette, which is used up by rendering, so it holds its own
        // copies. A click is logged even without a pick callback.
        auto clicked = std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>(
            [id = m_id, name = entry.name, color = entry.color, callback = m_on_pick](ivra::Window& window, ivra::App& app) {
                LOG_INFO(LOG_TARGET, "color palette {}: {}", id.debug(), name);
                if (callback)
                    (*callback)(color, window, app);
            });
        // The index in the id keeps entries with equal names or colours apart.
        grid = std::move(grid).child(ivra::into_element(ColorSwatch(ivra::ElementId::named_child(m_id, ivra::SharedString(fmt::format("swatch-{}", i))), entry.color, 0)
                                                            .name(entry.name)
                                                            .selected(selected)
                                                            .on_click(std::move(clicked))));
    }
    return grid;
}

}
