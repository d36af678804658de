/*
 * Checks the frame around a text input: its height, clear button, border colour and the hidden
 * label that widens it. The fixture draws one field at the window's corner and measures it from
 * outside, through two coloured markers that the layout pushes to its right and lower edges. A
 * test sets the fixture's fields, redraws and reads the scene, while text and focus are read from
 * the input entity and the window.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/actions/key_bindings.h"
#include "components/forms/input.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/element/view.h"

namespace ulvo_ivra_component::forms::input {
namespace {

using ivra::App;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;

// The two markers are found by these colours, and quad_of takes the first match, so nothing else
// in the scene may be drawn in them.
constexpr ivra::Hsla MARK_RIGHT { 0.0f, 1.0f, 0.5f, 1.0f };
constexpr ivra::Hsla MARK_BELOW { 0.33f, 1.0f, 0.5f, 1.0f };

struct FrameState {
    std::optional<ivra::Entity<text::TextInput>> input;
    std::uint8_t size = 1;
    bool clearable = false;
    bool invalid = false;
    bool disabled = false;
    std::optional<std::string> label;
    // Laid out at its content width, not stretched.
    bool hug = false;
};

// One framed field at the window's corner with a marker right of it and one below it.
struct FrameFixture : FrameState, testing::ComponentFixture {
    FrameFixture()
        : ComponentFixture([this](Window& window, App& app) { return tree(window, app); })
    {
        update([](App& app) { bind_input_keys(app); });
        platform_window().simulate_active_status_change(true);
        // Runs after the base has been built, so a tree drawn earlier has no input and is an empty
        // root. The refresh asks for a frame that has the field.
        with_window([&](Window& window, App& app) {
            input = app.new_entity<text::TextInput>([&](ivra::Context<text::TextInput>& cx) { return text::TextInput(window, cx); });
            window.refresh();
        });
        move(390, 290);
        frame();
    }
    ivra::elements::div::Div tree(Window&, App& app)
    {
        auto root = div().style([](ivra::StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Column;
            s.align_items = ivra::AlignItems::FlexStart;
        });
        if (!input)
            return root;
        // The disabled state belongs to the text entity and not to the frame, so it is copied over
        // on every build; the other settings go to the frame.
        app.update_entity(*input, [&](text::TextInput& field, auto&) { field.disabled(disabled); });
        auto frame = Input(*input).size(size).clearable(clearable).invalid(invalid);
        if (label)
            frame = Input(std::move(frame).label(SharedString(*label)));
        auto row = div()
                       .style([this](ivra::StyleRefinement& s) {
                           s.display = ivra::Display::Flex;
                           s.align_items = ivra::AlignItems::FlexStart;
                           if (!hug)
                               s.size.width = ivra::Length::pixels(240);
                       })
                       .child(ivra::into_element(std::move(frame)))
                       .child(testing::block(1, 1, MARK_RIGHT));
        return std::move(root).child(std::move(row)).child(testing::block(1, 1, MARK_BELOW));
    }
    ivra::scene::Quad const* quad_of(ivra::Hsla color)
    {
        for (auto const& quad : scene().quads())
            if (quad.background.solid == color)
                return &quad;
        return nullptr;
    }
    // The markers follow a field that starts at 0, so their origins give its width and height.
    // Both methods need a frame drawn with input set, as the pointer is used unchecked.
    float width() { return quad_of(MARK_RIGHT)->bounds.origin.x; }
    float height() { return quad_of(MARK_BELOW)->bounds.origin.y; }
    std::optional<ivra::Hsla> border()
    {
        for (auto const& quad : scene().quads())
            if (quad.bounds.origin.x == 0 && quad.bounds.origin.y == 0 && quad.border_widths != ivra::Edges<float> {})
                return quad.border_color;
        return std::nullopt;
    }
    std::string text()
    {
        return update([&](App& app) { return app.read(*input).text(); });
    }
    bool focused()
    {
        return with_window([&](Window& window, App& app) { return window.focused() == app.read(*input).focus_handle().id(); });
    }
    void type(std::string const& keys)
    {
        // Goes byte by byte, so keys must hold one-byte characters.
        for (char c : keys)
            press(std::string(1, c));
    }
    void redraw_settled()
    {
        redraw();
        redraw();
    }
};

TEST(InputFrame, ItsHeightFollowsTheSizeStepAndTheDensity)
{
    struct Case {
        std::uint8_t size;
        std::uint8_t density;
        float height;
    };
    // The four cases fit 20 + 4 × (size + density): size 1 at density 1 gives 28, and so does size
    // 0 at density 2.
    for (auto c : std::initializer_list<Case> { { 0, 0, 20 }, { 1, 1, 28 }, { 2, 2, 36 }, { 0, 2, 28 } }) {
        FrameFixture fx;
        fx.size = c.size;
        fx.edit_theme([&](theme::Theme& theme) { theme.density = c.density; });
        fx.redraw_settled();
        EXPECT_EQ(fx.height(), c.height) << "size " << int(c.size) << " density " << int(c.density);
    }
}

TEST(InputFrame, TheClearButtonShowsWithTextEmptiesTheFieldAndLeavesTheFocusInIt)
{
    FrameFixture fx;
    fx.clearable = true;
    fx.redraw_settled();
    fx.click(20, 10);
    ASSERT_TRUE(fx.focused());
    // The clear button's icon: a glyph beyond the text's, the rightmost.
    auto clear_at = [&]() -> std::optional<float> {
        auto const& sprites = fx.scene().monochrome_sprites();
        // A typed letter draws one sprite, so a larger count means there is an icon too. The text
        // is read live but the scene is the last one drawn, hence the redraws before the calls.
        // Returning here also keeps max from an empty range.
        if (sprites.size() <= fx.text().size())
            return std::nullopt;
        auto last = std::ranges::max(sprites, {}, [](auto const& s) { return s.bounds.origin.x; });
        return last.bounds.origin.x + last.bounds.size.width / 2;
    };
    EXPECT_FALSE(clear_at()) << "no clear button while empty";
    fx.type("ab");
    EXPECT_EQ(fx.text(), "ab");
    fx.redraw_settled();
    auto x = clear_at();
    ASSERT_TRUE(x) << "typed text shows it";
    EXPECT_GT(*x, fx.width() - 30) << "at the field's right end";
    fx.click(*x, 14);
    EXPECT_EQ(fx.text(), "");
    EXPECT_TRUE(fx.focused()) << "the caret stays in the field";
    fx.redraw_settled();
    EXPECT_FALSE(clear_at()) << "hidden again";

    // Text goes in first so that the missing button is due to the disabled state and not to an
    // empty field.
    fx.type("c");
    fx.disabled = true;
    fx.redraw_settled();
    EXPECT_FALSE(clear_at()) << "never on a disabled field";
}

TEST(InputFrame, TheBorderShowsAnErrorOverTheFocusAndTheFocusOverTheRest)
{
    FrameFixture fx;
    auto const& palette = fx.theme().palette;
    EXPECT_EQ(fx.border(), palette.border_strong);
    fx.click(5, 5);
    ASSERT_TRUE(fx.focused()) << "a press on the padding focuses the field";
    fx.redraw_settled();
    EXPECT_EQ(fx.border(), palette.focus);
    // The field keeps its focus, so both conditions hold at once and the colour shows which one
    // wins.
    fx.invalid = true;
    fx.redraw_settled();
    EXPECT_EQ(fx.border(), palette.danger) << "invalid while focused";
}

TEST(InputFrame, ALabelSizerIsNeverDrawnAddsNoHeightAndWidensTheBoxToTheLabel)
{
    FrameFixture bare;
    // Without this both fields would stretch in a row of fixed width, and a label could not show
    // in the measured width.
    bare.hug = true;
    bare.redraw_settled();
    float bare_height = bare.height();
    auto bare_glyphs = bare.scene().monochrome_sprites().size() + bare.scene().subpixel_sprites().size();

    FrameFixture fx;
    fx.hug = true;
    fx.label = "A label of some width";
    fx.redraw_settled();
    EXPECT_EQ(fx.height(), bare_height);
    EXPECT_EQ(fx.scene().monochrome_sprites().size() + fx.scene().subpixel_sprites().size(), bare_glyphs) << "the label is never drawn";
    // Measures the label at 13 px through the text system, for a width that does not come from the
    // field. The lower bound is then the label + 26 for the text box and 26 more for the field's
    // padding and borders, so label + 52.
    float label_width = fx.with_window([&](Window& window, App&) {
        auto style = window.text_style();
        style.font_size = ivra::AbsoluteLength::pixels(13);
        auto run = ivra::to_run(style, fx.label->size());
        return window.text_system().shape_line(SharedString(*fx.label), ivra::px(13), std::span<ivra::TextRun const>(&run, 1)).width().value;
    });
    // The field's two paddings and borders around a text box at least label + 2 × 12 + 2 wide.
    EXPECT_GE(fx.width(), label_width + 2 * 12 + 2 + 2 * 12 + 2);
    EXPECT_LT(bare.width(), fx.width());
}

}
}
