#include "components/typography/fit.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "framework/arena/recycled_blocks.h"
#include "framework/elements/text.h"
#include "framework/text/shaped_line.h"
#include "framework/text/text_run.h"
#include "framework/text/utf8_chars.h"
#include "framework/text/window_text_system.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::typography::fit {

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";
constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::typography::fit";

// The byte offsets at which each grapheme cluster ends, in order.
std::vector<std::size_t> cluster_ends(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utext(utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status), utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), ubrk_close);
    ubrk_setUText(breaks.get(), utext.get(), &status);
    if (U_FAILURE(status))
        base::fatal(fmt::format("a UTF-8 text breaks into graphemes: {}", u_errorName(status)));
    std::vector<std::size_t> ends;
    for (auto at = ubrk_next(breaks.get()); at != UBRK_DONE; at = ubrk_next(breaks.get()))
        ends.push_back(static_cast<std::size_t>(at));
    return ends;
}

// The text up to `end` without its trailing whitespace, then "…".
std::string candidate(std::string_view text, std::size_t end)
{
    std::string_view kept = text.substr(0, end);
    while (!kept.empty()) {
        std::size_t start = ivra::text::previous_char_start(kept, kept.size());
        if (!u_hasBinaryProperty(static_cast<UChar32>(ivra::text::decode_char(kept, start).c), UCHAR_WHITE_SPACE))
            break;
        kept = kept.substr(0, start);
    }
    std::string out(kept);
    out.append(ELLIPSIS);
    return out;
}

}

std::string fit_with(std::string_view text, float max_width, std::function<float(std::string_view)> const& width)
{
    if (width(text) <= max_width)
        return std::string(text);
    if (width(ELLIPSIS) > max_width)
        return {};
    auto ends = cluster_ends(text);
    // Keeping no cluster is "…" alone, which fits; keeping all of them is the whole text and more,
    // which does not (or, when the text ends in whitespace, the same cut as keeping one fewer). The
    // answer lies between, and only those need measuring.
    std::size_t low = 0;
    std::size_t high = ends.empty() ? 0 : ends.size() - 1;
    while (low < high) {
        std::size_t mid = (low + high + 1) / 2;
        if (width(candidate(text, ends[mid - 1])) > max_width)
            high = mid - 1;
        else
            low = mid;
    }
    return candidate(text, low == 0 ? 0 : ends[low - 1]);
}

namespace {

// The text cut to `max_width` in the font and size of `look`, the same shared text when it fits.
ivra::SharedString fit_in(ivra::SharedString const& text, ivra::TextRun const& look, ivra::Pixels font_size, ivra::Window& window, float max_width)
{
    auto measure = [&](std::string_view candidate) {
        ivra::TextRun run = look;
        run.len = candidate.size();
        return window.text_system().layout_line(candidate, font_size, std::span<ivra::TextRun const>(&run, 1))->width.value;
    };
    auto fitted = fit_with(text.view(), max_width, measure);
    if (fitted.size() == text.size())
        return text;
    return ivra::SharedString(std::move(fitted));
}

}

ivra::SharedString fit(ivra::SharedString const& text, ivra::Window& window, float max_width)
{
    auto const& style = window.text_style();
    return fit_in(text, ivra::to_run(style, text.size()), style.font_size.to_pixels(window.rem_size()), window, max_width);
}

std::pair<ivra::LayoutId, Ellipsis::RequestLayoutState> Ellipsis::request_layout(ivra::GlobalElementId const*, ivra::Window& window, ivra::App&)
{
    // What the cut and the paint take of the style where the element stands, kept: the window's
    // text style is worked out from the elements around it, each time it is asked.
    auto const& style = window.text_style();
    m_run = ivra::to_run(style, m_text.size());
    m_font_size = style.font_size.to_pixels(window.rem_size());
    auto line_height = ivra::snap_to_device(window.line_height_of(style), window.scale_factor());
    // Made once: a style is most of a kilobyte to make, and every cut text of every frame asks.
    static ivra::FixedStyle const layout { [] {
        ivra::Style style;
        style.min_size.width = ivra::Length::pixels(0);
        return style;
    }() };
    // The leaf answers from its text's natural width and one line's height, which the text, its
    // font and the line height settle: a leaf kept from the last frame is not measured, and its
    // text is not looked up at all.
    std::optional<std::uint64_t> key = ivra::elements::text::measure_key(m_text, style, std::span<ivra::TextRun const>(&*m_run, 1), m_font_size, line_height, window);
    if (key)
        key = (*key ^ 0x656c6c6970736973ull) * 0x9e3779b97f4a7c15ull;
    // Made by the thousand every frame, so from blocks that come back; the layout keeps the last
    // frame's callback, and with it this, for a frame more.
    m_kept = std::allocate_shared<Kept>(ivra::RecyclingAllocator<Kept, 4096> {});
    // The element stays where it is until the frame ends, and the layout asks only within it.
    auto id = window.request_measured_layout(
        layout,
        [this, line_height, kept = m_kept](auto known, auto, ivra::Window& w, ivra::App&) {
            ivra::Pixels width = known.width ? *known.width : natural_width(w);
            return ivra::Size<ivra::Pixels> { width, known.height.value_or(line_height) };
        },
        ivra::MeasureKeep { key, m_kept.get(), &Ellipsis::take_over });
    return { id, RequestLayoutState { line_height, style.text_align } };
}

