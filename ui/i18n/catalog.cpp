/*
 * Picks one of two catalog codes from the language setting and the environment, and installs both
 * message tables as an app global. choose_locale joins the steps: decide_locale gives the code,
 * build_catalog stores the catalog. t and t_count read that global, so a build has to come before
 * the first lookup.
 */
#include "ui/i18n/catalog.h"

#include <utility>
#include <vector>

#include "base/log.h"
#include "framework/app/app.h"
#include "platform/env/env.h"
#include "platform/user/user.h"
#include "ui/settings/current.h"

namespace ulvo_ui::i18n {

namespace {

constexpr char const* TARGET = "ulvo_ui::i18n";

std::vector<std::pair<std::string_view, std::string_view>> pairs_of(Table table)
{
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    pairs.reserve(table.size());
    for (auto const& row : table)
        pairs.emplace_back(row.key, row.text);
    return pairs;
}

}

std::string_view normalise_locale(std::string_view text)
{
    // The size is tested first, so a shorter text is never indexed. OR with 0x20 folds ASCII
    // capitals: 'Z' 0x5A becomes 'z' 0x7A.
    if (text.size() >= 2 && (text[0] | 0x20) == 'z' && (text[1] | 0x20) == 'h')
        return "zh-CN";
    return "en-US";
}

LocaleChoice decide_locale(ulvo_platform::settings::Language setting)
{
    using ulvo_platform::settings::Language;
    std::string text;
    if (setting == Language::System || ulvo_platform::env::text_var("ULVO_LOCALE"))
        text = ulvo_platform::user::locale();
    else
        text = setting == Language::ZhCn ? "zh-CN" : "en-US";
    // The code views a string literal, not `text`, so it stays valid after the move below.
    auto code = normalise_locale(text);
    return { std::move(text), code };
}

void choose_locale(ivra::App& app, Tables const& tables)
{
    auto choice = decide_locale(settings::current(app).shared.language);
    LOG_INFO(TARGET, "i18n: locale {} -> {}", choice.text, choice.code);
    build_catalog(choice.code, app, tables);
}

void build_catalog(std::string_view code, ivra::App& app, Tables const& tables)
{
    auto catalog = ulvo_ivra_component::i18n::I18n::create(code).add_catalog("en-US", pairs_of(tables.en_us)).add_catalog("zh-CN", pairs_of(tables.zh_cn));
    app.set_global(std::move(catalog));
}

ivra_shared_string::SharedString t(ivra::App& app, std::string_view key, Args const& args)
{
    return app.global<ulvo_ivra_component::i18n::I18n>().text(key, args);
}

ivra_shared_string::SharedString t_count(ivra::App& app, std::string_view key, std::uint64_t count, Args const& args)
{
    // The count only picks the key; a number to be shown must also be in `args`.
    if (count != 1)
        return t(app, key, args);
    std::string one = std::string(key) + ".one";
    return t(app, one, args);
}

}
