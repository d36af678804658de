#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/tests/support.h"

namespace ulvo_platform::startup {
namespace {

using testing::Child;
using testing::TempDir;

TEST(StartupDialog, ShowsTheFailureUntilReturnIsPressed)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the x11 tests run with an X server";
    TempDir dir;
    // Started as on a machine with no locale at all, where the text's Chinese line is no ASCII.
    Child failing({ testing::test_program("start_failure"), "fail", "the components did not start: gone" },
        { { "ULVO_NO_DIALOG", std::nullopt }, { "ULVO_TEST_LOG_DIR", std::nullopt }, { "LANG", std::nullopt },
            { "LC_ALL", std::nullopt }, { "LC_CTYPE", std::nullopt } },
        dir.path());

    // The dialog's window, titled with the app's name, appears while the program waits for it;
    // other tests' windows may carry the name, none is the dialog program's.
    Child search({ "xdotool", "search", "--sync", "--onlyvisible", "--class", "^zenity$" }, {}, dir.path());
    ASSERT_EQ(search.wait(std::chrono::seconds(30)), 0) << search.err();
    auto window = search.out().substr(0, search.out().find('\n'));
    ASSERT_FALSE(window.empty());
    Child title({ "xdotool", "getwindowname", window }, {}, dir.path());
    ASSERT_EQ(title.wait(std::chrono::seconds(10)), 0) << title.err();
    EXPECT_EQ(title.out(), "UlvoTable\n");
    EXPECT_FALSE(failing.wait(std::chrono::milliseconds(0))) << "the program waits for the dialog";

    Child focus({ "xdotool", "windowactivate", "--sync", window }, {}, dir.path());
    focus.wait(std::chrono::seconds(10));
    Child focus_input({ "xdotool", "windowfocus", "--sync", window }, {}, dir.path());
    ASSERT_EQ(focus_input.wait(std::chrono::seconds(10)), 0) << focus_input.err();
    Child key({ "xdotool", "key", "Return" }, {}, dir.path());
    ASSERT_EQ(key.wait(std::chrono::seconds(10)), 0) << key.err();

    EXPECT_EQ(failing.wait(std::chrono::seconds(20)), 1);
    EXPECT_NE(failing.err().find("the components did not start: gone"), std::string::npos);
}

}
}
