/*
 * Checks reduce_motion against the real gsettings with a private keyfile, against a shell script
 * that stands in for gsettings, and with no gsettings to be found. The tests steer it through
 * environment variables held by ScopedEnv. The last two also compare the log, because a returned
 * false does not tell whether a source said so or none answered.
 */
#include <gtest/gtest.h>

#include "platform/accessibility/motion.h"
#include "platform/tests/support.h"

namespace ulvo_platform::accessibility {
namespace {

namespace fs = std::filesystem;
using settings::Motion;
using testing::MemoryLog;
using testing::ScopedEnv;
using testing::TempDir;

// Expected just where neither the variable, the setting nor the desktop decided.
constexpr char const* NO_ANSWER = "accessibility: no reduce-motion setting found, using full motion";

// The real gsettings, reading a keyfile in a private configuration folder.
TEST(ReduceMotion, FollowsTheDesktopsAnimationSwitch)
{
    TempDir dir;
    // With this backend GSettings reads glib-2.0/settings/keyfile below XDG_CONFIG_HOME, so the
    // user's real settings are neither read nor changed.
    ScopedEnv backend("GSETTINGS_BACKEND", "keyfile");
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    // Must be out of the way here, as it would win over the desktop's answer.
    ScopedEnv forced("ULVO_REDUCE_MOTION", std::nullopt);
    auto keyfile = dir / "glib-2.0/settings/keyfile";
    fs::create_directories(keyfile.parent_path());
    // The two values are opposites: enable-animations=false means reduce is true. The second pass
    // rewrites the file and expects the new answer, so a remembered one would fail.
    for (auto [animations, reduce] : { std::pair { "false", true }, { "true", false } }) {
        testing::write_file(keyfile, fmt::format("[org/gnome/desktop/interface]\nenable-animations={}\n", animations));
        EXPECT_EQ(reduce_motion(Motion::System), reduce) << animations;
    }
}

TEST(ReduceMotion, TakesTheSwitchThenTheSettingThenTheDesktop)
{
    auto& log = MemoryLog::install();
    TempDir tools;
    // The real gsettings cannot be found through this PATH. The scripts still run, since /bin/sh
    // is named in full and echo and exit are built into the shell.
    ScopedEnv path("PATH", tools.path().string());
    struct Case {
        std::optional<std::string> forced;
        Motion setting;
        // The fake gsettings' script; none leaves it out.
        std::optional<std::string> desktop;
        bool reduce;
        std::vector<std::string> records;
    };
    auto said = [](std::string answer) { return "echo " + answer + "\n"; };
    // In the first four rows the desktop's answer points the other way from the expected result,
    // so asking the sources in the wrong order fails. The row with 'false' in quotes prints the
    // quotes too; that is neither true nor false and counts as no answer. "yes" is not a valid
    // switch, so the setting or the desktop decides.
    for (auto const& [forced, setting, desktop, reduce, records] : std::initializer_list<Case> {
             { "1", Motion::Full, said("true"), true, {} },
             { "0", Motion::Reduce, said("false"), false, {} },
             { std::nullopt, Motion::Reduce, said("true"), true, {} },
             { std::nullopt, Motion::Full, said("false"), false, {} },
             { std::nullopt, Motion::System, said("false"), true, {} },
             { std::nullopt, Motion::System, said("true"), false, {} },
             { std::nullopt, Motion::System, said("\"'false'\""), false, { NO_ANSWER } },
             { std::nullopt, Motion::System, "echo 'No such key' >&2\nexit 1\n", false,
                 { "accessibility: gsettings has no enable-animations key", NO_ANSWER } },
             { "yes", Motion::Reduce, said("true"), true, { "env: ULVO_REDUCE_MOTION=yes is not 0 or 1, ignored" } },
             { "yes", Motion::System, said("true"), false, { "env: ULVO_REDUCE_MOTION=yes is not 0 or 1, ignored" } },
         }) {
        // Clears the script of the row before, so a row without one would really have no
        // gsettings.
        fs::remove_all(tools / "gsettings");
        if (desktop) {
            testing::write_file(tools / "gsettings", "#!/bin/sh\n" + *desktop);
            fs::permissions(tools / "gsettings", fs::perms::owner_all);
        }
        ScopedEnv switched("ULVO_REDUCE_MOTION", forced);
        // Emptied right before the call, so the records compared below come from this row.
        log.clear();
        EXPECT_EQ(reduce_motion(setting), reduce) << forced.value_or("-") << " " << int(setting) << " " << desktop.value_or("-");
        EXPECT_EQ(log.messages(), records) << forced.value_or("-") << " " << int(setting) << " " << desktop.value_or("-");
    }
}

TEST(ReduceMotion, WithoutGsettingsMotionIsFull)
{
    auto& log = MemoryLog::install();
    TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    ScopedEnv forced("ULVO_REDUCE_MOTION", std::nullopt);
    log.clear();
    EXPECT_FALSE(reduce_motion(Motion::System));
    auto messages = log.messages();
    ASSERT_EQ(messages.size(), 2u);
    // The debug record of the failed start comes before the fallback record. Only its beginning is
    // compared, as the rest is the reason for the failure.
    EXPECT_TRUE(messages[0].starts_with("accessibility: gsettings did not run: cannot start gsettings")) << messages[0];
    EXPECT_EQ(messages[1], NO_ANSWER);
}

}
}
