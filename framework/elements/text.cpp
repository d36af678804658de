/*
 * Shapes text into lines, measures them for the layout and paints them. Text and StyledText both
 * delegate to a TextLayout: request_layout stores the text, its runs and the style values as
 * input, the layout callback runs measure, prepaint adds the bounds and paint draws, each step
 * needing the ones before it. Copies of a TextLayout share one state, which is how a measurement
 * made in the callback reaches the element. StyledText first turns its highlights and font family
 * overrides into runs. Through measure_key and take_over, a text can inherit the lines of an equal
 * earlier one.
 */
#include "framework/elements/text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "framework/arena/recycled_blocks.h"
#include "framework/text/line_wrapper.h"
#include "framework/text/text_system.h"
#include "framework/text/utf8_chars.h"
#include "framework/text/window_text_system.h"
#include "framework/window/window.h"

namespace ivra::elements::text {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::elements::text";

// Min-content and max-content give none, which the callers treat as no limit on the width.
std::optional<Pixels> definite(AvailableSpace space)
{
    if (space.kind == AvailableSpace::Kind::Definite)
        return space.value;
    return std::nullopt;
}

// A line is as wide as its rows, and no wider than it was wrapped to.
Pixels line_width(WrappedLine const& line)
{
    // 120 px of text wrapped at 60 counts as 60, and as 120 when the wrap width is 200 or absent.
    Pixels width = line.layout->layout().width;
    return line.layout->wrap_width ? min(width, *line.layout->wrap_width) : width;
}

// Rows that were not broken and are no wider than `width` break nowhere at that width either, so
// the lines shaped once serve every such width: layout asks a text for its size at its max-content
// width and then at the width it was given, mostly the same, and the second asking need not shape.
bool fits_unbroken(std::span<WrappedLine const> lines, Pixels width)
{
    // The comparison includes equality, so a text laid out at exactly its own width is not shaped
    // again. An empty list of lines fits any width.
    return std::all_of(lines.begin(), lines.end(),
        [&](WrappedLine const& line) { return line.layout->wrap_boundaries.empty() && line.layout->layout().width <= width; });
}

}

// Equal keys let one text use another's lines without shaping, so whatever affects the lines must
// be added here; a new field that measure reads belongs in the key too. The widths stay out, as
// they are known only at measuring and are compared there.
std::optional<std::uint64_t> measure_key(SharedString const& text, TextStyle const& style, std::span<TextRun const> runs, Pixels font_size,
    Pixels line_height, Window& window)
{
    std::uint64_t key = 0xcbf29ce484222325ull;
    auto add = [&key](std::uint64_t v) {
        // Multiplying carries a change towards the high bits only, so the upper half is folded
        // back into the lower one before the next value. The result depends on the order of the
        // values.
        key = (key ^ v) * 0x100000001b3ull;
        key ^= key >> 32;
    };
    auto bits = [](float v) { return std::uint64_t { std::bit_cast<std::uint32_t>(v) }; };
    auto add_font = [&](Font const& font, bool joins_previous) {
        add(std::hash<std::string_view> {}(font.family.view()));
        // The weight's 32 bits sit above the low byte, which holds the style and, in bit 0,
        // whether the run shares its decoration with the one before.
        add(bits(font.weight) << 8 | std::uint64_t(font.style) << 1 | (joins_previous ? 1 : 0));
        if (font.features)
            for (FontFeature const& f : *font.features)
                add(std::uint64_t { std::bit_cast<std::uint32_t>(f.tag) } << 32 | f.value);
        // Markers close the feature list and the fallback list, so that entries of one are not
        // read as part of the other or of the next run.
        add(0xfeULL);
        if (font.fallbacks)
            for (SharedString const& family : *font.fallbacks)
                add(std::hash<std::string_view> {}(family.view()));
        add(0xfbULL);
    };
    add(std::hash<std::string_view> {}(text.view()));
    add(bits(font_size.value) << 32 | bits(line_height.value));
    // The clamp is stored plus one: none gives 0, and a clamp of 0 gives 1.
    add(std::uint64_t(style.white_space) << 40 | (style.line_clamp ? std::uint64_t { *style.line_clamp } + 1 : 0));
    // When the set of fonts moves to another generation the key changes with it, so lines shaped
    // before are not taken over.
    add(window.text_system().text_system().font_generation()->load());
    TextRun const* previous = nullptr;
    for (TextRun const& run : runs) {
        add(run.len);
        // An empty run adds its length but no font, and is skipped as a neighbour: the runs on
        // either side of it are compared with each other.
        if (run.len == 0)
            continue;
        // Without an overflow the colours themselves stay out, since take_over can lay new ones
        // over the lines. Whether neighbours share a decoration goes in, so two texts split
        // differently by colour get different keys.
        add_font(run.font, previous && text_system::same_decoration(*previous, run));
        previous = &run;
    }
    if (style.text_overflow) {
        // A cut line's runs are the text's runs cut with it, colours and all, which a text taking
        // over the line cannot lay anew over its own uncut runs: the colours settle the key too.
        add(0xc7ULL << 8 | style.text_overflow->kind);
        add(std::hash<std::string_view> {}(style.text_overflow->ellipsis.view()));
        // The ellipsis is measured in the style's own font, which need not be the font of any run.
        add_font(style.font(), false);
        auto add_colour = [&](Hsla const& c) { add(bits(c.h) << 32 | bits(c.s)); add(bits(c.l) << 32 | bits(c.a)); };
        for (TextRun const& run : runs) {
            add_colour(run.color);
            // The presence bits come first, so a missing decoration differs from one whose values
            // happen to be zero.
            add(std::uint64_t(run.background_color.has_value()) | std::uint64_t(run.underline.has_value()) << 1 | std::uint64_t(run.strikethrough.has_value()) << 2);
            if (run.background_color)
                add_colour(*run.background_color);
            if (run.underline) {
                add(bits(run.underline->thickness.value) << 1 | std::uint64_t(run.underline->wavy));
                add_colour(run.underline->color.value_or(Hsla {}));
                // Tells an underline with no colour of its own from one set to the default colour,
                // which feed the same value in the line before.
                add(run.underline->color.has_value());
            }
            if (run.strikethrough) {
                add(bits(run.strikethrough->thickness.value));
                add_colour(run.strikethrough->color.value_or(Hsla {}));
                add(run.strikethrough->color.has_value());
            }
        }
    }
    return key;
}

