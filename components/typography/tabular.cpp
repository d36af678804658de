/*
 * Points a container's text style at one shared list of font features.
 */
#include "components/typography/tabular.h"

#include <memory>
#include <vector>

namespace ulvo_ivra_component::typography {

ivra::elements::div::Div tabular_figures(ivra::elements::div::Div div)
{
    // Built on the first call and reused afterwards, so containers rendered every frame do not
    // each allocate a list.
    static auto const TNUM = std::make_shared<std::vector<ivra::FontFeature> const>(std::vector<ivra::FontFeature> { ivra::FontFeature { { 't', 'n', 'u', 'm' }, 1 } });
    return std::move(div).style([](ivra::StyleRefinement& style) { style.text().font_features = TNUM; });
}

}
