#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "framework/text/line_layout_cache.h"
#include "framework/text/shaped_line.h"
#include "framework/text/text_run.h"
#include "framework/text/text_system.h"

namespace ivra::text_system {

// A window's side of text: its own line layout cache over the application's text system. It turns
// styled text into shaped lines; font runs decide the shaping and are part of the cache key,
// decoration runs decide the painting.
class WindowTextSystem {
public:
    explicit WindowTextSystem(std::shared_ptr<TextSystem> text_system);

    TextSystem& text_system() const { return *m_text_system; }
    std::shared_ptr<TextSystem> const& shared_text_system() const { return m_text_system; }
    line_layout::LineLayoutCache& line_layout_cache() { return m_cache; }

    // One line (no newline), the layout only.
    std::shared_ptr<LineLayout const> layout_line(std::string_view text, Pixels font_size, std::span<TextRun const> runs,
        std::optional<Pixels> force_width = std::nullopt);
    // One line (no newline) with the runs that paint it.
    ShapedLine shape_line(SharedString const& text, Pixels font_size, std::span<TextRun const> runs, std::optional<Pixels> force_width = std::nullopt);
    // Text with newlines: one wrapped line per newline-separated line. The limit caps the rows that
    // wrapping adds across all of them.
    std::vector<WrappedLine> shape_text(SharedString const& text, Pixels font_size, std::span<TextRun const> runs, std::optional<Pixels> wrap_width,
        std::optional<std::size_t> line_limit);

    void finish_frame() { m_cache.finish_frame(); }
    line_layout::LineLayoutIndex layout_index() { return m_cache.layout_index(); }
    void carry_over_range(line_layout::LineLayoutIndex start, line_layout::LineLayoutIndex end) { m_cache.carry_over_range(start, end); }

private:
    FontId resolve(Font const& font);

    std::shared_ptr<TextSystem> m_text_system;
    line_layout::LineLayoutCache m_cache;
};

// Gives lines that `shape_text` shaped the decoration runs it would give them for `runs`, which
// split the text where the runs they were shaped with did and differ from them only in colours
// and decorations.
void redecorate(std::span<WrappedLine> lines, std::span<TextRun const> runs);

// Colours compare as bit patterns (0.0 and -0.0 differ); decorations by thickness, waviness and
// colour.
bool same_color(Hsla const& a, Hsla const& b);
bool same_decoration(TextRun const& a, TextRun const& b);
bool same_decoration(DecorationRun const& a, TextRun const& b);

}
