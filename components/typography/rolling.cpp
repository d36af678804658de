/*
 * Renders a number that moves from its last target to a new one. The last change is kept as keyed
 * state in the window, and render compares it with the current value to decide whether a new
 * change begins. Both ends are then formatted alike, and either the whole number is interpolated
 * as text or the two texts are lined up from the right and each digit position scrolls by itself.
 * The digits depend on tabular figures and on one cell height shared by the row, the clips and the
 * columns.
 */
#include "components/typography/rolling.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/theme/theme.h"
#include "components/typography/format.h"
#include "components/typography/tabular.h"
#include "framework/app/app.h"
#include "framework/elements/animation.h"
#include "framework/elements/text.h"
#include "framework/text/utf8_chars.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::typography::rolling {

namespace {

using namespace std::chrono_literals;
using ivra::elements::div::Div;
using ivra::elements::div::div;

// One entry per decoded character rather than per byte, so the three-byte "−" fills a single
// position.
std::vector<std::string> characters(std::string_view text)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        auto len = ivra::text::decode_char(text, i).len;
        out.emplace_back(text.substr(i, len));
        i += len;
    }
    return out;
}

std::optional<int> digit(std::string const& character)
{
    if (character.size() == 1 && character[0] >= '0' && character[0] <= '9')
        return character[0] - '0';
    return std::nullopt;
}

// Separators count towards `min_digits`: 1234 with a minimum of 6 gives "01,234".
std::string shown(double value, AnimatedNumber const& number)
{
    return format::pad_number(format::format_number(number.decimals, U',', U'.', value), number.min_digits);
}

ivra::ElementBox text(std::string value)
{
    return ivra::ElementBox::make(ivra::elements::text::Text { ivra::SharedString(std::move(value)) });
}

// Both the digit columns and the counter use this, so the two modes share their length and easing.
ivra::elements::animation::Animation roll(ivra::App& app)
{
    return ivra::elements::animation::Animation(motion::duration(640ms, app)).with_easing(motion::ease_out_cubic);
}

// A clip one cell high over a column of the ten digits, which rolls up or down from the old digit
// to the new one.
Div rolling_digit(Cell const& cell, float height, ivra::ElementId id, ivra::App& app)
{
    auto digit_cell = [height](char d) { return div().size(ivra::Length::auto_(), ivra::Length::pixels(height)).child(text(std::string(1, d))); };
    float from = static_cast<float>(cell.from_digit.value_or(0));
    // The cell must have a `to_digit`; render sends the cells without one down the plain text
    // path.
    float to = static_cast<float>(*cell.to_digit);
    auto clip = div().size(ivra::Length::auto_(), ivra::Length::pixels(height)).overflow_hidden();
    // A digit that stays asks for no frames: a number shown for the first time would otherwise keep
    // the window drawing for the whole roll, which an inactive window paces to a few frames a second.
    // It is drawn alone: the figures are tabular, so one digit is as wide as the column of ten, and
    // the nine the clip hides cost every frame of a status bar that shows the zoom.
    if (from == to)
        return Div(std::move(clip).child(digit_cell(char('0' + *cell.to_digit))));
    auto column = div().style([](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
    });
    for (char d = '0'; d <= '9'; ++d)
        column = Div(std::move(column).child(digit_cell(d)));
    auto moving = ivra::elements::animation::with_animation(std::move(column), std::move(id), roll(app), [from, to, height](Div column, std::size_t, float e) {
        // The negative margin lifts the column by the digit reached so far. From 3 to 7 at e = 0.5
        // with 20 px cells it is -(3 + 2) * 20 = -100 px, which puts the 5 in the clip. A change
        // from 9 to 1 scrolls back through the digits between and does not wrap.
        return Div(std::move(column).style([=](ivra::StyleRefinement& s) { s.extras().margin.top = ivra::Length::pixels(-(from + (to - from) * e) * height); }));
    });
    return Div(std::move(clip).child(ivra::ElementBox::make(std::move(moving))));
}

}

