/*
 * Draws buttons and icon buttons in a fixture window and checks what reaches the scene, the focus,
 * the click callbacks and the accessibility tree. Stage places a control at the window's origin
 * and reads its size off two marker quads, and the other stages add state or a tree reader to it.
 * The builder given to a stage runs again on each draw, so a test changes the theme or a flag
 * first, calls redraw, and only then reads the scene. Palette colours are compared exactly, while
 * mixed colours go through a separate conversion to RGB with a tolerance.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/buttons/button.h"
#include "components/buttons/icon_button.h"
#include "components/primitives/tests/component_fixture.h"

namespace ulvo_ivra_component::buttons {
namespace {

using button::Button;
using icon_button::IconButton;
using ivra::App;
using ivra::ElementId;
using ivra::Hsla;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::Div;
using ivra::elements::div::div;
using primitives::icon::IconKind;
using testing::block;
using testing::ComponentFixture;

// quad_of finds a marker by exact colour and takes the first match, so the two marks must differ
// from each other and from whatever the control under test paints.
constexpr Hsla MARK_RIGHT { 0.0f, 1.0f, 0.5f, 1.0f };
constexpr Hsla MARK_BELOW { 0.33f, 1.0f, 0.5f, 1.0f };

ElementId named(char const* name)
{
    return ElementId::name(SharedString::from_static(name));
}

// The control at the window's corner, with one marker just right of it and one just below, so its
// laid-out size reads off the markers whatever it paints.
struct StageControl {
    // Kept for the life of the stage and called on every draw. What a test's lambda captures by
    // reference must therefore outlive the stage.
    std::function<ivra::ElementBox(Window&, App&)> control;
};

// StageControl has to stay the first base: bases are built in order, and the closure handed to
// ComponentFixture calls `control`, which must exist before the fixture can draw.
struct Stage : StageControl, ComponentFixture {
    explicit Stage(std::function<ivra::ElementBox(Window&, App&)> make)
        : StageControl { std::move(make) }
        , ComponentFixture([this](Window& window, App& app) {
            // The outer column holds a row and the lower marker, and the row holds the control and
            // the right marker. A control of 100 by 28 px puts the right marker at x = 100 and the
            // lower one at y = 28. FlexStart keeps the items at their own size instead of
            // stretching them.
            return div()
                .style([](ivra::StyleRefinement& s) {
                    s.display = ivra::Display::Flex;
                    s.flex_direction = ivra::FlexDirection::Column;
                    s.align_items = ivra::AlignItems::FlexStart;
                })
                .child(div()
                           .style([](ivra::StyleRefinement& s) {
                               s.display = ivra::Display::Flex;
                               s.align_items = ivra::AlignItems::FlexStart;
                           })
                           .child(control(window, app))
                           .child(block(1, 1, MARK_RIGHT)))
                .child(block(1, 1, MARK_BELOW));
        })
    {
        // The pointer starts away from the control.
        move(390, 290);
        redraw();
    }
    // Gives null when no quad has the colour. The pointer leads into the scene's list, so fetch it
    // again after a redraw instead of keeping it.
    ivra::scene::Quad const* quad_of(Hsla color)
    {
        for (auto const& quad : scene().quads())
            if (quad.background.solid == color)
                return &quad;
        return nullptr;
    }
    // Needs the marker to be in the current scene, as the result of the search is used without a
    // null check. The control starts at x = 0, so the marker's x is the width itself.
    float width() { return quad_of(MARK_RIGHT)->bounds.origin.x; }
    float height() { return quad_of(MARK_BELOW)->bounds.origin.y; }
    // The quads drawn over the control's whole box: its fill, and its border when it has one.
    ivra::scene::Quad const* over_box(bool border)
    {
        // Position and size are compared exactly, and the first match wins. One quad carrying both
        // a fill and a border answers both searches. A fill with zero alpha doesn't count, and
        // neither does a quad whose four border widths are all zero.
        for (auto const& quad : scene().quads())
            if (quad.bounds.origin.x == 0 && quad.bounds.origin.y == 0 && quad.bounds.size.width == width() && quad.bounds.size.height == height()
                && (border ? quad.border_widths != ivra::Edges<float> {} : quad.background.solid.a > 0))
                return &quad;
        return nullptr;
    }
    // Null when nothing visible fills the box, which is how the link test shows that a link has no
    // background.
    ivra::scene::Quad const* box() { return over_box(false); }
    ivra::scene::Quad const* edge() { return over_box(true); }
    std::optional<ivra::FocusId> focused()
    {
        return with_window([](Window& window, App&) { return window.focused(); });
    }
    void tab()
    {
        // Moves the focus through the window itself instead of pressing the Tab key, then draws a
        // frame so the change takes effect before the test goes on.
        with_window([](Window& window, App& app) { window.focus_next(app); });
        frame();
    }
};

// An independent sRGB round trip for the mixed colours of the table.
struct Rgb {
    double r, g, b, a;
};
// The usual HSL formula, with channels from 0 to 1 and alpha passed through. For hue 0, saturation
// 1, lightness 0.5 it gets q = 1 and p = 0, and so red 1, green 0 and blue 0.
Rgb to_rgb(Hsla c)
{
    auto hue = [](double p, double q, double t) {
        // The callers shift the hue by a third either way, so a hue between 0 and 1 leaves that
        // range by less than one turn and a single wrap is enough.
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        // Around the circle a channel climbs from p to q over the first sixth, stays at q until
        // the half, falls back by two thirds, and rests at p for the remainder.
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    // q is the largest channel and p the smallest, with the lightness halfway between. With
    // saturation 0 both equal the lightness, so a grey comes out the same whatever its hue.
    double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    double p = 2 * c.l - q;
    return { hue(p, q, c.h + 1.0 / 3), hue(p, q, c.h), hue(p, q, c.h - 1.0 / 3), c.a };
}
// Blends each encoded channel in a straight line, alpha included and not multiplied in. t = 0
// gives a and t = 1 gives b; a channel going from 0.2 to 1.0 at t = 0.12 ends at 0.296.
Rgb mixed(Hsla a, Hsla b, double t)
{
    auto x = to_rgb(a), y = to_rgb(b);
    return { x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t };
}
// Compares in RGB because one colour can have several HSL forms, such as a grey with any hue. The
// tolerance of 0.002 is about half a step of an 8-bit channel.
void expect_rgb(Hsla got, Rgb want, std::string const& what)
{
    auto g = to_rgb(got);
    EXPECT_NEAR(g.r, want.r, 2e-3) << what;
    EXPECT_NEAR(g.g, want.g, 2e-3) << what;
    EXPECT_NEAR(g.b, want.b, 2e-3) << what;
    EXPECT_NEAR(g.a, want.a, 2e-3) << what;
}

TEST(ButtonSize, HeightAndPaddingFollowTheSizeAndTheDensity)
{
    // Expected values in pixels; padding is that of one side.
    struct Case {
        ControlSize size;
        std::uint8_t density;
        float height;
        float padding;
    };
    for (auto variant : { ButtonVariant::Primary, ButtonVariant::Ghost, ButtonVariant::Link }) {
        // Within a size, each density step adds 4 px of height and 2 px of padding on each side:
        // Medium goes from 24 and 10 to 28 and 12, then to 32 and 14.
        for (auto c : std::initializer_list<Case> {
                 { ControlSize::Small, 0, 20, 6 },
                 { ControlSize::Small, 1, 24, 8 },
                 { ControlSize::Medium, 0, 24, 10 },
                 { ControlSize::Medium, 1, 28, 12 },
                 { ControlSize::Medium, 2, 32, 14 },
                 { ControlSize::Large, 1, 32, 16 },
                 { ControlSize::Large, 2, 36, 18 },
             }) {
            Stage stage([&](Window& window, App& app) {
                // The label is empty so that no text width enters the sum: Medium at density 1
                // must be 2 * 12 + 2 = 26 px wide, and a link 2 px.
                return ivra::into_element(Button(named("b"), SharedString(), variant).size(c.size).render(window, app));
            });
            // The fixture has already drawn with its starting theme, so the new density shows in
            // the markers only after the redraw.
            stage.edit_theme([&](theme::Theme& theme) { theme.density = c.density; });
            stage.redraw();
            auto what = ::testing::Message() << "variant " << int(variant) << " size " << int(c.size) << " density " << int(c.density);
            EXPECT_EQ(stage.height(), c.height) << what;
            // An empty button is its two paddings and its two 1 px borders wide; a link has no padding.
            EXPECT_EQ(stage.width(), (variant == ButtonVariant::Link ? 0 : 2 * c.padding) + 2) << what;
            // An icon button is square: both sides equal the height of a text button of the same
            // size and density.
            Stage icon([&](Window& window, App& app) {
                return ivra::into_element(IconButton(named("i"), IconKind::X, c.size, variant).render(window, app));
            });
            icon.edit_theme([&](theme::Theme& theme) { theme.density = c.density; });
            icon.redraw();
            EXPECT_EQ(icon.width(), c.height) << what << " (icon button)";
            EXPECT_EQ(icon.height(), c.height) << what << " (icon button)";
        }
    }
}

TEST(ButtonVariants, TheFiveColoursOfEachVariantFollowThePalette)
{
    // Both palettes are checked without a window, since variant_colours needs only a variant and a
    // palette.
    for (bool dark : { false, true }) {
        auto p = dark ? theme::palette::dark(false) : theme::palette::light(false);
        constexpr Hsla none = Hsla::transparent_black();
        // Each row sets exactly one of pressed and pressed_mix. The loop reads pressed_mix
        // whenever pressed is empty, so a row with neither would read an empty optional.
        struct Case {
            ButtonVariant variant;
            Hsla background, hover;
            std::optional<Hsla> pressed;
            std::optional<Rgb> pressed_mix;
            Hsla text, border;
        };
        // Primary and Subtle have a mixed pressed colour: Primary goes 12 % of the way from its
        // hover colour to the text colour on it, Subtle half of the way from the active colour to
        // the strong border.
        std::vector<Case> cases = {
            { ButtonVariant::Primary, p.accent, p.accent_hover, {}, mixed(p.accent_hover, p.on_accent, 0.12), p.on_accent, none },
            { ButtonVariant::Secondary, p.surface, p.hover, p.active, {}, p.fg, p.border },
            { ButtonVariant::Outline, none, p.hover, p.active, {}, p.fg, p.border_strong },
            { ButtonVariant::Ghost, none, p.hover, p.active, {}, p.fg, none },
            { ButtonVariant::Subtle, p.hover, p.active, {}, mixed(p.active, p.border_strong, 0.5), p.fg, none },
            { ButtonVariant::Link, none, none, none, {}, p.link, none },
        };
        for (auto const& c : cases) {
            auto got = variant_colours(c.variant, p);
            auto what = ::testing::Message() << "variant " << int(c.variant) << (dark ? " dark" : " light");
            EXPECT_EQ(got.background, c.background) << what;
            EXPECT_EQ(got.hover, c.hover) << what;
            if (c.pressed)
                EXPECT_EQ(got.pressed, *c.pressed) << what;
            else
                expect_rgb(got.pressed, *c.pressed_mix, ::testing::PrintToString(int(c.variant)) + " pressed");
            EXPECT_EQ(got.text, c.text) << what;
            EXPECT_EQ(got.border, c.border) << what;
        }
        // These two take their hover and pressed colours from one base, moved 14 % and 24 %
        // towards the foreground colour, so they need the tolerant comparison for both.
        for (auto [variant, base] : { std::pair { ButtonVariant::Success, p.success }, std::pair { ButtonVariant::Danger, p.danger } }) {
            auto got = variant_colours(variant, p);
            EXPECT_EQ(got.background, base);
            expect_rgb(got.hover, mixed(base, p.fg, 0.14), "hover of " + std::to_string(int(variant)));
            expect_rgb(got.pressed, mixed(base, p.fg, 0.24), "pressed of " + std::to_string(int(variant)));
            EXPECT_EQ(got.text, p.on_accent);
            EXPECT_EQ(got.border, none);
        }
        // Link is the last variant, with value 7. A byte beyond it, such as 9, falls back to
        // Primary and doesn't give an invalid enum value.
        EXPECT_EQ(variant_colours(variant_from_byte(9), p), variant_colours(ButtonVariant::Primary, p)) << "a byte past the last";
        EXPECT_EQ(variant_from_byte(7), ButtonVariant::Link);
    }
}

TEST(ButtonVariants, TheBoxShowsTheBackgroundThenTheHoverThenThePressedColour)
{
    // Secondary has a visible border and the other three have none, so both branches of the border
    // check run.
    for (auto variant : { ButtonVariant::Primary, ButtonVariant::Secondary, ButtonVariant::Subtle, ButtonVariant::Danger }) {
        Stage stage([&](Window& window, App& app) { return ivra::into_element(Button(named("b"), SharedString::from_static("Save"), variant).render(window, app)); });
        // Taken from the stage's own palette, so the expectations follow whichever theme the
        // fixture starts with.
        auto colours = variant_colours(variant, stage.theme().palette);
        auto what = ::testing::Message() << "variant " << int(variant);
        // Stops here if the fill is missing, because the lines below use the pointer.
        ASSERT_NE(stage.box(), nullptr) << what;
        EXPECT_EQ(stage.box()->background.solid, colours.background) << what;
        if (colours.border.a > 0) {
            ASSERT_NE(stage.edge(), nullptr) << what;
            EXPECT_EQ(stage.edge()->border_color, colours.border) << what;
            EXPECT_EQ(stage.edge()->border_widths, (ivra::Edges<float> { 1, 1, 1, 1 })) << what;
        } else {
            EXPECT_EQ(stage.edge(), nullptr) << what;
        }
        stage.move(5, 5);
        EXPECT_EQ(stage.box()->background.solid, colours.hover) << what;
        // The button stays held while the pressed colour is read, and is released only afterwards.
        stage.down(5, 5);
        EXPECT_EQ(stage.box()->background.solid, colours.pressed) << what;
        stage.up(5, 5);
    }
}

TEST(ButtonVariants, ALinkUnderlinesItsTextOnlyWhileHovered)
{
    Stage stage([](Window& window, App& app) { return ivra::into_element(Button(named("b"), SharedString::from_static("Open"), ButtonVariant::Link).render(window, app)); });
    auto link = stage.theme().palette.link;
    EXPECT_TRUE(stage.scene().underlines().empty());
    EXPECT_EQ(stage.box(), nullptr) << "no fill";
    stage.move(5, 5);
    // An ASSERT, since the next lines index the first underline and an empty list would be read
    // out of bounds.
    ASSERT_EQ(stage.scene().underlines().size(), 1u);
    EXPECT_EQ(stage.scene().underlines()[0].color, link);
    EXPECT_EQ(stage.scene().underlines()[0].thickness, 1);
    stage.move(390, 290);
    stage.redraw();
    EXPECT_TRUE(stage.scene().underlines().empty());
}

// Corners are listed clockwise from the top left and edges clockwise from the top, so First rounds
// its two left corners with { 6, 0, 0, 6 } and the last edge value is the left border. Without a
// left border, a Middle or Last button shares the 1 px right border of its neighbour instead of
// doubling the line.
TEST(ButtonGroup, OnlyTheOuterCornersAreRoundAndOnlyTheFirstKeepsItsLeftBorder)
{
    struct Case {
        GroupPosition position;
        ivra::Corners<float> corners;
        float left_border;
    };
    for (auto c : std::initializer_list<Case> {
             { GroupPosition::First, { 6, 0, 0, 6 }, 1 },
             { GroupPosition::Middle, { 0, 0, 0, 0 }, 0 },
             { GroupPosition::Last, { 0, 6, 6, 0 }, 0 },
             { GroupPosition::Alone, { 6, 6, 6, 6 }, 1 },
         }) {
        // Secondary has both a fill and a border, so box() and edge() each find a quad whose
        // corners can be compared.
        Stage stage([&](Window& window, App& app) {
            return ivra::into_element(Button(named("b"), SharedString::from_static("Cut"), ButtonVariant::Secondary).group(c.position).render(window, app));
        });
        ASSERT_NE(stage.edge(), nullptr);
        EXPECT_EQ(stage.edge()->corner_radii, c.corners) << int(c.position);
        EXPECT_EQ(stage.box()->corner_radii, c.corners) << int(c.position);
        EXPECT_EQ(stage.edge()->border_widths, (ivra::Edges<float> { 1, 1, 1, c.left_border })) << int(c.position);
    }
}

// A button row the tests click and tab through: each button notes its clicks.
struct RowState {
    // One entry for each callback run, so a key or click that fired twice would show up as an
    // extra entry.
    std::vector<std::string> clicks;
    // Empty until the first draw, which needs an App to create the handle. The Stage constructor
    // draws, so a test can rely on it being set.
    std::optional<ivra::FocusHandle> focus;
    bool disabled = false;
    bool busy = false;
};

// RowState comes before Stage because the Stage constructor already draws, and that draw reads
// disabled and busy and fills focus.
struct Row : RowState, Stage {
    explicit Row(ButtonVariant variant = ButtonVariant::Secondary)
        : Stage([this, variant](Window& window, App& app) {
            // The handle is created once and reused. A new one on each draw would have another
            // identity, and the button would lose its focus at the next redraw.
            if (!focus)
                focus = app.new_focus_handle().tab_stop(true);
            return ivra::into_element(Button(named("b"), SharedString::from_static("Save"), variant)
                                          .disabled(disabled)
                                          .busy(busy)
                                          .focus_handle(*focus)
                                          .on_click(click_callback([this](auto const&, Window&, App&) { clicks.push_back("save"); }))
                                          .render(window, app));
        })
    {
    }
};

TEST(ButtonState, ADisabledButtonIsDimmedAndTakesNeitherClicksNorFocus)
{
    Row row;
    row.disabled = true;
    row.redraw();
    auto surface = row.theme().palette.surface;
    ASSERT_NE(row.box(), nullptr);
    // Only the alpha is scaled: an opaque surface ends at 0.45.
    EXPECT_NEAR(row.box()->background.solid.a, surface.a * 0.45f, 1e-5);
    row.click(5, 5);
    // The handle is marked as a tab stop, yet a disabled button must be passed over, which leaves
    // nothing focused.
    row.tab();
    EXPECT_EQ(row.focused(), std::nullopt);
    // Asks for the focus by the handle, past the tab order, so that Enter is also tried on this
    // route.
    row.with_window([&](Window& window, App& app) { window.focus(*row.focus, app); });
    row.frame();
    row.press("enter");
    EXPECT_TRUE(row.clicks.empty());
}

TEST(ButtonState, EnterAndSpaceClickAFocusedButtonAndABusyOneStaysFocusableButIgnoresThem)
{
    Row row;
    row.tab();
    EXPECT_EQ(row.focused(), row.focus->id());
    row.press("enter");
    row.press("space");
    row.click(5, 5);
    // Enter, Space and the pointer each give exactly one click.
    EXPECT_EQ(row.clicks, (std::vector<std::string> { "save", "save", "save" }));

    row.clicks.clear();
    // The flag reaches the button at the next redraw, when the builder reads it again.
    row.busy = true;
    row.redraw();
    EXPECT_EQ(row.focused(), row.focus->id()) << "still focused";
    row.press("enter");
    row.press("space");
    row.click(5, 5);
    EXPECT_TRUE(row.clicks.empty());
}

TEST(ButtonState, ABusyButtonKeepsItsWidthToThePixelAndShowsTheSpinnerInsteadOfItsLabel)
{
    Row row;
    float width = row.width();
    float height = row.height();
    // A Medium button without a label is 26 px wide at density 1, so this makes sure that the
    // label really takes up room before the widths are compared.
    EXPECT_GT(width, 30);
    EXPECT_TRUE(row.scene().paths().empty());
    // Text may be drawn as monochrome or as subpixel sprites, so both lists are added up to make
    // the count independent of the rendering mode.
    auto glyphs = row.scene().monochrome_sprites().size() + row.scene().subpixel_sprites().size();
    EXPECT_GT(glyphs, 0u);
    row.busy = true;
    row.redraw();
    // Exact equality: the label must go on reserving its room while hidden, or the buttons next to
    // it would shift when work starts and ends.
    EXPECT_EQ(row.width(), width);
    EXPECT_EQ(row.height(), height);
    EXPECT_FALSE(row.scene().paths().empty()) << "the spinner's arcs";
    EXPECT_EQ(row.scene().monochrome_sprites().size() + row.scene().subpixel_sprites().size(), 0u) << "the label is hidden";
    row.move(5, 5);
    EXPECT_EQ(row.box()->background.solid, row.theme().palette.surface) << "no hover look while busy";
}

TEST(ButtonState, TheShortcutFollowsTheLabelInTheKeyStyleAtReducedOpacity)
{
    struct Case {
        std::uint8_t style;
        std::size_t glyphs;
    };
    // Style 2 spells the keys out, 12 glyphs for Ctrl+Shift+S with its plus signs, and style 0
    // draws one glyph for each of the three keys. The button's own label is empty, so it adds
    // none.
    for (auto c : std::initializer_list<Case> { { 2, std::string_view("Ctrl+Shift+S").size() }, { 0, 3 } }) {
        Stage stage([](Window& window, App& app) {
            return ivra::into_element(Button(named("b"), SharedString(), ButtonVariant::Secondary).shortcut("secondary-shift-s").render(window, app));
        });
        stage.edit_theme([&](theme::Theme& theme) { theme.platform_style = c.style; });
        stage.redraw();
        auto dimmed = stage.theme().palette.fg.opacity(0.55f);
        std::size_t seen = 0;
        // Each comparison adds 0 or 1. Only sprites in the foreground colour at exactly 0.55
        // opacity count, so a shortcut drawn at full strength would give 0.
        for (auto const& sprite : stage.scene().monochrome_sprites())
            seen += sprite.color == dimmed;
        for (auto const& sprite : stage.scene().subpixel_sprites())
            seen += sprite.color == dimmed;
        EXPECT_EQ(seen, c.glyphs) << "style " << int(c.style);
    }
}

struct A11yStage : Stage {
    using Stage::Stage;
    // Accessibility has to be switched on before the redraw, so that this draw sends an update.
    // The last one in the list is then the tree of the current frame.
    ivra::platform::accessibility::TreeUpdate tree()
    {
        platform_window().simulate_a11y_activation();
        redraw();
        return platform_window().a11y_updates().back();
    }
};

// Returns the first match, or null. The pointer leads into the tree passed in, so the caller has
// to keep that tree in a variable while using the node.
ivra::platform::accessibility::Node const* node_labelled(ivra::platform::accessibility::TreeUpdate const& tree, std::string_view label)
{
    for (auto const& [id, node] : tree.nodes)
        if (node.label == label)
            return &node;
    return nullptr;
}

TEST(ButtonAccessibility, ButtonsAreNamedByLabelTooltipOrIconAndDisabledOnesAreUnavailable)
{
    A11yStage stage([](Window& window, App& app) {
        return ivra::into_element(div()
                                      .flex()
                                      .child(Button(named("save"), SharedString::from_static("Save"), ButtonVariant::Primary).render(window, app))
                                      .child(Button(named("off"), SharedString::from_static("Off"), ButtonVariant::Primary).disabled(true).render(window, app))
                                      .child(IconButton(named("close"), IconKind::X, ControlSize::Medium, ButtonVariant::Ghost).render(window, app))
                                      .child(IconButton(named("more"), IconKind::ChevronDown, ControlSize::Small, ButtonVariant::Ghost).tooltip(SharedString::from_static("More")).render(window, app))
                                      .child(IconButton(named("gone"), IconKind::X, ControlSize::Small, ButtonVariant::Ghost).disabled(true).tooltip(SharedString::from_static("Gone")).render(window, app)));
    });
    auto tree = stage.tree();
    // An icon button without a tooltip goes by its icon's name, here x, while one with a tooltip
    // goes by the tooltip.
    for (auto label : { "Save", "Off", "x", "More", "Gone" }) {
        auto node = node_labelled(tree, label);
        ASSERT_NE(node, nullptr) << label;
        EXPECT_EQ(node->role, ivra::a11y::Role::Button) << label;
        bool unavailable = std::string_view(label) == "Off" || std::string_view(label) == "Gone";
        // A disabled button keeps its name and role and gains a description; an enabled one must
        // have no description at all.
        EXPECT_EQ(node->description, unavailable ? std::optional<std::string>("Unavailable") : std::nullopt) << label;
    }
    EXPECT_EQ(node_labelled(tree, "chevron-down"), nullptr) << "a tooltip names the button instead of its icon";
}

TEST(IconButtonState, ADisabledIconButtonIgnoresClicksAndAnEnabledOneTakesThem)
{
    for (bool disabled : { false, true }) {
        // Declared before the stage, so the counter outlives the callback that refers to it.
        int clicks = 0;
        Stage stage([&](Window& window, App& app) {
            return ivra::into_element(IconButton(named("i"), IconKind::X, ControlSize::Medium, ButtonVariant::Secondary)
                                          .disabled(disabled)
                                          .on_click(click_callback([&](auto const&, Window&, App&) { ++clicks; }))
                                          .render(window, app));
        });
        stage.click(5, 5);
        EXPECT_EQ(clicks, disabled ? 0 : 1);
        // With the pointer over the button, an enabled one shows the hover colour, while a
        // disabled one keeps its dimmed surface and shows no hover look.
        stage.move(5, 5);
        auto surface = stage.theme().palette.surface;
        auto hover = stage.theme().palette.hover;
        EXPECT_EQ(stage.box()->background.solid, disabled ? surface.opacity(0.45f) : hover) << disabled;
    }
}

}
}
