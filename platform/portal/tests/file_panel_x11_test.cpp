#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <thread>

#include "platform/print/tests/test_pdf.h"
#include "platform/tests/support.h"

// The desktop's own file panel (xdg-desktop-portal with its GTK back end) on an X server of the
// test's own, driven like a user with xdotool: the path typed into it is what the program gets,
// and Escape is a cancel.
namespace ulvo_platform::portal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ulvo_platform::testing::Child;
using ulvo_platform::testing::TempDir;

class DesktopFilePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_xvfb = std::make_unique<Child>(
            std::vector<std::string> { "Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp" },
            std::map<std::string, std::optional<std::string>> {}, m_dir.path());
        ASSERT_TRUE(m_xvfb->wait_for_out("\n")) << m_xvfb->err();
        m_display = ":" + m_xvfb->out().substr(0, m_xvfb->out().find('\n'));
        fs::create_directories(m_dir / "home/Documents");
        base::testing::write_file(m_dir / "home/Documents/Q3 figures.ods", "x");
    }

    std::optional<std::string> xdotool(std::string const& arguments)
    {
        return print::testing::run(fmt::format("DISPLAY={} xdotool {}", m_display, arguments));
    }

    // A session bus of its own, whose portal is started on demand and shows its GTK panel here.
    std::unique_ptr<Child> start_probe(std::string const& arguments)
    {
        auto probe = fs::path(ULVO_TEST_PROGRAMS) / "file_panel_probe";
        auto script = fmt::format("exec dbus-run-session -- sh -c "
                                  "'dbus-update-activation-environment DISPLAY XDG_CURRENT_DESKTOP HOME && exec {} {}'",
            probe.native(), arguments);
        return std::make_unique<Child>(std::vector<std::string> { "sh", "-c", script },
            std::map<std::string, std::optional<std::string>> { { "DISPLAY", m_display }, { "XDG_CURRENT_DESKTOP", "GNOME" },
                { "HOME", (m_dir / "home").native() }, { "WAYLAND_DISPLAY", std::nullopt } },
            m_dir.path());
    }

    // The panel's window once it is mapped and takes keys.
    std::string panel(std::string const& title)
    {
        for (int i = 0; i < 300; ++i) {
            if (auto found = xdotool(fmt::format("search --onlyvisible --name '^{}$'", title)); found && !found->empty())
                return found->substr(0, found->find('\n'));
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    // Without a window manager the panel takes the focus itself once it is mapped; giving it the
    // focus again only makes sure, and may fail while it is still settling.
    void keys(std::string const& window, std::string const& what)
    {
        (void)xdotool(fmt::format("windowfocus {}", window));
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(xdotool(what));
        std::this_thread::sleep_for(300ms);
    }

    TempDir m_dir;
    std::string m_display;
    std::unique_ptr<Child> m_xvfb;
};

TEST_F(DesktopFilePanel, ATypedPathIsChosenAndEscapeCancels)
{
    auto chosen = (m_dir / "home/Documents/Q3 figures.ods").native();
    auto probe = start_probe("open");
    auto window = panel("Open File");
    ASSERT_FALSE(window.empty()) << probe->err();
    keys(window, "key ctrl+l");
    keys(window, fmt::format("type --delay 20 '{}'", chosen));
    keys(window, "key Return");
    ASSERT_TRUE(probe->wait_for_out("chosen " + chosen + "\n", 30s)) << probe->out() << probe->err();

    // The next panel is told apart from the one that just closed by waiting for that one to go.
    for (int i = 0; i < 100; ++i) {
        auto still = xdotool("search --onlyvisible --name '^Open File$'");
        if (!still || still->empty())
            break;
        std::this_thread::sleep_for(100ms);
    }
    auto cancelled = start_probe("open");
    window = panel("Open File");
    ASSERT_FALSE(window.empty()) << cancelled->err();
    keys(window, "key Escape");
    EXPECT_TRUE(cancelled->wait_for_out("cancelled\n", 30s)) << cancelled->out() << cancelled->err();
    EXPECT_NE(cancelled->err().find("file panel: cancelled"), std::string::npos) << cancelled->err();
}

TEST_F(DesktopFilePanel, TheSavePanelStartsInTheFolderWithTheSuggestedName)
{
    // The probe's arguments pass through two shells: they hold no spaces.
    auto probe = start_probe(fmt::format("save {} Budget-2027.xlsx", (m_dir / "home/Documents").native()));
    auto window = panel("Save File");
    ASSERT_FALSE(window.empty()) << probe->err();
    keys(window, "key Return");
    ASSERT_TRUE(probe->wait_for_out("chosen " + (m_dir / "home/Documents/Budget-2027.xlsx").native() + "\n", 30s))
        << probe->out() << probe->err();
}

}
}
