#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/text/line_layout.h"

// Where the bytes of one laid-out line stand on screen. Glyphs come in visual order and a line may
// mix directions, so a byte's place, a selection's wash and the byte under a point are found from
// the glyphs and the bidirectional levels, never from the order of the bytes.
namespace ulvo_ivra_component::forms::text {

struct GlyphSpan {
    // The first byte of the cluster the glyph draws, and the byte after the cluster.
    std::size_t start = 0;
    std::size_t end = 0;
    // Relative to the row's left edge.
    float left = 0;
    float right = 0;
    bool rtl = false;
};

struct CaretPlace {
    std::size_t row = 0;
    float x = 0;
};

struct WashSpan {
    std::size_t row = 0;
    float left = 0;
    float right = 0;
};

class LineGeometry {
public:
    LineGeometry() = default;
    LineGeometry(ivra::WrappedLineLayout const& layout, std::string_view text);

    std::size_t rows() const { return m_rows.size(); }
    std::size_t len() const { return m_len; }
    float row_width(std::size_t row) const { return m_widths[row]; }
    // The caret before the byte at `offset`: on the leading edge of its character in the
    // character's direction; at the end, on the trailing edge of the last one.
    CaretPlace caret(std::size_t offset) const;
    // The stretches of each row that the bytes [start, end) cover, one for each visual run.
    std::vector<WashSpan> wash(std::size_t start, std::size_t end) const;
    // The byte boundary nearest to x on a row.
    std::size_t offset_at(std::size_t row, float x) const;

private:
    std::vector<std::vector<GlyphSpan>> m_rows;
    std::vector<float> m_widths;
    std::size_t m_len = 0;
};

// The bidirectional level of every byte of one line; empty when it all runs left to right.
std::vector<std::uint8_t> byte_levels(std::string_view text);

}