// Default-initialised: each of the state's fields starts unset by itself, and value-initialising
// cleared the whole state first, written twice for every text of every frame. The blocks come back
// frame after frame: a frame makes one for each text, and keeps the last frame's a frame more.
TextLayout::TextLayout()
    : m_state(std::allocate_shared_for_overwrite<State>(RecyclingAllocator<State, 4096> {}))
{
}

// Reads the window's current text style, so it has to run while the style meant for this text is
// in force. Without given runs, one run covers the whole text.
LayoutId TextLayout::request_layout(SharedString text, std::optional<std::vector<TextRun>> runs, Window& window)
{
    TextStyle const& style = window.text_style();
    Pixels rem = window.rem_size();
    Pixels font_size = style.font_size.to_pixels(rem);
    // Snapped here, so that rows stacked by this height all begin on whole device pixels relative
    // to the first.
    Pixels line_height = snap_to_device(unrounded_line_height(style, font_size, rem), window.scale_factor());
    SmallVector<TextRun, 1> list;
    if (runs) {
        list.reserve_more(runs->size());
        for (auto& run : *runs)
            list.push_back(std::move(run));
    } else {
        list.push_back(to_run(style, text.size()));
    }
    std::span<TextRun const> listed(list.begin(), list.size());
    // Computed before the input is built: the span views the list, and both the text and the list
    // are moved away below.
    auto key = measure_key(text, style, listed, font_size, line_height, window);
    std::unique_ptr<Truncation> truncation;
    if (style.text_overflow)
        truncation = std::make_unique<Truncation>(Truncation { *style.text_overflow, style.font() });
    // The values are copied out of the style because measure runs later, from the layout, when the
    // window's current style can be another one.
    m_state->input = Input { std::move(text), std::move(list), style.line_clamp, font_size, line_height, style.white_space, std::move(truncation) };
    // The callback shares the state, so the element and the layout see one measurement. The leaf's
    // own style is the plain one, made once: a style is a few hundred bytes to make and drop, and
    // its layout fields are read once, not at every text.
    static FixedStyle const plain { Style {} };
    return window.request_measured_layout(
        plain, [layout = *this](auto known, auto available, Window& window, App&) mutable { return layout.measure(known, available, window); },
        MeasureKeep { key, m_state.get(), &TextLayout::take_over });
}

