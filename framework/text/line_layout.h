#pragma once

#include <compare>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/text/text_types.h"
#include "framework/value/geometry.h"

namespace ivra {

// A stretch of a line's text shaped in one font. A list of them covers the line from its start.
struct FontRun {
    std::size_t len { 0 };
    FontId font_id;
    friend bool operator==(FontRun const&, FontRun const&) = default;
};

struct ShapedGlyph {
    GlyphId id;
    // Relative to the line's origin; x grows along the line.
    Point<Pixels> position;
    // The byte index of the first character the glyph draws.
    std::size_t index { 0 };
    bool is_emoji { false };
};

// Glyphs of one face, in visual order.
struct ShapedRun {
    FontId font_id;
    std::vector<ShapedGlyph> glyphs;
};

// One unwrapped line as the platform laid it out.
struct LineLayout {
    Pixels font_size;
    Pixels width;
    Pixels ascent;
    Pixels descent;
    std::vector<ShapedRun> runs;
    std::size_t len { 0 };

    // The x of the first glyph whose index is at least `index`; the width when there is none.
    Pixels x_for_index(std::size_t index) const;
    // The index of the last glyph starting at or before x; none at or beyond the width.
    std::optional<std::size_t> index_for_x(Pixels x) const;
    // The index whose glyph edge lies nearest to x.
    std::size_t closest_index_for_x(Pixels x) const;
};

// The glyph that starts a new row.
struct WrapBoundary {
    std::size_t run_ix { 0 };
    std::size_t glyph_ix { 0 };
    friend auto operator<=>(WrapBoundary const&, WrapBoundary const&) = default;
};

// Where a row break may go: word characters stay together, so a line breaks before an opening
// bracket or after a space but never inside a word or before a closing bracket.
bool is_word_char(char32_t c);

// The rows a wrap width cuts a line into, at most `line_limit` rows when given.
std::vector<WrapBoundary> compute_wrap_boundaries(LineLayout const& layout, std::string_view text, Pixels wrap_width,
    std::optional<std::size_t> line_limit);

enum class IndexMatch : std::uint8_t { Closest,
    Exact };

struct IndexForPosition {
    std::size_t index { 0 };
    // False when the position lies outside the rows; the index is then the nearer end of the row.
    bool found { false };
    friend bool operator==(IndexForPosition const&, IndexForPosition const&) = default;
};

struct WrappedLineLayout {
    std::shared_ptr<LineLayout const> unwrapped;
    std::vector<WrapBoundary> wrap_boundaries;
    std::optional<Pixels> wrap_width;

    LineLayout const& layout() const { return *unwrapped; }
    std::size_t len() const { return unwrapped->len; }
    Pixels width() const;
    Size<Pixels> size(Pixels line_height) const;
    std::optional<Point<Pixels>> position_for_index(std::size_t index, Pixels line_height) const;
    IndexForPosition index_for_position(Point<Pixels> position, Pixels line_height, IndexMatch match) const;
};

}
