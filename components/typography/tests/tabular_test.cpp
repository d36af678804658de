/*
 * Checks that tabular_figures replaces a div's font features with tnum alone.
 */
#include <gtest/gtest.h>

#include "components/typography/tabular.h"

namespace ulvo_ivra_component::typography {
namespace {

TEST(TabularFigures, SetsExactlyTheTnumFeature)
{
    auto div = tabular_figures(ivra::elements::div::div().style([](ivra::StyleRefinement& style) {
        // Starts with another feature set, so a list that was merely extended would fail the exact
        // comparison below.
        style.text().font_features = std::make_shared<std::vector<ivra::FontFeature> const>(std::vector<ivra::FontFeature> { { { 'l', 'i', 'g', 'a' }, 0 } });
    }));
    auto const& features = div.interactivity().base_style->text().font_features;
    ASSERT_TRUE(features);
    EXPECT_EQ(*features, (std::vector<ivra::FontFeature> { { { 't', 'n', 'u', 'm' }, 1 } }));
}

}
}