ivra::Pixels Ellipsis::natural_width(ivra::Window& window) const
{
    auto natural = window.text_system().layout_line(m_text.view(), m_font_size, std::span<ivra::TextRun const>(&*m_run, 1));
    return ivra::px(std::ceil(natural->width.value));
}

std::optional<ivra::Bounds<ivra::Pixels>> Ellipsis::quiet_extent(ivra::Bounds<ivra::Pixels> bounds, RequestLayoutState& state, ivra::Window&) const
{
    // Glyphs overhang their line box by less than the font's size.
    ivra::Pixels overhang = m_font_size;
    ivra::Pixels height = ivra::geometry::max(bounds.size.height, state.line_height);
    return ivra::Bounds<ivra::Pixels> { { bounds.origin.x - overhang, bounds.origin.y - overhang },
        { bounds.size.width + overhang * 2.0f, height + overhang * 2.0f } };
}

std::optional<ivra::QuietReach> Ellipsis::quiet_reach(RequestLayoutState& state, ivra::Window&) const
{
    ivra::Pixels overhang = m_font_size;
    return ivra::QuietReach { overhang, state.line_height + overhang };
}

void Ellipsis::take_over(void* state, void* earlier_state)
{
    // The earlier text measured as this one would: its line moves here, to be shown again at the
    // same width or, when it was the whole text, at any width it still fits.
    auto& into = *static_cast<Kept*>(state);
    auto& from = *static_cast<Kept*>(earlier_state);
    if (from.layout)
        into = std::exchange(from, Kept {});
}

Ellipsis::PrepaintState Ellipsis::prepaint(ivra::GlobalElementId const*, ivra::Bounds<ivra::Pixels> bounds, RequestLayoutState&, ivra::Window& window,
    ivra::App&)
{
    Kept& kept = *m_kept;
    float width = bounds.size.width.value;
    if (!kept.layout || !(kept.width == width || (kept.whole && kept.layout->width.value <= width))) {
        // Most texts fit: their shaped line is the measure the cut starts with, so it is made once.
        auto whole = window.text_system().layout_line(m_text.view(), m_font_size, std::span<ivra::TextRun const>(&*m_run, 1));
        if (whole->width.value <= width) {
            kept = Kept { std::move(whole), m_text, width, true };
        } else {
            auto shown = fit_in(m_text, *m_run, m_font_size, window, width);
            ivra::TextRun run = *m_run;
            run.len = shown.size();
            kept = Kept { window.text_system().layout_line(shown.view(), m_font_size, std::span<ivra::TextRun const>(&run, 1)), shown, width, false };
        }
    }
    // The colours are this frame's: they are no part of what the line was kept by.
    ivra::TextRun const& run = *m_run;
    return PrepaintState { ivra::ShapedLine { kept.layout, kept.shown,
        { ivra::DecorationRun { std::uint32_t(kept.shown.size()), run.color, run.background_color, run.underline, run.strikethrough } } } };
}

void Ellipsis::paint(ivra::GlobalElementId const*, ivra::Bounds<ivra::Pixels> bounds, RequestLayoutState& state, PrepaintState& prepainted, ivra::Window& window,
    ivra::App& app)
{
    // At the top, one line high, also where a row stretches the element taller.
    auto painted = prepainted.line.paint(bounds.origin, state.line_height, state.text_align, bounds.size.width, window, app);
    if (!painted)
        LOG_ERROR(LOG_TARGET, "ellipsis: a cut line failed to paint: {}", painted.error().text());
}

}
