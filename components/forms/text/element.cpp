/*
 * Draws a TextInput and routes its actions and mouse events. render builds the outer div, binds
 * actions to commands, and puts a TextElement inside. Each frame the element asks for a height,
 * then prepaint shapes the lines needed, settles the scroll and stores both in the input, and
 * paint draws from what was stored. The mouse handlers and caret_bounds read that same stored
 * layout, so they answer for the last frame laid out. Offsets come in two kinds, into the model's
 * text and into the shown text, and to_shown and from_shown cross between them.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "base/log.h"
#include "components/actions/actions.h"
#include "components/forms/text/segments.h"
#include "components/forms/text/text_input.h"
#include "components/i18n/i18n.h"
#include "components/theme/theme.h"
#include "framework/app/async_context.h"
#include "framework/element/element_box.h"
#include "framework/window/window.h"

// The text input's view and the element that lays out, scrolls and paints its text.
namespace ulvo_ivra_component::forms::text {

namespace {

constexpr std::string_view ELEMENT_TARGET = "ulvo_ivra_component::forms::text::element";
constexpr std::string_view BULLET = "\u2022";

ivra::Pixels px(float value)
{
    return ivra::Pixels(value);
}

// The text, wash, selection and caret of one frame, worked out in prepaint and drawn in paint.
struct TextElement {
    struct RequestLayoutState { };
    struct PrepaintState {
        // These rectangles are in window coordinates with the scroll already taken off, so paint
        // draws them as they are.
        std::vector<ivra::Bounds<ivra::Pixels>> selection;
        std::optional<ivra::Bounds<ivra::Pixels>> caret;
        ivra::Hsla selection_color;
        ivra::Hsla caret_color;
    };

    ivra::Entity<TextInput> input;

    // The element has no id of its own: what must last between frames, the layout and the scroll,
    // is kept in the TextInput.
    std::optional<ivra::ElementId> id() const { return std::nullopt; }

    // Takes the full width and a height of whole rows. A multi-line field grows with its text
    // between min_rows and max_rows and scrolls beyond that; with limits 2 and 6, one row of text
    // takes 2 rows and nine take 6.
    std::pair<ivra::LayoutId, RequestLayoutState> request_layout(ivra::GlobalElementId const*, ivra::Window& window, ivra::App& app)
    {
        TextInput const& state = app.read(input);
        float line_height = window.line_height().value;
        std::size_t rows = 1;
        if (auto multi = state.model().multi_line()) {
            std::size_t lines = std::size_t(std::ranges::count(state.text(), '\n')) + 1;
            // Wrapped rows aren't known until prepaint has the width, so the last frame's total
            // stands in, and a change in wrapping reaches the height one frame later. The count of
            // line breaks serves until there is a layout.
            if (state.layout() && !state.layout()->lines.empty())
                lines = state.layout()->total_rows;
            rows = std::clamp(lines, multi->min_rows, multi->max_rows);
        }
        ivra::Style style;
        style.size = { ivra::Length::fraction(1.0f), ivra::Length::pixels(line_height * float(rows)) };
        // Keeps a crowded flex parent from squeezing the field below its rows.
        style.flex_shrink = 0;
        return { window.request_layout(style, std::span<ivra::LayoutId const> {}), {} };
    }

    // The order matters here: lines are shaped, the caret is located, the scroll is settled from
    // it, and only then are the lines in view chosen and the selection and caret placed. The input
    // is updated last, because state and shown refer to its contents until then.
    PrepaintState prepaint(ivra::GlobalElementId const*, ivra::Bounds<ivra::Pixels> bounds, RequestLayoutState&, ivra::Window& window, ivra::App& app)
    {
        PrepaintState out;
        // Without a global theme the palette of a default one is used.
        auto const& palette = app.has_global<theme::Theme>() ? app.global<theme::Theme>().palette : theme::Theme {}.palette;
        out.selection_color = palette.selection;
        out.caret_color = palette.focus;
        TextInput const& state = app.read(input);
        ivra::TextStyle const& style = window.text_style();
        float line_height = window.line_height().value;
        ivra::Pixels font_size = style.font_size.to_pixels(window.rem_size());
        bool placeholder = state.text().empty();
        // The text itself is read in place: a copy of a long text each frame would double its memory.
        bool own_text = !placeholder && !state.model().masked();
        // Holds the placeholder or the bullets for as long as shown views them, so it must outlive
        // each use of shown below.
        std::string other_text = own_text ? std::string() : state.shown_text();
        std::string_view shown = own_text ? std::string_view(state.text()) : std::string_view(other_text);

        // Runs: the text's colour (the placeholder's subtle one), the composition underlined.
        ivra::TextRun base = ivra::to_run(style, shown.size());
        if (placeholder)
            base.color = palette.fg_subtle;
        auto marked = state.model().marked_range();
        std::optional<Selection> underlined;
        // The composition's offsets are in the model's text, which match the shown text only when
        // neither a placeholder nor bullets stand in for it. The ends are clamped so that no run
        // reaches past the text.
        if (marked && !placeholder && !state.model().masked())
            underlined = Selection { std::min(marked->start, shown.size()), std::min(marked->end, shown.size()) };
        // The runs of the shown bytes [from, from + len).
        auto runs_of = [&](std::size_t from, std::size_t len) {
            std::vector<ivra::TextRun> runs;
            auto push = [&](std::size_t a, std::size_t b, bool under) {
                if (b <= a)
                    return;
                // Runs differ from base in length and underline alone. Empty ones were turned away
                // above, so the lengths of those kept add up to len.
                ivra::TextRun run = base;
                run.len = b - a;
                if (under)
                    run.underline = ivra::UnderlineStyle { base.color, px(1), false };
                runs.push_back(run);
            };
            std::size_t to = from + len;
            if (!underlined) {
                push(from, to, false);
                return runs;
            }
            // Clamping to the piece splits it in up to three. With {2, 5} underlined, the piece
            // [0, 8) gives runs of 2, 3 and 3 bytes; for the piece [10, 14) both ends clamp to 10
            // and a single plain run of 4 remains.
            std::size_t a = std::clamp(underlined->start, from, to);
            std::size_t b = std::clamp(underlined->end, from, to);
            push(from, a, false);
            push(a, b, true);
            push(b, to, false);
            return runs;
        };

        bool multi = state.model().multi_line().has_value();
        // A single-line field leaves this empty, so its text is never wrapped and scrolls sideways
        // instead.
        std::optional<ivra::Pixels> wrap;
        if (multi)
            wrap = bounds.size.width;
        // Just the first shaped line is kept, so a caller must pass the bytes of one line without
        // its break.
        auto shape = [&](std::size_t from, std::size_t len) {
            auto runs = runs_of(from, len);
            auto shaped = window.text_system().shape_text(ivra::SharedString(shown.substr(from, len)), font_size, runs, wrap, std::nullopt);
            return std::move(shaped.front());
        };
        LayoutCache cache;
        cache.bounds = bounds;
        cache.line_height = line_height;
        cache.showing_placeholder = placeholder;
        float content_width = 0;
        auto lay = [&](std::size_t from, std::size_t len, float top) {
            auto line = shape(from, len);
            // Measured over the bytes the shaped line really holds, so that geometry and line
            // agree on where it ends.
            LineGeometry geometry(*line.layout, shown.substr(from, line.len()));
            // The widest row laid out so far bounds the sideways scroll further down.
            for (std::size_t r = 0; r < geometry.rows(); ++r)
                content_width = std::max(content_width, geometry.row_width(r));
            // first is an offset into the whole shown text even when a slice was shaped; code that
            // asks the geometry subtracts it first.
            return LaidLine { from, top, std::move(line), std::move(geometry) };
        };

        // The head, in the shown text.
        std::size_t head = placeholder ? 0 : state.to_shown(state.model().head());
        auto const& visible = state.visible_lines();
        // Only what can show is shaped: a long single line is cut to a slice around the caret,
        // and of many lines only those in view and the caret's are laid out; the others count
        // their rows, which are kept between frames.
        LineSpan single_line;
        std::span<LineSpan> spans;
        float top = 0;
        std::size_t caret_line = 0;
        if (!multi) {
            Selection slice = visible->slice_around(shown, head);
            single_line = { slice.start, slice.end - slice.start, 0, 1 };
            // The span views a local, which is why single_line is declared outside this block.
            spans = std::span(&single_line, 1);
            cache.lines.push_back(lay(slice.start, slice.end - slice.start, 0));
            top = line_height * float(cache.lines.back().geometry.rows());
        } else {
            // The callback gives a line's row count: a line wrapped at two places takes three
            // rows, one never wrapped takes one. Font size and width go in too, since row counts
            // depend on them.
            auto counted = visible->spans(shown, head, font_size.value, wrap->value, [&](std::size_t from, std::size_t len) { return shape(from, len).layout->wrap_boundaries.size() + 1; });
            spans = counted.spans;
            // Rows still estimated far from the caret are measured over the next frames.
            if (!counted.complete)
                window.request_animation_frame();
            // Each line starts where the rows before it end. With 20 pixel rows and counts 1, 3
            // and 1, the tops are 0, 20 and 80, and top ends as the full height, 100.
            for (LineSpan& span : spans) {
                span.top = top;
                top += line_height * float(span.rows);
            }
            auto after = std::ranges::upper_bound(spans, head, {}, &LineSpan::first);
            caret_line = after == spans.begin() ? 0 : std::size_t(after - spans.begin()) - 1;
        }
        // Rounding takes out the float error of the sum, and the floor of 1 avoids a division by
        // zero. The next request_layout reads this figure.
        cache.total_rows = std::size_t(std::lround(top / std::max(line_height, 1.0f)));
        // Both ends count as inside, so a caret after the line's last character is still found.
        // The place is in text coordinates, before scroll and bounds are applied.
        auto locate_in = [&](LaidLine const& line, std::size_t offset) -> std::optional<std::pair<float, float>> {
            if (offset < line.first || offset > line.first + line.line.len())
                return std::nullopt;
            CaretPlace place = line.geometry.caret(offset - line.first);
            return std::pair { place.x, line.top + line_height * float(place.row) };
        };
        std::optional<std::pair<float, float>> head_at;
        // Keyed by line number so that a line wanted both for the caret and for the view is shaped
        // once, and so that the lines come out from top to bottom, the order offset_at_point
        // needs.
        std::map<std::size_t, LaidLine> laid;
        auto lay_span = [&](std::size_t i) {
            if (!laid.contains(i))
                laid.emplace(i, lay(spans[i].first, spans[i].len, spans[i].top));
        };
        if (!multi) {
            head_at = locate_in(cache.lines.front(), head);
        } else {
            // The caret's line and its neighbours: moves up and down land on them.
            for (std::size_t i = caret_line == 0 ? 0 : caret_line - 1; i < std::min(spans.size(), caret_line + 2); ++i)
                lay_span(i);
            // The loop above always takes in caret_line when it is a valid index, so at() finds
            // it.
            head_at = locate_in(laid.at(caret_line), head);
        }

        bool focused = window.focused() && *window.focused() == state.focus_handle().id();
        // Scrolling keeps the caret inside the element.
        ivra::Point<float> scroll = state.scroll_offset();
        // A slice cut anew keeps the text where it was: the old slice's start stays in its place.
        if (!multi && state.layout() && !state.layout()->lines.empty()) {
            LaidLine const& was = state.layout()->lines.front();
            LaidLine const& now = cache.lines.front();
            // Say the old slice began at byte 0 and the new one begins at byte 100, which stood at
            // x 700: a scroll of 900 becomes 200 and the same glyphs stay put. The second case
            // adds the distance back when the slice moves left. Slices that don't meet have no
            // common point, and the scroll is left to the steps below.
            if (was.first < now.first && now.first <= was.first + was.line.len())
                scroll.x -= was.geometry.caret(now.first - was.first).x;
            else if (now.first < was.first && was.first <= now.first + now.line.len())
                scroll.x += now.geometry.caret(was.first - now.first).x;
        }
        float width = bounds.size.width.value;
        float height = bounds.size.height.value;
        // Moves the view just far enough to show the caret, with one pixel kept for it. In a field
        // 200 wide with no scroll, a caret at x 250 makes the scroll 51.
        if (head_at && focused && !multi) {
            if (head_at->first < scroll.x)
                scroll.x = head_at->first;
            if (head_at->first + 1 > scroll.x + width)
                scroll.x = head_at->first + 1 - width;
        }
        // Unlike the sideways case this doesn't ask for focus, so a multi-line field keeps the
        // head's row in view without it.
        if (head_at && multi) {
            if (head_at->second < scroll.y)
                scroll.y = head_at->second;
            if (head_at->second + line_height > scroll.y + height)
                scroll.y = head_at->second + line_height - height;
        }
        // Takes back scroll that deleted text or a larger field left over. The extra 1 matches the
        // caret's pixel above; without it a caret at the very end would be cut off again.
        scroll.x = std::clamp(scroll.x, 0.0f, std::max(0.0f, content_width + 1 - width));
        scroll.y = std::clamp(scroll.y, 0.0f, std::max(0.0f, top - height));
        if (multi) {
            auto first_shown = std::ranges::upper_bound(spans, scroll.y, {}, &LineSpan::top);
            std::size_t i = first_shown == spans.begin() ? 0 : std::size_t(first_shown - spans.begin()) - 1;
            for (; i < spans.size() && spans[i].top < scroll.y + height; ++i)
                lay_span(i);
            // The lines are moved out, so laid must not be used after this.
            for (auto& [index, line] : laid)
                cache.lines.push_back(std::move(line));
        }
        float ox = bounds.origin.x.value - scroll.x;
        float oy = bounds.origin.y.value - scroll.y;

        // The wash: each row's share of the selection, one rectangle a visual run.
        Selection selection = state.selection();
        if (!selection.empty() && !placeholder) {
            // The selection is in the model's text and the lines are in the shown text, so both
            // ends cross over before they are compared.
            std::size_t s = state.to_shown(selection.start);
            std::size_t e = state.to_shown(selection.end);
            for (LaidLine const& line : cache.lines) {
                std::size_t h = line.first;
                std::size_t n = line.line.len();
                std::size_t a = std::max(s, h);
                std::size_t b = std::min(e, h + n);
                // Equal ends aren't skipped: an empty line at 5 inside the selection [2, 9) has a
                // and b both 5, and must still reach the step that marks its break.
                if (b < a)
                    continue;
                for (WashSpan span : line.geometry.wash(a - h, b - h))
                    out.selection.push_back({ { px(ox + span.left), px(oy + line.top + line_height * float(span.row)) }, { px(span.right - span.left), px(line_height) } });
                // A selection that runs past the line's end shows its break as selected.
                if (e > h + n) {
                    CaretPlace end = line.geometry.caret(n);
                    // Reaches from the end of the text to the field's right edge, which lies at
                    // width + scroll.x in text coordinates.
                    out.selection.push_back({ { px(ox + end.x), px(oy + line.top + line_height * float(end.row)) }, { px(std::max(0.0f, width + scroll.x - end.x)), px(line_height) } });
                }
            }
        }

        // The caret: whole device pixels, never thinner than one.
        if (focused && state.caret_visible() && head_at) {
            float scale = window.scale_factor();
            // Worked out in device pixels and divided back. With a rem of 16 the width is 1.5: at
            // scale 1 it rounds to 2 pixels, at scale 2 it is exactly 3 device pixels.
            float caret_width = std::max(std::round(0.09375f * window.rem_size().value * scale), 1.0f) / scale;
            // Rounded after the scroll and origin are added, since it is the final position that
            // must land on a device pixel.
            float x = std::round((ox + head_at->first) * scale) / scale;
            float y = std::round((oy + head_at->second) * scale) / scale;
            out.caret = ivra::Bounds<ivra::Pixels> { { px(x), px(y) }, { px(caret_width), px(line_height) } };
        }
        // Layout and scroll go in together, as paint and the hit tests combine them.
        app.update_entity(input, [&](TextInput& value, ivra::Context<TextInput>&) { value.store_layout(std::move(cache), scroll); });
        return out;
    }

    // Draws from the layout stored by prepaint, clipped to the field, in order from back to front:
    // line backgrounds, the selection, the text, then the caret. A wash drawn after the text would
    // cover it.
    void paint(ivra::GlobalElementId const*, ivra::Bounds<ivra::Pixels> bounds, RequestLayoutState&, PrepaintState& prepainted, ivra::Window& window, ivra::App& app)
    {
        TextInput const& state = app.read(input);
        // Given anew at each paint, so the handler carries the current masking, and weakly, so it
        // doesn't keep the input alive.
        window.handle_input(state.focus_handle(), TextInput::input_handler(input.downgrade(), window.handle().id, app.to_async(), state.model().masked()));
        window.with_content_mask(ivra::ContentMask { bounds }, [&] {
            auto const& layout = state.layout();
            if (!layout)
                return;
            ivra::Point<float> scroll = state.scroll_offset();
            auto origin = [&](LaidLine const& line) {
                return ivra::Point<ivra::Pixels> { px(bounds.origin.x.value - scroll.x), px(bounds.origin.y.value - scroll.y + line.top) };
            };
            for (LaidLine const& line : layout->lines)
                line.line.paint_background(origin(line), px(layout->line_height), ivra::TextAlign::Left, std::nullopt, window, app);
            for (auto const& rect : prepainted.selection)
                window.paint_quad(ivra::PaintQuad { .background = ivra::Background::solid_color(prepainted.selection_color), .bounds = rect });
            for (LaidLine const& line : layout->lines)
                if (auto painted = line.line.paint(origin(line), px(layout->line_height), ivra::TextAlign::Left, std::nullopt, window, app); !painted)
                    LOG_ERROR(ELEMENT_TARGET, "text input: paint failed: {}", painted.error().text());
            if (prepainted.caret)
                window.paint_quad(ivra::PaintQuad { .background = ivra::Background::solid_color(prepainted.caret_color), .bounds = *prepainted.caret });
        });
        // A drag that leaves the field goes on selecting wherever the pointer is. The listeners are
        // there whether or not a drag is under way, and ask at the event: a move that comes before
        // the frame after the press would otherwise meet the last frame's listeners, which had none,
        // and be lost.
        window.on_mouse_event<ivra::MouseMoveEvent>([input = input](ivra::MouseMoveEvent const& event, ivra::DispatchPhase phase, ivra::Window&, ivra::App& app) {
            // The button is checked as well as selecting(), so a move with the left button up
            // extends nothing even if the input still counts as selecting.
            if (phase != ivra::DispatchPhase::Bubble || event.pressed_button != ivra::MouseButton::Left || !app.read(input).selecting())
                return;
            app.update_entity(input, [&](TextInput& state, ivra::Context<TextInput>& cx) { state.drag_to(event.position, cx); });
        });
        // And it ends at the release, inside the field or not.
        window.on_mouse_event<ivra::MouseUpEvent>([input = input](ivra::MouseUpEvent const& event, ivra::DispatchPhase phase, ivra::Window&, ivra::App& app) {
            // A release that ends no drag of this input leaves it untouched.
            if (phase != ivra::DispatchPhase::Capture || event.button != ivra::MouseButton::Left || !app.read(input).selecting())
                return;
            app.update_entity(input, [&](TextInput& state, ivra::Context<TextInput>&) { state.release(); });
        });
    }
};

// Binds action type A to a command on the root. The listener holds the input weakly and acts in
// the bubble phase alone, so one dispatch performs the command once rather than in both phases.
template<typename A>
void answer(ivra::elements::div::Div& root, ivra::WeakEntity<TextInput> weak, Command command)
{
    root.interactivity().reactions().action_listeners.emplace_back(ivra::type_id<A>(),
        std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
            [weak, command](ivra::Action const&, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
                if (phase != ivra::DispatchPhase::Bubble)
                    return;
                if (auto input = weak.upgrade())
                    app.update_entity(*input, [&](TextInput& state, ivra::Context<TextInput>& cx) { state.perform(command, window, cx); });
            }));
}

}

// The text as the user sees it. An empty field gives its placeholder even when masked; otherwise
// masking gives one bullet for each grapheme cluster, so an accented letter made of several code
// points shows as one.
std::string TextInput::shown_text() const
{
    if (m_model.text().empty())
        return std::string(m_placeholder.view());
    if (!m_model.masked())
        return m_model.text();
    std::string bullets;
    for (std::size_t n = grapheme_count(m_model.text()); n > 0; --n)
        bullets += BULLET;
    return bullets;
}

// Counts the clusters before offset and gives the bytes of as many bullets. In "añb", offset 3 has
// two clusters before it, so it becomes 6, as a bullet takes three bytes.
std::size_t TextInput::to_shown(std::size_t offset) const
{
    if (!m_model.masked())
        return offset;
    return BULLET.size() * grapheme_count(std::string_view(m_model.text()).substr(0, offset));
}

// Undoes to_shown: 6 divided by 3 is two clusters, which lead back to offset 3 in "añb". An offset
// within a bullet rounds down to that bullet's start.
std::size_t TextInput::from_shown(std::size_t offset) const
{
    if (!m_model.masked())
        return offset;
    return offset_after_graphemes(m_model.text(), offset / BULLET.size());
}

void TextInput::store_layout(LayoutCache layout, ivra::Point<float> scroll)
{
    m_layout = std::move(layout);
    m_scroll = scroll;
}

// Maps a window position to an offset in the model's text. Above the text it gives 0 and below the
// last line laid out the end of the whole text, so a drag that leaves the field still has a
// target.
std::size_t TextInput::offset_at_point(float x, float y) const
{
    if (!m_layout || m_layout->showing_placeholder)
        return 0;
    float ty = y - m_layout->bounds.origin.y.value + m_scroll.y;
    if (ty < 0)
        return 0;
    for (LaidLine const& line : m_layout->lines) {
        float bottom = line.top + m_layout->line_height * float(line.geometry.rows());
        // Lines run from top to bottom, so the first whose bottom lies below the point is the one
        // hit.
        if (bottom <= ty)
            continue;
        float tx = std::max(0.0f, x - m_layout->bounds.origin.x.value + m_scroll.x);
        // Rows are counted within the line: with its top at 40 and rows of 20, a ty of 65 gives
        // row 1.
        auto row = std::size_t((ty - line.top) / m_layout->line_height);
        std::size_t shown = line.first + std::min(line.geometry.offset_at(row, tx), line.line.len());
        // The shown offset goes back to the model's text and then on to a cluster boundary, so the
        // caret can't land within a character.
        return grapheme_ceil(m_model.text(), from_shown(shown));
    }
    return m_model.text().size();
}

// Gives a caret's place in window coordinates with no width and one row's height. An offset in a
// line that wasn't laid out gives nullopt, which callers must expect.
std::optional<ivra::Bounds<ivra::Pixels>> TextInput::caret_bounds(std::size_t offset) const
{
    if (!m_layout)
        return std::nullopt;
    float lh = m_layout->line_height;
    auto at = [&](float x, float y) {
        return ivra::Bounds<ivra::Pixels> { { px(m_layout->bounds.origin.x.value + x - m_scroll.x), px(m_layout->bounds.origin.y.value + y - m_scroll.y) }, { px(0), px(lh) } };
    };
    // The lines laid out are the placeholder's here, so the model's offsets can't be looked up in
    // them.
    if (m_layout->showing_placeholder)
        return at(0, 0);
    std::size_t shown = to_shown(offset);
    for (LaidLine const& line : m_layout->lines) {
        if (shown < line.first || shown > line.first + line.line.len())
            continue;
        CaretPlace place = line.geometry.caret(shown - line.first);
        return at(place.x, line.top + lh * float(place.row));
    }
    return std::nullopt;
}

// One click places the caret and starts a drag, two select a word, and three or more select a
// line. The click count is tested before shift, so shift has no effect on double and triple
// clicks.
void TextInput::on_mouse_down(ivra::MouseDownEvent const& event, ivra::Window& window, ivra::Context<TextInput>& cx)
{
    if (m_model.disabled())
        return;
    window.focus(m_focus_handle, cx.app());
    std::size_t p = offset_at_point(event.position.x.value, event.position.y.value);
    std::string const& text = m_model.text();
    if (event.click_count == 2) {
        // Where there is no word at the point the caret is just placed there.
        if (auto word = word_segment_at(text, p))
            m_model.select_range(word->first, word->second);
        else
            m_model.collapse_to(p);
        cx.notify();
        return;
    }
    if (event.click_count >= 3) {
        // Looks for the break before p, and p of 0 is kept apart because p - 1 would wrap round.
        // In "ab\ncd" with p at 4 the break at 2 is found, so start is 3; no later break exists,
        // and min turns npos into 5. The line's own break stays unselected.
        std::size_t start = p == 0 ? 0 : text.rfind('\n', p - 1);
        start = start == std::string::npos || p == 0 ? 0 : start + 1;
        std::size_t end = std::min(text.find('\n', p), text.size());
        m_model.select_range(start, end);
        cx.notify();
        return;
    }
    if (event.modifiers.shift) {
        m_model.extend_to(p);
    } else {
        // The move and release listeners set up in paint ask for this flag, so it is what makes
        // the following moves a drag.
        m_selecting = true;
        m_model.collapse_to(p);
    }
    restart_blink(cx);
}

void TextInput::on_secondary_press(ivra::MouseDownEvent const& event, ivra::Window& window, ivra::Context<TextInput>& cx)
{
    if (m_model.disabled())
        return;
    window.focus(m_focus_handle, cx.app());
    std::size_t p = offset_at_point(event.position.x.value, event.position.y.value);
    Selection s = m_model.selection();
    // A press on the selection, its ends included, keeps it, so that a command that follows can
    // act on it; a press elsewhere moves the caret there.
    if (!s.empty() && s.start <= p && p <= s.end)
        return;
    m_model.collapse_to(p);
    restart_blink(cx);
}

// Moves one end of the selection to the pointer and restarts the blink, so the caret doesn't stay
// hidden while it moves.
void TextInput::drag_to(ivra::LogicalPoint position, ivra::Context<TextInput>& cx)
{
    m_model.extend_to(offset_at_point(position.x.value, position.y.value));
    restart_blink(cx);
}

ivra::elements::div::Div TextInput::render(ivra::Window& window, ivra::Context<TextInput>& cx)
{
    auto weak = cx.weak_entity();
    // The key context is what key bindings for these actions can match on. The accessible label
    // falls back to the placeholder when none was set.
    auto root = ivra::elements::div::div()
                    .id(ivra::ElementId::name(ivra::SharedString::from_static("ulvo-text-input")))
                    .key_context("UlvoInput")
                    .track_focus(m_focus_handle)
                    .cursor(m_model.disabled() ? ivra::CursorStyle::OperationNotAllowed : ivra::CursorStyle::IBeam)
                    .role(m_model.masked() ? ivra::a11y::Role::PasswordInput : ivra::a11y::Role::TextInput)
                    .a11y_label(m_label.view().empty() ? m_placeholder : m_label);
    // Only while a client reads the window: the value is a copy of the whole text each render, and
    // the window renders anew when a client comes.
    if (!m_model.masked() && window.accessibility_active())
        root = std::move(root).a11y_value(ivra::SharedString(m_model.text()));
    if (m_model.disabled())
        root = std::move(root).a11y_description(i18n::text(cx.app(), "state.unavailable"));
    // The bindings are made whether or not the field is disabled or multi-line, so perform has to
    // decide what a command means in that state.
    answer<ulvo_input::Left>(root, weak, Command::Left);
    answer<ulvo_input::Right>(root, weak, Command::Right);
    answer<ulvo_input::Up>(root, weak, Command::Up);
    answer<ulvo_input::Down>(root, weak, Command::Down);
    answer<ulvo_input::Home>(root, weak, Command::Home);
    answer<ulvo_input::End>(root, weak, Command::End);
    answer<ulvo_input::WordLeft>(root, weak, Command::WordLeft);
    answer<ulvo_input::WordRight>(root, weak, Command::WordRight);
    answer<ulvo_input::SelectLeft>(root, weak, Command::SelectLeft);
    answer<ulvo_input::SelectRight>(root, weak, Command::SelectRight);
    answer<ulvo_input::SelectUp>(root, weak, Command::SelectUp);
    answer<ulvo_input::SelectDown>(root, weak, Command::SelectDown);
    answer<ulvo_input::SelectHome>(root, weak, Command::SelectHome);
    answer<ulvo_input::SelectEnd>(root, weak, Command::SelectEnd);
    answer<ulvo_input::SelectWordLeft>(root, weak, Command::SelectWordLeft);
    answer<ulvo_input::SelectWordRight>(root, weak, Command::SelectWordRight);
    answer<ulvo_input::SelectAll>(root, weak, Command::SelectAll);
    answer<ulvo_input::Backspace>(root, weak, Command::Backspace);
    answer<ulvo_input::Delete>(root, weak, Command::Delete);
    answer<ulvo_input::DeleteWordLeft>(root, weak, Command::DeleteWordLeft);
    answer<ulvo_input::Enter>(root, weak, Command::Enter);
    answer<ulvo_input::Newline>(root, weak, Command::Newline);
    answer<ulvo_input::Submit>(root, weak, Command::Submit);
    answer<ulvo_input::Copy>(root, weak, Command::Copy);
    answer<ulvo_input::Cut>(root, weak, Command::Cut);
    answer<ulvo_input::Paste>(root, weak, Command::Paste);
    answer<ulvo_input::Undo>(root, weak, Command::Undo);
    answer<ulvo_input::Redo>(root, weak, Command::Redo);
    answer<ulvo_input::ShowCharacterPalette>(root, weak, Command::ShowCharacterPalette);
    // Shared by the mouse handlers below, which copy it and the weak handle; an input that is gone
    // ignores the event.
    auto update = [](ivra::WeakEntity<TextInput> const& weak, ivra::App& app, auto&& work) {
        if (auto input = weak.upgrade())
            app.update_entity(*input, [&](TextInput& state, ivra::Context<TextInput>& cx) { work(state, cx); });
    };
    return std::move(root)
        .on_mouse_down([weak, update](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
            // Hover is asked so that a press on something else, or on an element covering the
            // field, doesn't take the focus.
            if (phase != ivra::DispatchPhase::Bubble || !hitbox.is_hovered(window))
                return;
            if (event.button == ivra::MouseButton::Left)
                update(weak, app, [&](TextInput& state, auto& cx) { state.on_mouse_down(event, window, cx); });
            else if (event.button == ivra::MouseButton::Right)
                update(weak, app, [&](TextInput& state, auto& cx) { state.on_secondary_press(event, window, cx); });
        })
        .on_mouse_up([weak, update](ivra::MouseUpEvent const& event, ivra::DispatchPhase, ivra::Hitbox const&, ivra::Window&, ivra::App& app) {
            // Neither selecting() nor the phase is asked here, so release() can run with no drag
            // under way and more than once for a single event; it must bear both.
            if (event.button == ivra::MouseButton::Left)
                update(weak, app, [](TextInput& state, auto&) { state.release(); });
        })
        .child(ivra::ElementBox::make(TextElement { *cx.weak_entity().upgrade() }));
}

}
