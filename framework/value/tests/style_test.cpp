/*
 * Checks how a style is built up from refinements, which are partial styles whose fields may each
 * be unset. Refining copies the set fields over the style and leaves the others as they were, so
 * later refinements win field by field. The tests cover the defaults, layering, copying and moving
 * of refinements with their separately made text and extras parts, and values that could be
 * mistaken for the unset mark. The last ones check when a text refinement counts as set and when a
 * border counts as visible.
 */
#include "framework/value/style.h"

#include <bit>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

using namespace ivra;
using namespace ivra_shared_string::literals;

TEST(Style, HasTheDocumentedDefaults)
{
    Style s;
    EXPECT_EQ(s.display, Display::Block);
    EXPECT_EQ(s.size.width, Length::auto_());
    EXPECT_EQ(s.margin.left, Length::pixels(0));
    EXPECT_EQ(s.flex_shrink, 1.0f);
    EXPECT_EQ(s.flex_basis, Length::auto_());
    // A style carries its text part as a refinement, with nothing set at first; the concrete
    // defaults belong to TextStyle.
    EXPECT_FALSE(s.text.is_some());
    TextStyle t;
    EXPECT_EQ(t.font_family, ".SystemUIFont");
    EXPECT_EQ(t.color, Hsla::black());
    EXPECT_EQ(t.font_size, AbsoluteLength::rems(1));
    EXPECT_EQ(t.line_height, DefiniteLength::fraction(1.618034f));
    // The default is a pointer to an empty list, not a null pointer.
    EXPECT_TRUE(t.font_features && t.font_features->empty());
}

TEST(Style, RefinesOnlyTheFieldsThatAreSet)
{
    Style base;
    // The base needs values that differ from the defaults, otherwise a refinement that wrongly
    // reset them would go unnoticed.
    base.box_shadow.push_back(BoxShadow { .color = Hsla::black(), .offset = {}, .blur_radius = px(4), .spread_radius = {} });
    base.padding.top = DefiniteLength::pixels(3);

    Style unchanged = base;
    unchanged.refine(StyleRefinement {});
    EXPECT_EQ(unchanged.box_shadow, base.box_shadow);
    EXPECT_EQ(unchanged.padding, base.padding);

    StyleRefinement first;
    first.display = Display::Flex;
    first.padding.left = DefiniteLength::rems(1);
    first.align_items = AlignItems::Center;
    // Calling text() makes the text part, and extras() does the same for the rarely set fields;
    // text_if_any() and extras_if_any() only look.
    first.text().font_weight = 700;
    StyleRefinement second;
    second.display = Display::Grid;
    second.extras().box_shadow = std::vector<BoxShadow> {};
    second.text().font_family = SharedString("Lilex");

    Style s = base;
    // The order matters: both set the display, so the second's Grid wins, while the first's
    // alignment and left padding survive because the second leaves them unset.
    s.refine(first);
    s.refine(second);
    EXPECT_EQ(s.display, Display::Grid);
    EXPECT_EQ(s.padding.top, DefiniteLength::pixels(3));
    EXPECT_EQ(s.padding.left, DefiniteLength::rems(1));
    EXPECT_EQ(s.align_items, AlignItems::Center);
    // A set but empty shadow list clears the shadows.
    EXPECT_TRUE(s.box_shadow.empty());
    // The text part refines field by field.
    EXPECT_EQ(s.text.font_weight, 700.0f);
    EXPECT_EQ(s.text.font_family, SharedString("Lilex"));

    TextStyle text;
    // Applying the collected text part to a full text style replaces the weight and the family;
    // the font size, set by neither refinement, keeps its default of 1 rem.
    text.refine(s.text);
    EXPECT_EQ(text.font_weight, 700.0f);
    EXPECT_EQ(text.font_family, "Lilex");
    EXPECT_EQ(text.font().family, "Lilex");
    EXPECT_EQ(text.font_size, AbsoluteLength::rems(1));
}

