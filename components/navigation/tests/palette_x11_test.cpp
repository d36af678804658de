// Real keys on a private X server over the gallery's palette and hints pages: the palette opened
// over a focused field takes typing, Down and Return and reports the pick after giving focus back to
// the field, and Escape closes it without one; the find bar's option toggles are reached by Tab and
// pressed by Space.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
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
