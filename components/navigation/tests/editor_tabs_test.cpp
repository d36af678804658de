/*
 * Drives a painted editor tab strip with pointer, wheel and key events and checks it from two
 * sides: the strings its callbacks push into `said`, and the quads in the scene. StripFixture
 * draws from the plain fields of StripData, so a test changes a field, calls redraw() and, where
 * something scrolls or animates, settle() before it reads the scene again. The helpers find tabs
 * by how they are painted, not by id, so they depend on the strip's exact border widths, dot size
 * and accent height.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/navigation/editor_tabs.h"
#include "components/primitives/layer.h"
#include "components/primitives/tests/component_fixture.h"

namespace ulvo_ivra_component::navigation {
namespace {

using namespace std::chrono_literals;
using editor_tabs::EditorTab;
using editor_tabs::EditorTabs;
using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using testing::ComponentFixture;

// The second string differs from the id ("a" gives "a.ods"), so a callback that handed over the
// wrong one would show up in `said`.
EditorTab doc(std::string id, bool modified = false, bool pinned = false, bool preview = false)
{
    return EditorTab { SharedString(id), SharedString(id + ".ods"), EditorTab::NO_ICON, modified, pinned, preview };
}

// A base of its own, listed before ComponentFixture, because bases are initialised in that order:
// the fields the draw callback reads exist before the ComponentFixture constructor gets the
// callback. They also outlive it on destruction.
struct StripData {
    // One tab per state, and the tests rely on the indexes: 0 plain and active, 1 modified, 2
    // pinned, 3 preview.
    std::vector<EditorTab> tabs { doc("a"), doc("b", true), doc("c", false, true), doc("d", false, false, true) };
    std::vector<EditorTab> others { doc("x"), doc("y") };
    std::optional<SharedString> active = SharedString("a");
    // The overflow test computes the chevron's place from this 560, so the two change together.
    float width = 560;
    bool movable = true;
    // What the callbacks reported, in order: "verb id", or "move from to" with indexes.
    std::vector<std::string> said;
};

// Two strips: the host's at the top and another one at y 100, which shares nothing with it.
struct StripFixture : StripData, ComponentFixture {
    StripFixture()
        : ComponentFixture([this](Window& window, App& app) { return tree(window, app); }, { ivra::px(600), ivra::px(300) })
    {
        settle();
        logs("");
    }
    editor_tabs::TabFn noting(std::string what)
    {
        return std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>(
            [this, what](SharedString const& id, Window&, App&) { said.push_back(what + " " + std::string(id.view())); });
    }
    EditorTabs strip(char const* id, std::vector<EditorTab> list, std::optional<SharedString> on)
    {
        // `auto` drops any reference the setter chain returns, so `out` is an object of its own
        // and not tied to the temporary.
        auto out = EditorTabs(ElementId::name(SharedString::from_static(id)))
                       .tabs(std::move(list))
                       .active(std::move(on))
                       .on_select(noting("select"))
                       .on_close(noting("close"))
                       .on_unpin(noting("unpin"))
                       .on_keep(noting("keep"));
        // on_move is left unset when `movable` is false, which is how the drag test checks a strip
        // that cannot be reordered.
        if (movable)
            return std::move(out).on_move(std::make_shared<std::function<void(std::size_t, std::size_t, Window&, App&)> const>(
                [this](std::size_t from, std::size_t to, Window&, App&) { said.push_back("move " + std::to_string(from) + " " + std::to_string(to)); }));
        return out;
    }
    // Runs for each draw and copies the lists into the strips, so a test may clear or refill them
    // between frames.
    ivra::elements::div::Div tree(Window& window, App& app)
    {
        auto column = div()
                          .style([w = width](ivra::StyleRefinement& s) {
                              s.display = ivra::Display::Flex;
                              s.flex_direction = ivra::FlexDirection::Column;
                              // The gap keeps the strips far enough apart for boxes() to tell them
                              // by y: the first lies in the default band 0 to 60, the other is
                              // looked up in 60 to 200.
                              s.gap = { ivra::DefiniteLength::pixels(60), ivra::DefiniteLength::pixels(60) };
                              s.size.width = ivra::Length::pixels(w);
                          })
                          .child(strip("docs", tabs, active).render(window, app))
                          .child(strip("others", others, std::nullopt).render(window, app));
        return div().size(ivra::Length::pixels(600), ivra::Length::pixels(300)).child(ivra::ElementBox::make(primitives::layer::Layer(ivra::ElementBox::make(std::move(column)))));
    }
    void settle()
    {
        // Twenty ticks of 16 ms make 320 ms; a longer animation would still be running when the
        // test reads the scene.
        for (int i = 0; i < 20; ++i)
            tick(16ms);
    }
    // The tab boxes in a band of rows, left to right: the boxes with only a right border.
    std::vector<ivra::Bounds<float>> boxes(float top = 0, float bottom = 60)
    {
        std::vector<ivra::Bounds<float>> out;
        for (auto const& quad : scene().quads()) {
            auto const& w = quad.border_widths;
            // The band includes `top` and excludes `bottom`, so a box at y 60 belongs to the lower
            // band alone. Equal bounds painted twice count as one tab.
            if (w.right == 1 && w.top == 0 && w.left == 0 && w.bottom == 0 && quad.bounds.origin.y >= top && quad.bounds.origin.y < bottom
                && std::ranges::find(out, quad.bounds) == out.end())
                out.push_back(quad.bounds);
        }
        // Sorting by x makes an index here the tab's position in the strip, whatever the paint
        // order.
        std::ranges::sort(out, {}, [](auto const& b) { return b.origin.x; });
        return out;
    }
    // The x is 12 px from the left edge, not the centre, which keeps the point off the trailing
    // button near the right edge.
    std::pair<float, float> middle(ivra::Bounds<float> b) { return { b.origin.x + 12, b.origin.y + b.size.height / 2 }; }
    void click_on(std::size_t i, ivra::MouseButton button = ivra::MouseButton::Left)
    {
        // The boxes are looked up anew on each call, and at() throws when the strip shows fewer
        // tabs than the test expects.
        auto [x, y] = middle(boxes().at(i));
        click(x, y, button);
    }
    // The round marks of unsaved changes on screen.
    std::size_t dots()
    {
        std::size_t count = 0;
        // A 6 px square with a corner radius of at least 3 is a full circle.
        for (auto const& quad : scene().quads())
            if (quad.corner_radii.top_left >= 3 && quad.bounds.size.width == 6 && quad.bounds.size.height == 6)
                ++count;
        return count;
    }
    // The x of the accent bar along the active tab's top, or none.
    std::optional<float> accent_x()
    {
        // The whole scene is searched, not one band; this works because the second strip is given
        // no active tab. The bar may lie outside the visible part of the strip, so callers check
        // the range themselves.
        for (auto const& quad : scene().quads())
            if (quad.background.solid == theme().palette.accent && quad.bounds.size.height == 2)
                return quad.bounds.origin.x;
        return std::nullopt;
    }
};

TEST(EditorTabs, ClicksSelectCloseUnpinAndKeep)
{
    StripFixture fx;
    // The callbacks only record: "close a" removes nothing and "select b" leaves a active, so
    // these bounds hold to the end of the test.
    auto boxes = fx.boxes();
    ASSERT_EQ(boxes.size(), 4u);
    fx.click_on(1);
    fx.click_on(0, ivra::MouseButton::Middle);
    fx.click_on(2, ivra::MouseButton::Middle);
    EXPECT_EQ(fx.said, (std::vector<std::string> { "select b", "close a", "close c" })) << "a middle click closes pinned tabs too";
    fx.said.clear();
    // A double click on the preview tab: one select, then one keep.
    auto [x, y] = fx.middle(boxes[3]);
    // The last argument is the click count, passed by hand: 1, then 2 for the second press of a
    // double click.
    fx.down(x, y, ivra::MouseButton::Left, 1);
    fx.up(x, y, ivra::MouseButton::Left, 1);
    fx.down(x, y, ivra::MouseButton::Left, 2);
    fx.up(x, y, ivra::MouseButton::Left, 2);
    EXPECT_EQ(fx.said, (std::vector<std::string> { "select d", "keep d" }));
    EXPECT_EQ(ComponentFixture::logs(std::string(editor_tabs::LOG_TARGET)),
        (std::vector<std::string> { "INFO editor tabs: select b", "INFO editor tabs: close a", "INFO editor tabs: close c", "INFO editor tabs: select d", "INFO editor tabs: keep d" }));
    fx.said.clear();
    // The trailing buttons: the active tab's close button always shows; the pinned tab's unpin.
    fx.click(boxes[0].origin.x + boxes[0].size.width - 14, y);
    // The y still comes from the preview tab; it serves here because the tabs share one row.
    fx.click(boxes[2].origin.x + boxes[2].size.width - 14, y);
    EXPECT_EQ(fx.said, (std::vector<std::string> { "close a", "unpin c" })) << "neither also selects its tab";
}

TEST(EditorTabs, AModifiedTabShowsItsDotUntilThePointerIsOverIt)
{
    StripFixture fx;
    EXPECT_EQ(fx.dots(), 1u);
    auto b = fx.boxes().at(1);
    fx.move(b.origin.x + 10, b.origin.y + 10);
    fx.settle();
    EXPECT_EQ(fx.dots(), 0u);
    // This point lies outside both strips, so no tab is hovered any more.
    fx.move(590, 290);
    fx.settle();
    EXPECT_EQ(fx.dots(), 1u);
    // The tab is still modified, so the count of 0 below comes from the pin alone.
    fx.tabs[1].pinned = true;
    fx.redraw();
    EXPECT_EQ(fx.dots(), 0u) << "a pinned tab shows its unpin button instead";
}

TEST(EditorTabs, ATabDroppedOnAnotherOfItsStripAsksForOneMove)
{
    struct Case {
        std::size_t from;
        std::size_t to;
        bool other_strip;
        bool movable;
        std::vector<std::string> said;
    };
    // Both numbers are positions at the time of the drag: pressing on a and releasing on c gives
    // "move 0 2". A drop on the tab itself, or from the other strip, reports nothing.
    for (auto const& [from, to, other_strip, movable, said] : std::initializer_list<Case> {
             { 0, 2, false, true, { "move 0 2" } },
             { 3, 1, false, true, { "move 3 1" } },
             { 1, 1, false, true, {} },
             { 0, 1, true, true, {} },
             { 0, 2, false, false, {} },
         }) {
        StripFixture fx;
        fx.movable = movable;
        // The fixture has already drawn with on_move set, so the strip is rebuilt before the drag
        // starts.
        fx.redraw();
        fx.settle();
        auto source = other_strip ? fx.boxes(60, 200).at(0) : fx.boxes().at(from);
        auto target = fx.boxes().at(to);
        auto [sx, sy] = fx.middle(source);
        auto [tx, ty] = fx.middle(target);
        fx.down(sx, sy);
        // The drag goes in steps: 10 px while still on the source, then onto the target, then one
        // pixel further so the target also sees a move after the pointer has arrived.
        fx.move(sx + 10, sy, ivra::MouseButton::Left);
        fx.move(tx, ty, ivra::MouseButton::Left);
        fx.move(tx + 1, ty, ivra::MouseButton::Left);
        fx.up(tx + 1, ty);
        fx.settle();
        // Only the moves are compared, since the press may report a select as well.
        std::vector<std::string> moves;
        for (auto const& line : fx.said)
            if (line.starts_with("move"))
                moves.push_back(line);
        EXPECT_EQ(moves, said) << from << " -> " << to << (other_strip ? " from the other strip" : "") << (movable ? "" : " without on_move");
    }
}

TEST(EditorTabs, TheStripBringsTheActiveTabIntoViewOncePerChange)
{
    StripFixture fx;
    // A tab already in full view is followed in the frame that shows it, with no frame after it:
    // a window showing its first document would otherwise draw once more for nothing.
    auto accent_before = fx.accent_x();
    fx.active = SharedString("b");
    fx.redraw();
    EXPECT_NE(fx.accent_x(), accent_before) << "the accent moved to the tab in view";
    EXPECT_FALSE(fx.wants_frame()) << "a tab in view asks for no other frame";
    fx.tabs.clear();
    for (int i = 0; i < 14; ++i)
        fx.tabs.push_back(doc("sheet" + std::to_string(i)));
    fx.width = 300;
    fx.active = SharedString("sheet12");
    fx.redraw();
    fx.settle();
    auto in_view = [&] {
        auto x = fx.accent_x();
        // No accent bar counts as out of view. The limit is 260 rather than the full 300 px, which
        // leaves room for the controls at the right end.
        return x && *x >= 0 && *x < 260;
    };
    EXPECT_TRUE(in_view()) << "the far tab came into view";
    fx.wheel(100, 10, 2000, 0);
    fx.settle();
    // The redraw with an unchanged active tab is the point here: it must not scroll back to
    // sheet12.
    fx.redraw();
    fx.settle();
    EXPECT_FALSE(in_view()) << "scrolling away is not undone";
    fx.active = SharedString("sheet13");
    fx.redraw();
    fx.settle();
    EXPECT_TRUE(in_view()) << "a new active tab is followed again";
    EXPECT_TRUE(fx.settles());
}

TEST(EditorTabs, TheOverflowListPicksAnyTab)
{
    StripFixture fx;
    auto last = fx.boxes().back();
    // The chevron button sits after the strip, at the right end of the 560 px row.
    float bx = 560 - 14, by = last.origin.y + last.size.height / 2;
    fx.click(bx, by);
    fx.settle();
    // The list opens on a, so one Down reaches b.
    fx.press("down");
    fx.press("enter");
    fx.settle();
    EXPECT_EQ(fx.said, std::vector<std::string> { "select b" }) << "the list opens on the active tab";
    fx.tabs.clear();
    fx.redraw();
    fx.settle();
    // The old button position is used again; `said` still holds the earlier "select b", so a size
    // of 1 means nothing was added.
    fx.click(bx, by);
    fx.settle();
    EXPECT_EQ(fx.said.size(), 1u) << "an empty strip has no list";
}

}
}