// The text and rarely set parts live in the refinement's own storage once made: a copy, a move and
// each assignment must carry exactly the parts that were made, and a part never made stays unset.
TEST(Style, CopiesMovesAndAssignsTheMadeParts)
{
    // This one has both separate parts made, the other below has neither. Every copy, move and
    // assignment is then tried between the two.
    StyleRefinement full;
    full.display = Display::Flex;
    full.text().font_family = SharedString("Lilex");
    full.extras().box_shadow = std::vector<BoxShadow> { BoxShadow { .color = Hsla::black(), .offset = {}, .blur_radius = px(2), .spread_radius = {} } };
    full.extras().inset.left = Length::pixels(7);
    full.background = Background::solid_color(Hsla::black());
    StyleRefinement common;
    common.display = Display::Grid;

    // Applies a refinement to a default style, so that the values it carries can be read from the
    // result.
    auto applied = [](StyleRefinement const& r) {
        Style s;
        s.refine(r);
        return s;
    };
    auto expect_full = [&](StyleRefinement const& r, char const* how) {
        // A failed ASSERT returns from this lambda only, so the cases after it still run.
        ASSERT_TRUE(r.text_if_any() && r.extras_if_any()) << how;
        Style s = applied(r);
        EXPECT_EQ(s.display, Display::Flex) << how;
        EXPECT_EQ(s.text.font_family, SharedString("Lilex")) << how;
        EXPECT_EQ(s.box_shadow.size(), 1u) << how;
        EXPECT_EQ(s.inset.left, Length::pixels(7)) << how;
        EXPECT_EQ(s.background, Background::solid_color(Hsla::black())) << how;
    };
    // Both parts must be absent, not just empty, and each field they would have set must show the
    // style's default.
    auto expect_common = [&](StyleRefinement const& r, char const* how) {
        EXPECT_FALSE(r.text_if_any()) << how;
        EXPECT_FALSE(r.extras_if_any()) << how;
        Style s = applied(r);
        EXPECT_EQ(s.display, Display::Grid) << how;
        EXPECT_FALSE(s.text.is_some()) << how;
        EXPECT_TRUE(s.box_shadow.empty()) << how;
        EXPECT_EQ(s.inset.left, Length::auto_()) << how;
        EXPECT_FALSE(s.background) << how;
    };

    StyleRefinement copied(full);
    expect_full(copied, "copied");
    // Copying must leave the source whole; a copy that shared or took over the parts could show up
    // here.
    expect_full(full, "the copy's source");
    // Moves from the copy, because the original is the source for the cases that follow.
    StyleRefinement moved(std::move(copied));
    expect_full(moved, "moved");

    StyleRefinement over_common = common;
    over_common = full;
    expect_full(over_common, "full assigned over common");
    StyleRefinement over_full = full;
    // The target already has both parts while the source has none, so the assignment must drop
    // them. Keeping them would let the old font and shadow show through.
    over_full = common;
    expect_common(over_full, "common assigned over full");
    StyleRefinement moved_over_full = full;
    // The temporary selects move assignment where the case above used copy assignment.
    moved_over_full = StyleRefinement(common);
    expect_common(moved_over_full, "common moved over full");
    StyleRefinement moved_over_common = common;
    moved_over_common = StyleRefinement(full);
    expect_full(moved_over_common, "full moved over common");
    StyleRefinement& self = over_common;
    // Releasing the target's parts before reading the source's would lose them here, since both
    // are the same object.
    over_common = self;
    expect_full(over_common, "assigned to itself");

    // The background lives apart from the refinement: a copy has its own.
    StyleRefinement repainted(full);
    repainted.background = Background::solid_color(Hsla::white());
    expect_full(full, "the source of a copy given another background");
    EXPECT_EQ(applied(repainted).background, Background::solid_color(Hsla::white()));
}

