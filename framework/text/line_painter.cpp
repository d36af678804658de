// Shaped lines into scene primitives: glyphs, decorations and backgrounds, row by row.
#include <algorithm>
#include <optional>
#include <utility>

#include "base/fatal.h"
#include "framework/text/line_canvas.h"
#include "framework/text/shaped_line.h"
#include "framework/text/text_system.h"
#include "framework/text/window_text_system.h"

namespace ivra {

namespace {

// Center is the origin plus half the spare width, done in one halving. With origin 10, align width
// 100 and a row 40 wide, Center gives (20 + 100 - 40) / 2 = 40 and Right gives 70. A row wider
// than the align width starts left of the origin.
Pixels aligned_x(Pixels origin_x, Pixels align_width, Pixels row_width, TextAlign align)
{
    switch (align) {
    case TextAlign::Center: return (origin_x * 2 + align_width - row_width) * 0.5f;
    case TextAlign::Right: return origin_x + align_width - row_width;
    case TextAlign::Left: break;
    }
    return origin_x;
}

// Walks the glyphs of a line as both painters do: rows split at the wrap boundaries and placed by
// the alignment, decoration runs switched by the glyphs' byte indices.
class LineWalk {
public:
    // The walk keeps a reference to `line`, so the LinePaint has to outlive it. Without an align
    // width the unwrapped width stands in, which puts a line with no breaks at its origin whatever
    // the alignment.
    explicit LineWalk(LinePaint const& line)
        : m_line(line)
        , m_align_width(line.align_width.value_or(line.layout.width))
    {
        // Glyph positions run on along the unwrapped line, so the x of the first boundary's glyph
        // is also the width of the first row.
        Pixels first_row = line.boundaries.empty() ? line.layout.width : glyph_x(line.boundaries[0]);
        m_row = { aligned_x(line.origin.x, m_align_width, first_row, line.align), line.origin.y };
    }

    Point<Pixels> row() const { return m_row; }
    std::size_t run_end() const { return m_run_end; }

    // Moves to the glyph and tells whether it starts a new row; the caller then finishes what the
    // old row holds and calls `break_row`.
    bool advance(std::size_t run_ix, std::size_t glyph_ix, ShapedGlyph const& glyph)
    {
        // Adding the distance from the last glyph, not the position itself, keeps the row's own
        // shift. Glyphs at 0, 10, 20 and 30 with a break at 20 and a left origin of 5 go to 5, 15
        // and 25; `break_row` then sets 5 again and the last glyph lands at 15. That 25 is where
        // the old row ends.
        m_row.x += glyph.position.x - m_previous_x;
        m_previous_x = glyph.position.x;
        // Only the next boundary is compared, so boundaries have to come in the order the glyphs
        // are walked. A true result not followed by `break_row` would keep later breaks from being
        // seen.
        return m_next_boundary < m_line.boundaries.size() && m_line.boundaries[m_next_boundary] == WrapBoundary { run_ix, glyph_ix };
    }

    void break_row(ShapedGlyph const& glyph)
    {
        ++m_next_boundary;
        Pixels end = m_next_boundary < m_line.boundaries.size() ? glyph_x(m_line.boundaries[m_next_boundary]) : m_line.layout.width;
        m_row.x = aligned_x(m_line.origin.x, m_align_width, end - glyph.position.x, m_line.align);
        m_row.y += m_line.line_height;
    }

    struct RunSwitch {
        bool switched = false;
        // None when the runs are used up.
        DecorationRun const* run = nullptr;
        // Where the run in force before the switch ended; a decoration started at the switch takes
        // it as the start of its byte range.
        std::size_t previous_end = 0;
    };

    // Runs are stepped forward only. With runs of 3, 2 and 4 bytes, index 0 enters the first (end
    // 3), indices 1 and 2 report no switch, and index 7 passes over the second run to the third
    // (end 9). The end starts at 0, so the first glyph always switches. `run` points into the
    // line's own runs.
    RunSwitch switch_run(std::size_t index)
    {
        if (index < m_run_end)
            return {};
        RunSwitch result { true, nullptr, m_run_end };
        while (m_next_run < m_line.runs.size()) {
            DecorationRun const& run = m_line.runs[m_next_run++];
            m_run_sum += run.len;
            if (m_run_sum > index) {
                m_run_end = m_run_sum;
                result.run = &run;
                return result;
            }
        }
        // Past the last run the end becomes the length of the text, so the remaining glyphs don't
        // report the same switch again.
        m_run_end = m_line.layout.len;
        return result;
    }

