/*
 * Drives a right-click menu and its host through simulated input, then checks what the menu does
 * by the quads drawn, the log lines written and the callbacks run. ContextFixture rebuilds the
 * whole tree each frame from the fields of Rows, so a test changes a field and calls redraw() to
 * show the menu new data. Panels and highlights are recognised by palette colour, so the checks
 * see what is painted and not the menu's inner state. The last two tests need no window: they call
 * the placement and revalidation functions directly.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/menus/hosts.h"
#include "components/menus/view.h"
#include "components/primitives/focus.h"
#include "components/primitives/layer.h"
#include "components/primitives/tests/component_fixture.h"

namespace ulvo_ivra_component::menus {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using ivra::testing::at;
using model::Items;
using model::MenuItem;
using testing::ComponentFixture;

// The log target that narrows logs() to the menu's own lines; the host logs under another one.
constexpr char const* MENU = "ulvo_ivra_component::menus::menu";

ivra::Bounds<ivra::Pixels> bounds(float x, float y, float w, float h)
{
    return { { ivra::px(x), ivra::px(y) }, { ivra::px(w), ivra::px(h) } };
}

// The data behind the tree, kept in a base class so that it is complete before ComponentFixture
// draws. The revalidation test also uses it alone, with no window.
struct Rows {
    std::vector<std::string> ran;
    std::vector<std::string> presses;
    SharedString first = SharedString("New");
    // Here rather than in the fixture, so it is made before the fixture's first frame sets it.
    std::optional<ivra::FocusHandle> button;
    // Plain rows appended after "Quit", named "Row 0" upwards; 40 of them make the menu taller
    // than the window.
    std::size_t extra = 0;
    std::optional<hosts::ContextRequest> request;

    // Builds a fresh model on each call, so a changed `first` or `extra` shows at the next frame.
    menu::Model model()
    {
        // Each callback appends its word to `ran` through `this`, so the Rows object has to
        // outlive the menus made from it.
        auto note = [this](std::string what) {
            return std::make_shared<std::function<void(Window&, App&)> const>([this, what](Window&, App&) { ran.push_back(what); });
        };
        // The tests count on these indexes: 0 New, 1 separator, 2 Zoom, 3 Gone (disabled), 4 Quit.
        // The arrow keys stop only at 0, 2, 4 and the extra rows.
        Items items;
        items.push_back(MenuItem::make_row(first).shortcut("secondary-n").on_activate(note("new")));
        items.push_back(MenuItem::separator());
        items.push_back(MenuItem::make_row(SharedString("Zoom")).submenu({ MenuItem::make_row(SharedString("In")).on_activate(note("in")) }));
        items.push_back(MenuItem::make_row(SharedString("Gone")).disabled(true));
        items.push_back(MenuItem::make_row(SharedString("Quit")).on_activate(note("quit")));
        for (std::size_t i = 0; i < extra; ++i)
            items.push_back(MenuItem::make_row(SharedString("Row " + std::to_string(i))).on_activate(note("row " + std::to_string(i))));
        return std::make_shared<Items const>(std::move(items));
    }
};

// A context area over the left 300 px with a focusable button beside it at (340, 10).
struct ContextFixture : Rows, ComponentFixture {
    // The first frame runs inside the ComponentFixture constructor and creates `button`, so the
    // handle can be dereferenced in the body.
    ContextFixture()
        : ComponentFixture([this](Window& window, App& app) { return tree(window, app); }, { ivra::px(600), ivra::px(300) })
    {
        with_window([this](Window& window, App& app) { window.focus(*button, app); });
        redraw();
        logs("");
    }
    ivra::elements::div::Div tree(Window& window, App& app)
    {
        // Made once and kept, since a new handle in each frame would lose the focus that
        // focused_button() compares by id.
        if (!button)
            button = app.new_focus_handle().tab_stop(true);
        auto area = at(0, 0, 300, 300);
        auto host = hosts::ContextMenu(ElementId::name(SharedString::from_static("ctx")), std::move(area), model()).on_pointer();
        // The request is passed again in every frame while it is set; its stamp is what keeps it
        // from opening the menu each time.
        if (request)
            host = std::move(host).asked(*request);
        auto page = div()
                        .size(ivra::Length::pixels(600), ivra::Length::pixels(300))
                        .child(std::move(host).render(window, app))
                        .child(ivra::ElementBox::make(at(340, 10, 40, 40).id(ElementId::name(SharedString::from_static("button"))).track_focus(*button).on_mouse_down([this](ivra::MouseDownEvent const&, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, Window& window, App&) {
                            // Counts a press in one phase only and only over the button, so one
                            // click adds one entry.
                            if (phase == ivra::DispatchPhase::Bubble && hitbox.is_hovered(window))
                                presses.push_back("button");
                        })));
        return div().child(ivra::ElementBox::make(primitives::layer::Layer(ivra::ElementBox::make(std::move(page)))));
    }
    // The menu panels on screen, root first.
    std::vector<ivra::Bounds<float>> panels()
    {
        // The overlay colour alone could match other quads; the 8 px corner narrows it to menu
        // panels.
        std::vector<ivra::Bounds<float>> out;
        for (auto const& quad : scene().quads())
            if (quad.background.solid == theme().palette.overlay && quad.corner_radii.top_left == 8)
                out.push_back(quad.bounds);
        return out;
    }
    std::optional<ivra::Bounds<float>> wash()
    {
        // The first highlight drawn, leaving out quads of zero height.
        for (auto const& quad : scene().quads())
            if (quad.background.solid == theme().palette.hover && quad.bounds.size.height > 0)
                return quad.bounds;
        return std::nullopt;
    }
    int washes()
    {
        int count = 0;
        for (auto const& quad : scene().quads())
            if (quad.background.solid == theme().palette.hover && quad.bounds.size.height > 0)
                ++count;
        return count;
    }
    void settle()
    {
        // Ten frames of 16 ms, 160 ms in all, give opening, closing and focus changes time to
        // finish.
        for (int i = 0; i < 10; ++i)
            tick(16ms);
    }
    bool focused_button()
    {
        return with_window([this](Window& window, App&) { return window.focused() == button->id(); });
    }
};

// Three Downs go New, Zoom, Quit, stepping over the separator and the disabled row, so releasing
// Enter has to run "quit".
TEST(ContextMenu, ARightClickOpensAtThePointerAndEnterActsOnceWhenItComesUp)
{
    ContextFixture fx;
    fx.click(50, 60, ivra::MouseButton::Right);
    fx.settle();
    auto shown = fx.panels();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].origin.x, 50);
    EXPECT_EQ(shown[0].origin.y, 60);
    EXPECT_FALSE(fx.focused_button()) << "the menu holds the focus";
    EXPECT_EQ(fx.washes(), 0) << "a pointer-opened menu highlights nothing";
    fx.key_down("down");
    fx.key_down("down");
    fx.key_down("down");
    EXPECT_EQ(fx.washes(), 1);
    // A second key-down with no key-up between is what a held key sends; it must not add a second
    // run.
    fx.key_down("enter");
    fx.key_down("enter");
    EXPECT_TRUE(fx.ran.empty()) << "nothing acts while the key is down";
    ComponentFixture::logs("");
    fx.key_up("enter");
    fx.settle();
    EXPECT_EQ(fx.ran, std::vector<std::string> { "quit" });
    EXPECT_TRUE(fx.panels().empty());
    EXPECT_TRUE(fx.focused_button());
    auto lines = ivra::testing::take_logs();
    (void)lines;
}

// Two Downs reach Zoom, the row with children. Escape then closes one level at a time, and the
// logs are drained between the two presses so that only the root's closing line is compared.
TEST(ContextMenu, EscapeClosesAndHandsTheFocusBack)
{
    ContextFixture fx;
    fx.click(50, 60, ivra::MouseButton::Right);
    fx.settle();
    fx.press("down");
    fx.press("down");
    fx.press("right");
    fx.settle();
    EXPECT_EQ(fx.panels().size(), 2u) << "Right opens the submenu";
    fx.press("escape");
    fx.settle();
    EXPECT_EQ(fx.panels().size(), 1u) << "Escape closes only the submenu";
    ComponentFixture::logs("");
    fx.press("escape");
    fx.settle();
    EXPECT_TRUE(fx.panels().empty());
    EXPECT_TRUE(fx.focused_button());
    EXPECT_EQ(ComponentFixture::logs(MENU), std::vector<std::string> { "INFO menu Name(\"ctx\"): closed" });
}

TEST(ContextMenu, APressOutsideClosesAndStillReachesWhatIsUnderIt)
{
    ContextFixture fx;
    fx.click(50, 60, ivra::MouseButton::Right);
    fx.settle();
    ASSERT_EQ(fx.panels().size(), 1u);
    // Inside the panel, on the separator: nothing changes.
    auto panel = fx.panels()[0];
    fx.click(panel.origin.x + 20, panel.origin.y + 4);
    fx.settle();
    EXPECT_EQ(fx.panels().size(), 1u);
    // This point lies in the button, which covers x 340 to 380 and y 10 to 50, and outside the
    // context area. One press must both close the menu and be noted by the button.
    fx.click(360, 30);
    fx.settle();
    EXPECT_TRUE(fx.panels().empty());
    EXPECT_EQ(fx.presses, std::vector<std::string> { "button" });
}

// Checked twice, since a hovered row and a row highlighted by key could each keep asking for
// frames.
TEST(ContextMenu, AnOpenMenuAtRestAsksForNoFrames)
{
    ContextFixture fx;
    fx.click(50, 60, ivra::MouseButton::Right);
    fx.move(60, 75);
    EXPECT_TRUE(fx.settles());
    fx.press("down");
    EXPECT_TRUE(fx.settles());
    ASSERT_EQ(fx.panels().size(), 1u);
}

// The point is still within the 300 px area but below the panel, which starts at y 60 and holds
// four rows and a separator. A left press there must not open the menu again.
TEST(ContextMenu, ALeftPressInTheAreaClosesTheMenu)
{
    ContextFixture fx;
    fx.click(50, 60, ivra::MouseButton::Right);
    fx.settle();
    fx.click(250, 250);
    fx.settle();
    EXPECT_TRUE(fx.panels().empty());
    EXPECT_TRUE(fx.ran.empty());
}

// An open level remembers its highlighted row by index and label, so a new label at index 0 no
// longer matches "New" and the highlight goes.
TEST(ContextMenu, ARowRenamedWhileHighlightedLosesItsHighlightWithOneLine)
{
    ContextFixture fx;
    fx.click(50, 60, ivra::MouseButton::Right);
    fx.settle();
    fx.press("down");
    EXPECT_EQ(fx.washes(), 1);
    ComponentFixture::logs("");
    fx.first = SharedString("Open");
    fx.redraw();
    fx.settle();
    // One more frame after the change shows that the line is logged once and not at every redraw.
    fx.redraw();
    EXPECT_EQ(fx.washes(), 0);
    EXPECT_EQ(ComponentFixture::logs(MENU), std::vector<std::string> { "INFO menu Name(\"ctx\"): rows changed while open" });
    fx.press("down");
    EXPECT_EQ(fx.washes(), 1) << "the keyboard starts again from the top";
}

// The same menu is opened near the left edge and near the middle of the 600 px window, where a
// second panel to the right no longer fits.
TEST(ContextMenu, AHoveredSubmenuRowOpensItsLevelBesideItOrLeftOfItAtTheRightEdge)
{
    for (float x : { 20.0f, 290.0f }) {
        ContextFixture fx;
        fx.click(x, 20, ivra::MouseButton::Right);
        fx.settle();
        auto root = fx.panels().at(0);
        // The submenu row is the third item, after a row and a separator.
        float y = root.origin.y + 4 + 28 + 9 + 14;
        // The height is the middle of the Zoom row: 4 padding, 28 for New, 9 for the separator and
        // half of 28 make 55 px below the panel's top.
        fx.move(root.origin.x + 30, y);
        fx.move(root.origin.x + 31, y);
        fx.settle();
        fx.tick(150ms);
        fx.settle();
        auto shown = fx.panels();
        ASSERT_EQ(shown.size(), 2u) << x;
        // Past the panel's 1 px outline and 4 px padding, the first row and the separator.
        EXPECT_EQ(shown[1].origin.y, root.origin.y + 1 + 4 + 28 + 9) << "level tops align with their rows";
        // The 8 px leave room for the two panels to overlap a little at the edge they share.
        if (x < 100)
            EXPECT_GE(shown[1].origin.x, root.origin.x + root.size.width - 8);
        else
            EXPECT_LE(shown[1].origin.x + shown[1].size.width, root.origin.x + 8);
    }
}

// With 40 extra rows there are 44 rows of 28 px and a separator of 9, 1241 px in a window of 300.
TEST(ContextMenu, AMenuTallerThanTheWindowScrollsToTheRowTheKeysReach)
{
    ContextFixture fx;
    fx.extra = 40;
    fx.redraw();
    fx.click(20, 10, ivra::MouseButton::Right);
    fx.settle();
    auto root = fx.panels().at(0);
    EXPECT_LE(root.origin.y + root.size.height, 300) << "the panel is capped at the window";
    // With nothing highlighted, Up starts from the end, so it lands on "Row 39" and the panel has
    // to scroll to show it.
    fx.press("up");
    fx.settle();
    auto lit = fx.wash();
    ASSERT_TRUE(lit);
    EXPECT_GE(lit->origin.y, root.origin.y);
    EXPECT_LE(lit->origin.y + lit->size.height, root.origin.y + root.size.height) << "the last row came into view";
    fx.press("enter");
    EXPECT_EQ(fx.ran, std::vector<std::string> { "row 39" });
}

// Stamp 7 opens the menu at its position, and the frames after Escape still carry that request.
// Only the change to 8 counts as a new one.
TEST(ContextMenu, ARequestFromCodeIsServedOncePerStamp)
{
    ContextFixture fx;
    fx.request = hosts::ContextRequest { 7, { ivra::px(40), ivra::px(50) } };
    fx.redraw();
    fx.settle();
    auto shown = fx.panels();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].origin.x, 40);
    EXPECT_EQ(ComponentFixture::logs("ulvo_ivra_component::menus::hosts"), std::vector<std::string> { "INFO context menu Name(\"ctx\"): asked at (40, 50)" });
    fx.press("escape");
    fx.redraw();
    fx.settle();
    EXPECT_TRUE(fx.panels().empty()) << "the same stamp does not reopen a closed menu";
    fx.request = hosts::ContextRequest { 8, { ivra::px(100), ivra::px(60) } };
    fx.redraw();
    fx.settle();
    ASSERT_EQ(fx.panels().size(), 1u);
    EXPECT_EQ(fx.panels()[0].origin.x, 100);
}

// The level goes right of its row if row end plus width stays within 600, else left. A row from
// 500 to 700 with width 250 gives 500 - 250 = 250; a row ending at 300 leaves room up to 550 and
// stays right.
TEST(MenuPlacement, SubmenusFlipLeftOnlyWhenTheRowLeavesRoom)
{
    struct Case {
        ivra::Bounds<ivra::Pixels> row;
        float width;
        float x;
        bool left;
    };
    // A width of 0 gives the same places as a 200 px panel would: 350 + 200 + 200 passes 600, so
    // the level starts at 350 - 200 = 150.
    for (auto [row, width, x, left] : std::initializer_list<Case> {
             { bounds(10, 50, 200, 28), 0, 210, false },
             { bounds(500, 50, 200, 28), 250, 250, true },
             { bounds(100, 50, 200, 28), 250, 300, false },
             { bounds(350, 50, 200, 28), 0, 150, true },
         }) {
        auto [origin, flipped] = menu::submenu_origin(row, width, 600, 16);
        EXPECT_EQ(origin.x.value, x);
        EXPECT_EQ(origin.y.value, 50);
        EXPECT_EQ(flipped, left);
    }
    // The first two numbers add up to rows of 28 px: 3 + 1 gives 112. The sum 31 would give 868
    // and is held to 280, ten rows.
    EXPECT_EQ(menu::root_height_budget(3, 1, 16), 4 * 28);
    EXPECT_EQ(menu::root_height_budget(30, 1, 16), 280);
}

// A level survives only as far as its index and label still name an enabled row, and a deeper
// level only below a submenu row that does.
TEST(MenuRevalidation, KeepsOnlyWhatStillResolves)
{
    Rows rows;
    auto model = rows.model();
    auto level = [](std::optional<std::size_t> row, char const* label) {
        menu::MenuLevel out;
        out.highlight = row;
        out.label = SharedString(label);
        return out;
    };
    std::vector<menu::MenuLevel> open { level(2, "Zoom"), level(0, "In") };
    EXPECT_EQ(menu::revalidated(*model, open), open);
    // The wrong label clears the root's highlight, and the level below goes with it because
    // nothing leads there any more.
    EXPECT_EQ(menu::revalidated(*model, { level(2, "Zoomed"), level(0, "In") }), std::vector<menu::MenuLevel> { level(std::nullopt, "") });
    EXPECT_EQ(menu::revalidated(*model, { level(3, "Gone") }), std::vector<menu::MenuLevel> { level(std::nullopt, "") });
    // "New" still resolves and stays highlighted, but it has no children, so the second level is
    // dropped.
    EXPECT_EQ(menu::revalidated(*model, { level(0, "New"), level(0, "In") }), std::vector<menu::MenuLevel> { level(0, "New") });
    // Zoom has one child, so index 4 is out of range: the nested level stays open and loses just
    // its highlight.
    EXPECT_EQ(menu::revalidated(*model, { level(2, "Zoom"), level(4, "In") }), (std::vector<menu::MenuLevel> { level(2, "Zoom"), level(std::nullopt, "") }));
}

}
}
