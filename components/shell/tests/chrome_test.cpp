// The title bar and its window controls on a recording window: which presses move the window,
// which clicks zoom it, where each look puts its controls, and where a close goes.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/icon.h"
#include "components/primitives/tests/component_fixture.h"
#include "components/shell/chrome.h"

namespace ulvo_ivra_component::shell::chrome {
namespace {

using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using testing::ComponentFixture;

// The log target the tests read. They count on logs(CHROME) dropping the lines it hands over, so
// some call it just to start from an empty log.
std::string const CHROME = "ulvo_ivra_component::shell::chrome";
ChromeStyle const LOOKS[] = { ChromeStyle::Traffic, ChromeStyle::Caption, ChromeStyle::Round };

char const* look_name(ChromeStyle style)
{
    return style == ChromeStyle::Traffic ? "Traffic" : style == ChromeStyle::Caption ? "Caption"
                                                                                     : "Round";
}

// What the bar is built with; the test changes it between frames.
struct BarSetup {
    ChromeStyle look = ChromeStyle::Round;
    // When set, the look is also handed to the bar through controls(); otherwise the bar has the
    // theme's platform_style to go by.
    bool explicit_look = false;
    // When false the frame holds the bare root: no bar, no probe and no comparison icons.
    bool shown = true;
    // Without a value the bar's title() is not called at all, which differs from an empty title.
    std::optional<std::string> title = std::string("Budget.ods");
    // While empty, the bar's on_close() is not called.
    CloseHandler on_close;

    BarSetup with_look(ChromeStyle style, bool set_explicitly = false) &&
    {
        look = style;
        explicit_look = set_explicitly;
        return std::move(*this);
    }
    BarSetup with_title(std::optional<std::string> text) &&
    {
        title = std::move(text);
        return std::move(*this);
    }
    BarSetup with_close(CloseHandler handler) &&
    {
        on_close = std::move(handler);
        return std::move(*this);
    }
};

// Draws the title bar in a 400 by 300 window and finds its parts again in the finished frame, by
// colour, size or hitbox. The setup is read anew on each render, so a test changes it and calls
// redraw to see the effect.
struct Bar : ComponentFixture {
    // Shared with the render closure: a write through this pointer reaches the next frame.
    std::shared_ptr<BarSetup> setup;

    explicit Bar(BarSetup initial = BarSetup())
        : Bar(std::make_shared<BarSetup>(std::move(initial)))
    {
    }
    // The base class is constructed first and its closure copies the pointer; only afterwards is
    // the parameter moved into the member. The order of initialisation makes this work.
    explicit Bar(std::shared_ptr<BarSetup> shared)
        : ComponentFixture([shared](Window& window, App& app) {
            // Written before the bar is built, so that the theme asks for the setup's look in the
            // same frame.
            app.global_mut<theme::Theme>().platform_style = std::uint8_t(shared->look);
            auto root = ivra::testing::at(0, 0, 400, 300).style([](ivra::StyleRefinement& s) {
                s.display = ivra::Display::Flex;
                s.flex_direction = ivra::FlexDirection::Column;
            });
            if (!shared->shown)
                return root;
            auto bar = TitleBar(ElementId::name(SharedString::from_static("titlebar")));
            if (shared->title)
                bar = std::move(bar).title(SharedString(*shared->title));
            if (shared->on_close)
                bar = std::move(bar).on_close(shared->on_close);
            if (shared->explicit_look)
                bar = std::move(bar).controls(shared->look);
            // Icons of the two maximise glyphs, far below the bar, to tell which one a button draws.
            auto copy = ivra::ElementBox::make(primitives::icon::Icon(primitives::icon::IconKind::Copy).size(1).render(window, app));
            auto square = ivra::ElementBox::make(primitives::icon::Icon(primitives::icon::IconKind::Square).size(1).render(window, app));
            // Something clickable and nothing more: what a press costs without the bar's listeners.
            auto probe = ivra::testing::at(300, 250, 20, 20).id(ElementId::name(SharedString::from_static("probe"))).on_click([](auto const&, Window&, App&) {});
            // The probe's centre is (310, 260), and the two icons are looked up at (10, 260) and
            // (50, 260). Tests use these points as plain numbers, so moving an element means
            // changing them too.
            return std::move(root).child(ivra::into_element(std::move(bar))).child(std::move(probe)).child(ivra::testing::at(0, 250, 20, 20).child(std::move(copy))).child(ivra::testing::at(40, 250, 20, 20).child(std::move(square)));
        })
        , setup(std::move(shared))
    {
        // The controls are drawn only when the window draws its own frame, so client decorations
        // are requested and a new frame drawn before a test looks.
        platform_window().request_decorations(ivra::platform::Decorations::Client);
        redraw();
    }

