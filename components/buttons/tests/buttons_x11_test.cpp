// Real keys and a real pointer on a private X server over the gallery's buttons page: Tab walks the
// push buttons, the toggles and the segments, Space and Return press each, a click on the busy
// button does nothing, and a window made narrow shows the segments' icons alone.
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
using namespace std::chrono_literals;

using ulvo_ivra_component::testing::GalleryWindow;

namespace {

struct ButtonsPage : GalleryWindow {
    bool open() { return GalleryWindow::open("buttons"); }
    // Through the server's test extension, to the window the window manager gave the keyboard.
    void key(std::string const& name) const { xdotool({ "key", name }); }
    // What the page said after the last request, up to its answer to a sync: the program reads
    // commands and X events on two connections, so the sync goes after the keys have had time.
    std::vector<std::string> said()
    {
        std::vector<std::string> lines;
        app->write_line("sync");
        for (;;) {
            auto line = app->read_line(20s);
            if (!line || *line == "sync")
                return lines;
            if (line->starts_with("clicked ") || line->starts_with("toggle ") || line->starts_with("segment "))
                lines.push_back(*line);
        }
    }
    // Waits for one report, then for the sync behind it.
    std::vector<std::string> after(std::string const& key_name, std::string const& expected)
    {
        key(key_name);
        auto heard = app->wait_for(expected, 20s);
        auto rest = said();
        if (heard)
            rest.insert(rest.begin(), *heard);
        return rest;
    }
    std::string labels()
    {
        app->write_line("labels");
        auto line = app->wait_for("labels ", 20s);
        return line ? line->substr(7) : "no answer";
    }
};

TEST(ButtonsX11, TabReachesEachControlAndSpaceOrReturnPressesIt)
{
    ButtonsPage page;
    ASSERT_TRUE(page.open());
    // A click on the page's empty corner gives it the keyboard.
    page.xdotool({ "mousemove", "--window", page.id, "--sync", "440", "330" });
    page.xdotool({ "click", "1" });
    struct Step {
        char const* key;
        char const* report;
    };
    for (auto [key, report] : std::initializer_list<Step> {
             { "space", "clicked save" },
             { "Return", "clicked cancel" },
             { "space", "toggle bold true" },
             { "Return", "toggle italic false" },
             { "space", "segment centre" },
             { "Return", "segment right" },
         }) {
        page.key("Tab");
        // The selected segment takes the focus but no press.
        if (std::string_view(report) == "segment centre") {
            page.key("space");
            page.key("Return");
            EXPECT_EQ(page.said(), std::vector<std::string> {}) << "before " << report;
            page.key("Tab");
        }
        EXPECT_EQ(page.after(key, report), std::vector<std::string> { report }) << key;
    }
}

TEST(ButtonsX11, AClickOnTheBusyButtonDoesNothingAndOnAnotherItClicks)
{
    ButtonsPage page;
    ASSERT_TRUE(page.open());
    // The row of push buttons starts at (16, 16) with Save; the busy button stands at (16, 208).
    page.xdotool({ "mousemove", "--window", page.id, "--sync", "30", "30" });
    page.xdotool({ "click", "1" });
    EXPECT_EQ(page.app->wait_for("clicked save", 20s), std::optional<std::string>("clicked save"));
    page.said();
    page.xdotool({ "mousemove", "--window", page.id, "--sync", "30", "222" });
    page.xdotool({ "click", "1" });
    EXPECT_EQ(page.said(), std::vector<std::string> {});
    // The pointer did reach the page: Save still clicks after it.
    page.xdotool({ "mousemove", "--window", page.id, "--sync", "30", "30" });
    page.xdotool({ "click", "1" });
    EXPECT_EQ(page.app->wait_for("clicked save", 20s), std::optional<std::string>("clicked save")) << "a live button after it";
}

TEST(ButtonsX11, ANarrowWindowShowsTheSegmentsIconsAlone)
{
    ButtonsPage page;
    ASSERT_TRUE(page.open());
    EXPECT_EQ(page.labels(), "shown");
    page.xdotool({ "windowsize", "--sync", page.id, "200", "360" });
    auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline && (seen = page.labels()) != "hidden")
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(seen, "hidden");
    page.xdotool({ "windowsize", "--sync", page.id, "480", "360" });
    deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && (seen = page.labels()) != "shown")
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(seen, "shown") << "wide again";
}

}
