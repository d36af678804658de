// The invisible band around a window that draws its own frame: which edge a press resizes from,
// the cursor over each zone, and what tiling and the desktop's own decorations take away.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "components/shell/bars.h"
#include "components/shell/chrome.h"
#include "components/shell/frame.h"
#include "framework/platform/headless/headless_platform.h"

namespace ulvo_ivra_component::shell::frame {
namespace {

using ivra::App;
using ivra::CursorStyle;
using ivra::Hsla;
using ivra::Window;
using ivra::platform::Decorations;
using ivra::platform::Tiling;
using testing::ComponentFixture;

// content() finds the content's box by exact equality with this colour and returns the first
// match, so nothing else drawn by a Framed tree may be filled with it.
Hsla const CONTENT = Hsla { 0.3f, 0.5f, 0.5f, 1 };

// Calls resize_edge() directly, with no window. With a band of 10 in a width of 400, x = 9.99 is
// still Left and x = 10 is nothing; on the far side 390 is nothing and 390.01 is Right.
TEST(ResizeEdge, FollowsTheZonesWithStrictEdgesAndCornersFirst)
{
    struct Case {
        float x, y, w, h;
        std::optional<ResizeEdge> edge;
    };
    // A 400 × 300 window with a 10 px band unless said.
    for (auto const& c : std::initializer_list<Case> {
             { 5, 5, 400, 300, ResizeEdge::TopLeft },
             { 395, 5, 400, 300, ResizeEdge::TopRight },
             { 200, 5, 400, 300, ResizeEdge::Top },
             { 5, 295, 400, 300, ResizeEdge::BottomLeft },
             { 395, 295, 400, 300, ResizeEdge::BottomRight },
             { 200, 295, 400, 300, ResizeEdge::Bottom },
             { 5, 150, 400, 300, ResizeEdge::Left },
             { 395, 150, 400, 300, ResizeEdge::Right },
             { 200, 150, 400, 300, std::nullopt },
             // x = s and y = s are inside; so are x = W − s and y = H − s.
             { 10, 150, 400, 300, std::nullopt },
             { 200, 10, 400, 300, std::nullopt },
             { 390, 150, 400, 300, std::nullopt },
             { 200, 290, 400, 300, std::nullopt },
             { 9.99f, 10, 400, 300, ResizeEdge::Left },
             { 390.01f, 290, 400, 300, ResizeEdge::Right },
             { 10, 9.99f, 400, 300, ResizeEdge::Top },
             // Corner squares before the edges beside them.
             { 9, 9, 400, 300, ResizeEdge::TopLeft },
             { 391, 291, 400, 300, ResizeEdge::BottomRight },
             // Lower than two bands: the top wins; narrower: the left wins.
             { 200, 8, 400, 15, ResizeEdge::Top },
             { 8, 8, 15, 15, ResizeEdge::TopLeft },
             { 8, 150, 15, 300, ResizeEdge::Left },
             { 8, 295, 15, 300, ResizeEdge::BottomLeft },
         }) {
        // The last rows have overlapping bands: in a height of 15, y = 8 lies in the top band (8 <
        // 10) and in the bottom one (8 > 15 − 10), and the order of the checks has to settle it.
        EXPECT_EQ(resize_edge(c.x, c.y, c.w, c.h, 10), c.edge) << c.x << ", " << c.y << " in " << c.w << " × " << c.h;
    }
}

// A 400 × 300 window whose root is a ResizeBorder around one block. The helpers that change the
// window's state redraw before they return, so the readers below them see the scene that belongs
// to the new state.
struct Framed : ComponentFixture {
    explicit Framed(bool transparent = false)
        : Framed([transparent](Window& window, App& app) {
            // The block starts with no size and is then stretched to the whole of its parent, so
            // its bounds show exactly what the frame leaves to its content.
            auto content = testing::block(0, 0, CONTENT).style([](ivra::StyleRefinement& s) { s.size = { ivra::Length::fraction(1), ivra::Length::fraction(1) }; });
            return ivra::testing::at(0, 0, 400, 300).child(ResizeBorder().child(ivra::ElementBox::make(std::move(content))).transparent(transparent).render(window, app));
        })
    {
    }
    explicit Framed(Build tree)
        : ComponentFixture(std::move(tree))
    {
        // Asks for client decorations and draws, so a test can read the scene as soon as the
        // fixture exists. A test of the desktop's own frame has to switch back with client(false).
        client(true);
    }
    void client(bool client)
    {
        platform_window().request_decorations(client ? Decorations::Client : Decorations::Server);
        redraw();
    }
    // Tiling {} says that no edge is tiled, while nullopt says that the platform doesn't tell. The
    // two differ once the window is maximised, as the end of the tiling test shows.
    void tile(std::optional<Tiling> tiling)
    {
        platform_window().simulate_tiling(tiling);
        redraw();
    }
    // Returns a copy, so the quad can still be read after a later redraw has replaced the scene.
    std::optional<ivra::scene::Quad> content()
    {
        for (auto const& quad : scene().quads())
            if (quad.background.solid == CONTENT)
                return quad;
        return std::nullopt;
    }
    // The frame is known by its border's colour together with a top border of some width; a quad
    // that merely carries the colour but draws no border at the top is passed over.
    std::optional<ivra::scene::Quad> frame_quad()
    {
        auto border = theme().palette.border_strong;
        for (auto const& quad : scene().quads())
            if (quad.border_color == border && quad.border_widths.top > 0)
                return quad;
        return std::nullopt;
    }
    std::optional<CursorStyle> cursor() { return app.platform->cursor_style(); }
    // The list grows over the fixture's life. A test either compares its length with an earlier
    // one or starts from a new fixture. Changes of decorations and tiling don't appear in it.
    std::vector<std::string> requests() { return platform_window().window_requests(); }
};

TEST(ResizeBorderWindow, PressesInTheBandResizeFromTheirEdgeAndTheCursorFollowsTheZone)
{
    Framed fx;
    // With 16 px to the rem, 0.625 × 16 = 10.
    EXPECT_EQ(fx.platform_window().client_inset(), 10) << "the band is 0.625 rem";
    struct Case {
        float x, y;
        std::optional<ResizeEdge> edge;
        CursorStyle cursor;
    };
    // One fixture serves all the rows, so the cursor has to change from zone to zone, and back to
    // the arrow in the last row after a resize cursor in the row before it.
    for (auto const& c : std::initializer_list<Case> {
             { 3, 3, ResizeEdge::TopLeft, CursorStyle::ResizeUpLeftDownRight },
             { 397, 3, ResizeEdge::TopRight, CursorStyle::ResizeUpRightDownLeft },
             { 200, 3, ResizeEdge::Top, CursorStyle::ResizeUpDown },
             { 3, 297, ResizeEdge::BottomLeft, CursorStyle::ResizeUpRightDownLeft },
             { 397, 297, ResizeEdge::BottomRight, CursorStyle::ResizeUpLeftDownRight },
             { 200, 297, ResizeEdge::Bottom, CursorStyle::ResizeUpDown },
             { 3, 150, ResizeEdge::Left, CursorStyle::ResizeLeftRight },
             { 397, 150, ResizeEdge::Right, CursorStyle::ResizeLeftRight },
             { 200, 150, std::nullopt, CursorStyle::Arrow },
         }) {
        auto before = fx.requests().size();
        fx.move(c.x, c.y);
        EXPECT_EQ(fx.cursor(), c.cursor) << c.x << ", " << c.y;
        fx.down(c.x, c.y);
        fx.up(c.x, c.y);
        auto requests = fx.requests();
        // Counts on logs() giving only what was logged since the last call: each row in the band
        // expects a single message, and the content's row expects none after eight resizes.
        auto logs = fx.logs("ulvo_ivra_component::shell::frame");
        if (!c.edge) {
            EXPECT_EQ(requests.size(), before) << "the content starts no resize";
            EXPECT_TRUE(logs.empty());
            continue;
        }
        // An assertion that stops the test, because back() on an empty list below would be
        // undefined.
        ASSERT_EQ(requests.size(), before + 1) << c.x << ", " << c.y;
        // The request carries the edge as its integer value, so a change in the order of
        // ResizeEdge changes this text; Left reads "resize 6".
        EXPECT_EQ(requests.back(), "resize " + std::to_string(int(*c.edge)));
        EXPECT_EQ(logs, std::vector<std::string> { "INFO window: resize from " + std::string(name(*c.edge)) });
    }

    // The corner is one that resized with the left button. The count stays at the eight rows that
    // named an edge; the ninth was the content.
    fx.down(3, 3, ivra::MouseButton::Right);
    EXPECT_EQ(fx.requests().size(), 8u) << "only the left button resizes";
}

TEST(ResizeBorderWindow, MovesOverTheContentAskForNoFrameWhileMovesInTheBandDo)
{
    Framed fx;
    fx.move(200, 150);
    // Draws whatever the first move asked for. A frame still pending from it would make the first
    // check in the loop fail for the wrong reason.
    fx.frame();
    for (float x : { 100.f, 150.f, 250.f }) {
        fx.platform_window().simulate_input(ivra::MouseMoveEvent { { ivra::px(x), ivra::px(150) }, std::nullopt, {} });
        EXPECT_FALSE(fx.wants_frame()) << "a move over the content at " << x;
    }
    // x = 4 is inside the 10 px band, and the pointer comes from the content at 250, so this move
    // crosses into the zone where the cursor has to change.
    fx.platform_window().simulate_input(ivra::MouseMoveEvent { { ivra::px(4), ivra::px(150) }, std::nullopt, {} });
    EXPECT_TRUE(fx.wants_frame()) << "the band redraws so that its cursor follows";
}

TEST(ResizeBorderWindow, TiledEdgesLoseTheirBandAndAnyTiledEdgeTheRoundedShadowedFrame)
{
    struct Case {
        char const* what;
        // The second flag is the left edge, the first and third are the top and the right.
        std::optional<Tiling> tiling;
        // The content's box.
        float left, top, right, bottom;
        bool framed;
        // The inset told to the platform stays at the full 10 while at least one edge is free, and
        // drops to 0 only when all four are tiled.
        float inset;
    };
    // Untiled, the content starts at 10 + 1 = 11 and ends at 400 − 11 = 389. Tiled on the left,
    // that side loses its band and all sides lose the 1 px border: from 0 to 390 across and from
    // 10 to 290 down.
    for (auto const& c : std::initializer_list<Case> {
             { "untiled", Tiling {}, 11, 11, 389, 289, true, 10 },
             { "tiled on the left", Tiling { false, true, false, false }, 0, 10, 390, 290, false, 10 },
             { "tiled at the top and right", Tiling { true, false, true, false }, 10, 0, 400, 290, false, 10 },
             { "tiled on all four", Tiling::all(), 0, 0, 400, 300, false, 0 },
         }) {
        // A new window for each row, so that the list of requests checked at the end holds this
        // row's press alone.
        Framed fx;
        fx.tile(c.tiling);
        auto content = fx.content();
        ASSERT_TRUE(content) << c.what;
        auto b = content->bounds;
        // The untiled frame's 1 px border sits inside the band.
        EXPECT_EQ(b.origin.x, c.left) << c.what;
        EXPECT_EQ(b.origin.y, c.top) << c.what;
        EXPECT_EQ(b.origin.x + b.size.width, c.right) << c.what;
        EXPECT_EQ(b.origin.y + b.size.height, c.bottom) << c.what;
        auto frame = fx.frame_quad();
        EXPECT_EQ(frame.has_value(), c.framed) << c.what << ": border and rounding";
        if (frame) {
            EXPECT_EQ(frame->corner_radii.top_left, 8) << "0.5 rem";
        }
        // Border, rounding and shadow come and go together: one tiled edge is enough to remove
        // them on all sides, though the other edges keep their bands.
        EXPECT_EQ(fx.scene().shadows().empty(), !c.framed) << c.what << ": shadow";
        EXPECT_EQ(fx.platform_window().client_inset(), c.inset) << c.what;

        // A press in the left band still resizes from the left, tiled or not.
        fx.down(5, 150);
        EXPECT_EQ(fx.requests(), std::vector<std::string> { "resize 6" }) << c.what;
    }

    // A maximised window counts as tiled all round where the platform names no edges (X11).
    Framed fx;
    fx.tile(std::nullopt);
    fx.with_window([](Window& window, App&) { window.zoom_window(); });
    // zoom_window() is called on the window itself and not through a helper of the fixture, so the
    // redraw has to be asked for here before the inset and the scene are read.
    fx.redraw();
    EXPECT_EQ(fx.platform_window().client_inset(), 0);
    EXPECT_FALSE(fx.frame_quad());
}

TEST(ResizeBorderWindow, UnderTheDesktopsDecorationsIsAPlainBoxThatStartsNoResize)
{
    Framed fx;
    fx.client(false);
    auto content = fx.content();
    ASSERT_TRUE(content);
    // No band and no border are left: the content begins at 0 and has the full 400 px, against 378
    // in the client's own untiled frame.
    EXPECT_EQ(content->bounds.origin.x, 0);
    EXPECT_EQ(content->bounds.size.width, 400);
    EXPECT_FALSE(fx.frame_quad());
    EXPECT_TRUE(fx.scene().shadows().empty());
    fx.move(3, 3);
    // Rules out the corner's resize cursor without fixing which other cursor is shown.
    EXPECT_NE(fx.cursor(), CursorStyle::ResizeUpLeftDownRight);
    fx.down(3, 3);
    EXPECT_TRUE(fx.requests().empty());
    EXPECT_TRUE(fx.logs("ulvo_ivra_component::shell::frame").empty());
}

TEST(ResizeBorderWindow, TransparentContentKeepsBorderAndRoundingButNoBackgroundOrShadow)
{
    for (bool transparent : { false, true }) {
        Framed fx(transparent);
        auto bg = fx.theme().palette.bg;
        // The frame's background is the quad in the theme's colour that is 380 px wide, which is
        // 400 less a 10 px band on either side. The width tells it from other quads of the same
        // colour.
        bool has_bg = false;
        for (auto const& quad : fx.scene().quads())
            has_bg |= quad.background.solid == bg && quad.bounds.size.width == 380;
        EXPECT_EQ(has_bg, !transparent);
        EXPECT_TRUE(fx.frame_quad());
        EXPECT_EQ(fx.scene().shadows().empty(), transparent);
    }
}

// A title bar over a status bar, as a window's content fills its frame.
struct Bars : Framed {
    // Build is named because a lambda without captures also converts to a function pointer and
    // from there to bool, which would make the choice between Framed's two constructors ambiguous.
    Bars()
        : Framed(Build([](Window& window, App& app) {
            // The column fills the frame and puts all spare height between its two children, so
            // the title bar touches the top corners and the status bar the bottom ones.
            auto column = ivra::elements::div::div().style([](ivra::StyleRefinement& s) {
                s.display = ivra::Display::Flex;
                s.flex_direction = ivra::FlexDirection::Column;
                s.justify_content = ivra::JustifyContent::SpaceBetween;
                s.size = { ivra::Length::fraction(1), ivra::Length::fraction(1) };
            });
            column = std::move(column)
                         .child(ivra::into_element(chrome::TitleBar(ivra::ElementId::name(ivra::SharedString::from_static("titlebar")))))
                         .child(ivra::into_element(bars::StatusBar()));
            return ivra::testing::at(0, 0, 400, 300).child(ResizeBorder().child(ivra::ElementBox::make(std::move(column))).render(window, app));
        }))
    {
    }
    // The bar's background: the topmost or the lowest one filled with the theme's that is no taller
    // than a bar (the frame's own fills the window).
    std::optional<ivra::scene::Quad> bar(bool top)
    {
        std::vector<ivra::scene::Quad> filled;
        for (auto const& quad : scene().quads())
            if (quad.background.solid == theme().palette.bg && quad.bounds.size.height < 100)
                filled.push_back(quad);
        // Anything but exactly two matches gives nothing, so a missing bar or a third quad in the
        // same colour fails the test instead of being taken for a bar.
        if (filled.size() != 2)
            return std::nullopt;
        // The bars are told apart by their position, not by the order in which they were drawn. If
        // filled[0] is the upper one, bar(false) compares false with true and takes filled[1].
        bool first_on_top = filled[0].bounds.origin.y < filled[1].bounds.origin.y;
        return filled[top == first_on_top ? 0 : 1];
    }
};

TEST(ResizeBorderWindow, TheBarsRoundTheWindowsCornersTheFrameWouldOtherwiseLeaveSquare)
{
    struct Case {
        char const* what;
        bool client;
        std::optional<Tiling> tiling;
        // The rounding of the title bar's top corners and the status bar's bottom ones: the frame's
        // 8 px less its border, or none where no rounded frame is drawn.
        float radius;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "untiled", true, Tiling {}, 7 },
             { "tiled on the left", true, Tiling { false, true, false, false }, 0 },
             { "tiled all round", true, Tiling::all(), 0 },
             { "under the desktop's frame", false, Tiling {}, 0 },
         }) {
        Bars fx;
        // Both settings are made before either bar is read, since each of them redraws.
        fx.client(c.client);
        fx.tile(c.tiling);
        auto title = fx.bar(true), status = fx.bar(false);
        ASSERT_TRUE(title && status) << c.what;
        // The first two radii are the top corners and the last two the bottom ones; each bar stays
        // square on the side that faces the other.
        EXPECT_EQ(title->corner_radii, (ivra::Corners<float> { c.radius, c.radius, 0, 0 })) << c.what << ": the title bar";
        EXPECT_EQ(status->corner_radii, (ivra::Corners<float> { 0, 0, c.radius, c.radius })) << c.what << ": the status bar";
    }
    // At twice the scale the radius doubles with everything else.
    Bars fx;
    // The window keeps its 400 × 300 logical pixels and only the scale changes. The scene's values
    // are scaled ones, so 7 becomes 14, and both bars must still be under the 100 that bar()
    // allows.
    fx.platform_window().simulate_resize({ ivra::px(400), ivra::px(300) }, 2);
    fx.redraw();
    auto title = fx.bar(true);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->corner_radii.top_left, 14);
}

}
}