void TextLayout::take_over(void* state, void* earlier_state)
{
    // The earlier text measured as this one would, and is not painted again: its lines move here
    // and take this one's colours.
    auto& into = *static_cast<State*>(state);
    auto& from = *static_cast<State*>(earlier_state);
    // With no earlier measurement, or no input of its own, the text takes nothing and its state
    // stays as it was.
    if (!from.measurement || !into.input)
        return;
    into.measurement = std::move(from.measurement);
    // A moved-from optional still counts as set, so it is cleared explicitly; the earlier text
    // then reads as unmeasured.
    from.measurement.reset();
    // The bounds belong to the earlier text's place. Dropping them makes paint refuse until this
    // one has had its own prepaint.
    into.measurement->bounds.reset();
    // A cut text's key holds its colours: its lines already wear this one's.
    if (!into.input->truncation)
        text_system::redecorate(into.measurement->lines, std::span<TextRun const>(into.input->runs.begin(), into.input->runs.size()));
}

// The layout can ask several times with different widths. The two widths are settled first, then a
// stored size is returned if it still holds, and only otherwise is the text cut and shaped.
Size<Pixels> TextLayout::measure(Size<std::optional<Pixels>> known, Size<AvailableSpace> available, Window& window)
{
    if (!m_state->input)
        base::fatal("a text is measured after it asked for its layout");
    auto const& [text, run_list, line_clamp, font_size, line_height, white_space, truncation] = *m_state->input;
    std::span<TextRun const> runs(run_list.begin(), run_list.size());
    // Left unset when wrapping is off or no width is given; lines then break at newlines alone.
    std::optional<Pixels> wrap_width;
    if (white_space != WhiteSpace::NoWrap)
        wrap_width = known.width ? known.width : definite(available.width);

    // An offered room counts once per clamped row, so 100 px and a clamp of 2 allow 200 px of
    // text. A known width is the limit as it stands.
    std::optional<Pixels> truncate_width;
    if (truncation) {
        if (known.width)
            truncate_width = known.width;
        else if (auto room = definite(available.width))
            truncate_width = line_clamp ? *room * float(*line_clamp) : *room;
    }

    auto& stored = m_state->measurement;
    // For uncut text on both sides. When no wrap width is asked, any stored size stands, even one
    // from wrapped rows; otherwise the wrap width must be the same, or the stored rows unbroken
    // and narrow enough.
    if (stored && stored->size && !stored->truncate_width && !truncate_width
        && (!wrap_width || (stored->wrap_width && *stored->wrap_width == *wrap_width) || fits_unbroken(stored->lines, *wrap_width)))
        return *stored->size;
    // A cut follows from the two widths alone.
    if (stored && stored->size && truncate_width && stored->truncate_width == truncate_width && stored->wrap_width == wrap_width)
        return *stored->size;

    auto& texts = window.text_system();
    SharedString shaped_text = text;
    // Declared out here because the runs used for shaping may point into it further down.
    std::optional<text_system::TruncatedLine> truncated;
    if (truncate_width) {
        auto wrapper = texts.text_system().line_wrapper(truncation->font, font_size);
        auto mode = text_system::truncate_from_kind(truncation->overflow.kind);
        std::string_view affix = truncation->overflow.ellipsis.view();
        // With a clamp and a wrap width the cut depends on where rows break, so the wrapper gets
        // both: 2 rows at 100 px, say, and not one strip of 200.
        if (line_clamp && wrap_width) {
            truncated = wrapper->truncate_line_with_limit(text, *line_clamp, affix, *wrap_width, runs, mode);
        } else {
            // Shaped once without wrapping to see whether any line exceeds the limit. If none
            // does, the text keeps its full length and gets no ellipsis.
            auto whole = texts.shape_text(text, font_size, runs, std::nullopt, std::nullopt);
            bool too_wide = std::any_of(whole.begin(), whole.end(), [&](WrappedLine const& line) { return line_width(line) > *truncate_width; });
            if (too_wide)
                truncated = wrapper->truncate_line(text, *truncate_width, affix, runs, mode);
        }
    }
    std::span<TextRun const> shaped_runs = runs;
    if (truncated) {
        // Text and runs are replaced together, since the run lengths have to add up to the text
        // that is shaped.
        shaped_text = truncated->text;
        shaped_runs = truncated->run_list();
    }

    std::optional<std::size_t> clamp;
    if (line_clamp)
        clamp = *line_clamp;
    auto lines = texts.shape_text(shaped_text, font_size, shaped_runs, wrap_width, clamp);
    Pixels widest;
    Pixels height;
    for (auto const& line : lines) {
        widest = max(widest, line_width(line));
        // A line has one row more than it has breaks: two wrap boundaries at a line height of 26
        // give 78.
        height += line_height * float(line.layout->wrap_boundaries.size() + 1);
    }
    // The width is rounded up, so a box of this size is not narrower than its widest line, and
    // laying the text out again at that width does not break it.
    Size<Pixels> size { px(std::ceil(widest.value)), height };
    // Both widths are stored beside the lines for the comparison at the next call. The bounds
    // start unset, so a new measurement has to be placed before it is painted.
    stored = Measurement { wrap_width, truncate_width, shaped_text.size(), std::move(lines), size, std::nullopt, line_height };
    return size;
}

