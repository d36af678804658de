#include "framework/text/line_layout.h"

#include <limits>

#include "base/cast.h"
#include "base/fatal.h"
#include "framework/text/utf8_chars.h"

namespace ivra {

Pixels LineLayout::x_for_index(std::size_t index) const
{
    for (auto const& run : runs)
        for (auto const& glyph : run.glyphs)
            if (glyph.index >= index)
                return glyph.position.x;
    return width;
}

std::optional<std::size_t> LineLayout::index_for_x(Pixels x) const
{
    if (x >= width)
        return std::nullopt;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        for (auto glyph = run->glyphs.rbegin(); glyph != run->glyphs.rend(); ++glyph)
            if (glyph->position.x <= x)
                return glyph->index;
    return 0;
}

std::size_t LineLayout::closest_index_for_x(Pixels x) const
{
    std::size_t previous_index = 0;
    Pixels previous_x {};
    for (auto const& run : runs)
        for (auto const& glyph : run.glyphs) {
            if (glyph.position.x >= x)
                return glyph.position.x - x < x - previous_x ? glyph.index : previous_index;
            previous_index = glyph.index;
            previous_x = glyph.position.x;
        }
    if (len == 1)
        return x > width / 2 ? 1 : 0;
    return len;
}

bool is_word_char(char32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr Range ranges[] = {
        { 0x00C0, 0x00FF },
        { 0x0100, 0x017F },
        { 0x0180, 0x024F },
        { 0x0300, 0x036F },
        { 0x0400, 0x04FF },
        { 0x0980, 0x09FF },
        { 0x1E00, 0x1EFF },
        // ! " # $ %, the apostrophe, ), , - ., : ;, =, @, ] ^ _, }, ~
        { 0x21, 0x25 },
        { 0x27, 0x27 },
        { 0x29, 0x29 },
        { 0x2C, 0x2E },
        { 0x3A, 0x3B },
        { 0x3D, 0x3D },
        { 0x40, 0x40 },
        { 0x5D, 0x5F },
        { 0x7D, 0x7E },
        { 0x00A0, 0x00A0 },
        { 0x00BB, 0x00BB },
        { 0x2011, 0x2011 },
        { 0x2018, 0x2019 },
        { 0x201D, 0x201D },
        { 0x2026, 0x2026 },
        { 0x202F, 0x202F },
        { 0x22EF, 0x22EF },
    };
    for (Range range : ranges)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

std::vector<WrapBoundary> compute_wrap_boundaries(LineLayout const& layout, std::string_view text, Pixels wrap_width,
    std::optional<std::size_t> line_limit)
{
    std::size_t boundary_limit = std::numeric_limits<std::size_t>::max();
    if (line_limit)
        boundary_limit = *line_limit == 0 ? 0 : *line_limit - 1;

    std::vector<WrapBoundary> boundaries;
    std::optional<char32_t> previous;
    bool seen_non_space = false;
    std::optional<std::pair<WrapBoundary, Pixels>> candidate;
    WrapBoundary last_boundary {};
    Pixels last_boundary_x {};

    for (std::size_t run_ix = 0; run_ix < layout.runs.size(); ++run_ix) {
        auto const& glyphs = layout.runs[run_ix].glyphs;
        for (std::size_t glyph_ix = 0; glyph_ix < glyphs.size(); ++glyph_ix) {
            ShapedGlyph const& glyph = glyphs[glyph_ix];
            if (glyph.index >= text.size() || !text::is_char_boundary(text, glyph.index))
                base::fatal("a glyph starts at a character of its line");
            char32_t c = text::decode_char(text, glyph.index).c;
            if (c == '\n')
                continue;
            WrapBoundary here { run_ix, glyph_ix };
            Pixels x = glyph.position.x;

            if (seen_non_space && previous && ((is_word_char(c) && *previous == ' ') || (!is_word_char(c) && c != ' ')))
                candidate = { here, x };
            if (c != ' ')
                seen_non_space = true;

            Pixels next_x = layout.width;
            if (glyph_ix + 1 < glyphs.size())
                next_x = glyphs[glyph_ix + 1].position.x;
            else
                for (std::size_t r = run_ix + 1; r < layout.runs.size(); ++r)
                    if (!layout.runs[r].glyphs.empty()) {
                        next_x = layout.runs[r].glyphs.front().position.x;
                        break;
                    }
            if (next_x - last_boundary_x > wrap_width && here > last_boundary) {
                if (boundaries.size() >= boundary_limit)
                    return boundaries;
                auto [boundary, boundary_x] = candidate.value_or(std::pair { here, x });
                boundaries.push_back(boundary);
                last_boundary = boundary;
                last_boundary_x = boundary_x;
                candidate.reset();
            }
            previous = c;
        }
    }
    return boundaries;
}

namespace {

ShapedGlyph const& glyph_at(LineLayout const& layout, WrapBoundary boundary)
{
    if (boundary.run_ix >= layout.runs.size() || boundary.glyph_ix >= layout.runs[boundary.run_ix].glyphs.size())
        base::fatal("a wrap boundary names a glyph of its layout");
    return layout.runs[boundary.run_ix].glyphs[boundary.glyph_ix];
}

}

Pixels WrappedLineLayout::width() const
{
    return min(unwrapped->width, wrap_width.value_or(Pixels(std::numeric_limits<float>::max())));
}

Size<Pixels> WrappedLineLayout::size(Pixels line_height) const
{
    return { width(), line_height * float(wrap_boundaries.size() + 1) };
}

std::optional<Point<Pixels>> WrappedLineLayout::position_for_index(std::size_t index, Pixels line_height) const
{
    if (index > unwrapped->len)
        return std::nullopt;
    std::size_t row_start = 0;
    std::size_t row = 0;
    for (; row < wrap_boundaries.size(); ++row) {
        std::size_t row_end = glyph_at(*unwrapped, wrap_boundaries[row]).index;
        if (row_end >= index)
            break;
        row_start = row_end;
    }
    return Point<Pixels> { unwrapped->x_for_index(index) - unwrapped->x_for_index(row_start), line_height * float(row) };
}

IndexForPosition WrappedLineLayout::index_for_position(Point<Pixels> position, Pixels line_height, IndexMatch match) const
{
    auto row = base::saturating_cast<std::size_t>(position.y / line_height);
    std::size_t start_index = 0;
    Pixels start_x {};
    if (row > 0) {
        if (row - 1 >= wrap_boundaries.size())
            return { 0, false };
        ShapedGlyph const& start = glyph_at(*unwrapped, wrap_boundaries[row - 1]);
        start_index = start.index;
        start_x = start.position.x;
    }
    std::size_t end_index = unwrapped->len;
    Pixels end_x = unwrapped->width;
    if (row < wrap_boundaries.size()) {
        ShapedGlyph const& end = glyph_at(*unwrapped, wrap_boundaries[row]);
        end_index = end.index;
        end_x = end.position.x;
    }
    Pixels x = position.x + start_x;
    if (x < start_x)
        return { start_index, false };
    if (x >= end_x)
        return { end_index, false };
    if (match == IndexMatch::Closest)
        return { unwrapped->closest_index_for_x(x), true };
    return { unwrapped->index_for_x(x).value_or(end_index), true };
}

}
