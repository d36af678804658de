// The form controls on a private X server with real keys and a real pointer: xdotool drives the
// gallery's forms page, which reports every callback of its controls, and screenshots show where the
// open list and the switch's thumb are.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "components/tests/gallery_window.h"
#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;

using ulvo_ivra_component::testing::GalleryWindow;

namespace {

struct FormsPage : GalleryWindow {
    std::vector<std::string> reports;

    bool open()
    {
        if (!GalleryWindow::open("forms"))
            return false;
        xdotool({ "windowactivate", "--sync", id });
        return true;
    }
    void keys(std::vector<std::string> names) const
    {
        for (auto const& name : names)
            xdotool({ "key", "--delay", "30", name });
    }
    void move(int x, int y) const { xdotool({ "mousemove", "--sync", std::to_string(at.x + x), std::to_string(at.y + y) }); }
    void click(int x, int y) const
    {
        move(x, y);
        xdotool({ "click", "1" });
    }
    // Everything the page reported up to now. The page reads commands and the X server's events
    // from two connections, so a sync can overtake the keys sent before it: a caller that waits for
    // a report asks `until` it came.
    void drain()
    {
        app->write_line("sync");
        while (auto line = app->read_line()) {
            if (*line == "sync")
                return;
            reports.push_back(*line);
        }
    }
    bool until(std::string const& report)
    {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            drain();
            if (std::ranges::find(reports, report) != reports.end())
                return true;
            std::this_thread::sleep_for(30ms);
        }
        return false;
    }
    std::vector<std::string> take()
    {
        std::this_thread::sleep_for(150ms);
        drain();
        return std::exchange(reports, {});
    }
    std::optional<Image> shot() const
    {
        app->write_line("sync");
        app->wait_for("sync");
        return display->screenshot();
    }
    // Whether a window rectangle shows the panel colour of the open list.
    static int changed(Image const& a, Image const& b, int x0, int y0, int x1, int y1)
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += a.pixel(x, y) != b.pixel(x, y);
        return count;
    }
};

TEST(FormsX11, KeysOpenTheSelectAtItsChoiceSkipDisabledRowsPickAndClose)
{
    FormsPage page;
    ASSERT_TRUE(page.open());
    auto before = page.shot();
    // Three check boxes and the switch come first in Tab order.
    page.keys({ "Tab", "Tab", "Tab", "Tab", "Tab", "Down" });
    std::this_thread::sleep_for(300ms);
    auto opened = page.shot();
    ASSERT_TRUE(before && opened);
    EXPECT_GT(FormsPage::changed(*before, *opened, page.at.x + 16, page.at.y + 176, page.at.x + 176, page.at.y + 300), 500) << "the list opens under the select";
    // From "sum": down skips the disabled "count" to "average", then the disabled "max" to "min".
    page.keys({ "Down", "Down", "Return" });
    ASSERT_TRUE(page.until("select kind min"));
    page.keys({ "Down", "Up", "Return" });
    ASSERT_TRUE(page.until("select kind average"));
    page.keys({ "Down", "Escape" });
    std::this_thread::sleep_for(300ms);
    auto closed = page.shot();
    ASSERT_TRUE(closed);
    EXPECT_LT(FormsPage::changed(*before, *closed, page.at.x + 16, page.at.y + 176, page.at.x + 176, page.at.y + 300), 50) << "Escape closes it";
    auto reports = page.take();
    EXPECT_EQ(std::ranges::count(reports, "select kind average"), 1);
    EXPECT_EQ(std::ranges::count_if(reports, [](std::string const& line) { return line.starts_with("select "); }), 2) << "one line a pick; Escape picks nothing";

    // Tab away with the list open: gone at the next frame.
    page.keys({ "Down" });
    std::this_thread::sleep_for(300ms);
    page.keys({ "Tab" });
    std::this_thread::sleep_for(300ms);
    auto away = page.shot();
    ASSERT_TRUE(away);
    EXPECT_LT(FormsPage::changed(*before, *away, page.at.x + 16, page.at.y + 176, page.at.x + 176, page.at.y + 300), 50);
}

TEST(FormsX11, ASelectAtTheWindowsBottomOpensAbove)
{
    FormsPage page;
    ASSERT_TRUE(page.open());
    auto before = page.shot();
    page.click(60, 330);
    std::this_thread::sleep_for(300ms);
    auto opened = page.shot();
    ASSERT_TRUE(before && opened);
    EXPECT_GT(FormsPage::changed(*before, *opened, page.at.x + 16, page.at.y + 200, page.at.x + 176, page.at.y + 312), 500) << "the list shows above";
    EXPECT_EQ(FormsPage::changed(*before, *opened, page.at.x + 200, page.at.y + 348, page.at.x + 400, page.at.y + 360), 0) << "nothing below";
}

TEST(FormsX11, TheNumberInputCommitsTypedUpAndDraggedValues)
{
    FormsPage page;
    ASSERT_TRUE(page.open());
    page.click(300, 158);
    page.keys({ "ctrl+a", "3", "period", "1", "4", "1", "5", "9", "Return" });
    ASSERT_TRUE(page.until("number commit 3.14"));
    auto reports = page.take();
    EXPECT_EQ(std::ranges::count(reports, "number commit 3.14"), 1);
    EXPECT_EQ(std::ranges::count(reports, "number change 3.14"), 2) << "once typed, once committed";

    page.keys({ "ctrl+a", "1", "0", "Return" });
    ASSERT_TRUE(page.until("number commit 10"));
    page.take();
    page.keys({ "Up" });
    ASSERT_TRUE(page.until("number commit 10")) << "Up at the maximum stays there";
    EXPECT_EQ(std::ranges::count(page.take(), "number commit 10.5"), 0);

    // The label "W" at (200..228, 144..172): 20 px right at 6 px a step is three steps of 0.5.
    page.move(206, 158);
    page.xdotool({ "mousedown", "1" });
    page.move(209, 158);
    page.move(229, 158);
    page.xdotool({ "mouseup", "1" });
    ASSERT_TRUE(page.until("number commit 10")) << "the drag starts at the maximum";
    page.click(300, 158);
    page.keys({ "ctrl+a", "1", "Return" });
    ASSERT_TRUE(page.until("number commit 1"));
    page.take();
    page.move(206, 158);
    page.xdotool({ "mousedown", "1" });
    page.move(209, 158);
    page.move(229, 158);
    page.xdotool({ "mouseup", "1" });
    EXPECT_TRUE(page.until("number commit 2.5"));
}

TEST(FormsX11, SpaceTogglesAFocusedCheckBoxAndSwitchWhoseThumbEndsWithin250Ms)
{
    FormsPage page;
    ASSERT_TRUE(page.open());
    page.keys({ "Tab", "space" });
    EXPECT_TRUE(page.until("check 0 on"));
    page.keys({ "Tab", "Tab", "Tab", "space" });
    EXPECT_TRUE(page.until("switch on"));
    std::this_thread::sleep_for(250ms);
    auto early = page.shot();
    std::this_thread::sleep_for(700ms);
    auto late = page.shot();
    ASSERT_TRUE(early && late);
    EXPECT_EQ(FormsPage::changed(*early, *late, page.at.x + 16, page.at.y + 104, page.at.x + 56, page.at.y + 124), 0) << "the thumb rests at its end";
}

}