    std::vector<std::string> requests() { return platform_window().window_requests(); }
    // Counts over the window's whole life, so a later check for 1 means that no move has been
    // added since the first.
    std::size_t moves()
    {
        auto r = requests();
        return std::size_t(std::count(r.begin(), r.end(), "move"));
    }
    // Input without the frame that `send` draws after it: how many frames it asked for.
    std::size_t frames_asked(ivra::PlatformInput input)
    {
        // Draws what earlier input left to draw, so that the difference counts this input alone.
        frame();
        auto before = platform_window().frame_request_count();
        platform_window().simulate_input(std::move(input));
        // Lets queued work run before the second count, so that a frame asked for from a task is
        // included.
        app.dispatcher->run_until_parked();
        return platform_window().frame_request_count() - before;
    }
    // A left press at (x, y) and how many frames it asked for.
    std::size_t press_frames(float x, float y)
    {
        // The pointer arrives first, so that the cost of the hover change is not counted with the
        // press.
        move(x, y);
        return frames_asked(ivra::MouseDownEvent { { ivra::px(x), ivra::px(y) }, 1, ivra::MouseButton::Left, {}, false });
    }

    // The centre of each control, found where the look draws it: the lights by their colours, the
    // round buttons by their background, the caption buttons by their window-control areas.
    std::vector<std::pair<WindowControl, ivra::Point<float>>> controls()
    {
        std::vector<std::pair<WindowControl, ivra::Point<float>>> found;
        auto centre = [](auto const& b) { return ivra::Point<float> { b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2 }; };
        auto const& p = theme().palette;
        switch (setup->look) {
        case ChromeStyle::Traffic:
            for (auto const& quad : scene().quads()) {
                auto c = quad.background.solid;
                // An inactive window's lights are all border_strong, so their colour no longer
                // tells them apart. Their order does: the first found is close, the second
                // minimise, the third maximise.
                if (c == p.danger || c == p.border_strong)
                    found.push_back({ found.empty() ? WindowControl::Close : found.size() == 1 ? WindowControl::Minimize
                                                                                               : WindowControl::Maximize,
                        centre(quad.bounds) });
                else if (c == p.warning)
                    found.push_back({ WindowControl::Minimize, centre(quad.bounds) });
                else if (c == p.success)
                    found.push_back({ WindowControl::Maximize, centre(quad.bounds) });
            }
            break;
        case ChromeStyle::Round: {
            std::vector<ivra::Point<float>> at;
            // The round buttons have no colour of their own; a hover-coloured quad 24 px wide
            // counts as one.
            for (auto const& quad : scene().quads())
                if (quad.background.solid == p.hover && quad.bounds.size.width == 24)
                    at.push_back(centre(quad.bounds));
            // The quads are named from left to right, so the list of kinds must leave out minimise
            // exactly when the bar does. Otherwise a bar without it would have its maximise button
            // taken for minimise.
            auto supported = with_window([](Window& window, App&) { return window.window_controls(); });
            std::vector<WindowControl> kinds;
            if (supported.minimize)
                kinds.push_back(WindowControl::Minimize);
            kinds.push_back(WindowControl::Maximize);
            kinds.push_back(WindowControl::Close);
            // Stops at the shorter list, so a bar that draws no buttons gives an empty result.
            for (std::size_t i = 0; i < at.size() && i < kinds.size(); ++i)
                found.push_back({ kinds[i], at[i] });
            break;
        }
        case ChromeStyle::Caption:
            with_window([&](Window& window, App&) {
                auto& frame = window.rendered_frame();
                // An area entry carries just a hitbox id, so its bounds come from the frame's
                // hitbox with the same id. The drag area is passed over because it is the bar, not
                // a button.
                for (auto const& entry : frame.window_control_areas) {
                    if (entry.area == ivra::WindowControlArea::Drag)
                        continue;
                    for (auto const& hitbox : frame.hitboxes)
                        if (hitbox.id == entry.hitbox) {
                            // What is neither Min nor Max counts as close, the drag area having
                            // been skipped above.
                            auto kind = entry.area == ivra::WindowControlArea::Min ? WindowControl::Minimize
                                : entry.area == ivra::WindowControlArea::Max       ? WindowControl::Maximize
                                                                                   : WindowControl::Close;
                            found.push_back({ kind, { hitbox.bounds.origin.x.value + hitbox.bounds.size.width.value / 2, hitbox.bounds.origin.y.value + hitbox.bounds.size.height.value / 2 } });
                        }
                }
            });
            break;
        }
        return found;
    }
    ivra::Point<float> control(WindowControl kind)
    {
        for (auto [k, at] : controls())
            if (k == kind)
                return at;
        // A non-fatal failure, so the test runs on; the point returned lies outside the window,
        // where a click meets no control.
        ADD_FAILURE() << "no " << name(kind) << " in the " << look_name(setup->look) << " look";
        return { -1, -1 };
    }
    // The title's glyphs: muted sprites on the bar that are not a control's icon, centred on it.
    std::vector<ivra::scene::MonochromeSprite> title_glyphs()
    {
        auto controls_at = controls();
        std::vector<ivra::scene::MonochromeSprite> glyphs;
        auto look = [&](auto const& sprites) {
            for (auto const& s : sprites) {
                // Sprites that start at y = 38 or lower are not the bar's, which also rules out
                // the comparison icons at y = 250.
                if (s.color != theme().palette.fg_muted || s.bounds.origin.y >= 38)
                    continue;
                float cx = s.bounds.origin.x + s.bounds.size.width / 2, cy = s.bounds.origin.y + s.bounds.size.height / 2;
                // A control's icon may have the title's colour, so a sprite within 1 px of a
                // control's centre on both axes is taken for an icon.
                bool icon = std::ranges::any_of(controls_at, [&](auto const& c) { return std::abs(c.second.x - cx) < 1 && std::abs(c.second.y - cy) < 1; });
                if (!icon)
                    glyphs.push_back(s);
            }
        };
        // Text may be rasterised into either list, depending on the kind of antialiasing, so both
        // are searched.
        look(scene().monochrome_sprites());
        look(scene().subpixel_sprites());
        return glyphs;
    }
    bool is_open()
    {
        // The app has an invalidator for this id only while the window exists.
        return update([&](App& app) { return app.window_invalidator(handle->id()).has_value(); });
    }
};

TEST(TitleBar, ADragFromTheBarMovesOnceAndAPressOnAControlNever)
{
    for (auto look : LOOKS) {
        Bar fx(BarSetup().with_look(look));
        auto at = look_name(look);

        // The first movement with the button held starts the move; the second must not ask again.
        fx.move(150, 19);
        fx.down(150, 19);
        fx.move(160, 22, ivra::MouseButton::Left);
        fx.move(170, 25, ivra::MouseButton::Left);
        EXPECT_EQ(fx.requests(), std::vector<std::string> { "move" }) << at << ": one move per press";
        fx.up(170, 25);

        fx.down(150, 19);
        fx.up(150, 19);
        // The pointer moves over the bar with no button held. Had the release left the move armed,
        // the count would rise to 2.
        fx.move(160, 19);
        EXPECT_EQ(fx.moves(), 1u) << at << ": a release before moving disarms";

        fx.down(150, 19);
        // This release lands at y = 200, well below the bar, so the bar has to notice releases
        // that are not over it.
        fx.up(150, 200);
        fx.move(150, 19);
        EXPECT_EQ(fx.moves(), 1u) << at << ": so does a release outside the bar";

        // The probe has a click listener and nothing else, so its press gives the number of frames
        // that any clickable element costs. Each control is held to that same number.
        auto click_alone = fx.press_frames(310, 260);
        fx.up(310, 260);
        for (auto [kind, centre] : fx.controls()) {
            EXPECT_EQ(fx.press_frames(centre.x, centre.y), click_alone) << at << " " << name(kind) << ": the press asks no redraw beyond what a click takes";
            EXPECT_EQ(fx.frames_asked(ivra::MouseMoveEvent { { ivra::px(centre.x + 1), ivra::px(centre.y) }, ivra::MouseButton::Left, {} }), 0u)
                << at << " " << name(kind) << ": nor the move after it";
            EXPECT_EQ(fx.moves(), 1u) << at << " " << name(kind) << ": a press on a control arms no move";
            // Letting go away from the control keeps the press from becoming a click, which on
            // close would end the window in mid-loop.
            fx.platform_window().simulate_input(ivra::MouseUpEvent { { ivra::px(150), ivra::px(200) }, 1, ivra::MouseButton::Left, {} });
            // Puts the window back to its normal size if it was maximised, so that each control
            // starts from the same state.
            fx.with_window([](Window& window, App&) {
                if (window.is_maximized())
                    window.zoom_window();
            });
            fx.redraw();
        }
        EXPECT_EQ(fx.controls().size(), 3u) << at;
        ComponentFixture::logs(CHROME);
    }
}

TEST(TitleBar, ArmingAndDisarmingTheMoveAskNoRedraw)
{
    Bar fx;
    auto click_alone = fx.press_frames(310, 260);
    fx.up(310, 260);
    EXPECT_EQ(fx.press_frames(150, 19), click_alone) << "the press arms the move and asks nothing more than a click does";
    // The press above armed the move, and this movement with the button down sets it off.
    fx.move(150, 19, ivra::MouseButton::Left);
    EXPECT_EQ(fx.requests(), std::vector<std::string> { "move" });
    fx.platform_window().simulate_input(ivra::MouseUpEvent { { ivra::px(150), ivra::px(19) }, 1, ivra::MouseButton::Left, {} });
    fx.press_frames(150, 19);
    // Measured while the move is armed. The same release after a press on the probe, where nothing
    // is armed, must cost the same.
    auto release_alone = fx.frames_asked(ivra::MouseUpEvent { { ivra::px(150), ivra::px(200) }, 1, ivra::MouseButton::Left, {} });
    fx.press_frames(310, 260);
    EXPECT_EQ(fx.frames_asked(ivra::MouseUpEvent { { ivra::px(150), ivra::px(200) }, 1, ivra::MouseButton::Left, {} }), release_alone)
        << "the release outside that disarms it asks nothing more than any release outside a press";
    // A move over the bar with no button held: it must neither draw a frame nor add to the one
    // request made so far.
    EXPECT_EQ(fx.frames_asked(ivra::MouseMoveEvent { { ivra::px(151), ivra::px(19) }, std::nullopt, {} }), 0u);
    EXPECT_EQ(fx.requests().size(), 1u) << "disarmed: no second move";
}

TEST(TitleBar, ALeftDoubleClickZoomsAndBackWhileOtherClicksDoNot)
{
    Bar fx;
    auto maximized = [&] { return fx.with_window([](Window& window, App&) { return window.is_maximized(); }); };
    // A double click is two presses and releases whose click count goes from 1 to 2, as a platform
    // reports it.
    auto twice = [&](ivra::MouseButton button) {
        fx.down(150, 19, button, 1);
        fx.up(150, 19, button, 1);
        fx.down(150, 19, button, 2);
        fx.up(150, 19, button, 2);
    };
    fx.move(150, 19);
    fx.down(150, 19);
    fx.up(150, 19);
    EXPECT_FALSE(maximized()) << "a single click";
    // Placed before the left double click, while the window is still at its normal size, so that a
    // wrong zoom would show as maximised.
    twice(ivra::MouseButton::Right);
    EXPECT_FALSE(maximized()) << "a right double click";
    twice(ivra::MouseButton::Left);
    EXPECT_TRUE(maximized());
    twice(ivra::MouseButton::Left);
    EXPECT_FALSE(maximized()) << "and back";
    // The bar is also the drag area, so each press above armed a move; without movement under a
    // held button none may be requested.
    EXPECT_TRUE(fx.requests().empty()) << "no move from the clicks";
}

// Builds each look with a short title, no title, one of 2000 letters and a long right-to-left one.
// The controls of the first bar are the reference the other three are compared with.
TEST(TitleBar, EachLookPutsItsControlsInItsPlaceWhateverTheTitle)
{
    struct Case {
        ChromeStyle look;
        // The first control's left edge, or the last one's right edge, from the bar's sides.
        std::optional<float> first_left;
        std::optional<float> last_right;
    };
    for (auto const& c : std::initializer_list<Case> {
             { ChromeStyle::Traffic, 12, std::nullopt },
             { ChromeStyle::Caption, std::nullopt, 400 },
             { ChromeStyle::Round, std::nullopt, 392 },
         }) {
        auto at = look_name(c.look);
        std::optional<std::vector<std::pair<WindowControl, ivra::Point<float>>>> places;
        for (std::optional<std::string> title : { std::optional<std::string>("Budget.ods"), std::optional<std::string>(), std::optional<std::string>(std::string(2000, 'W')),
                 std::optional<std::string>("\u05ea\u05e7\u05e6\u05d9\u05d1 \u05e9\u05e0\u05ea\u05d9 \u05dc\u05e9\u05e0\u05ea 2027 \u05e2\u05dd \u05d4\u05e2\u05e8\u05d5\u05ea \u05e8\u05d1\u05d5\u05ea \u05de\u05d0\u05d5\u05d3 \u05e2\u05dc \u05db\u05dc \u05e9\u05d5\u05e8\u05d4 \u05d5\u05e9\u05d5\u05e8\u05d4 \u05d1\u05d2\u05d9\u05dc\u05d9\u05d5\u05df") }) {
            Bar fx(BarSetup().with_look(c.look).with_title(title));
            auto controls = fx.controls();
            ASSERT_EQ(controls.size(), 3u) << at;
            if (c.look == ChromeStyle::Traffic) {
                EXPECT_EQ(controls[0].first, WindowControl::Close) << "close first";
                // A light is 12 px wide, so its left edge is 6 px before its centre: a centre at
                // 18 gives the expected 12.
                EXPECT_NEAR(controls[0].second.x - 6, *c.first_left, 0.01f) << at;
            } else {
                EXPECT_EQ(controls[2].first, WindowControl::Close) << "close last";
                // Half a button's width, 46 px for Caption and 24 px for Round. The last centre is
                // thus expected at 377, touching the window's edge at 400, or at 380, leaving 8 px
                // free.
                float half = c.look == ChromeStyle::Caption ? 23 : 12;
                EXPECT_NEAR(controls[2].second.x + half, *c.last_right, 0.01f) << at;
            }
            if (!places)
                places = controls;
            else
                EXPECT_EQ(controls, *places) << at << ": the title moves no control";

            // size() counts bytes, not characters. The right-to-left title's letters take two
            // bytes each in UTF-8, which carries it past 100.
            if (!title || title->size() < 100)
                continue;
            // A title too long for the bar is cut: fewer glyphs than characters, all between the
            // leading and trailing sides, the last one the ellipsis.
            auto glyphs = fx.title_glyphs();
            ASSERT_FALSE(glyphs.empty()) << at;
            EXPECT_LT(glyphs.size(), 60u) << at << ": cut";
            // Both start at the opposite end of the bar, so the first glyph replaces them. The
            // list was checked not to be empty, or these starting values would be compared.
            float leftmost = 400, rightmost = 0;
            for (auto const& g : glyphs) {
                leftmost = std::min(leftmost, g.bounds.origin.x);
                rightmost = std::max(rightmost, g.bounds.origin.x + g.bounds.size.width);
            }
            // The lights stand on the left, so the title has to begin after the third one; in the
            // other looks it has to end before the first button.
            if (c.look == ChromeStyle::Traffic)
                EXPECT_GT(leftmost, controls[2].second.x) << at << ": right of the lights";
            else
                EXPECT_LT(rightmost, controls[0].second.x) << at << ": left of the controls";
        }
    }
}

TEST(TitleBar, TheTitleEndsInAnEllipsisWhenCut)
{
    // The last glyph of the cut title has the ellipsis's size, as "W…" ends, not a W's.
    auto last_glyph = [](Bar& fx) {
        // The rightmost glyph is taken by position, since sprites need not be listed in reading
        // order.
        std::optional<ivra::scene::MonochromeSprite> last;
        for (auto const& s : fx.title_glyphs())
            if (!last || s.bounds.origin.x > last->bounds.origin.x)
                last = s;
        return last;
    };
    // Three bars for each look: the cut title under test, a short title that really ends in an
    // ellipsis as the model, and one ending in W as the counterexample.
    for (auto look : LOOKS) {
        Bar cut(BarSetup().with_look(look).with_title(std::string(2000, 'W')));
        Bar ends(BarSetup().with_look(look).with_title(std::string("W\u2026")));
        Bar w(BarSetup().with_look(look).with_title(std::string("WW")));
        auto a = last_glyph(cut), b = last_glyph(ends), c = last_glyph(w);
        ASSERT_TRUE(a && b && c);
        // Within a pixel: the glyph's raster follows where on the pixel it starts.
        EXPECT_EQ(a->bounds.size.height, b->bounds.size.height) << look_name(look);
        EXPECT_NEAR(a->bounds.size.width, b->bounds.size.width, 1) << look_name(look);
        // Without this check the two above would prove little, as they would also hold if an
        // ellipsis and a W had the same size.
        EXPECT_GT(std::abs(a->bounds.size.height - c->bounds.size.height), 2) << look_name(look) << ": not a W";
    }
}

TEST(WindowControls, EachClickLogsOnceAndDoesItsControl)
{
    for (auto look : LOOKS) {
        Bar fx(BarSetup().with_look(look));
        auto at = look_name(look);
        auto click = [&](WindowControl kind) {
            auto c = fx.control(kind);
            fx.click(c.x, c.y);
            // Takes the pointer off the control, so that its hover background does not disturb the
            // next search of the frame.
            fx.move(150, 200);
        };
        auto maximized = [&] { return fx.with_window([](Window& window, App&) { return window.is_maximized(); }); };
        // Close is left out here because it may end the window; the tests further down cover it.
        click(WindowControl::Maximize);
        EXPECT_TRUE(maximized()) << at;
        EXPECT_EQ(ComponentFixture::logs(CHROME), std::vector<std::string> { "INFO window controls: Maximize" }) << at;
        click(WindowControl::Maximize);
        EXPECT_FALSE(maximized()) << at << ": restored";
        // Drops the line logged by the restoring click, so that the next check sees minimise
        // alone.
        ComponentFixture::logs(CHROME);
        click(WindowControl::Minimize);
        EXPECT_TRUE(fx.platform_window().is_minimized()) << at;
        EXPECT_EQ(ComponentFixture::logs(CHROME), std::vector<std::string> { "INFO window controls: Minimize" }) << at;
        EXPECT_TRUE(fx.requests().empty()) << at << ": clicks on controls move nothing";
    }
}

// The desktop reports that it cannot minimise. Only Round reacts by leaving the button out;
// Traffic and Caption keep all three.
TEST(WindowControls, RoundLeavesOutMinimiseWhereTheDesktopHasNone)
{
    for (auto look : LOOKS) {
        Bar fx(BarSetup().with_look(look));
        fx.platform_window().simulate_window_controls({ true, true, false, true });
        fx.redraw();
        // For Round this search asks the window for the same support flags, so the two remaining
        // buttons are named maximise and close.
        auto controls = fx.controls();
        bool has_minimize = std::ranges::any_of(controls, [](auto const& c) { return c.first == WindowControl::Minimize; });
        EXPECT_EQ(has_minimize, look != ChromeStyle::Round) << look_name(look);
        EXPECT_EQ(controls.size(), look == ChromeStyle::Round ? 2u : 3u);
    }
}

// Switches one window to server decorations and back. The controls must follow the frame's owner
// while the title stays.
TEST(WindowControls, NoneAreDrawnWhereTheDesktopDrawsTheFrame)
{
    for (auto look : LOOKS) {
        Bar fx(BarSetup().with_look(look));
        fx.platform_window().request_decorations(ivra::platform::Decorations::Server);
        fx.redraw();
        EXPECT_TRUE(fx.controls().empty()) << look_name(look);
        EXPECT_FALSE(fx.title_glyphs().empty()) << look_name(look) << ": the bar and its title stay";
        fx.platform_window().request_decorations(ivra::platform::Decorations::Client);
        fx.redraw();
        EXPECT_EQ(fx.controls().size(), 3u) << look_name(look) << ": back with the window's own frame";
    }
}

TEST(WindowControls, CaptionShowsCopyWhileMaximisedAndSquareOtherwise)
{
    Bar fx(BarSetup().with_look(ChromeStyle::Caption));
    // Gives the tile of the first sprite that covers the point. The right and bottom edges are
    // excluded, so a point on the seam between two sprites belongs to one of them.
    auto tile_at = [&](float x, float y) -> std::optional<ivra::AtlasTile> {
        for (auto const& s : fx.scene().monochrome_sprites()) {
            auto b = s.bounds;
            if (x >= b.origin.x && x < b.origin.x + b.size.width && y >= b.origin.y && y < b.origin.y + b.size.height)
                return s.tile;
        }
        return std::nullopt;
    };
    auto max = fx.control(WindowControl::Maximize);
    auto shows = [&] { return tile_at(max.x, max.y); };
    // The two comparison icons show which atlas tile belongs to which glyph. A glyph drawn again
    // at the same size uses the same tile, so equal ids mean the same icon.
    auto copy = tile_at(10, 260);
    auto square = tile_at(50, 260);
    ASSERT_TRUE(copy && square && shows());
    EXPECT_EQ(shows()->tile_id, square->tile_id);
    fx.with_window([](Window& window, App&) { window.zoom_window(); });
    fx.redraw();
    // The button is looked up again, because its place may differ once the window is maximised.
    max = fx.control(WindowControl::Maximize);
    ASSERT_TRUE(shows());
    EXPECT_EQ(shows()->tile_id, copy->tile_id) << "restore looks like two windows";
}

TEST(WindowControls, TrafficLightsTurnGreyWhileAnotherWindowIsActive)
{
    Bar fx(BarSetup().with_look(ChromeStyle::Traffic));
    auto const& p = fx.theme().palette;
    auto colours = [&] {
        std::vector<ivra::Hsla> found;
        // The lights are the quads of exactly 12 by 12 px with a visible fill. They are found by
        // size, because colour is what this test checks.
        for (auto const& quad : fx.scene().quads())
            if (quad.bounds.size.width == 12 && quad.bounds.size.height == 12 && quad.background.solid.a > 0)
                found.push_back(quad.background.solid);
        return found;
    };
    // The window is made active explicitly, so that the test does not depend on the state it
    // starts in.
    fx.platform_window().simulate_active_status_change(true);
    fx.redraw();
    // The comparison covers order as well as colour: close, minimise, maximise.
    EXPECT_EQ(colours(), (std::vector { p.danger, p.warning, p.success }));
    fx.platform_window().simulate_active_status_change(false);
    fx.redraw();
    EXPECT_EQ(colours(), (std::vector { p.border_strong, p.border_strong, p.border_strong }));
    fx.platform_window().simulate_active_status_change(true);
    fx.redraw();
    EXPECT_EQ(colours(), (std::vector { p.danger, p.warning, p.success }));
}

// The window's own guard of unsaved work, as the spreadsheet window installs it.
struct Guard {
    // Held by shared pointer because the installed callback keeps its own copies: it raises the
    // count the test reads, and sees an answer that is set after install.
    std::shared_ptr<int> asked = std::make_shared<int>(0);
    // False refuses the close, which is what a guard does until a test says otherwise.
    std::shared_ptr<bool> answer = std::make_shared<bool>(false);

