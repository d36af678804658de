/*
 * Tests how the user's name and locale are derived from the account, the environment and the
 * shared settings file. Names that depend on the machine's own account are worked out with
 * name_from_comment first, so the expectations hold with and without a full name there. The
 * remaining inputs are set through scoped environment variables and a temporary home folder.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "platform/tests/support.h"
#include "platform/user/user.h"

namespace ulvo_platform::user {
namespace {

using testing::MemoryLog;
using testing::ScopedEnv;
using testing::TempDir;

TEST(User, TakesTheNameFromTheAccountComment)
{
    struct Case {
        std::optional<std::string> comment;
        std::optional<std::string> name;
    };
    // The text up to the first comma counts, with the space around it trimmed; if nothing is left
    // there is no name, even when later fields are filled. The byte 0xff is not valid UTF-8 and
    // comes back as U+FFFD, the three bytes EF BF BD.
    for (auto const& [comment, name] : std::initializer_list<Case> {
             { "Ada Lovelace,Room 4,555", "Ada Lovelace" },
             { "  Ada Lovelace  ,x", "Ada Lovelace" },
             { "Ada", "Ada" },
             { ",,", std::nullopt },
             { "  ,Room", std::nullopt },
             { "", std::nullopt },
             { std::nullopt, std::nullopt },
             { "Ad\xff", "Ad\xEF\xBF\xBD" },
         })
        EXPECT_EQ(name_from_comment(comment), name) << comment.value_or("(none)");
}

TEST(User, FallsBackToTheLoginName)
{
    auto& log = MemoryLog::install();
    auto from_account = name_from_comment(getpwuid(getuid())->pw_gecos);
    {
        ScopedEnv u("USER", "login");
        auto name = full_name();
        ASSERT_TRUE(name) << name.error().text();
        EXPECT_EQ(*name, from_account.value_or("login"));
        // The log line must appear exactly when the account gives no name.
        EXPECT_EQ(log.contains("user: no full name; the login name signs"), !from_account);
        EXPECT_EQ(*author_or_user(""), *name);
        // Any author that is not empty is returned as given, its spaces included.
        EXPECT_EQ(*author_or_user("  Grace "), "  Grace ");
    }
    // With a name in the account full_name never reads USER, so the failures below could not
    // occur.
    if (from_account)
        return;
    ScopedEnv u("USER", std::nullopt);
    auto missing = full_name();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no USER: environment variable not found");
    ScopedEnv bad("USER", "x\xff");
    EXPECT_EQ(full_name().error().text(), "no USER: environment variable was not valid unicode");
    EXPECT_FALSE(author_or_user(""));
}

TEST(User, ListsEveryNameThatIdentifiesTheUser)
{
    TempDir home;
    ScopedEnv h("HOME", home.path().string());
    // With this unset the settings are looked for under HOME, in .local/share, where the test
    // writes them.
    ScopedEnv d("XDG_DATA_HOME", std::nullopt);
    ScopedEnv u("USER", "login");
    ScopedEnv n("USERNAME", std::nullopt);
    auto full = *full_name();
    // Without a settings file the author is empty, yet it keeps its place in the list. USERNAME is
    // unset and adds nothing.
    EXPECT_EQ(*names(), (std::vector<std::string> { full, "", "login" }));

    std::filesystem::create_directories(home / ".local/share/UlvoOffice");
    testing::write_file(home / ".local/share/UlvoOffice/settings.json", R"({"author": " Grace H "})");
    ScopedEnv n2("USERNAME", "g\xff");
    // names() adds the author as loaded, so the spaces around it are already trimmed by the
    // settings. The USERNAME that is not valid UTF-8 is left out without an error.
    EXPECT_EQ(*names(), (std::vector<std::string> { full, "Grace H", "login" }));

    // An author of the wrong type fails the whole call, unlike a bad variable.
    testing::write_file(home / ".local/share/UlvoOffice/settings.json", R"({"author": 5})");
    EXPECT_FALSE(names());
}

TEST(User, SpeaksTheLocaleInTheCatalogsForm)
{
    struct Case {
        std::optional<std::string> ulvo;
        std::optional<std::string> all;
        std::optional<std::string> messages;
        std::optional<std::string> lang;
        std::string locale;
    };
    auto none = std::nullopt;
    // LC_ALL goes before LC_MESSAGES and that before LANG, an empty one being passed over.
    // ULVO_LOCALE beats all three and is returned untouched, even when empty or in the
    // "ja_JP.UTF-8" form. ".UTF-8" has nothing before the dot and gives an empty locale.
    for (auto const& [ulvo, all, messages, lang, expected] : std::initializer_list<Case> {
             { none, none, none, none, "en" },
             { none, none, none, "zh_CN.UTF-8", "zh-CN" },
             { none, none, none, "de_DE@euro", "de-DE" },
             { none, none, none, "en_US", "en-US" },
             { none, "", none, "fr_FR.UTF-8", "fr-FR" },
             { none, "pt_BR.UTF-8", "ja_JP", "fr_FR", "pt-BR" },
             { none, none, "ja_JP.eucJP", "fr_FR", "ja-JP" },
             { none, none, none, "C.UTF-8", "en" },
             { none, none, none, "POSIX", "en" },
             { none, none, none, "C", "en" },
             { none, none, none, ".UTF-8", "" },
             { "ja-JP", "zh_CN.UTF-8", none, none, "ja-JP" },
             { "ja_JP.UTF-8", none, none, "fr_FR", "ja_JP.UTF-8" },
             { "", none, none, "fr_FR", "" },
         }) {
        // Every case sets or clears all four variables, so the locale of the machine running the
        // test cannot leak in.
        ScopedEnv a("ULVO_LOCALE", ulvo);
        ScopedEnv b("LC_ALL", all);
        ScopedEnv c("LC_MESSAGES", messages);
        ScopedEnv d("LANG", lang);
        EXPECT_EQ(locale(), expected) << ulvo.value_or("-") << " " << all.value_or("-") << " " << messages.value_or("-") << " " << lang.value_or("-");
    }
}

}
}
