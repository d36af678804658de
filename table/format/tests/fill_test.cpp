/*
 * Checks the conversions behind the fill palette: an engine state string becomes an optional RGB
 * number, that number a "#RRGGBB" name or a palette selection, and a picked swatch the decimal
 * argument of a command. The cases are tables walked under SCOPED_TRACE, so a failure names its
 * row.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "components/theme/palette.h"
#include "table/format/fill.h"

namespace ulvo_table::format {
namespace {

TEST(Fill, TheEnginesStateIsAColourOnlyFromZeroToWhite)
{
    struct Case {
        std::optional<std::string_view> state;
        std::optional<std::uint32_t> fill;
    };
    // 16777215 is 0xFFFFFF, the highest value accepted, and 16777216 is one past it. 4294967295
    // still fits 32 bits and is refused by range, while the twenty-digit number fits no 64-bit
    // integer. One leading plus is taken, but a second sign, a trailing space or a fraction is
    // not.
    Case const cases[] {
        { "-1", std::nullopt },
        { "0", 0x000000 },
        { "16777215", 0xFFFFFF },
        // Seven and more hexadecimal digits are no colour.
        { "16777216", std::nullopt },
        { "4294967295", std::nullopt },
        { "99999999999999999999", std::nullopt },
        { "-16777215", std::nullopt },
        { "abc", std::nullopt },
        { "+5", 5 },
        { "++5", std::nullopt },
        { "+-5", std::nullopt },
        { "5 ", std::nullopt },
        { "13037518.0", std::nullopt },
        { "", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.state.value_or("(no state)")));
        EXPECT_EQ(fill_of_state(c.state), c.fill);
    }
    EXPECT_EQ(fill_name(0xFFEB9C), "#FFEB9C");
    // Small values are padded with zeros to six digits.
    EXPECT_EQ(fill_name(0x000005), "#000005");
    EXPECT_EQ(fill_name(0xFFFFFF), "#FFFFFF");
}

TEST(Fill, ThePaletteSelectsOnlyItsOwnColoursMatchedExactly)
{
    struct Case {
        char const* what;
        std::optional<std::uint32_t> fill;
        std::optional<std::uint32_t> selected;
    };
    Case const cases[] {
        { "light yellow", 0xFFEB9C, 0xFFEB9C },
        { "light yellow less its lowest bit", 0xFFEB9D, std::nullopt },
        { "black", 0x000000, 0x000000 },
        { "no fill", std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto selected = fill_selection(c.fill);
        // Stops here on a mismatch, so the dereference below has a value to read.
        ASSERT_EQ(selected.has_value(), c.selected.has_value());
        if (c.selected) {
            EXPECT_EQ(*selected, ulvo_ivra_component::theme::from_rgb(*c.selected));
        }
    }
}

// What a pick of each swatch the palette shows sends, in the palette's order.
TEST(Fill, EachSwatchPickedSendsItsColourInDecimal)
{
    char const* const arguments[] { "16777215", "14277081", "16762830", "16771996", "13037518", "12441582", "16305069", "14999532", "8421504", "0" };
    char const* const names[] { "#FFFFFF", "#D9D9D9", "#FFC7CE", "#FFEB9C", "#C6EFCE", "#BDD7EE", "#F8CBAD", "#E4DFEC", "#808080", "#000000" };
    auto entries = fill_entries();
    // The loop indexes both arrays by the entry's position, so a differing count must end the test
    // first.
    ASSERT_EQ(entries.size(), std::size(arguments));
    for (std::size_t n = 0; n < entries.size(); ++n) {
        SCOPED_TRACE(names[n]);
        EXPECT_EQ(entries[n].name.view(), names[n]);
        EXPECT_EQ(fill_argument(entries[n].color), arguments[n]);
    }
    // A colour the palette does not show sends nothing.
    EXPECT_EQ(fill_argument(ulvo_ivra_component::theme::from_rgb(0xFFEB9D)), std::nullopt);
}

}
}
