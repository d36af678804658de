/*
 * Tests placeholder filling, the locale table, the strict and the falling-back lookups, and the
 * built-in tables. Fatal errors are checked with death tests, which run the statement in a child
 * process and match its error output against a pattern, so the parent's state survives them. The
 * last test runs the gettext tools msgfmt and msgcmp on the .po sources, so these must be
 * installed where the shell finds them.
 */
#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "components/i18n/builtin.h"
#include "components/i18n/i18n.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/literal_pattern.h"

namespace ulvo_ivra_component::i18n {
namespace {

using ivra::testing::literally;

// Turns built-in rows into the form add_catalog takes. The views still point at the rows' own
// text, so nothing is copied.
std::vector<std::pair<std::string_view, std::string_view>> pairs(std::span<builtin::Row const> rows)
{
    std::vector<std::pair<std::string_view, std::string_view>> out;
    for (auto const& row : rows)
        out.emplace_back(row.key, row.text);
    return out;
}

std::pair<int, std::string> run(std::string const& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    // Reads until the pipe is at its end before pclose waits for the command. The status is the
    // one from wait, where 0 means the command exited with 0.
    while (auto n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    return { pclose(pipe), out };
}

TEST(Interpolate, FillsNamedPlaceholdersOnce)
{
    struct Case {
        std::string_view templ;
        Args args;
        std::string expected;
    };
    // In the second case the first of two values for n wins. In the third, b's value "{a}" comes
    // out as it is, although a has a value: filled text is not scanned again. The fourth shows
    // that a lone "}" is ordinary text, and the last that an empty name can be matched.
    for (auto const& c : std::vector<Case> {
             { "{n} days", { { "n", "3" } }, "3 days" },
             { "Open {n}", { { "n", "1" }, { "n", "2" } }, "Open 1" },
             { "{a}{b}", { { "b", "{a}" }, { "a", "x" } }, "x{a}" },
             { "no braces } here", {}, "no braces } here" },
             { "{}", { { "", "empty" } }, "empty" },
         })
        EXPECT_EQ(interpolate(c.templ, c.args).value(), c.expected) << c.templ;
    EXPECT_EQ(interpolate("x {n", { { "n", "1" } }).error().message(), "a { without }");
    // Names are compared by exact case, so n does not fill {N}.
    EXPECT_EQ(interpolate("x {N}", { { "n", "1" } }).error().message(), "no argument N");
    // The message has two spaces: one from its own wording and one from the name " n".
    EXPECT_EQ(interpolate("{ n}", { { "n", "1" } }).error().message(), "no argument  n") << "names are not trimmed";
}

TEST(Locale, KnowsItsSevenCodesExactly)
{
    struct Case {
        std::string_view code, name;
        char32_t group, decimal;
        std::string_view date;
        bool rtl;
    };
    std::vector<Case> expected {
        { "en-US", "English (US)", U',', U'.', "%-m/%-d/%y", false },
        { "en-GB", "English (UK)", U',', U'.', "%d/%m/%Y", false },
        { "de-DE", "Deutsch", U'.', U',', "%d.%m.%y", false },
        { "fr-FR", "Français", U'\u202F', U',', "%d/%m/%Y", false },
        { "ja-JP", "日本語", U',', U'.', "%Y/%m/%d", false },
        { "zh-CN", "中文", U',', U'.', "%Y/%-m/%-d", false },
        { "he-IL", "עברית", U',', U'.', "%-d.%-m.%Y", true },
    };
    // The loop below looks up only the expected codes, so an additional locale would go unnoticed
    // without this count.
    ASSERT_EQ(locales().size(), expected.size());
    for (auto const& c : expected) {
        auto const& l = locale_info(c.code);
        EXPECT_EQ(l.code, c.code);
        EXPECT_EQ(l.display_name, c.name) << c.code;
        EXPECT_EQ(l.group_separator, c.group) << c.code;
        EXPECT_EQ(l.decimal_separator, c.decimal) << c.code;
        EXPECT_EQ(l.short_date, c.date) << c.code;
        EXPECT_EQ(l.right_to_left, c.rtl) << c.code;
    }
    // Differs from a known code only in case.
    EXPECT_DEATH((void)locale_info("en-us"), "no locale en-us");
    EXPECT_DEATH((void)I18n::create("xx-XX"), "no locale xx-XX");
}

TEST(I18n, StrictLookupFillsTheCurrentCatalogAndMarksRightToLeft)
{
    // The English catalog is added first but the locale is zh-CN, so the Chinese results below
    // show that the locale picks the catalog, not the order of adding.
    auto catalogs = I18n::create("zh-CN").add_catalog("en-US", pairs(builtin::en_us())).add_catalog("zh-CN", pairs(builtin::zh_cn()));
    EXPECT_EQ(catalogs.text("time.day.other", { { "n", "3" } }).view(), "3 天");
    EXPECT_EQ(catalogs.text("dialog.cancel", {}).view(), "取消");
    auto hebrew = I18n::create("he-IL").add_catalog("he-IL", { { "a", "x {n}" } });
    // The message starts with a Latin letter, yet the right-to-left mark still stands before it.
    EXPECT_EQ(hebrew.text("a", { { "n", "1" } }).view(), "\u200Fx 1");
    // The key exists in the English catalog, but the strict lookup does not turn to another
    // language.
    EXPECT_DEATH((void)I18n::create("fr-FR").add_catalog("en-US", { { "a", "b" } }).text("a", {}), "no catalog for fr-FR");
    EXPECT_DEATH((void)I18n::create("en-US").add_catalog("en-US", { { "a", "b" } }).text("c", {}), "no message c in en-US");
    EXPECT_DEATH((void)I18n::create("en-US").add_catalog("en-US", { { "a", "{x}" } }).text("a", {}), "a in en-US: no argument x");
}

TEST(I18n, AddCatalogRefusesWhatBreaksTheTables)
{
    using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
    Pairs two { { "a", "A" }, { "b", "B" } };
    EXPECT_DEATH((void)I18n::create("en-US").add_catalog("en-UK", two), "no locale en-UK");
    // The catalog's map keeps one entry for the two pairs.
    EXPECT_DEATH((void)I18n::create("en-US").add_catalog("en-US", Pairs { { "a", "A" }, { "a", "B" } }), "en-US repeats a key");
    // The key sets are equal, so only the repeated code can stop the program.
    EXPECT_DEATH((void)I18n::create("en-US").add_catalog("en-US", two).add_catalog("en-US", two), "en-US has a catalog");
    // The brackets in the message would form a character class in a death test's pattern, so the
    // text goes through literally.
    EXPECT_DEATH((void)I18n::create("en-US").add_catalog("en-US", two).add_catalog("zh-CN", Pairs { { "b", "B" } }),
        literally("zh-CN misses [\"a\"] from en-US"));
    // Both a and b are present, so the check for missing keys passes and the one for extra keys is
    // reached. The keys are given as c before 0 but listed sorted.
    EXPECT_DEATH((void)I18n::create("en-US").add_catalog("en-US", two).add_catalog("zh-CN", Pairs { { "c", "C" }, { "b", "B" }, { "a", "A" }, { "0", "0" } }),
        literally("zh-CN has [\"0\", \"c\"], which en-US lacks"));
}

TEST(ComponentText, FallsBackToTheBuiltInTables)
{
    ivra::testing::AppFixture fx;
    fx.update([](ivra::App& app) {
        EXPECT_EQ(text(app, "dialog.close").view(), "Close") << "no catalog installed: English";
        EXPECT_EQ(text(app, "palette.search.empty", { { "query", "x" } }).view(), "Nothing found for “x”");

        // The Chinese catalog holds one key only, so the next two lookups take the two paths: the
        // first finds its key in the catalog, the second does not and goes to the built-in Chinese
        // table.
        app.set_global(I18n::create("zh-CN").add_catalog("en-US", { { "dialog.close", "Shut" } }).add_catalog("zh-CN", { { "dialog.close", "关上" } }));
        EXPECT_EQ(text(app, "dialog.close").view(), "关上") << "the app's catalog first";
        EXPECT_EQ(text(app, "theme.system").view(), "跟随系统") << "then the built-in table of the locale";

        // The only catalog is for en-US, so current_catalog finds none for fr-FR, and the built-in
        // lookup gives every code but zh-CN the English table.
        app.set_global(I18n::create("fr-FR").add_catalog("en-US", { { "dialog.close", "Shut" } }));
        EXPECT_EQ(text(app, "theme.dark").view(), "Dark") << "a locale without catalog reads the English table";

        app.set_global(I18n::create("he-IL"));
        // The text is English, but the mark follows the locale.
        EXPECT_EQ(text(app, "theme.dark").view(), "\u200FDark");
    });
    EXPECT_DEATH(fx.update([](ivra::App& app) { (void)text(app, "no.such.key"); }), "no builtin message no.such.key");
    // The built-in template is "{span} ago", and the call passes no arguments.
    EXPECT_DEATH(fx.update([](ivra::App& app) { (void)text(app, "time.ago"); }), "time.ago: no argument span");
}

TEST(BuiltinCatalogs, HoldTheSameKeysInOrderWithEveryPlaceholderTranslated)
{
    auto en = builtin::en_us();
    auto zh = builtin::zh_cn();
    // These stop the test on a wrong size, since the loop indexes both tables by the English one's
    // length.
    ASSERT_EQ(en.size(), 142u);
    ASSERT_EQ(zh.size(), 142u);
    std::set<std::string_view> keys;
    // Matches from a "{" to the next "}", the same stretch interpolate takes as a placeholder.
    std::regex placeholder(R"(\{[^}]*\})");
    for (std::size_t i = 0; i < en.size(); ++i) {
        EXPECT_EQ(en[i].key, zh[i].key);
        keys.insert(en[i].key);
        std::string english(en[i].text), chinese(zh[i].text);
        // Looks for the whole placeholder, braces included, anywhere in the Chinese text, because
        // word order differs: "Version {version} is ready." has it in the middle, "{version}
        // 版已下载好。" at the start.
        for (std::sregex_iterator it(english.begin(), english.end(), placeholder), end; it != end; ++it)
            EXPECT_NE(chinese.find(it->str()), std::string::npos) << en[i].key << " lacks " << it->str();
        EXPECT_NE(english, "") << en[i].key;
        EXPECT_NE(chinese, "") << en[i].key;
    }
    // The set drops repeats, so a full count proves each key unique; lookup returns the first
    // match, and a repeated key would hide the later row.
    EXPECT_EQ(keys.size(), 142u);
    EXPECT_EQ(en.front().key, "palette.command.placeholder");
    EXPECT_EQ(en.back().key, "theme.size.sample");
    EXPECT_EQ(builtin::lookup("zh-CN", "theme.size.sample"), "天地玄黄，宇宙洪荒。The quick brown fox.");
    // A supported locale without a built-in table of its own reads English.
    EXPECT_EQ(builtin::lookup("ja-JP", "select.placeholder"), "Choose…");
    // lookup returns the raw template; filling it is left to the caller.
    EXPECT_EQ(builtin::lookup("zh-CN", "find.at"), "第 {at} 项，共 {total} 项");
}

TEST(BuiltinCatalogs, CarryTheTellingTextsInBothLanguages)
{
    struct Case {
        std::string_view key, en, zh;
    };
    // The .one and .other forms often share one Chinese text, as in "{n} 分钟", but both rows are
    // needed because the two tables must hold the same keys.
    for (auto c : std::initializer_list<Case> {
             { "dialog.cancel", "Cancel", "取消" },
             { "dialog.close", "Close", "关闭" },
             { "select.placeholder", "Choose…", "请选择…" },
             { "input.clear", "Clear", "清除" },
             { "theme.light", "Light", "浅色" },
             { "theme.dark", "Dark", "深色" },
             { "theme.system", "System", "跟随系统" },
             { "theme.size.sample", "The quick brown fox jumps over the lazy dog.", "天地玄黄，宇宙洪荒。The quick brown fox." },
             { "palette.search.empty", "Nothing found for “{query}”", "没有找到“{query}”" },
             { "palette.branch.create", "Create branch “{query}”", "创建分支“{query}”" },
             { "update.available", "Version {version} is available.", "{version} 版可以更新。" },
             { "update.downloading", "Downloading {version}… {percent}%", "正在下载 {version}… {percent}%" },
             { "update.ready", "Version {version} is ready.", "{version} 版已下载好。" },
             { "update.headline.available", "{name} {version} is available", "{name} {version} 可以更新" },
             { "update.headline.ready", "{name} {version} is ready", "{name} {version} 已下载好" },
             { "update.current", "You have {current}.", "当前为 {current}。" },
             { "comments.open", "Open {n}", "未解决 {n}" },
             { "comments.resolved", "Resolved {n}", "已解决 {n}" },
             { "time.ago", "{span} ago", "{span}前" },
             { "time.in", "in {span}", "{span}后" },
             { "time.minute.one", "{n} minute", "{n} 分钟" },
             { "time.minute.other", "{n} minutes", "{n} 分钟" },
             { "time.hour.one", "{n} hour", "{n} 小时" },
             { "time.hour.other", "{n} hours", "{n} 小时" },
             { "time.day.one", "{n} day", "{n} 天" },
             { "time.day.other", "{n} days", "{n} 天" },
             { "time.month.one", "{n} month", "{n} 个月" },
             { "time.month.other", "{n} months", "{n} 个月" },
             { "time.year.one", "{n} year", "{n} 年" },
             { "time.year.other", "{n} years", "{n} 年" },
             { "git.diff.unchanged.one", "{n} unchanged line", "{n} 行未改动" },
             { "git.diff.unchanged.other", "{n} unchanged lines", "{n} 行未改动" },
             { "git.commit.commit_to", "Commit to {branch}", "提交到 {branch}" },
             { "git.commit.amend_to", "Amend {branch}", "修改 {branch} 的最近提交" },
             { "git.merge.conflict", "Conflict {n}", "冲突 {n}" },
             { "git.merge.took", "Conflict {n} took {side}", "冲突 {n} 取了{side}" },
             { "git.stash.on", "{message} · on {branch}", "{message} · 在 {branch}" },
             { "find.at", "{at} of {total}", "第 {at} 项，共 {total} 项" },
             { "find.found", "{total} found", "找到 {total} 项" },
         }) {
        // Goes through lookup instead of reading rows by position, so the choice of table by
        // locale is tested along with the wording.
        EXPECT_EQ(builtin::lookup("en-US", c.key), c.en) << c.key;
        EXPECT_EQ(builtin::lookup("zh-CN", c.key), c.zh) << c.key;
    }
}

TEST(BuiltinCatalogs, PassGettextsOwnChecks)
{
    std::string folder = ULVO_SOURCE_DIR "/components/i18n/builtin/";
    for (auto file : { "en-US.po", "zh-CN.po" }) {
        // The compiled catalog is thrown away; only the checks matter.
        auto [status, out] = run("msgfmt --check -o /dev/null " + folder + file);
        EXPECT_EQ(status, 0) << out;
        // msgfmt can print a warning and still exit with 0, so the output must be empty as well.
        EXPECT_EQ(out, "") << file;
    }
    // msgcmp checks that its first file covers the messages of its second, so it runs both ways to
    // catch a message that either file lacks. With && a failure of the first run becomes the
    // status of the whole command.
    auto [status, out] = run("msgcmp " + folder + "zh-CN.po " + folder + "en-US.po && msgcmp " + folder + "en-US.po " + folder + "zh-CN.po");
    EXPECT_EQ(status, 0) << out;
}

}
}
