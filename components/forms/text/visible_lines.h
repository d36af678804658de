#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "components/forms/text/model.h"

// What a long text needs to be drawn without shaping all of it each frame: where its lines start
// and how many rows each wraps to, kept between frames, and the slice of a long single line that
// holds the caret.
namespace ulvo_ivra_component::forms::text {

// One line of the shown text: its bytes, where it stands and how many rows it wraps to.
struct LineSpan {
    std::size_t first = 0;
    std::size_t len = 0;
    float top = 0;
    std::size_t rows = 1;
};

class VisibleLines {
public:
    // A single line up to this many bytes is shaped whole.
    static constexpr std::size_t WHOLE_LINE = 16 * 1024;
    // A slice reaches this far either side of the caret, and is cut anew once the caret comes
    // within a quarter of it of an end.
    static constexpr std::size_t SLICE_REACH = 8 * 1024;

    using Measure = std::function<std::size_t(std::size_t first, std::size_t len)>;

    // Bytes of lines whose rows are not known that one frame shapes beyond the caret's
    // neighbourhood; the rest are estimated until later frames reach them.
    static constexpr std::size_t MEASURE_BUDGET = 64 * 1024;
    // Lines either side of the caret's that are always measured.
    static constexpr std::size_t NEAR_CARET = 64;

    struct Lines {
        std::vector<LineSpan> spans;
        // False while some lines' rows are only estimated: another frame measures more.
        bool complete = true;
    };
    // The lines of `text`, tops left at 0, with their rows at the wrap width. `measure` shapes a
    // line whose rows are not known yet; a line too short to wrap is one row without it. Lines
    // near the line holding `head` are measured first.
    Lines spans(std::string_view text, std::size_t head, float font_size, float wrap, Measure const& measure);
    // The bytes of a single line that are shaped: all of a short one, else a stretch around the
    // caret cut on grapheme boundaries.
    Selection slice_around(std::string_view text, std::size_t head);

private:
    float m_font_size = 0;
    float m_wrap = 0;
    // Rows by the line's bytes, for the font size and wrap width above.
    std::unordered_map<std::uint64_t, std::uint32_t> m_rows;
    std::optional<Selection> m_slice;
};

}