    void install(Bar& fx)
    {
        fx.with_window([&](Window& window, App& app) {
            window.set_close_request_callback(ivra::close_request_callback(window.to_async(app), [asked = asked, answer = answer](Window&, App&) {
                ++*asked;
                return *answer;
            }));
        });
    }
};

// Each look is tried with both answers. The guard must be asked exactly once either way, and the
// click is logged even when the window stays.
TEST(WindowControls, TheDrawnCloseAsksTheWindowsGuardAndClosesOnlyOnYes)
{
    for (auto look : LOOKS) {
        for (bool yes : { false, true }) {
            Bar fx(BarSetup().with_look(look));
            Guard guard;
            guard.install(fx);
            *guard.answer = yes;
            auto close = fx.control(WindowControl::Close);
            fx.move(close.x, close.y);
            fx.down(close.x, close.y);
            // The release goes in directly, without drawing a frame after it, because with yes it
            // closes the window and there would be nothing left to draw.
            fx.platform_window().simulate_input(ivra::MouseUpEvent { { ivra::px(close.x), ivra::px(close.y) }, 1, ivra::MouseButton::Left, {} });
            // The close may finish in queued work, so that has to run before asking whether the
            // window is open.
            fx.app.dispatcher->run_until_parked();
            EXPECT_EQ(*guard.asked, 1) << look_name(look) << ": asked once";
            EXPECT_EQ(fx.is_open(), !yes) << look_name(look) << (yes ? ": yes closes" : ": no keeps the window");
            EXPECT_EQ(ComponentFixture::logs(CHROME), std::vector<std::string> { "INFO window controls: Close" });
        }
    }
}

TEST(WindowControls, WithACloseHandlerOnlyTheHandlerRuns)
{
    for (auto look : LOOKS) {
        auto handled = std::make_shared<int>(0);
        // The look is given explicitly, so the bar installs no close route of its own and the
        // guard stays the window's callback. A count of 0 then shows that the button went straight
        // to the handler.
        Bar fx(BarSetup().with_look(look, true).with_close(close_handler([handled](Window&, App&) { ++*handled; })));
        Guard guard;
        guard.install(fx);
        auto close = fx.control(WindowControl::Close);
        fx.click(close.x, close.y);
        EXPECT_EQ(*handled, 1) << look_name(look);
        EXPECT_EQ(*guard.asked, 0) << look_name(look);
        EXPECT_TRUE(fx.is_open());
    }
}

TEST(CloseRoute, RoutesTheDesktopsCloseToTheBarsHandlerWhileItHasOne)
{
    auto handled = std::make_shared<int>(0);
    auto handler = close_handler([handled](Window&, App&) { ++*handled; });
    auto setup = std::make_shared<BarSetup>();
    Bar fx(setup);
    EXPECT_FALSE(fx.with_window([](Window& window, App&) { return window.has_close_request_callback(); })) << "no handler, no route";

    // The handler arrives after the first frame, so the route has to be set up by a later render
    // and not just when the window opens.
    setup->on_close = handler;
    fx.redraw();
    ASSERT_TRUE(fx.with_window([](Window& window, App&) { return window.has_close_request_callback(); }));
    // False tells the desktop to leave the window open: the request has been handed to the
    // handler, which decides what happens.
    EXPECT_FALSE(fx.platform_window().simulate_close_request());
    EXPECT_EQ(*handled, 1);
    EXPECT_EQ(ComponentFixture::logs(CHROME), std::vector<std::string> { "INFO title bar: system close routed to on_close" });
    // A second request shows that the route survives being used and runs the handler once more,
    // not twice.
    EXPECT_FALSE(fx.platform_window().simulate_close_request());
    EXPECT_EQ(*handled, 2) << "once per request";
    EXPECT_TRUE(fx.is_open());
}

TEST(CloseRoute, RegistersOnceOverAHundredFrames)
{
    auto setup = std::make_shared<BarSetup>();
    setup->on_close = close_handler([](Window&, App&) {});
    Bar fx(setup);
    auto other = std::make_shared<int>(0);
    // Puts another callback in the place of the bar's. Had the bar registered again in one of the
    // hundred frames, it would have pushed this one out and the count would stay 0.
    fx.with_window([&](Window& window, App&) {
        window.set_close_request_callback([other] {
            ++*other;
            return false;
        });
    });
    for (int i = 0; i < 100; ++i)
        fx.redraw();
    fx.platform_window().simulate_close_request();
    EXPECT_EQ(*other, 1) << "no frame after the first put the bar's callback back";
}

// The handler is there for the first frame in each case, so the route exists. The cases then keep
// it, take the handler away, or stop drawing the bar, and the last two must free the window to
// close.
TEST(CloseRoute, LetsTheWindowCloseWithoutAHandlerOrOnceTheBarIsGone)
{
    struct Case {
        char const* what;
        std::function<void(BarSetup&)> after_first_frame;
        bool closes;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "handler kept", [](BarSetup&) {}, false },
             { "a frame without handler", [](BarSetup& s) { s.on_close = nullptr; }, true },
             { "the bar stopped rendering", [](BarSetup& s) { s.shown = false; }, true },
         }) {
        auto handled = std::make_shared<int>(0);
        auto setup = std::make_shared<BarSetup>();
        setup->on_close = close_handler([handled](Window&, App&) { ++*handled; });
        Bar fx(setup);
        // Changes the setup that the fixture shares, so the redraws below pick it up.
        c.after_first_frame(*setup);
        fx.redraw();
        fx.redraw();
        // The return value says whether the window may close: true once the route has lapsed,
        // false while the handler takes the request.
        EXPECT_EQ(fx.platform_window().simulate_close_request(), c.closes) << c.what;
        // The handler runs exactly when the window is kept: once for the kept handler, not at all
        // in the other two cases.
        EXPECT_EQ(*handled, c.closes ? 0 : 1) << c.what;
        fx.app.dispatcher->run_until_parked();
        EXPECT_EQ(fx.is_open(), !c.closes) << c.what;
    }
}

// The same handler that would catch the desktop's close under the theme's look serves only the
// drawn button here. The request is therefore let through and the handler's count stays 0.
TEST(CloseRoute, AnExplicitLookInstallsNoRoute)
{
    auto handled = std::make_shared<int>(0);
    Bar fx(BarSetup().with_look(ChromeStyle::Caption, true).with_close(close_handler([handled](Window&, App&) { ++*handled; })));
    EXPECT_FALSE(fx.with_window([](Window& window, App&) { return window.has_close_request_callback(); }));
    EXPECT_TRUE(fx.platform_window().simulate_close_request());
    EXPECT_EQ(*handled, 0);
}

}
}
