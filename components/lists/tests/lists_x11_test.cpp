// Real keys and a real pointer on a private X server over the gallery's lists page: the keys move
// the list's cursor ring, Shift and a click extend the selection, a sort row dragged by its grip
// moves its key, and typing into a filter value while the host draws again keeps every character.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "components/tests/gallery_window.h"
#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;

using ulvo_ivra_component::testing::GalleryWindow;

namespace {

// The list stands at (16, 16), 180 × 448, in a 720 × 480 window.
constexpr int LIST_LEFT = 16;
constexpr int LIST_TOP = 16;
constexpr int LIST_BOTTOM = 16 + 448;

struct ListsPage : GalleryWindow {
    bool open() { return GalleryWindow::open("lists"); }
    void key(std::string const& name) const { xdotool({ "key", name }); }
    // A click on the page's empty corner gives it the keyboard; Tab then reaches the list first.
    void focus_list() const
    {
        point(700, 470);
        xdotool({ "click", "1" });
        key("Tab");
    }
    void point(int x, int y) const { xdotool({ "mousemove", "--window", id, "--sync", std::to_string(x), std::to_string(y) }); }
    // The next report that starts with `prefix`, skipping others.
    std::optional<std::string> report(std::string const& prefix) { return app->wait_for(prefix, 20s); }
    // The middle of the cursor ring's run of focus-blue pixels down the list's left edge, once one
    // shows that `ok` accepts; the last one seen otherwise.
    std::optional<int> ring(std::function<bool(int)> const& ok)
    {
        std::optional<int> seen;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            app->write_line("sync");
            app->wait_for("sync");
            auto shot = display->screenshot();
            if (!shot)
                return std::nullopt;
            int first = -1, last = -1;
            for (int y = LIST_TOP; y < LIST_BOTTOM; ++y) {
                auto p = shot->pixel(at.x + LIST_LEFT, at.y + y);
                int r = int(p >> 16 & 0xff), b = int(p & 0xff);
                if (b > r + 60) {
                    if (first < 0)
                        first = y;
                    last = y;
                }
            }
            seen = first < 0 ? std::nullopt : std::optional((first + last) / 2);
            if (seen && ok(*seen))
                return seen;
            std::this_thread::sleep_for(20ms);
        }
        return seen;
    }
};

TEST(ListsX11, KeysAndTypedLettersMoveTheCursorRing)
{
    ListsPage page;
    ASSERT_TRUE(page.open());
    page.focus_list();
    // The ring on the first row: the report of a move comes before the frame that draws it, so
    // each ring below is waited for where the move takes it.
    auto top = page.ring([](int) { return true; });
    ASSERT_TRUE(top) << "a ring on the focused list";
    page.key("Down");
    ASSERT_EQ(page.report("selected "), std::optional<std::string>("selected editing"));
    auto second = page.ring([&](int y) { return y > *top; });
    ASSERT_TRUE(second && *second > *top) << "the ring on the second row";
    page.key("Home");
    ASSERT_EQ(page.report("selected "), std::optional<std::string>("selected general"));
    auto first = page.ring([&](int y) { return y < *second; });
    ASSERT_TRUE(first && *first < *second);
    int pitch = *second - *first;
    page.key("c");
    ASSERT_EQ(page.report("selected "), std::optional<std::string>("selected calculation"));
    auto typed = page.ring([&](int y) { return std::abs(y - (*first + 3 * pitch)) <= 2; });
    EXPECT_NEAR(typed.value_or(-1), *first + 3 * pitch, 2) << "the fourth row";
    page.key("End");
    ASSERT_EQ(page.report("selected "), std::optional<std::string>("selected updates"));
    auto end = page.ring([&](int y) { return y > LIST_BOTTOM - pitch; });
    EXPECT_GT(end.value_or(-1), LIST_BOTTOM - pitch) << "the last row, scrolled into view at the bottom";
}

TEST(ListsX11, ShiftAndAClickSelectARange)
{
    ListsPage page;
    ASSERT_TRUE(page.open());
    page.focus_list();
    // As above, each ring is waited for where its move takes it: a ring taken at once after
    // Down's report could still stand on the first row, and the click would land there.
    auto top = page.ring([](int) { return true; });
    ASSERT_TRUE(top) << "a ring on the focused list";
    page.key("Down");
    ASSERT_EQ(page.report("selected "), std::optional<std::string>("selected editing"));
    auto second = page.ring([&](int y) { return y > *top; });
    page.key("Home");
    ASSERT_EQ(page.report("selected "), std::optional<std::string>("selected general"));
    auto first = page.ring([&](int y) { return second && y < *second; });
    ASSERT_TRUE(first && second && *first < *second);
    int pitch = *second - *first;
    page.point(LIST_LEFT + 40, *first + 3 * pitch);
    page.xdotool({ "keydown", "shift" });
    page.xdotool({ "click", "1" });
    page.xdotool({ "keyup", "shift" });
    EXPECT_EQ(page.report("selected "), std::optional<std::string>("selected general,editing,formulas,calculation"));
}