void TextLayout::prepaint(Bounds<Pixels> bounds, SharedString const& text)
{
    if (!m_state->measurement)
        base::fatal(fmt::format("measurement has not been performed on {}", text.view()));
    m_state->measurement->bounds = bounds;
}

// The area the text may draw in, given its box. Excess over the box is added on both sides, since
// alignment can push it either way, and the font size on top as a margin. A box 20 wide and 20
// high with text of 260 by 26 at 16 px gives x = 256 and y = 22, an extent of 532 by 64.
std::optional<Bounds<Pixels>> TextLayout::drawn_extent(Bounds<Pixels> bounds) const
{
    auto const& measured = m_state->measurement;
    if (!measured || !measured->size || !m_state->input)
        return std::nullopt;
    Pixels wider = max(measured->size->width - bounds.size.width, px(0));
    Pixels taller = max(measured->size->height - bounds.size.height, px(0));
    Pixels overhang = m_state->input->font_size;
    Pixels x = wider + overhang;
    Pixels y = taller + overhang;
    return Bounds<Pixels> { { bounds.origin.x - x, bounds.origin.y - y }, { bounds.size.width + x * 2.0f, bounds.size.height + y * 2.0f } };
}

// The same margin as in drawn_extent, but from the size alone, so it can be told before the text
// has a place.
std::optional<QuietReach> TextLayout::drawn_reach() const
{
    auto const& measured = m_state->measurement;
    if (!measured || !measured->size || !m_state->input)
        return std::nullopt;
    Pixels overhang = m_state->input->font_size;
    return QuietReach { measured->size->width + overhang, measured->size->height + overhang };
}

base::Result<void> TextLayout::paint(Window& window, App& app)
{
    auto& measured = m_state->measurement;
    if (!measured)
        return base::Error::other("measurement has not been performed");
    if (!measured->bounds)
        return base::Error::other("prepaint has not been performed");
    // The alignment comes from the window's style at painting, not from the stored input, so the
    // style has to be in force here as well.
    TextAlign align = window.text_style().text_align;
    Bounds<Pixels> bounds = *measured->bounds;
    Point<Pixels> origin = bounds.origin;
    for (auto const& line : measured->lines) {
        // Painted before the line's glyphs, so the fill lies under them.
        line.paint_background(origin, measured->line_height, align, bounds.size.width, window, app);
        // A line that fails is logged and the loop goes on, so the lines below it still appear at
        // their places.
        if (auto painted = line.paint(origin, measured->line_height, align, bounds.size.width, window, app); !painted)
            LOG_ERROR(LOG_TARGET, "text: a line could not be painted: {}", painted.error().text());
        // The same row count as in measure, so the painted lines fill exactly the measured height.
        origin.y += measured->line_height * float(line.layout->wrap_boundaries.size() + 1);
    }
    return {};
}

std::pair<LayoutId, Text::RequestLayoutState> Text::request_layout(GlobalElementId const*, Window& window, App&)
{
    // A new layout for each request, kept in the request state, where prepaint and paint find it.
    // StyledText holds its layout as a member instead, which lets others read it.
    TextLayout layout;
    LayoutId id = layout.request_layout(text, std::nullopt, window);
    return { id, RequestLayoutState { std::move(layout) } };
}

Text::PrepaintState Text::prepaint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState& state, Window&, App&)
{
    state.layout.prepaint(bounds, text);
    return {};
}

