// Keys typed with xdotool on a private X server into the typing demo's focused input, without an
// input method and with one.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/tests/x11_harness.h"
#include "framework/window/tests/typing_session.h"

namespace ivra::testing {
namespace {

using platform::testing::FIRST_FRAME_PATIENCE;
using platform::testing::PrivateDisplay;
using platform::testing::test_program;

struct Session {
    std::unique_ptr<PrivateDisplay> display;
    std::unique_ptr<Process> input_method;
    std::unique_ptr<Process> demo;

    // The demo, active, its keyboard input through the input method "ivratest" when `with_input_method`.
    bool open(bool with_input_method)
    {
        display = PrivateDisplay::start(1024, 768);
        if (!display)
            return false;
        std::vector<std::string> environment;
        if (with_input_method) {
            input_method = Process::start({ test_program("xim_server") }, display->name(), true);
            if (!input_method || !input_method->wait_for("ready"))
                return false;
            environment.push_back("XMODIFIERS=@im=ivratest");
        }
        demo = Process::start({ test_program("typing_demo") }, display->name(), true, environment);
        auto ready = demo ? demo->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
        if (!ready || !ready->starts_with("ready 0x"))
            return false;
        key({ "windowfocus", "--sync", ready->substr(6) });
        // Keys typed before the demo has its input context go past the input method.
        if (with_input_method && !input_method->wait_for("ic"))
            return false;
        return becomes_active(*demo);
    }
    void key(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), "xdotool");
        EXPECT_EQ(display->run(arguments).first, 0);
    }
};

TEST(TypingX11, ALettersTextReachesTheFocusedInputOnceAndABoundKeyRunsItsActionWithoutIt)
{
    Session session;
    ASSERT_TRUE(session.open(false));
    type_letters_and_a_bound_key(*session.demo, [&](std::string const& key) { session.key({ "key", key }); });
}

// The input method "ivratest" composes on "k", commits on "j" and hands every other key back: the
// text of a key it hands back is typed once, beside what it commits.
TEST(TypingX11, AKeyTheInputMethodHandsBackIsTypedOnceBesideItsCommits)
{
    Session session;
    ASSERT_TRUE(session.open(true));
    struct Step {
        char const* key;
        std::vector<std::string> reports;
    };
    for (auto const& [key, reports] : std::initializer_list<Step> {
             { "k", { "preedit かん" } },
             { "j", { "text 漢字", "unmark" } },
             { "a", { "text a" } },
         }) {
        session.key({ "key", key });
        EXPECT_EQ(typing_reports(*session.demo, reports.size()), reports) << key;
    }
}

}
}
