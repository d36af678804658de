/*
 * Turns text and its styled runs into shaped lines by building two run lists: font runs, which go
 * to the layout cache, and decoration runs, which are kept for painting. Multi-line text is walked
 * with one cursor that advances through the runs as the lines advance through the text, stepping
 * over the newlines as well. Redecorating repeats that walk with the same helpers, so its
 * decoration runs split as shaping would split them, while the layouts stay untouched.
 */
#include "framework/text/window_text_system.h"

#include <bit>

#include "base/log.h"

namespace ivra::text_system {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::text_system";

template<typename T, typename Same>
bool same_optional(std::optional<T> const& a, std::optional<T> const& b, Same same)
{
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

bool same_underline(UnderlineStyle const& a, UnderlineStyle const& b)
{
    return a.thickness.value == b.thickness.value && a.wavy == b.wavy && same_optional(a.color, b.color, same_color);
}

bool same_strikethrough(StrikethroughStyle const& a, StrikethroughStyle const& b)
{
    return a.thickness.value == b.thickness.value && same_optional(a.color, b.color, same_color);
}

// Colour, underline and strikethrough: what splits font runs in `layout_line`.
bool same_paint(Hsla const& color, std::optional<UnderlineStyle> const& underline, std::optional<StrikethroughStyle> const& strikethrough,
    TextRun const& run)
{
    // Background is left out, so a run that differs only in background doesn't split the font runs
    // of `layout_line`. Those of `shape_text` do split there, because `add_decoration` compares
    // the background too.
    return same_color(color, run.color) && same_optional(underline, run.underline, same_underline)
        && same_optional(strikethrough, run.strikethrough, same_strikethrough);
}

DecorationRun decoration_of(TextRun const& run, std::size_t len)
{
    return { static_cast<std::uint32_t>(len), run.color, run.background_color, run.underline, run.strikethrough };
}

// Reads text runs in step with the text, skipping empty runs.
class RunCursor {
public:
    explicit RunCursor(std::span<TextRun const> runs)
        : m_runs(runs)
    {
        settle();
    }

    TextRun const* current() const { return m_index < m_runs.size() ? &m_runs[m_index] : nullptr; }
    std::size_t remaining() const { return m_remaining; }

    void consume(std::size_t len)
    {
        // Clamped to the current run: a larger length doesn't carry over into the next one, so
        // callers step run by run.
        m_remaining -= std::min(len, m_remaining);
        if (m_remaining == 0) {
            ++m_index;
            settle();
        }
    }

private:
    void settle()
    {
        // Keeps the rule that a current run has bytes remaining. `for_each_piece` depends on it: a
        // zero-length piece would never advance its loop.
        while (m_index < m_runs.size() && m_runs[m_index].len == 0)
            ++m_index;
        m_remaining = m_index < m_runs.size() ? m_runs[m_index].len : 0;
    }

    std::span<TextRun const> m_runs;
    std::size_t m_index { 0 };
    std::size_t m_remaining { 0 };
};

// Hands the pieces of one line of `len` bytes to `piece` in step with the runs, as far as they
// reach.
template<typename Piece>
void for_each_piece(RunCursor& cursor, std::size_t len, Piece piece)
{
    for (std::size_t at = 0; at < len;) {
        TextRun const* run = cursor.current();
        if (!run) {
            LOG_WARN(LOG_TARGET, "`TextRun`s do not cover the entire to be shaped text");
            break;
        }
        // The piece ends where the line or the run ends, whichever comes first. A line of 5 bytes
        // over runs of 3 and 4 gives pieces of 3 and 2, and leaves 2 bytes of the second run in
        // the cursor.
        std::size_t part = std::min(len - at, cursor.remaining());
        piece(*run, part);
        cursor.consume(part);
        at += part;
    }
}

// Adds `len` bytes of `run` to a line's decoration runs; whether they start a run of their own.
bool add_decoration(std::vector<DecorationRun>& decorations, TextRun const& run, std::size_t len)
{
    // Fonts are not compared, so neighbouring pieces in different fonts merge when their
    // decorations match. The first piece of a line always starts a run.
    bool changed = decorations.empty() || !same_decoration(decorations.back(), run);
    if (changed)
        decorations.push_back(decoration_of(run, len));
    else
        decorations.back().len += static_cast<std::uint32_t>(len);
    return changed;
}

}

bool same_color(Hsla const& a, Hsla const& b)
{
    // Unlike float comparison, equal bits also match for NaN, so a colour always equals its own
    // copy.
    auto bits = [](Hsla const& c) { return std::array { std::bit_cast<std::uint32_t>(c.h), std::bit_cast<std::uint32_t>(c.s), std::bit_cast<std::uint32_t>(c.l), std::bit_cast<std::uint32_t>(c.a) }; };
    return bits(a) == bits(b);
}

bool same_decoration(TextRun const& a, TextRun const& b)
{
    return same_paint(a.color, a.underline, a.strikethrough, b) && same_optional(a.background_color, b.background_color, same_color);
}

bool same_decoration(DecorationRun const& a, TextRun const& b)
{
    return same_paint(a.color, a.underline, a.strikethrough, b) && same_optional(a.background_color, b.background_color, same_color);
}

// The cache is built from the member, since the parameter has been moved from by then; this relies
// on `m_text_system` being declared before `m_cache`.
WindowTextSystem::WindowTextSystem(std::shared_ptr<TextSystem> text_system)
    : m_text_system(std::move(text_system))
    , m_cache(m_text_system->platform(), m_text_system->font_generation())
{
}

FontId WindowTextSystem::resolve(Font const& font)
{
    // With no face at all the text shapes to nothing; the text system has logged it.
    return m_text_system->resolve_font(font).value_or(NO_FONT);
}

std::shared_ptr<LineLayout const> WindowTextSystem::layout_line(std::string_view text, Pixels font_size, std::span<TextRun const> runs,
    std::optional<Pixels> force_width)
{
    std::vector<FontRun> font_runs = m_text_system->take_font_runs();
    TextRun const* reference = nullptr;
    for (TextRun const& run : runs) {
        bool changed = !reference || !same_paint(reference->color, reference->underline, reference->strikethrough, run);
        if (changed)
            reference = &run;
        FontId font_id = resolve(run.font);
        // Merging goes by resolved face, so different fonts that fall back to one face can share a
        // run. Neighbouring runs of 3 and 4 bytes in one face become one of 7 if their paint
        // matches, else they stay two.
        if (!font_runs.empty() && font_runs.back().font_id == font_id && !changed)
            font_runs.back().len += run.len;
        else
            font_runs.push_back({ run.len, font_id });
    }
    auto layout = m_cache.layout_line(text, font_size, font_runs, force_width);
    m_text_system->give_back_font_runs(std::move(font_runs));
    return layout;
}

ShapedLine WindowTextSystem::shape_line(SharedString const& text, Pixels font_size, std::span<TextRun const> runs, std::optional<Pixels> force_width)
{
    std::vector<DecorationRun> decorations;
    decorations.reserve(32);
    for (TextRun const& run : runs) {
        if (!decorations.empty() && same_decoration(decorations.back(), run))
            decorations.back().len += static_cast<std::uint32_t>(run.len);
        else
            decorations.push_back(decoration_of(run, run.len));
    }
    return { layout_line(text.view(), font_size, runs, force_width), text, std::move(decorations) };
}

std::vector<WrappedLine> WindowTextSystem::shape_text(SharedString const& text, Pixels font_size, std::span<TextRun const> runs,
    std::optional<Pixels> wrap_width, std::optional<std::size_t> line_limit)
{
    std::vector<WrappedLine> lines;
    RunCursor cursor(runs);
    std::vector<FontRun> font_runs = m_text_system->take_font_runs();
    std::size_t boundaries_so_far = 0;
    std::string_view whole = text.view();
    bool single = whole.find('\n') == std::string_view::npos;

    std::size_t line_start = 0;
    // The body runs at least once: empty text gives one empty line, and a trailing newline gives
    // an empty last line.
    for (;;) {
        std::size_t newline = whole.find('\n', line_start);
        std::size_t line_end = newline == std::string_view::npos ? whole.size() : newline;
        SharedString line_text = single ? text : SharedString(whole.substr(line_start, line_end - line_start));

        font_runs.clear();
        std::vector<DecorationRun> decorations;
        decorations.reserve(32);
        for_each_piece(cursor, line_end - line_start, [&](TextRun const& run, std::size_t len) {
            bool changed = add_decoration(decorations, run, len);
            FontId font_id = resolve(run.font);
            if (!font_runs.empty() && font_runs.back().font_id == font_id && !changed)
                font_runs.back().len += len;
            else
                font_runs.push_back({ len, font_id });
        });

        std::optional<std::size_t> limit;
        // What earlier lines left of the limit, held at 0 so the unsigned subtraction can't wrap
        // around. With a limit of 3 and 2 wrap boundaries in the first line, the second line gets
        // 1.
        if (line_limit)
            limit = *line_limit > boundaries_so_far ? *line_limit - boundaries_so_far : 0;
        auto layout = m_cache.layout_wrapped_line(line_text.view(), font_size, font_runs, wrap_width, limit);
        // Counted before `layout` is moved into the line below.
        boundaries_so_far += layout->wrap_boundaries.size();
        lines.push_back({ std::move(layout), std::move(decorations), std::move(line_text) });

        // The newline is covered by the runs but is in no line's text; without this step each
        // newline would leave the cursor one more byte behind the text.
        if (cursor.current())
            cursor.consume(1);
        if (newline == std::string_view::npos)
            break;
        line_start = newline + 1;
    }
    m_text_system->give_back_font_runs(std::move(font_runs));
    return lines;
}

void redecorate(std::span<WrappedLine> lines, std::span<TextRun const> runs)
{
    RunCursor cursor(runs);
    for (WrappedLine& line : lines) {
        line.decoration_runs.clear();
        // The lines must be complete and in their original order, since the cursor starts at the
        // first run and finds its place only by their text lengths.
        for_each_piece(cursor, line.text.size(), [&](TextRun const& run, std::size_t len) { add_decoration(line.decoration_runs, run, len); });
        // The newline between two lines.
        if (cursor.current())
            cursor.consume(1);
    }
}

}
