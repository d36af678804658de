// Real keys and a real pointer on a private X server, under a window manager, over the gallery's
// overlays page: a dialog takes the keyboard and gives it back to the field that had it, Escape
// closes it and what is typed next lands in that field; the scrim dims the page around a centred
// 27.5 rem panel; a toast card sits 24 px off the window's bottom-right corner and stays while the
// pointer rests on it; the popover opens from its trigger and closes on Escape, on the trigger and
// on a press outside, handing focus back.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "components/tests/gallery_window.h"
#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;
using namespace std::chrono_literals;

using ulvo_ivra_component::testing::GalleryWindow;

namespace {

constexpr int WIDTH = 480;
constexpr int HEIGHT = 360;

struct OverlaysPage : GalleryWindow {
    std::optional<std::pair<int, int>> pointer;

    bool open()
    {
        if (!GalleryWindow::open("overlays"))
            return false;
        // The window manager gives the new window the keyboard.
        xdotool({ "windowactivate", "--sync", id });
        return true;
    }
    void key(std::string const& name) const { xdotool({ "key", name }); }
    void type(std::string const& text) const { xdotool({ "type", text }); }
    // A synced move waits for the pointer to move, so one to where it already is would wait out
    // the run's patience.
    void point(int x, int y)
    {
        if (pointer == std::pair { x, y })
            return;
        xdotool({ "mousemove", "--window", id, "--sync", std::to_string(x), std::to_string(y) });
        pointer = { x, y };
    }
    void click(int x, int y)
    {
        point(x, y);
        xdotool({ "click", "1" });
    }
    // The page's answer to a command that answers with one line.
    std::string ask(std::string const& command, std::string const& prefix)
    {
        app->write_line(command);
        auto line = app->wait_for(prefix, 20s);
        return line ? line->substr(prefix.size()) : "no answer";
    }
    std::string focus() { return ask("focus", "focus "); }
    std::string popover() { return ask("popover", "popover "); }
    bool heard(std::string const& line) { return app->wait_for(line, 20s) == line; }
    // The window's pixels, once a sync shows the page has taken every request before it and the
    // screen holds two equal pictures in a row.
    std::optional<Image> still()
    {
        std::optional<Image> last;
        auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (std::chrono::steady_clock::now() < deadline) {
            app->write_line("sync");
            app->wait_for("sync");
            auto shot = display->screenshot();
            if (!shot)
                continue;
            Image window { WIDTH, HEIGHT, {} };
            for (int y = 0; y < HEIGHT; ++y) {
                auto const* row = shot->rgb.data() + (std::size_t(y + at.y) * std::size_t(shot->width) + std::size_t(at.x)) * 3;
                window.rgb.insert(window.rgb.end(), row, row + WIDTH * 3);
            }
            if (last && last->rgb == window.rgb)
                return window;
            last = std::move(window);
        }
        return std::nullopt;
    }
};

int brightness(Image const& image, int x, int y)
{
    auto p = image.pixel(x, y);
    return int(p >> 16 & 0xff) + int(p >> 8 & 0xff) + int(p & 0xff);
}

// The first and last position along a row or a column whose pixel equals `colour`.
std::pair<int, int> run_of(Image const& image, std::uint32_t colour, int fixed, bool row)
{
    int first = -1, last = -1;
    for (int i = 0; i < (row ? image.width : image.height); ++i) {
        if (image.pixel(row ? i : fixed, row ? fixed : i) != colour)
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    return { first, last };
}

TEST(OverlaysX11, TheDialogTakesTheKeyboardAndEscapeGivesItBackToTheFieldThatHadIt)
{
    OverlaysPage page;
    ASSERT_TRUE(page.open());
    ASSERT_EQ(page.focus(), "field");
    page.type("ab");
    ASSERT_TRUE(page.heard("field ab"));

    page.key("F2");
    ASSERT_TRUE(page.heard("opened dialog"));
    EXPECT_EQ(page.focus(), "sheet") << "the dialog's first field";
    page.type("x");
    EXPECT_TRUE(page.heard("sheet Sheet 1x"));
    // Round and round inside: the field behind the scrim is never reached.
    for (char const* step : { "Tab", "shift+Tab", "F6", "shift+F6" }) {
        for (int i = 0; i < 20; ++i)
            page.key(step);
        auto at = page.focus();
        EXPECT_TRUE(at == "sheet" || at == "other") << step << " left the dialog for " << at;
    }
    page.key("Escape");
    EXPECT_TRUE(page.heard("closed dialog"));
    EXPECT_EQ(page.focus(), "field");
    page.type("c");
    EXPECT_TRUE(page.heard("field abc")) << "typing after Escape lands in the field that had the keyboard";

    // Enter in the dialog's field renames and closes it, once.
    page.key("F2");
    ASSERT_TRUE(page.heard("opened dialog"));
    EXPECT_EQ(page.focus(), "sheet");
    page.key("Return");
    EXPECT_TRUE(page.heard("renamed Sheet 1x"));
    EXPECT_TRUE(page.heard("closed dialog"));
    EXPECT_EQ(page.focus(), "field");
}

TEST(OverlaysX11, TheScrimDimsThePageAroundACentredPanelAndAToastSitsOffTheCorner)
{
    OverlaysPage page;
    ASSERT_TRUE(page.open());
    auto plain = page.still();
    ASSERT_TRUE(plain);

    page.app->write_line("dialog");
    ASSERT_TRUE(page.heard("opened dialog"));
    auto dimmed = page.still();
    ASSERT_TRUE(dimmed);
    // The page's corners, outside the panel, are darker under the scrim.
    for (auto [x, y] : { std::pair { 4, 350 }, std::pair { 470, 350 }, std::pair { 240, 355 } })
        EXPECT_LT(brightness(*dimmed, x, y), brightness(*plain, x, y) - 60) << x << ", " << y;
    // The panel: its fill inside a 1 px border, 27.5 rem wide and centred both ways.
    std::uint32_t fill = dimmed->pixel(WIDTH / 2, HEIGHT / 2 - 60);
    auto [top, bottom] = run_of(*dimmed, fill, 30, false);
    ASSERT_GE(top, 0);
    auto [left, right] = run_of(*dimmed, fill, top + 16, true);
    EXPECT_EQ(right - left + 1, 440 - 2) << "left " << left << ", right " << right;
    EXPECT_NEAR((left + right) / 2.0, (WIDTH - 1) / 2.0, 0.5);
    EXPECT_NEAR((top + bottom) / 2.0, (HEIGHT - 1) / 2.0, 2.5) << "top " << top << ", bottom " << bottom;
    page.key("Escape");
    ASSERT_TRUE(page.heard("closed dialog"));

    page.app->write_line("toast none 0 Saved a copy");
    ASSERT_TRUE(page.heard("toast 1"));
    auto toasted = page.still();
    ASSERT_TRUE(toasted);
    // The card's edge is its border: the first pixel from the window's edge that differs from the
    // page by more than the soft shadow around the card does.
    auto differs = [&](int x, int y) { return std::abs(brightness(*toasted, x, y) - brightness(*plain, x, y)) > 50; };
    int edge_right = WIDTH - 1, edge_bottom = HEIGHT - 1;
    while (edge_right > 0 && !differs(edge_right, HEIGHT - 24 - 20))
        --edge_right;
    while (edge_bottom > 0 && !differs(WIDTH - 24 - 60, edge_bottom))
        --edge_bottom;
    auto around = [&](int fixed, bool row) {
        std::string values;
        for (int i = (row ? WIDTH : HEIGHT) - 30; i < (row ? WIDTH : HEIGHT); ++i)
            values += fmt::format(" {}:{}", i, row ? brightness(*toasted, i, fixed) - brightness(*plain, i, fixed) : brightness(*toasted, fixed, i) - brightness(*plain, fixed, i));
        return values;
    };
    EXPECT_EQ(WIDTH - 1 - edge_right, 24) << around(HEIGHT - 24 - 20, true);
    EXPECT_EQ(HEIGHT - 1 - edge_bottom, 24) << around(WIDTH - 24 - 60, false);
}

TEST(OverlaysX11, APointerRestingOnTheStackKeepsAToastWhichGoesAfterItsRemainingTime)
{
    OverlaysPage page;
    ASSERT_TRUE(page.open());
    page.point(100, 200);
    page.app->write_line("toast info 5 Saved a copy");
    ASSERT_TRUE(page.heard("toast 1"));
    auto pushed = std::chrono::steady_clock::now();
    // Over the card, once 2 s of its 5 have gone.
    EXPECT_FALSE(page.app->wait_for("toast gone 1", 2s)) << "gone before its time";
    page.point(WIDTH - 24 - 100, HEIGHT - 24 - 20);
    auto held = std::chrono::steady_clock::now();
    EXPECT_FALSE(page.app->wait_for("toast gone 1", 8s)) << "the pointer rests on it";
    page.point(100, 200);
    auto left = std::chrono::steady_clock::now();
    auto remaining = 5s - (held - pushed);
    ASSERT_TRUE(page.app->wait_for("toast gone 1", 20s));
    auto after = std::chrono::steady_clock::now() - left;
    // Not restarted at 5 s, nor run on through the rest: what was left when the pointer came.
    EXPECT_GT(after, remaining - 300ms) << fmt::format("{} ms after the pointer left, {} ms were left", after / 1ms, remaining / 1ms);
    EXPECT_LT(after, remaining + 1500ms) << fmt::format("{} ms after the pointer left, {} ms were left", after / 1ms, remaining / 1ms);
}

TEST(OverlaysX11, ThePopoverOpensFromItsTriggerAndClosesOnEscapeTheTriggerAndAPressOutside)
{
    OverlaysPage page;
    ASSERT_TRUE(page.open());
    // The trigger stands at (232, 56), 28 px tall.
    int const x = 270, y = 70;
    struct Way {
        char const* what;
        std::function<void()> close;
        char const* focus_after;
    };
    // Focus goes back to what had it before: the trigger, reached by Tab from the field. A press
    // outside closes the popover and then reaches the page under it, which takes the focus.
    page.key("Tab");
    ASSERT_EQ(page.focus(), "options");
    for (auto const& way : std::vector<Way> {
             { "Escape", [&] { page.key("Escape"); }, "options" },
             { "the trigger", [&] { page.click(x, y); }, "options" },
             { "a press outside", [&] { page.click(400, 300); }, "other" },
         }) {
        page.click(x, y);
        EXPECT_EQ(page.popover(), "open") << way.what;
        page.key("Tab");
        EXPECT_EQ(page.focus(), "wrap") << "Tab stays in the panel, before " << way.what;
        for (int i = 0; i < 20; ++i)
            page.key("Tab");
        EXPECT_EQ(page.focus(), "wrap") << "Tab stays in the panel, before " << way.what;
        way.close();
        EXPECT_EQ(page.popover(), "closed") << way.what;
        EXPECT_EQ(page.focus(), way.focus_after) << way.what;
    }
}

}
