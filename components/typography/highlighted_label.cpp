/*
 * Builds one emphasis style from the current theme and attaches it to each given byte range of a
 * styled text.
 */
#include "components/typography/highlighted_label.h"

#include "components/theme/theme.h"
#include "framework/app/app.h"

namespace ulvo_ivra_component::typography {

ivra::elements::text::StyledText highlighted_label(ivra::SharedString text, std::span<std::pair<std::size_t, std::size_t> const> ranges, ivra::Window&,
    ivra::App& app)
{
    ivra::HighlightStyle emphasis;
    // The colour is read when the label is built, so a label built earlier keeps the accent of its
    // time.
    emphasis.color = app.global<theme::Theme>().palette.accent;
    emphasis.font_weight = 600.0f;
    std::vector<std::pair<ivra::elements::text::TextRange, ivra::HighlightStyle>> highlights;
    highlights.reserve(ranges.size());
    // Ranges are copied out, so the caller's span need only live through this call.
    for (auto [start, end] : ranges)
        highlights.push_back({ { start, end }, emphasis });
    return ivra::elements::text::StyledText(std::move(text)).with_highlights(std::move(highlights));
}

}
