/*
 * Finds a label's pixel width by shaping it as a single run, after scaling the size by the theme
 * and the window's rem.
 */
#include "components/navigation/measure_label.h"

#include <algorithm>

#include "components/theme/theme.h"
#include "components/typography/tabular.h"
#include "framework/app/app.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::navigation {

float measure_label(ivra::SharedString const& label, std::size_t scale_index, ivra::Window& window, ivra::App& app, float font_weight)
{
    // An index past the scale takes its last size.
    auto index = std::min<std::size_t>(scale_index, std::size(typography::TYPE_SCALE) - 1);
    float size = typography::TYPE_SCALE[index] * app.global<theme::Theme>().text_scale;
    auto style = window.text_style();
    style.font_weight = font_weight;
    auto run = ivra::to_run(style, label.size());
    // Sizes count 16 to the rem: 12 at a 20 px rem is shaped at 15 px.
    auto line = window.text_system().shape_line(label, ivra::px(size / 16 * window.rem_size().value), std::span<ivra::TextRun const>(&run, 1));
    return line.width().value;
}

}
