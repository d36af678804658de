/*
 * Checks that the English and Chinese message tables match row for row and cover the labels and
 * blocked reasons of the shared commands. The second test switches language by building the app's
 * catalog again from both tables, so its lookups depend on the build before them.
 */
#include <gtest/gtest.h>

#include <set>

#include "framework/app/tests/app_fixture.h"
#include "table/i18n/tables.h"
#include "ui/commands/commands.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::i18n {
namespace {

TEST(Tables, HoldTheSameKeysInTheSameOrderOnce)
{
    auto en = en_us();
    auto zh = zh_cn();
    // Fatal, since the loop indexes both tables by the English length.
    ASSERT_EQ(en.size(), zh.size());
    std::set<std::string_view> keys;
    for (std::size_t i = 0; i < en.size(); ++i) {
        EXPECT_EQ(en[i].key, zh[i].key) << i;
        // The insertion reports false for a key already seen, which catches duplicates.
        EXPECT_TRUE(keys.insert(en[i].key).second) << en[i].key;
        EXPECT_FALSE(zh[i].text.empty()) << zh[i].key;
    }
    // The family's group order: the app menu first, settings last.
    EXPECT_EQ(en.front().key, "menu.app.quit");
    EXPECT_EQ(en.front().text, "Quit {app}");
}

// Every text the shared commands look up is in the app's catalog, in both languages.
TEST(Tables, HoldEveryCommandsLabelAndReason)
{
    ivra::testing::AppFixture fixture;
    fixture.update([](ivra::App& app) {
        for (auto code : { "en-US", "zh-CN" }) {
            ulvo_ui::i18n::build_catalog(code, app, { en_us(), zh_cn() });
            for (auto const& command : ulvo_ui::commands::COMMANDS) {
                EXPECT_FALSE(ulvo_ui::commands::command_label(command, app).to_string().empty()) << command.id;
                // A reason is required just for commands that can be blocked.
                if (command.blocked) {
                    EXPECT_TRUE(ulvo_ui::commands::blocked_reason(command.id, false, app)) << command.id;
                }
            }
        }
        // The loop ended on zh-CN, so these lookups give Chinese until the next build replaces the
        // catalog.
        EXPECT_EQ(ulvo_ui::commands::command_label(ulvo_ui::commands::COMMANDS[1], app).to_string(), "打开…");
        EXPECT_EQ(ulvo_ui::i18n::t_count(app, "table.delete.formulas", 1).to_string(), "1 个公式");
        ulvo_ui::i18n::build_catalog("en-US", app, { en_us(), zh_cn() });
        EXPECT_EQ(ulvo_ui::i18n::t_count(app, "table.delete.formulas", 3, { { "n", "3" } }).to_string(), "3 formulas");
        EXPECT_EQ(ulvo_ui::i18n::t(app, "command.blocked.no_document").to_string(), "No open document");
    });
}

}
}
