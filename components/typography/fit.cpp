#include "components/typography/fit.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "framework/elements/canvas.h"
#include "framework/elements/text.h"
#include "framework/text/shaped_line.h"
#include "framework/text/utf8_chars.h"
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
        base::fatal(fmt::format("grapheme breaks of a UTF-8 text: {}", u_errorName(status)));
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

ivra::SharedString fit(ivra::SharedString const& text, ivra::Window& window, float max_width)
{
    auto style = window.text_style();
    auto font_size = style.font_size.to_pixels(window.rem_size());
    auto measure = [&](std::string_view candidate) {
        ivra::TextRun run = ivra::to_run(style, candidate.size());
        return window.text_system().layout_line(candidate, font_size, std::span<ivra::TextRun const>(&run, 1))->width.value;
    };
    auto fitted = fit_with(text.view(), max_width, measure);
    if (fitted.size() == text.size())
        return text;
    return ivra::SharedString(std::move(fitted));
}

ivra::elements::div::Div Ellipsis::render(ivra::Window&, ivra::App&) &&
{
    auto text = m_text;
    auto cut = ivra::elements::canvas::canvas(
        [text](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App&) {
            auto shown = fit(text, window, bounds.size.width.value);
            auto style = window.text_style();
            ivra::TextRun run = ivra::to_run(style, shown.size());
            return window.text_system().shape_line(shown, style.font_size.to_pixels(window.rem_size()), std::span<ivra::TextRun const>(&run, 1));
        },
        [](ivra::Bounds<ivra::Pixels> bounds, ivra::ShapedLine line, ivra::Window& window, ivra::App& app) {
            // At the top, one line high, also where a row stretches the element taller.
            auto painted = line.paint(bounds.origin, window.line_height(), window.text_style().text_align, bounds.size.width, window, app);
            if (!painted)
                LOG_ERROR(LOG_TARGET, "ellipsis: a cut line failed to paint: {}", painted.error().text());
        });
    cut.style().position = ivra::Position::Absolute;
    cut.style().inset.top = cut.style().inset.left = ivra::Length::pixels(0);
    cut.style().size = { ivra::Length::fraction(1), ivra::Length::fraction(1) };
    // The full text, invisible, gives the element its natural size; the canvas over it draws the cut.
    // It never wraps, so the element stays one line high however narrow it is laid out.
    auto natural = ivra::elements::div::div()
                       .text_color(ivra::Hsla::transparent_black())
                       .style([](ivra::StyleRefinement& s) { s.text.white_space = ivra::WhiteSpace::NoWrap; })
                       .child(ivra::ElementBox::make(ivra::elements::text::Text { m_text }));
    return ivra::elements::div::div()
        .style([](ivra::StyleRefinement& s) {
            s.position = ivra::Position::Relative;
            s.min_size.width = ivra::Length::pixels(0);
        })
        .overflow_hidden()
        .child(std::move(natural))
        .child(std::move(cut));
}

}