TEST(ListsX11, ShiftAndTheArrowsGrowAndShrinkTheSelectionFromWhereItStartedAndAPlainArrowCollapsesIt)
{
    ListsPage page;
    ASSERT_TRUE(page.open());
    page.focus_list();
    page.key("Down");
    ASSERT_EQ(page.report("selected "), std::optional<std::string>("selected editing"));
    for (auto [key, selected] : std::initializer_list<std::pair<char const*, char const*>> {
             { "shift+Down", "selected editing,formulas" },
             { "shift+Down", "selected editing,formulas,calculation" },
             { "shift+Up", "selected editing,formulas" },
             { "Up", "selected editing" },
         }) {
        page.key(key);
        EXPECT_EQ(page.report("selected "), std::optional<std::string>(selected)) << key;
    }
}

TEST(ListsX11, ARulesColumnPickedInItsPopupReachesTheHostAndKeepsTheValue)
{
    ListsPage page;
    ASSERT_TRUE(page.open());
    page.app->write_line("where filter");
    auto where = page.report("where ");
    ASSERT_TRUE(where);
    int left = 0, top = 0;
    ASSERT_EQ(std::sscanf(where->c_str(), "where %d %d", &left, &top), 2);
    // A value first, then the first rule's field select, 10 rem wide at the rule's start: its list
    // opens on the current "Column A", and Down twice then Return picks "Column C".
    page.point(left + 160 + 8 + 120 + 8 + 80, top + 14);
    page.xdotool({ "click", "1" });
    page.xdotool({ "type", "--delay", "1", "north" });
    auto typed = page.report("filter north");
    ASSERT_TRUE(typed);
    page.point(left + 80, top + 14);
    page.xdotool({ "click", "1" });
    for (char const* key : { "Down", "Down", "Return" })
        page.key(key);
    ASSERT_TRUE(page.report("filter "));
    page.app->write_line("rules");
    EXPECT_EQ(page.report("rules "), std::optional<std::string>("rules c:0:north")) << "the column changed, the test and the value stayed";
}

TEST(ListsX11, ASortRowDraggedByItsGripToTheTopMovesItsKey)
{
    ListsPage page;
    ASSERT_TRUE(page.open());
    // The sort builder holds three rows and no add button (every field is used), 12 px above the
    // filter builder: so its rows' height is a third of the room between the two.
    auto where = [&](char const* what) {
        page.app->write_line(std::string("where ") + what);
        auto line = page.report("where ");
        int x = -1, y = -1;
        if (line)
            std::sscanf(line->c_str(), "where %d %d", &x, &y);
        return std::pair { x, y };
    };
    auto [left, top] = where("sort");
    auto [filter_left, filter_top] = where("filter");
    ASSERT_GE(top, 0);
    ASSERT_GT(filter_top, top);
    int row = (filter_top - 12 - top) / 3;
    int grip_x = left + 6;
    // Grabbed at the third row's middle and lifted to the list's top edge, where its middle passes
    // the first row's; released there, over the list, once the page has seen the moves.
    int from = top + 2 * row + row / 2;
    page.point(grip_x, from);
    page.xdotool({ "mousedown", "1" });
    for (int y = from; y >= top + 2; y -= 6)
        page.point(grip_x, y);
    page.point(grip_x, top + 2);
    page.app->write_line("sync");
    page.app->wait_for("sync");
    page.xdotool({ "mouseup", "1" });
    EXPECT_EQ(page.report("sort "), std::optional<std::string>("sort c,a,b")) << "rows of " << row << " px under the builder at " << top;
}

TEST(ListsX11, TypingIntoAFilterValueWhileTheHostDrawsAgainKeepsEveryCharacter)
{
    ListsPage page;
    ASSERT_TRUE(page.open());
    page.app->write_line("where filter");
    auto where = page.report("where ");
    ASSERT_TRUE(where);
    int left = 0, top = 0;
    ASSERT_EQ(std::sscanf(where->c_str(), "where %d %d", &left, &top), 2);
    // The value field of the first rule: after the 10 rem field select, the 7.5 rem test select
    // and their gaps, 164 px wide before the remove button.
    page.point(left + 160 + 8 + 120 + 8 + 80, top + 14);
    page.xdotool({ "click", "1" });
    page.xdotool({ "type", "--delay", "1", "spreadsheet cells" });
    std::string last;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (last != "filter spreadsheet cells" && std::chrono::steady_clock::now() < deadline) {
        auto line = page.report("filter ");
        if (!line)
            break;
        last = *line;
    }
    EXPECT_EQ(last, "filter spreadsheet cells");
}

}
