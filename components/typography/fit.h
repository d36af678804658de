#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/element/element_box.h"
#include "framework/element/global_element_id.h"
#include "framework/layout/layout_engine.h"
#include "framework/text/line_layout.h"
#include "framework/text/shaped_line.h"
#include "framework/text/text_run.h"
#include "framework/value/shared_string.h"
#include "framework/value/style.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_ivra_component::typography::fit {

// The text cut with "…" to fit `max_width` as one line, measured by `width`: unchanged when it
// fits, empty when not even "…" does. Cuts fall only between grapheme clusters, so a letter keeps
// its marks and an emoji sequence stays whole; whitespace before the "…" is dropped. Measures at
// most ceil(log2 n) + 2 texts for a text of n clusters.
std::string fit_with(std::string_view text, float max_width, std::function<float(std::string_view)> const& width);

// The same, measured in the window's current text style.
ivra::SharedString fit(ivra::SharedString const& text, ivra::Window& window, float max_width);

// One line of text that shows as much of itself as the width it is laid out with allows, cut with
// "…". It takes its natural width and one line's height, and can shrink below that width in a flex
// row. A single measured leaf: a list of a thousand of them costs a thousand texts, not four
// thousand elements.
class Ellipsis {
public:
    // Of the style where the element stands, beside its run and size: a whole style was a quarter
    // of a kilobyte kept for each cut text of each frame.
    struct RequestLayoutState {
        ivra::Pixels line_height;
        ivra::TextAlign text_align;
    };
    struct PrepaintState {
        ivra::ShapedLine line;
    };

    explicit Ellipsis(ivra::SharedString text)
        : m_text(std::move(text))
    {
    }

    std::pair<ivra::LayoutId, RequestLayoutState> request_layout(ivra::GlobalElementId const*, ivra::Window& window, ivra::App&);
    // It only draws: its line, cut to the box's width, one line high from the box's top.
    std::optional<ivra::Bounds<ivra::Pixels>> quiet_extent(ivra::Bounds<ivra::Pixels> bounds, RequestLayoutState& state, ivra::Window& window) const;
    // The same past a box of no size, for the row it stands in.
    std::optional<ivra::QuietReach> quiet_reach(RequestLayoutState& state, ivra::Window& window) const;
    PrepaintState prepaint(ivra::GlobalElementId const*, ivra::Bounds<ivra::Pixels> bounds, RequestLayoutState& state, ivra::Window& window, ivra::App&);
    void paint(ivra::GlobalElementId const*, ivra::Bounds<ivra::Pixels> bounds, RequestLayoutState& state, PrepaintState& line, ivra::Window& window,
        ivra::App& app);

    // The line last shown, carried from frame to frame while the layout keeps the text's leaf: a
    // list of a thousand cut texts shaped each one again at every frame, which cost more than the
    // rest of the list.
    struct Kept {
        std::shared_ptr<ivra::LineLayout const> layout;
        ivra::SharedString shown;
        float width = 0;
        bool whole = false;
    };

private:
    ivra::Pixels natural_width(ivra::Window& window) const;
    static void take_over(void* state, void* earlier_state);

    ivra::SharedString m_text;
    std::shared_ptr<Kept> m_kept;
    // What the text is measured in, from where the element stands in this frame.
    std::optional<ivra::TextRun> m_run;
    ivra::Pixels m_font_size;
};

}
