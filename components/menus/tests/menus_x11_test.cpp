// Real keys and a real pointer on a private X server over the gallery's menus page: the menu bar by
// clicks, hovering and keys, a long context menu by the keyboard, a press outside that closes a menu
// and still reaches what lies under it, the pointer heading into a submenu across a sibling, a
// submenu with no room on the right and a menu with no room below, the
// sheet tabs by arrows and the document tabs by a drag and a middle click.
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/tests/gallery_window.h"
#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;

using ulvo_ivra_component::testing::GalleryWindow;

namespace {

struct MenusPage : GalleryWindow {
    bool open() { return GalleryWindow::open("menus"); }
    void move(int x, int y) const { xdotool({ "mousemove", "--window", id, "--sync", std::to_string(x), std::to_string(y) }); }
    void click(int x, int y, int button = 1) const
    {
        move(x, y);
        xdotool({ "click", std::to_string(button) });
    }
    void key(std::string const& name) const { xdotool({ "key", name }); }
    // The page's answer to "menus": bar, context, focus and titles lines, after every report before it.
    struct State {
        std::string bar, context, focus;
        // The lower bar's path, then its panel's x, y, width and height.
        std::string lower;
        std::vector<int> titles;
        std::vector<int> panels;
        std::vector<std::string> reports;
    };
    State state()
    {
        State out;
        app->write_line("menus");
        for (;;) {
            auto line = app->read_line(20s);
            if (!line)
                return out;
            if (line->starts_with("bar "))
                out.bar = line->substr(4);
            else if (line->starts_with("lower "))
                out.lower = line->substr(6);
            else if (line->starts_with("context "))
                out.context = line->substr(8);
            else if (line->starts_with("panels")) {
                std::istringstream in(line->substr(6));
                for (int v; in >> v;)
                    out.panels.push_back(v);
            } else if (line->starts_with("focus "))
                out.focus = line->substr(6);
            else if (line->starts_with("titles")) {
                std::istringstream in(line->substr(6));
                for (int x; in >> x;)
                    out.titles.push_back(x);
                return out;
            } else
                out.reports.push_back(*line);
        }
    }
    // Asks until `field` of the state reads `want` (or only begins with it), for at most 10 s;
    // answers the last state.
    State until(std::string State::*field, std::string const& want, bool prefix = false)
    {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        State last;
        std::vector<std::string> reports;
        do {
            last = state();
            reports.insert(reports.end(), last.reports.begin(), last.reports.end());
            if (prefix ? (last.*field).starts_with(want) : last.*field == want)
                break;
            // Anything the page says meanwhile is a report; the state is asked again after it.
            if (auto line = app->read_line(20ms))
                reports.push_back(*line);
        } while (std::chrono::steady_clock::now() < deadline);
        last.reports = reports;
        return last;
    }
    // A menu level has its place on screen once it has been drawn, a frame after it opened: asks
    // until `levels` context panels have one, for at most 10 s.
    State until_drawn(std::size_t levels)
    {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        State last;
        do {
            last = state();
            bool drawn = last.panels.size() == 4 * levels;
            for (std::size_t i = 2; drawn && i < last.panels.size(); i += 4)
                drawn = last.panels[i] > 0;
            if (drawn)
                break;
            app->read_line(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return last;
    }
};

TEST(MenusX11, TheBarOpensSwitchesAndClosesByPointerAndKeys)
{
    MenusPage page;
    ASSERT_TRUE(page.open());
    auto titles = page.state().titles;
    ASSERT_EQ(titles.size(), 3u);
    page.click(titles[0], 12);
    EXPECT_EQ(page.until(&MenusPage::State::bar, "0 -").bar, "0 -") << "a click opens with nothing highlighted";
    page.key("Right");
    EXPECT_EQ(page.until(&MenusPage::State::bar, "1 0").bar, "1 0") << "Right opens the next menu on its first row";
    page.move(titles[2], 12);
    EXPECT_EQ(page.until(&MenusPage::State::bar, "2 -").bar, "2 -") << "hovering a title switches at once";
    page.key("Escape");
    auto closed = page.until(&MenusPage::State::bar, "closed");
    EXPECT_EQ(closed.bar, "closed");
    EXPECT_EQ(closed.focus, "root") << "the focus went back where it was";
    // Down and Return by key: the row acts once, when Return comes up.
    page.click(titles[0], 12);
    page.until(&MenusPage::State::bar, "0 -");
    page.key("Down");
    page.until(&MenusPage::State::bar, "0 0");
    page.xdotool({ "keydown", "Return" });
    auto held = page.state();
    EXPECT_EQ(held.bar, "0 0") << "nothing acts while Return is down";
    page.xdotool({ "keyup", "Return" });
    auto done = page.until(&MenusPage::State::bar, "closed");
    EXPECT_EQ(done.reports, std::vector<std::string> { "menu New" });
}

TEST(MenusX11, AContextMenuOpensAtThePointerScrollsByKeysAndClosesOnAPressOutside)
{
    MenusPage page;
    ASSERT_TRUE(page.open());
    page.click(40, 140, 3);
    EXPECT_EQ(page.until(&MenusPage::State::context, "-").context, "-");
    page.key("Up");
    EXPECT_EQ(page.until(&MenusPage::State::context, "39").context, "39") << "Up from nothing reaches the last row of a menu taller than the window";
    page.key("Return");
    auto ran = page.until(&MenusPage::State::context, "closed");
    EXPECT_EQ(ran.reports, std::vector<std::string> { "menu Row 39" });
    // Elsewhere: a synchronous move to where the pointer already is waits for a motion that never comes.
    page.click(44, 144, 3);
    page.until(&MenusPage::State::context, "-");
    page.click(400, 54);
    auto outside = page.until(&MenusPage::State::context, "closed");
    EXPECT_EQ(outside.context, "closed");
    EXPECT_EQ(outside.reports, std::vector<std::string> { "pressed behind" }) << "the press still reaches the button";
}

TEST(MenusX11, APointerHeadingIntoASubmenuKeepsItWhileAStopOnASiblingSwitches)
{
    MenusPage page;
    ASSERT_TRUE(page.open());
    // A menu taller than the window is held inside it, so its rows are found from its panel: past
    // its 1 px outline and 4 px padding, rows of 28 px, "More" the second.
    page.click(40, 140, 3);
    ASSERT_EQ(page.until(&MenusPage::State::context, "-").context, "-");
    auto shown = page.until_drawn(1);
    ASSERT_EQ(shown.panels.size(), 4u);
    int left = shown.panels[0], top = shown.panels[1] + 5, right = left + shown.panels[2];
    auto row_y = [&](int i) { return top + 28 * i + 14; };
    page.move(left + 20, row_y(1));
    page.move(left + 22, row_y(1));
    auto opened = page.until(&MenusPage::State::context, "1 -");
    ASSERT_EQ(opened.context, "1 -") << "a rested submenu row opens after its delay";
    opened = page.until_drawn(2);
    ASSERT_EQ(opened.panels.size(), 8u);
    int sub_left = opened.panels[4], sub_top = opened.panels[5] + 5;
    EXPECT_GE(sub_left, right - 8) << "beside its row";
    // Down and right across "Row 2" into "Far", the submenu's second row, in one burst of motion.
    int fx = sub_left + 30, fy = sub_top + 28 + 14;
    std::vector<std::string> path;
    for (int step = 1; step <= 6; ++step) {
        int x = left + 22 + (fx - left - 22) * step / 6, y = row_y(1) + (fy - row_y(1)) * step / 6;
        path.insert(path.end(), { "mousemove", "--window", page.id, std::to_string(x), std::to_string(y) });
    }
    page.xdotool(path);
    EXPECT_EQ(page.until(&MenusPage::State::context, "1 1").context, "1 1") << "the submenu stayed open and took the pointer";
    // Back on "More", then a stop on "Row 2" heading for the submenu: it switches once the aim
    // gives up.
    page.move(left + 20, row_y(1));
    page.move(left + 22, row_y(1));
    page.move((left + 22 + sub_left) / 2, row_y(2) - 8);
    EXPECT_EQ(page.until(&MenusPage::State::context, "2").context, "2");
}

TEST(MenusX11, SheetTabsFollowTheArrowsAndDocumentTabsADragAndAMiddleClick)
{
    MenusPage page;
    ASSERT_TRUE(page.open());
    // Tab from the page's start: the bar, then the sheet tabs.
    page.click(300, 300);
    page.key("Tab");
    EXPECT_EQ(page.until(&MenusPage::State::focus, "bar").focus, "bar");
    page.key("Tab");
    EXPECT_EQ(page.until(&MenusPage::State::focus, "sheets").focus, "sheets");
    page.key("Right");
    EXPECT_EQ(page.app->wait_for("sheet ", 20s), std::optional<std::string>("sheet s2"));
    page.key("Left");
    page.key("Left");
    EXPECT_EQ(page.app->wait_for("sheet ", 20s), std::optional<std::string>("sheet s1"));
    EXPECT_EQ(page.app->wait_for("sheet ", 20s), std::optional<std::string>("sheet s4")) << "Left wraps from the first";
    // The document tabs from x 16 at y 80, each about 100 px wide: a.ods, b.ods, c.ods, d.ods.
    page.move(30, 96);
    page.xdotool({ "mousedown", "1" });
    for (int x : { 40, 80, 140, 200, 236, 240 })
        page.move(x, 96);
    page.xdotool({ "mouseup", "1" });
    auto moved = page.app->wait_for("doc move ", 20s);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(*moved == "doc move 0 2" || *moved == "doc move 0 1") << *moved;
    auto after = page.state();
    EXPECT_EQ(after.reports, std::vector<std::string> {}) << "one move, and no select";
    page.click(30, 96, 2);
    auto closed = page.app->wait_for("doc close ", 20s);
    EXPECT_TRUE(closed && closed->starts_with("doc close ")) << "a middle click closes";
}

}

TEST(MenusX11, ASubmenuWithNoRoomOnTheRightOpensLeftAndAMenuWithNoRoomBelowOpensUpwards)
{
    MenusPage page;
    ASSERT_TRUE(page.open());
    // Opened 230 px from the right edge: the root panel fits, and its submenu, as wide as it, has
    // no room left on the right but enough on the left.
    page.click(250, 140, 3);
    ASSERT_EQ(page.until(&MenusPage::State::context, "-").context, "-");
    auto shown = page.until_drawn(1);
    ASSERT_EQ(shown.panels.size(), 4u);
    int left = shown.panels[0], top = shown.panels[1] + 5, width = shown.panels[2];
    ASSERT_NEAR(left, 250, 2) << "at the pointer";
    ASSERT_LE(left + width, 480);
    int more_y = top + 28 + 14;
    page.move(left + 20, more_y);
    page.move(left + 22, more_y);
    auto opened = page.until(&MenusPage::State::context, "1 -");
    ASSERT_EQ(opened.context, "1 -");
    opened = page.until_drawn(2);
    ASSERT_EQ(opened.panels.size(), 8u);
    int sub_left = opened.panels[4], sub_width = opened.panels[6];
    EXPECT_GE(sub_left, 0);
    EXPECT_LE(sub_left + sub_width, left + 5) << "the submenu ends where its row begins, " << sub_left << " + " << sub_width << " against a row at " << left + 5;
    EXPECT_EQ(opened.panels[5], opened.panels[1] + 5 + 28) << "its top at its row's: " << ::testing::PrintToString(opened.panels);
    // Escape closes the submenu, then the menu.
    page.key("Escape");
    ASSERT_EQ(page.until(&MenusPage::State::context, "1").context, "1");
    page.key("Escape");
    ASSERT_EQ(page.until(&MenusPage::State::context, "closed").context, "closed");

    // The lower bar's one title, 24 px high along the bottom: its menu hangs above it.
    page.click(20, 348);
    auto lower = page.until(&MenusPage::State::lower, "- ", true);
    std::istringstream in(lower.lower);
    std::string path;
    int x = 0, y = 0, w = 0, h = 0;
    in >> path >> x >> y >> w >> h;
    ASSERT_EQ(path, "-") << lower.lower;
    EXPECT_GT(h, 3 * 24) << "three rows";
    EXPECT_GE(y, 0);
    EXPECT_LE(y + h, 336) << "the panel lies above the title";
    EXPECT_GE(y + h, 336 - 8) << "and hangs from it";
    page.key("Down");
    EXPECT_TRUE(page.until(&MenusPage::State::lower, "0 ", true).lower.starts_with("0 ")) << "the keys work in it";
}
