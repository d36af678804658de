/*
 * Checks the language choice and the message lookups against two small tables. The first two tests
 * are plain calls on normalise_locale and decide_locale with rows of input and expected result.
 * The last two run inside an app fixture, because the catalog is an app global that has to be
 * built before t or t_count can read it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/testing/files.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "ui/i18n/catalog.h"
#include "ui/settings/current.h"

namespace ulvo_ui::i18n {
namespace {

using base::testing::ScopedEnv;
using ulvo_ivra_component::i18n::builtin::Row;
using ulvo_platform::settings::Language;

// "doc.count.word" comes with a ".one" twin, the key t_count builds for a count of one.
Row const EN[] = {
    { "menu.app.quit", "Quit {app}" },
    { "doc.count.word", "{n} words" },
    { "doc.count.word.one", "1 word" },
};
Row const ZH[] = {
    { "menu.app.quit", "退出 {app}" },
    { "doc.count.word", "{n} 个字" },
    { "doc.count.word.one", "1 个字" },
};
// A Table is a span that does not own its rows, so the arrays above must outlive it.
Tables const TABLES { EN, ZH };

// The locale variables as a test sets them, every one of them named.
struct Environment {
    ScopedEnv ulvo;
    ScopedEnv all;
    ScopedEnv messages;
    ScopedEnv lang;
    // nullopt means not set, which is not the same as empty: with the system setting, an empty
    // ULVO_LOCALE gives the text "", while an empty LC_ALL is passed over for LC_MESSAGES.
    Environment(std::optional<std::string> ulvo_locale, std::optional<std::string> lc_all, std::optional<std::string> lc_messages, std::optional<std::string> lang_)
        : ulvo("ULVO_LOCALE", std::move(ulvo_locale))
        , all("LC_ALL", std::move(lc_all))
        , messages("LC_MESSAGES", std::move(lc_messages))
        , lang("LANG", std::move(lang_))
    {
    }
};

TEST(Locale, NormalisesToOneOfTheTwoCodes)
{
    struct Case {
        std::string_view text;
        std::string_view code;
    };
    // The near misses matter most: "z" is too short, "xzh" has the letters in the wrong place, and
    // the second byte of "Z\x08" folds to 0x28, not to 'h' 0x68.
    for (auto [text, code] : std::initializer_list<Case> { { "zh-CN", "zh-CN" }, { "zh-TW", "zh-CN" }, { "ZH", "zh-CN" }, { "zh-Hant", "zh-CN" },
             { "Zh", "zh-CN" }, { "zh", "zh-CN" }, { "z", "en-US" }, { "", "en-US" }, { "C", "en-US" }, { "de-DE", "en-US" }, { "en-GB", "en-US" },
             { "xzh", "en-US" }, { "Z\x08", "en-US" } })
        EXPECT_EQ(normalise_locale(text), code) << text;
}

TEST(Locale, TheSettingTheVariableAndTheSystemDecideInThatOrder)
{
    using V = std::optional<std::string>;
    struct Case {
        Language setting;
        V ulvo, all, messages, lang;
        std::string_view text;
        std::string_view code;
    };
    V unset;
    // The expected text shows the system's form made plain: "zh_CN.UTF-8" becomes "zh-CN" and
    // "zh_TW@latin" becomes "zh-TW". The rows with EnUs or ZhCn show that a set ULVO_LOCALE beats
    // an explicit setting, while LANG and LC_ALL do not.
    for (auto const& c : std::initializer_list<Case> {
             { Language::System, unset, unset, unset, "zh_CN.UTF-8", "zh-CN", "zh-CN" },
             { Language::System, unset, unset, unset, "de_DE.UTF-8", "de-DE", "en-US" },
             { Language::System, unset, unset, unset, unset, "en", "en-US" },
             { Language::System, unset, "", "zh_TW@latin", "en_US.UTF-8", "zh-TW", "zh-CN" },
             { Language::System, unset, "de_DE", "zh_CN", "zh_CN", "de-DE", "en-US" },
             { Language::System, "zh", "de_DE", unset, unset, "zh", "zh-CN" },
             { Language::System, "", unset, unset, "zh_CN.UTF-8", "", "en-US" },
             { Language::EnUs, "zh", unset, unset, unset, "zh", "zh-CN" },
             { Language::ZhCn, "de", unset, unset, "zh_CN.UTF-8", "de", "en-US" },
             { Language::EnUs, unset, unset, unset, "zh_CN.UTF-8", "en-US", "en-US" },
             { Language::ZhCn, unset, "de_DE.UTF-8", unset, "de_DE.UTF-8", "zh-CN", "zh-CN" },
         }) {
        // Built before the call, which reads the variables, and ended with each row, before the
        // next row sets its own.
        Environment env(c.ulvo, c.all, c.messages, c.lang);
        auto choice = decide_locale(c.setting);
        EXPECT_EQ(choice.text, c.text) << c.ulvo.value_or("-") << " " << c.all.value_or("-") << " " << c.lang.value_or("-");
        EXPECT_EQ(choice.code, c.code) << c.text;
    }
}

TEST(Locale, TheChoiceIsLoggedAndItsCatalogInstalled)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    base::testing::TempDir home;
    // Set before settings_init runs, so the XDG data folder is the test's own by then.
    ScopedEnv data("XDG_DATA_HOME", home.path().string());
    Environment env(std::nullopt, std::nullopt, std::nullopt, "zh_CN.UTF-8");
    ivra::testing::AppFixture fixture;
    fixture.update([](ivra::App& app) {
        // choose_locale reads the settings global, so the settings are set up first. Taking the
        // logs afterwards leaves only what the choice itself writes.
        settings::settings_init(ulvo_platform::AppKind::UlvoTable, app);
        ivra::testing::take_logs();
        choose_locale(app, TABLES);
        EXPECT_EQ(t(app, "menu.app.quit", { { "app", "UlvoTable" } }).to_string(), "退出 UlvoTable");
    });
    auto logs = ivra::testing::take_logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "INFO ulvo_ui::i18n: i18n: locale zh-CN -> zh-CN"), logs.end()) << ::testing::PrintToString(logs);
}

TEST(Messages, ACountOfOneTakesItsOwnKey)
{
    ivra::testing::AppFixture fixture;
    fixture.update([](ivra::App& app) {
        build_catalog("en-US", app, TABLES);
        // The count and the "n" argument are separate: 1 selects the ".one" row, which has no
        // placeholder, while 0 and 2 select the plain row and fill "{n}".
        EXPECT_EQ(t_count(app, "doc.count.word", 1, { { "n", "1" } }).to_string(), "1 word");
        EXPECT_EQ(t_count(app, "doc.count.word", 0, { { "n", "0" } }).to_string(), "0 words");
        EXPECT_EQ(t_count(app, "doc.count.word", 2, { { "n", "2" } }).to_string(), "2 words");
        EXPECT_EQ(t(app, "menu.app.quit", { { "app", "UlvoTable" } }).to_string(), "Quit UlvoTable");
    });
}

}
}