std::vector<Cell> roll_cells(std::string_view old_text, std::string_view new_text)
{
    auto before = characters(old_text);
    auto after = characters(new_text);
    std::size_t count = std::max(before.size(), after.size());
    // Padding on the left keeps units under units: "99" to "100" compares " 99" with "100", so the
    // cells roll 0 to 1, 9 to 0 and 9 to 0.
    before.insert(before.begin(), count - before.size(), " ");
    after.insert(after.begin(), count - after.size(), " ");
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < count; ++i) {
        auto to = digit(after[i]);
        // The new character alone decides the kind of cell, so a digit that gives way to a
        // separator or a space is replaced at once.
        if (!to) {
            cells.push_back({ after[i], std::nullopt, std::nullopt });
            continue;
        }
        // A position that held no digit before starts its roll at 0.
        cells.push_back({ after[i], digit(before[i]).value_or(0), to });
    }
    return cells;
}

ivra::elements::div::Div AnimatedNumber::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    // The first render stores the value as both ends of the change, so a number does not roll when
    // it first appears.
    auto state = ivra::use_keyed_state<Change>(window, id, app, Change { value, value, 0 });
    Change change = app.read(state);
    if (change.to != value) {
        change = app.update_entity(state, [&](Change& c, auto&) {
            // `from` must take the old target before `to` is overwritten. If 5 becomes 8 and then
            // 9 during the roll, the next roll runs from 8 to 9. The returned copy lets this same
            // frame draw the new change.
            c.from = c.to;
            c.to = value;
            ++c.generation;
            return c;
        });
    }
    // An index above 7 uses the largest entry of the scale.
    float rems = TYPE_SCALE[std::min<std::uint8_t>(size, 7)] * theme.text_scale / 16;
    float scale = window.scale_factor();
    // Rounded to whole device pixels so that a column at rest, offset by a multiple of this
    // height, lands on the pixel grid. With a 16 px rem, size 3 and text scale 1 the height is
    // 16.8, which becomes 17 at scale factor 1.
    float height = std::round(window.rem_size().value * rems * 1.2f * scale) / scale;
    ivra::Hsla fg = color.value_or(theme.palette.fg);
    auto row = tabular_figures(div().id(id).style([&](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.text().font_size = ivra::AbsoluteLength::rems(rems);
        s.text().line_height = ivra::DefiniteLength::pixels(height);
        s.text().color = fg;
        s.size.height = ivra::Length::pixels(height);
        s.overflow_x = s.overflow_y = ivra::Overflow::Hidden;
    }));
    if (counting && change.from == change.to)
        return Div(std::move(row).child(text(shown(change.to, *this))));
    if (counting) {
        // The generation in the id gives each change an animation id of its own. The closure holds
        // copies of the change and the number, so it does not depend on this temporary object.
        auto counter = ivra::elements::animation::with_animation(div(), ivra::ElementId::named_integer(ivra::SharedString::from_static("count"), change.generation),
            roll(app), [change, number = *this](Div element, std::size_t, float e) {
                // Each step is formatted like the final value: from 10 to 20 at e = 0.25 the
                // figure is 12.5, shown with no decimals as "12".
                return Div(std::move(element).child(text(shown(change.from + (change.to - change.from) * double(e), number))));
            });
        return Div(std::move(row).child(ivra::ElementBox::make(std::move(counter))));
    }
    // Cells compare the shown texts, not the values: 1.2 to 1.4 with no decimals gives "1" twice,
    // and nothing rolls.
    auto cells = roll_cells(shown(change.from, *this), shown(change.to, *this));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i].to_digit) {
            row = Div(std::move(row).child(text(cells[i].text)));
            continue;
        }
        // Position 3 of generation 2 gets 2003. Ids of neighbouring generations stay distinct
        // while the number has no more than 1000 positions.
        auto roll_id = ivra::ElementId::named_integer(ivra::SharedString::from_static("roll"), i + change.generation * 1000);
        row = Div(std::move(row).child(rolling_digit(cells[i], height, std::move(roll_id), app)));
    }
    return row;
}

}
