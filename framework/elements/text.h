#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/error.h"
#include "framework/core/small_vector.h"
#include "framework/element/element_box.h"
#include "framework/element/global_element_id.h"
#include "framework/layout/layout_engine.h"
#include "framework/text/shaped_line.h"
#include "framework/text/text_run.h"
#include "framework/value/highlight.h"
#include "framework/value/shared_string.h"

namespace ivra {
class App;
class Window;
}

namespace ivra::elements::text {

// A byte range of the text, end exclusive.
struct TextRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend constexpr bool operator==(TextRange, TextRange) = default;
};

// What measuring reads of a text: its bytes, its style's font and wrapping, and its runs' fonts and
// lengths, with where colours and decorations split them (that splits the shaping too), but not
// the colours themselves, and the fonts the window knows. For texts cut to fit, also how they are
// cut, the font the cut is measured in, and the colours: the cut line's runs carry them.
std::optional<std::uint64_t> measure_key(SharedString const& text, TextStyle const& style, std::span<TextRun const> runs, Pixels font_size,
    Pixels line_height, Window& window);

// The engine shared by every text element: a measured layout leaf that wraps, clamps and truncates
// the text for the room layout offers, remembers the lines it shaped, and paints them. One per
// element per frame, shared by the element and its measure callback.
class TextLayout {
public:
    struct Measurement {
        std::optional<Pixels> wrap_width;
        // The truncation width in force when the text was measured, if any.
        std::optional<Pixels> truncate_width;
        std::size_t len = 0;
        std::vector<WrappedLine> lines;
        std::optional<Size<Pixels>> size;
        std::optional<Bounds<Pixels>> bounds;
        Pixels line_height;
    };

    TextLayout();

    // Registers the measured leaf; without runs the whole text takes the window's text style.
    LayoutId request_layout(SharedString text, std::optional<std::vector<TextRun>> runs, Window& window);
    // What the leaf's measure callback does: wraps, clamps and truncates for the room and shapes.
    Size<Pixels> measure(Size<std::optional<Pixels>> known, Size<AvailableSpace> available, Window& window);
    void prepaint(Bounds<Pixels> bounds, SharedString const& text);
    base::Result<void> paint(Window& window, App& app);
    // Where painting the measured text in `bounds` can reach: the lines may be wider or taller than
    // the box, aligned to either side of it, and glyphs overhang their line boxes. Nothing before
    // the text was measured.
    std::optional<Bounds<Pixels>> drawn_extent(Bounds<Pixels> bounds) const;
    // How far past its box painting the measured text can reach, answered without the box: as far as
    // `drawn_extent` reaches for a box of no size. Nothing before the text was measured.
    std::optional<QuietReach> drawn_reach() const;

    std::optional<Measurement> const& measurement() const { return m_state->measurement; }

private:
    // Takes over what the alike text of the last frame measured, where layout kept its place.
    static void take_over(void* state, void* earlier_state);

    // How a text cut to fit is cut, and the font of the style it stands in that measures the cut.
    struct Truncation {
        TextOverflow overflow;
        Font font;
    };
    // What request layout took from the window, for the measurements that follow: of the window's
    // text style only what measuring reads beside the runs, as a whole style was a quarter of a
    // kilobyte copied in and written for every text of every frame.
    struct Input {
        SharedString text;
        // Most texts are one run: held inside, as every text of every frame allocated a list for it.
        SmallVector<TextRun, 1> runs;
        std::optional<std::uint32_t> line_clamp;
        Pixels font_size;
        Pixels line_height;
        WhiteSpace white_space;
        // Apart, as few texts are cut: the state of every other then spans a hundred bytes less.
        std::unique_ptr<Truncation> truncation;
    };
    struct State {
        std::optional<Input> input;
        std::optional<Measurement> measurement;
    };
    std::shared_ptr<State> m_state;
};

// Text in one style: the window's text style where the element stands.
struct Text {
    SharedString text;

    struct RequestLayoutState {
        TextLayout layout;
    };
    struct PrepaintState { };

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window& window, App&);
    std::optional<Bounds<Pixels>> quiet_extent(Bounds<Pixels> bounds, RequestLayoutState& state, Window&) { return state.layout.drawn_extent(bounds); }
    std::optional<QuietReach> quiet_reach(RequestLayoutState& state, Window&) { return state.layout.drawn_reach(); }
    PrepaintState prepaint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState& state, Window&, App&);
    void paint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState& state, PrepaintState&, Window& window, App& app);
};

// Text whose parts differ: runs given whole, or highlighted byte ranges over the window's text
// style, and ranges that take another font family.
class StyledText {
public:
    explicit StyledText(SharedString text)
        : m_text(std::move(text))
    {
    }

    StyledText&& with_runs(std::vector<TextRun> runs) &&
    {
        m_runs = std::move(runs);
        return std::move(*this);
    }
    StyledText&& with_highlights(std::vector<std::pair<TextRange, HighlightStyle>> highlights) &&
    {
        m_highlights = std::move(highlights);
        return std::move(*this);
    }
    StyledText&& with_font_family_overrides(std::vector<std::pair<TextRange, SharedString>> overrides) &&
    {
        m_overrides = std::move(overrides);
        return std::move(*this);
    }

    SharedString const& text() const { return m_text; }
    TextLayout const& layout() const { return m_layout; }

    // The runs this element lays its text out with; takes what was given out of the element.
    std::optional<std::vector<TextRun>> take_runs(Window& window);

    struct RequestLayoutState { };
    struct PrepaintState { };

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window& window, App&);
    std::optional<Bounds<Pixels>> quiet_extent(Bounds<Pixels> bounds, RequestLayoutState&, Window&) { return m_layout.drawn_extent(bounds); }
    std::optional<QuietReach> quiet_reach(RequestLayoutState&, Window&) { return m_layout.drawn_reach(); }
    PrepaintState prepaint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState&, Window&, App&);
    void paint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, PrepaintState&, Window& window, App& app);

private:
    std::optional<std::vector<TextRun>> m_runs;
    std::optional<std::vector<std::pair<TextRange, HighlightStyle>>> m_highlights;
    std::optional<std::vector<std::pair<TextRange, SharedString>>> m_overrides;
    SharedString m_text;
    TextLayout m_layout;
};

// Runs over the text from highlighted ranges. A range is first held inside the text and after the
// previous one and widened to whole characters; one left empty is skipped. The runs always cover
// the text exactly once.
std::vector<TextRun> highlight_runs(std::string_view text, TextStyle const& base, std::span<std::pair<TextRange, HighlightStyle> const> highlights);

// Gives each run that an override range holds whole that override's family.
void apply_font_family_overrides(std::vector<TextRun>& runs, std::span<std::pair<TextRange, SharedString> const> overrides);

}