void Text::paint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState& state, PrepaintState&, Window& window, App& app)
{
    // An error here means a step was left out, and that ends the process; a line that fails to
    // draw is not reported this way.
    if (auto painted = state.layout.paint(window, app); !painted)
        base::fatal(fmt::format("failed to paint {}: {}", text.view(), painted.error().text()));
}

std::vector<TextRun> highlight_runs(std::string_view text, TextStyle const& base, std::span<std::pair<TextRange, HighlightStyle> const> highlights)
{
    std::vector<TextRun> runs;
    // A highlight adds at most the gap before it and itself, and one tail may follow, so the list
    // does not grow beyond this.
    runs.reserve(highlights.size() * 2 + 1);
    std::size_t position = 0;
    std::size_t len = text.size();
    for (auto const& [range, highlight] : highlights) {
        // Ranges out of order, past the text or inside a character would give runs that do not
        // cover the text once; held in place they always do.
        std::size_t start = std::clamp(range.start, position, len);
        // A start inside a character goes back to its first byte, but not before the end of the
        // last run, which would cover bytes twice.
        if (!ivra::text::is_char_boundary(text, start))
            start = std::max(ivra::text::previous_char_start(text, start), position);
        std::size_t end = std::min(range.end, len);
        // An end inside a character moves forward past it, so the whole character takes the
        // highlight.
        while (end < len && !ivra::text::is_char_boundary(text, end))
            ++end;
        // Drops ranges that are reversed, empty or already covered. The position stays, so their
        // bytes fall to a later run: { 8, 3 } over 11 bytes leaves one plain run of 11.
        if (end <= start)
            continue;
        if (start > position)
            runs.push_back(to_run(base, start - position));
        // The highlight is applied to the base style, not to the previous run's, so highlights do
        // not add up.
        runs.push_back(to_run(highlight.applied_to(base), end - start));
        position = end;
    }
    if (position < len)
        runs.push_back(to_run(base, len - position));
    return runs;
}

void apply_font_family_overrides(std::vector<TextRun>& runs, std::span<std::pair<TextRange, SharedString> const> overrides)
{
    // The overrides are walked once alongside the runs and must be in order, as this index moves
    // forward only.
    std::size_t next = 0;
    std::size_t run_start = 0;
    for (auto& run : runs) {
        std::size_t run_end = run_start + run.len;
        // An override that ends at or before this run's start can hold neither this run nor a
        // later one.
        while (next < overrides.size() && overrides[next].first.end <= run_start)
            ++next;
        if (next < overrides.size()) {
            auto const& [range, family] = overrides[next];
            // The run has to lie wholly inside the override; runs are not split, so a partial
            // overlap leaves the family as it was.
            if (range.start <= run_start && run_end <= range.end)
                run.font.family = family;
        }
        run_start = run_end;
    }
}

std::optional<std::vector<TextRun>> StyledText::take_runs(Window& window)
{
    // Moved out, so a second call does not find them again.
    std::optional<std::vector<TextRun>> runs = std::exchange(m_runs, std::nullopt);
    auto overrides = std::exchange(m_overrides, std::nullopt);
    // Given runs take precedence, and the highlights then stay in the element untouched.
    if (!runs && m_highlights) {
        auto highlights = std::exchange(m_highlights, std::nullopt);
        runs = highlight_runs(m_text.view(), window.text_style(), *highlights);
    }
    if (overrides) {
        // Overrides alone still need something to act on, so the whole text becomes one run in the
        // window's style.
        if (!runs)
            runs = std::vector<TextRun> { to_run(window.text_style(), m_text.size()) };
        apply_font_family_overrides(*runs, *overrides);
    }
    return runs;
}

std::pair<LayoutId, StyledText::RequestLayoutState> StyledText::request_layout(GlobalElementId const*, Window& window, App&)
{
    auto runs = take_runs(window);
    return { m_layout.request_layout(m_text, std::move(runs), window), {} };
}

StyledText::PrepaintState StyledText::prepaint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState&, Window&, App&)
{
    m_layout.prepaint(bounds, m_text);
    return {};
}

void StyledText::paint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, PrepaintState&, Window& window, App& app)
{
    if (auto painted = m_layout.paint(window, app); !painted)
        base::fatal(fmt::format("failed to paint {}: {}", m_text.view(), painted.error().text()));
}

}
