// Real keys on a private X server over the gallery's palette and hints pages: the palette opened
// over a focused field takes typing, Down and Return and reports the pick after giving focus back to
// the field, and Escape closes it without one; the pointer moves its highlight without scrolling
// its list; the find bar's option toggles are reached by Tab and pressed by Space.
#include <chrono>
#include <cstdint>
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

using GalleryPage = GalleryWindow;

TEST(PaletteX11, TypingDownAndReturnPickAfterFocusIsBackInTheField)
{
    GalleryPage page;
    ASSERT_TRUE(page.open("palette"));
    page.app->write_line("palette");
    ASSERT_TRUE(page.app->wait_for("palette open", 20s));
    // "Save As", "Paste Values" and "Show Formula Bar" match; Down goes to the second.
    page.xdotool({ "type", "--delay", "20", "sa" });
    page.xdotool({ "key", "Down" });
    page.xdotool({ "key", "Return" });
    EXPECT_EQ(page.app->wait_for("closed", 20s), std::optional<std::string>("closed, focus field"));
    EXPECT_EQ(page.app->wait_for("picked", 20s), std::optional<std::string>("picked file.paste"));
    EXPECT_EQ(page.app->wait_for("focus", 20s), std::optional<std::string>("focus field")) << "focus was back before the pick ran";
    page.app->write_line("focus");
    EXPECT_EQ(page.app->wait_for("focus", 20s), std::optional<std::string>("focus field"));
}

TEST(PaletteX11, EscapeClosesWithoutAPick)
{
    GalleryPage page;
    ASSERT_TRUE(page.open("palette", "dark"));
    page.app->write_line("palette");
    ASSERT_TRUE(page.app->wait_for("palette open", 20s));
    page.xdotool({ "key", "Escape" });
    EXPECT_EQ(page.app->wait_for("closed", 20s), std::optional<std::string>("closed, focus field"));
    page.app->write_line("sync");
    auto line = page.app->read_line(20s);
    EXPECT_EQ(line, std::optional<std::string>("sync")) << "no pick";
}

TEST(PaletteX11, ThePointerMovesTheHighlightWithoutScrollingTheList)
{
    GalleryPage page;
    ASSERT_TRUE(page.open("palette"));
    page.app->write_line("colours");
    auto colours = page.app->wait_for("colours ", 20s);
    ASSERT_TRUE(colours);
    page.app->write_line("palette");
    ASSERT_TRUE(page.app->wait_for("palette open", 20s));
    // The empty query lists the recent "Zoom In", then File's four entries and View's six under
    // their titles, in rows of 32 px from y 151: the list ends at y 459, in the middle of View's
    // third row, "Show Grid Lines" (442 to 474). The rows' left padding at x 74 shows the highlight.
    auto shot = [&] {
        page.app->write_line("sync");
        page.app->wait_for("sync");
        return page.display->screenshot();
    };
    // The three section titles, which no highlight covers: a scroll of any length moves them.
    auto upper = [&](ivra::platform::testing::Image const& image) {
        std::vector<std::uint32_t> pixels;
        for (int top : { 125, 190, 355 })
            for (int y = top; y < top + 24; ++y)
                for (int x = 70; x < 300; ++x)
                    pixels.push_back(image.pixel(page.at.x + x, page.at.y + y));
        return pixels;
    };
    unsigned bg = 0;
    std::sscanf(colours->c_str(), "colours bg=%x", &bg);
    // The window shows the open palette a frame or so after it said so: the recent row, highlighted
    // as it opens, then stands on the backdrop.
    auto shown = [&](std::function<bool(ivra::platform::testing::Image const&)> const& ok) {
        std::optional<ivra::platform::testing::Image> last;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            last = shot();
            if (last && ok(*last))
                break;
            std::this_thread::sleep_for(20ms);
        }
        return last;
    };
    auto before = shown([&](auto const& image) { return image.pixel(page.at.x + 74, page.at.y + 166) != bg; });
    ASSERT_TRUE(before);
    std::uint32_t hover = before->pixel(page.at.x + 74, page.at.y + 166);
    ASSERT_NE(hover, bg) << "the palette never showed";
    EXPECT_NE(before->pixel(page.at.x + 74, page.at.y + 450), hover) << "the row cut by the list's end starts without the highlight";
    page.xdotool({ "mousemove", "--window", page.id, "--sync", "300", "450" });
    auto after = shown([&](auto const& image) { return image.pixel(page.at.x + 74, page.at.y + 450) == hover; });
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pixel(page.at.x + 74, page.at.y + 450), hover) << "the highlight follows the pointer";
    EXPECT_NE(after->pixel(page.at.x + 74, page.at.y + 166), hover) << "and leaves the recent row";
    EXPECT_TRUE(upper(*before) == upper(*after)) << "the list did not scroll to the row under the pointer";
    page.xdotool({ "key", "Return" });
    EXPECT_EQ(page.app->wait_for("picked", 20s), std::optional<std::string>("picked view.grid")) << "Return picks the row the pointer highlighted";
}

TEST(FindBarX11, TabReachesTheOptionTogglesAndSpacePressesThem)
{
    GalleryPage page;
    ASSERT_TRUE(page.open("hints"));
    struct Step {
        char const* keys;
        char const* report;
    };
    for (auto [keys, report] : std::initializer_list<Step> {
             { "Tab", "find FindOptions { case: false, word: false, regex: false }" },
             { "Tab", "find FindOptions { case: false, word: true, regex: false }" },
             { "Tab", "find FindOptions { case: false, word: true, regex: true }" },
         }) {
        page.xdotool({ "key", keys });
        page.xdotool({ "key", "space" });
        EXPECT_EQ(page.app->wait_for("find ", 20s), std::optional<std::string>(report));
    }
}

}