// The inline fields mark "unset" with a pattern of their own value: every value a caller can set,
// the edges of each range included, must arrive as set, and a field cleared again as unset.
TEST(Style, KeepsEveryValueASetFieldCanHold)
{
    // Both zeros, an infinity and NaN are the values most easily confused with a reserved pattern
    // or changed by a float comparison.
    float const lengths[] = { 0.0f, -0.0f, -1.0f, 1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    for (float v : lengths) {
        for (auto kind : { geometry::LengthKind::Pixels, geometry::LengthKind::Rems, geometry::LengthKind::Fraction, geometry::LengthKind::Auto }) {
            StyleRefinement r;
            // Even the Auto kind must carry its number through unchanged, although an automatic
            // length has no use for one.
            r.size.width = Length { kind, v };
            r.padding.left = DefiniteLength { geometry::DefiniteLengthKind::Fraction, v };
            r.flex_grow = v;
            r.opacity = v;
            // Each field must report itself as set, NaN included; a field taken for unset would
            // silently leave the default in place.
            ASSERT_TRUE(r.size.width && r.padding.left && r.flex_grow && r.opacity) << v;
            Style s;
            s.refine(r);
            EXPECT_EQ(s.size.width.kind, kind) << v;
            // Compared as bits, since NaN never equals itself and -0.0 equals 0.0: a plain
            // comparison would fail on the first and overlook a lost sign on the second.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(s.size.width.value), std::bit_cast<std::uint32_t>(v));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(s.padding.left.value), std::bit_cast<std::uint32_t>(v));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(s.flex_grow), std::bit_cast<std::uint32_t>(v));
            // An ASSERT, because the next line reads through the optional.
            ASSERT_TRUE(s.opacity);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(*s.opacity), std::bit_cast<std::uint32_t>(v));
        }
    }
    for (auto justify : { JustifyContent::Start, JustifyContent::SpaceAround }) {
        StyleRefinement r;
        r.display = Display::None;
        r.justify_content = justify;
        r.flex_wrap = FlexWrap::WrapReverse;
        Style s;
        s.refine(r);
        EXPECT_EQ(s.display, Display::None);
        EXPECT_EQ(s.justify_content, justify);
        EXPECT_EQ(s.flex_wrap, FlexWrap::WrapReverse);
    }

    StyleRefinement cleared;
    cleared.display = Display::Flex;
    cleared.flex_grow = 2;
    cleared.size.width = Length::pixels(3);
    cleared.background = Background::solid_color(Hsla::black());
    // Both ways of clearing are used, reset() and assigning nullopt, and they must have the same
    // effect.
    cleared.display.reset();
    cleared.flex_grow = std::nullopt;
    cleared.size.width.reset();
    cleared.background.reset();
    EXPECT_FALSE(cleared.display || cleared.flex_grow || cleared.size.width || cleared.background);
    Style s;
    // The fields were set to Flex, 2 and 3 pixels before being cleared, so the defaults below
    // prove that nothing of those values remains.
    s.refine(cleared);
    EXPECT_EQ(s.display, Display::Block);
    EXPECT_EQ(s.flex_grow, 0.0f);
    EXPECT_EQ(s.size.width, Length::auto_());
    EXPECT_FALSE(s.background);
}

TEST(Style, CountsAnyTextFieldAsSet)
{
    TextStyleRefinement only_clamp;
    only_clamp.line_clamp = 2;
    EXPECT_TRUE(only_clamp.is_some());
    TextStyleRefinement only_features;
    // A pointer to an empty list counts as set, because it asks for no features, whereas a null
    // pointer asks for nothing.
    only_features.font_features = std::make_shared<const std::vector<FontFeature>>();
    EXPECT_TRUE(only_features.is_some());
}

TEST(Style, TellsAVisibleBorder)
{
    struct Case {
        std::optional<Hsla> color;
        AbsoluteLength width;
        bool visible;
    };
    // A visible border needs a colour that is not fully transparent and a width above zero. Each
    // false case breaks one of these conditions: zero alpha, zero width, or no colour at all.
    for (auto [color, width, visible] : std::initializer_list<Case> {
             { Hsla::black(), AbsoluteLength::pixels(1), true },
             { Hsla::black(), AbsoluteLength::rems(0.1f), true },
             { hsla(0, 0, 0, 0), AbsoluteLength::pixels(5), false },
             { Hsla::black(), AbsoluteLength::rems(0), false },
             { std::nullopt, AbsoluteLength::pixels(1), false },
         }) {
        Style s;
        s.border_color = color;
        // Only one side gets a width, so a single side is enough to make the border visible.
        s.border_widths.bottom = width;
        EXPECT_EQ(s.has_visible_border(), visible) << width.value;
    }
}
