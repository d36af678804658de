/*
 * Checks how the engine's environment is put together: the merged option list, the choice of
 * locale, and the variables that result. The first two tests compare what a function returns for a
 * given string; the last sets real process variables, calls prepare_engine_environment and reads
 * them back with getenv.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "lok/worker/engine_env.h"
#include "support.h"

namespace ulvo_lok::worker {
namespace {

using testing::ScopedEnv;

// The caller's options stay in front and in their order, and a missing one is appended after a
// colon. The trailing colon of "unipoll:" does not lead to a doubled one.
TEST(EngineEnvironment, AddsOnlyTheEngineOptionsTheCallerLacks)
{
    struct Case {
        char const* given;
        char const* wanted;
    };
    for (auto [given, wanted] : std::initializer_list<Case> {
             { "", "unipoll:sc_print_twips_msgs" },
             { "unipoll", "unipoll:sc_print_twips_msgs" },
             { "sc_print_twips_msgs:unipoll", "sc_print_twips_msgs:unipoll" },
             { "unipoll:", "unipoll:sc_print_twips_msgs" },
             // A longer option is not the one it starts like.
             { "unipoll_x:trace", "unipoll_x:trace:unipoll:sc_print_twips_msgs" },
         })
        EXPECT_EQ(with_required_lok_options(given), wanted) << given;
}

// An accepted name comes back as the caller spelled it, so "C.utf8" is not rewritten to "C.UTF-8".
TEST(EngineEnvironment, KeepsAUtf8LocaleAndReplacesAnyOther)
{
    struct Case {
        char const* caller;
        char const* wanted;
    };
    for (auto [caller, wanted] : std::initializer_list<Case> {
             { "", "C.UTF-8" },
             { "C", "C.UTF-8" },
             { "POSIX", "C.UTF-8" },
             { "C.utf8", "C.utf8" },
             { "C.UTF-8", "C.UTF-8" },
             // Not installed: the engine would fall back to the C library's ASCII.
             { "xx_YY.UTF-8", "C.UTF-8" },
         })
        EXPECT_EQ(utf8_locale_for(caller), wanted) << caller;
}

TEST(EngineEnvironment, SetsWhatTheEngineNeedsAndKeepsWhatTheCallerChose)
{
    ScopedEnv options("SAL_LOK_OPTIONS", std::nullopt);
    // A value the caller set stays, even "0"; the two switches left unset below end up as "1".
    ScopedEnv skia("SAL_DISABLESKIA", "0");
    ScopedEnv lock("SAL_NOLOCK_PROFILE", std::nullopt);
    ScopedEnv sync("DISABLE_EXTENSION_SYNCHRONIZATION", std::nullopt);
    ScopedEnv all("LC_ALL", std::nullopt);
    ScopedEnv ctype("LC_CTYPE", "C");
    ScopedEnv lang("LANG", "C.UTF-8");

    prepare_engine_environment();
    EXPECT_STREQ(std::getenv("SAL_LOK_OPTIONS"), "unipoll:sc_print_twips_msgs");
    EXPECT_STREQ(std::getenv("SAL_DISABLESKIA"), "0");
    EXPECT_STREQ(std::getenv("SAL_NOLOCK_PROFILE"), "1");
    EXPECT_STREQ(std::getenv("DISABLE_EXTENSION_SYNCHRONIZATION"), "1");
    // LC_CTYPE outranks LANG for the encoding, so the locale that counts was not UTF-8.
    EXPECT_STREQ(std::getenv("LC_ALL"), "C.UTF-8");
}

}
}