    // Where the last row ends: as far past its last glyph as the line's width reaches past that
    // glyph, so that a centred or right-aligned row ends where it is drawn.
    Pixels row_end() const { return m_row.x + m_line.layout.width - m_previous_x; }

private:
    // Gives the x along the unwrapped line. Both indices are checked before use, and a boundary
    // past the last glyph of its run is fatal too: it has to name the glyph that starts a row.
    Pixels glyph_x(WrapBoundary boundary) const
    {
        auto const& runs = m_line.layout.runs;
        if (boundary.run_ix >= runs.size() || boundary.glyph_ix >= runs[boundary.run_ix].glyphs.size())
            base::fatal("a wrap boundary names a glyph of its layout");
        return runs[boundary.run_ix].glyphs[boundary.glyph_ix].position.x;
    }

    LinePaint const& m_line;
    Pixels m_align_width;
    Point<Pixels> m_row;
    Pixels m_previous_x;
    std::size_t m_next_boundary = 0;
    std::size_t m_next_run = 0;
    std::size_t m_run_sum = 0;
    std::size_t m_run_end = 0;
};

// An underline or strikethrough being drawn: where it starts, how it looks and what text it covers.
struct Decoration {
    Point<Pixels> start;
    // Strikethroughs are kept in this form too, with `wavy` false. The colour is always set here,
    // since a style without one takes its run's colour when the decoration starts.
    UnderlineStyle style;
    std::size_t range_start = 0;
    std::size_t range_end = 0;
};

// Moving out of an optional leaves it engaged, so the slot is emptied explicitly. The painters
// test the slot right after this to decide whether a new decoration may start in it.
template<typename T>
std::optional<T> take(std::optional<T>& slot)
{
    return std::exchange(slot, std::nullopt);
}

// Tells whether a decoration can go on into the next run as one stroke. A next style without a
// colour of its own never matches, as it would take the colour of its run; the stroke then ends
// and a new one starts at the same x.
bool same_line_style(UnderlineStyle const& in_progress, UnderlineStyle const& next)
{
    return next.color && *next.color == *in_progress.color && next.thickness.value == in_progress.thickness.value && next.wavy == in_progress.wavy;
}

// Strict on all four sides: boxes that only share an edge, such as 0 to 10 and 10 to 20, do not
// overlap.
bool overlaps(Bounds<Pixels> a, Bounds<Pixels> b)
{
    return a.left().value < b.right().value && a.right().value > b.left().value && a.top().value < b.bottom().value
        && a.bottom().value > b.top().value;
}

}

// Ignores the byte range that `paint_line` hands to an underline painter and draws the plain
// stroke. The painter is built on the first call and lives on, so the reference may be kept.
UnderlinePainter const& scene_underline_painter()
{
    static UnderlinePainter const painter = [](std::size_t, std::size_t, UnderlineStyle const& style, LineCanvas& canvas, Point<Pixels> start,
                                                Pixels width) { canvas.paint_underline(start, width, style); };
    return painter;
}

// One pass over the glyphs, painting each as it is reached. A decoration is only noted when it
// starts and drawn when it ends, at a row break, at a run switch or after the last glyph, because
// its width isn't known sooner.
base::Result<void> paint_line(LinePaint const& line, UnderlinePainter const& underline_painter, LineCanvas& canvas, App&)
{
    return paint_in_layer(canvas, line.line_box, [&]() -> base::Result<void> {
        LineLayout const& layout = line.layout;
        Pixels height = line.line_height;
        // The spare height is split evenly above and below the text. With height 20, ascent 12 and
        // descent 4 the baseline lies at 2 + 12 = 14, the underline at about 16.5 and the
        // strikethrough at (6 + 14) / 2 = 10, all measured from the top of the row.
        Pixels top_space = (height - layout.ascent - layout.descent) * 0.5f;
        Pixels baseline = top_space + layout.ascent;
        Pixels underline_offset = baseline + layout.descent * 0.618f;
        Pixels strikethrough_offset = (layout.ascent * 0.5f + baseline) * 0.5f;
        Bounds<Pixels> mask = canvas.paint_clip();
        auto& texts = canvas.text_system().text_system();

        LineWalk walk(line);
        // Used as it stands only when the line has no decoration runs; glyphs past the last run
        // keep that run's colour.
        Hsla color = Hsla::black();
        std::optional<Decoration> underline;
        std::optional<Decoration> strikethrough;
        Pixels half_glyph;
        // A decoration that ends where it began is drawn half a glyph wide, ending there.
        auto draw = [&](Decoration const& d, bool is_underline, Pixels end_x) {
            // A copy, since after a row break the decoration itself stays open and gets a new
            // start.
            Point<Pixels> start = d.start;
            if (start.x == end_x)
                start.x -= half_glyph;
            if (is_underline)
                underline_painter(d.range_start, d.range_end, d.style, canvas, start, end_x - start.x);
            else
                canvas.paint_strikethrough(start, end_x - start.x, StrikethroughStyle { d.style.color, d.style.thickness });
        };
        // Call it only after `switch_run` has returned a run: it reads the colour through
        // `to.run`, and `run_end` is by then the end of the new run.
        auto start = [&](std::optional<Decoration>& slot, std::optional<Hsla> own_color, Pixels thickness, bool wavy, Pixels offset,
                         LineWalk::RunSwitch const& to) {
            Point<Pixels> at { walk.row().x, walk.row().y + offset };
            slot = Decoration { at, UnderlineStyle { own_color.value_or(to.run->color), thickness, wavy }, to.previous_end, walk.run_end() };
        };

        for (std::size_t run_ix = 0; run_ix < layout.runs.size(); ++run_ix) {
            ShapedRun const& run = layout.runs[run_ix];
            // One box for the whole font stands for each glyph of the run, both in the clip test
            // and for the half-glyph width.
            Size<Pixels> glyph_size = texts.bounding_box(run.font_id, layout.font_size).size;
            half_glyph = glyph_size.width / 2;
            for (std::size_t glyph_ix = 0; glyph_ix < run.glyphs.size(); ++glyph_ix) {
                ShapedGlyph const& glyph = run.glyphs[glyph_ix];
                if (walk.advance(run_ix, glyph_ix, glyph)) {
                    for (auto [slot, is_underline] : { std::pair { &underline, true }, std::pair { &strikethrough, false } }) {
                        if (!*slot)
                            continue;
                        // Drawn before `break_row`, while the walk's x is still the end of the old
                        // row. If the run ends at this very glyph the decoration is closed, so it
                        // leaves no stroke on the new row; with a run ending at 5, a break at
                        // index 5 closes it and one at index 3 carries it over.
                        draw(**slot, is_underline, walk.row().x);
                        if (glyph.index >= walk.run_end())
                            slot->reset();
                    }
                    walk.break_row(glyph);
                    // What goes on past the break starts again where the new row is drawn.
                    for (auto* slot : { &underline, &strikethrough })
                        if (*slot)
                            (*slot)->start = { walk.row().x, (*slot)->start.y + height };
                }

                // Comes after the row break, so that a decoration starting with this glyph starts
                // on the new row.
                if (auto to = walk.switch_run(glyph.index); to.switched) {
                    std::optional<Decoration> ended_underline;
                    std::optional<Decoration> ended_strikethrough;
                    if (!to.run) {
                        ended_underline = take(underline);
                        ended_strikethrough = take(strikethrough);
                    } else {
                        auto const& next_underline = to.run->underline;
                        // Runs 0 to 5 and 5 to 9 with the same explicit style become one stroke
                        // covering 0 to 9; only the range grows, the start stays.
                        if (underline && next_underline && same_line_style(underline->style, *next_underline))
                            underline->range_end = walk.run_end();
                        else
                            ended_underline = take(underline);
                        if (!underline && next_underline)
                            start(underline, next_underline->color, next_underline->thickness, next_underline->wavy, underline_offset, to);

                        auto const& next_strikethrough = to.run->strikethrough;
                        UnderlineStyle as_line;
                        if (next_strikethrough)
                            as_line = { next_strikethrough->color, next_strikethrough->thickness, false };
                        if (strikethrough && next_strikethrough && same_line_style(strikethrough->style, as_line))
                            strikethrough->range_end = walk.run_end();
                        else
                            ended_strikethrough = take(strikethrough);
                        if (!strikethrough && next_strikethrough)
                            start(strikethrough, next_strikethrough->color, next_strikethrough->thickness, false, strikethrough_offset, to);
                        color = to.run->color;
                    }
                    // The x of this glyph is where the run before it ends. The new decoration
                    // already sits in the slot, which is why the ended one was taken out into a
                    // variable of its own.
                    if (ended_underline)
                        draw(*ended_underline, true, walk.row().x);
                    if (ended_strikethrough)
                        draw(*ended_strikethrough, false, walk.row().x);
                }

                // Only the painting is skipped. The walk, the breaks and the run switches above
                // have to see clipped glyphs too, or the later ones would lose their place, colour
                // and decorations.
                if (!overlaps({ walk.row(), glyph_size }, mask))
                    continue;
                // The walk's x already includes the glyph's own x, so only its y is added here.
                Point<Pixels> at { walk.row().x, walk.row().y + baseline + glyph.position.y };
                auto painted = glyph.is_emoji ? canvas.paint_emoji(at, run.font_id, glyph.id, layout.font_size)
                                              : canvas.paint_glyph(at, run.font_id, glyph.id, layout.font_size, color);
                if (!painted)
                    return painted;
            }
        }
        // No later glyph marks the end of what is still open, so the end of the row is worked out
        // from the line's width.
        if (underline)
            draw(*underline, true, walk.row_end());
        if (strikethrough)
            draw(*strikethrough, false, walk.row_end());
        return {};
    });
}

// Makes the same walk as `paint_line` in a layer of its own, with one fill per row for each
// stretch of equal background.
void paint_line_background(LinePaint const& line, LineCanvas& canvas, App&)
{
    // Most lines have no background: their empty layer still took a draw order from the scene's
    // tree, one query and insert for every line of every frame.
    if (std::ranges::none_of(line.runs, [](DecorationRun const& run) { return run.background_color.has_value(); }))
        return;
    paint_in_layer(canvas, line.line_box, [&] {
        LineLayout const& layout = line.layout;
        Pixels height = line.line_height;
        auto& texts = canvas.text_system().text_system();
        LineWalk walk(line);
        struct Fill {
            Hsla color;
            Point<Pixels> start;
        };
        std::optional<Fill> background;
        Pixels half_glyph;
        auto finish = [&](Fill const& b, Pixels end_x) {
            // A fill that would have no width is widened to the left by half a glyph, as
            // decorations are.
            Pixels start_x = b.start.x == end_x ? b.start.x - half_glyph : b.start.x;
            canvas.paint_fill({ { start_x, b.start.y }, { end_x - start_x, height } }, b.color);
        };

        for (std::size_t run_ix = 0; run_ix < layout.runs.size(); ++run_ix) {
            ShapedRun const& run = layout.runs[run_ix];
            half_glyph = texts.bounding_box(run.font_id, layout.font_size).size.width / 2;
            for (std::size_t glyph_ix = 0; glyph_ix < run.glyphs.size(); ++glyph_ix) {
                ShapedGlyph const& glyph = run.glyphs[glyph_ix];
                if (walk.advance(run_ix, glyph_ix, glyph)) {
                    if (background) {
                        // As with decorations, the old row is filled before the walk leaves it,
                        // and the fill goes on only if its run reaches past this glyph.
                        finish(*background, walk.row().x);
                        if (glyph.index >= walk.run_end())
                            background.reset();
                    }
                    walk.break_row(glyph);
                    if (background)
                        background->start = { walk.row().x, background->start.y + height };
                }
                auto to = walk.switch_run(glyph.index);
                if (!to.switched)
                    continue;
                std::optional<Hsla> next;
                if (to.run)
                    next = to.run->background_color;
                // Neighbouring runs of equal colour share one fill. Past the last run `next` is
                // empty, which ends the fill below.
                if (background && next && *next == background->color)
                    continue;
                if (background)
                    finish(*take(background), walk.row().x);
                if (next)
                    background = Fill { *next, walk.row() };
            }
        }
        if (background)
            finish(*background, walk.row_end());
    });
}

// Passes no wrap boundaries, so the line is drawn as a single row.
base::Result<void> ShapedLine::paint(Point<Pixels> origin, Pixels line_height, TextAlign align, std::optional<Pixels> align_width, LineCanvas& canvas,
    App& app) const
{
    Bounds<Pixels> box = aligned_bounds(*layout, origin, line_height, align, align_width, {});
    return paint_line({ box, origin, *layout, line_height, align, align_width, decoration_runs, {} }, scene_underline_painter(), canvas, app);
}

base::Result<void> WrappedLine::paint(Point<Pixels> origin, Pixels line_height, TextAlign align, std::optional<Pixels> align_width,
    LineCanvas& canvas, App& app) const
{
    // Rows align within the wrap width when the caller gives no width: right-aligned text wrapped
    // at 200 ends its rows at origin + 200. With neither, the walk falls back to the unwrapped
    // width.
    std::optional<Pixels> width = align_width ? align_width : layout->wrap_width;
    Bounds<Pixels> box = aligned_bounds(layout->layout(), origin, line_height, align, width, layout->wrap_boundaries);
    return paint_line({ box, origin, layout->layout(), line_height, align, width, decoration_runs, layout->wrap_boundaries }, scene_underline_painter(),
        canvas, app);
}

void WrappedLine::paint_background(Point<Pixels> origin, Pixels line_height, TextAlign align, std::optional<Pixels> align_width, LineCanvas& canvas,
    App& app) const
{
    // Has to match the width chosen in `paint`, or the fills would be aligned apart from their
    // glyphs.
    std::optional<Pixels> width = align_width ? align_width : layout->wrap_width;
    Bounds<Pixels> box = aligned_bounds(layout->layout(), origin, line_height, align, width, layout->wrap_boundaries);
    paint_line_background({ box, origin, layout->layout(), line_height, align, width, decoration_runs, layout->wrap_boundaries }, canvas, app);
}

}
