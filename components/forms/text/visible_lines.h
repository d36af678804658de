#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "components/forms/text/model.h"

// What a long text needs to be drawn without shaping all of it each frame: where its lines start
// and how many rows each wraps to, kept between frames, and the slice of a long single line that
// holds the caret.
namespace ulvo_ivra_component::forms::text {

// One line of the shown text: its bytes, where it stands and how many rows it wraps to. Kept for
// every line of a long text, so kept small.
struct LineSpan {
    std::size_t first = 0;
    std::size_t len = 0;
    float top = 0;
    std::uint32_t rows : 31 = 1;
    // The rows are a guess until the line is shaped.
    std::uint32_t estimated : 1 = 0;
};

// The rows a line wraps to, by a hash of its bytes: one word a line in an open table, since a long
// text has an entry for each of its lines (a node-based map took five times that).
class RowCounts {
public:
    std::optional<std::uint32_t> find(std::uint64_t key) const;
    void insert(std::uint64_t key, std::uint32_t rows);
    void clear();
    std::size_t size() const { return m_used; }

private:
    // A slot holds the key's upper bits and, in its low byte, the rows (1..254), or 255 for a
    // line whose rows stand in m_tall; 0 is an empty slot.
    std::vector<std::uint64_t> m_slots;
    std::size_t m_used = 0;
    std::unordered_map<std::uint64_t, std::uint32_t> m_tall;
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
        // Kept by this object until the next call: a text of many lines would otherwise build a
        // list of their spans anew each frame, as large again as the list it replaces.
        std::span<LineSpan> spans;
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
    RowCounts m_rows;
    std::vector<LineSpan> m_spans;
    std::optional<Selection> m_slice;
};

}
