/*
 * Builds the menus of a window and keeps the installed list for whoever draws a menu bar.
 * app_menus puts together the app menu, the File menu and the window's own menus and just returns
 * them; install_menus then stores a list as an app global, and installed_menus hands it out.
 * Disabled entries are settled when the list is built, so a change of document needs a new list
 * and a new install.
 */
#include "ui/commands/menus.h"

#include "framework/app/app.h"
#include "platform/apps/apps.h"
#include "ui/commands/actions.h"
#include "ui/i18n/catalog.h"
#include "ui/updates/global.h"

namespace ulvo_ui::commands {

using ulvo_platform::AppKind;

void install_menus(std::vector<ivra::Menu> menus, ivra::App& app)
{
    // The list is const and shared: a reader that still holds the earlier one keeps it unchanged
    // while a new list takes its place.
    app.set_global(AppMenus { std::make_shared<std::vector<ivra::Menu> const>(std::move(menus)) });
}

std::shared_ptr<std::vector<ivra::Menu> const> installed_menus(ivra::App& app)
{
    return app.has_global<AppMenus>() ? app.global<AppMenus>().menus : nullptr;
}

std::unique_ptr<ivra::Action> switch_action(AppKind kind)
{
    switch (kind) {
    case AppKind::UlvoDoc:
        return std::make_unique<apps::OpenUlvoDoc>();
    case AppKind::UlvoTable:
        return std::make_unique<apps::OpenUlvoTable>();
    case AppKind::UlvoShow:
        return std::make_unique<apps::OpenUlvoShow>();
    case AppKind::UlvoPdf:
        return std::make_unique<apps::OpenUlvoPdf>();
    case AppKind::UlvoMail:
        return std::make_unique<apps::OpenUlvoMail>();
    case AppKind::UlvoTree:
        return std::make_unique<apps::OpenUlvoTree>();
    case AppKind::UlvoMark:
        return std::make_unique<apps::OpenUlvoMark>();
    case AppKind::UlvoAgent:
        return std::make_unique<apps::OpenUlvoAgent>();
    }
    // Reached just when kind holds a value that matches no case.
    return std::make_unique<apps::OpenUlvoTable>();
}

namespace {

ivra::MenuItem entry(ivra::SharedString label, std::unique_ptr<ivra::Action> action)
{
    ivra::MenuItem item;
    item.kind = ivra::MenuItem::Kind::Action;
    item.name = std::move(label);
    item.action = std::shared_ptr<ivra::Action const>(std::move(action));
    return item;
}

ivra::Menu app_menu(AppKind kind, ivra::App& app, IsInstalled const& installed)
{
    ivra::Menu menu { ivra::SharedString(std::string(ulvo_platform::display_name(kind))), {} };
    ivra::Menu switches { i18n::t(app, "menu.app.switch"), {} };
    // Goes through the member values 0 to 7 in numeric order, which becomes the order in the
    // submenu; a member with a value of 8 or more would not be listed until the bound is raised.
    for (std::uint8_t k = 0; k < 8; ++k) {
        auto other = AppKind(k);
        if (other == kind || !installed(other))
            continue;
        switches.items.push_back(entry(ivra::SharedString(std::string(ulvo_platform::display_name(other))), switch_action(other)));
    }
    // With no other member installed, the submenu and its separator are both left out, so the menu
    // starts with the settings.
    if (!switches.items.empty()) {
        menu.items.push_back(ivra::MenuItem::nested(std::move(switches)));
        menu.items.push_back(ivra::MenuItem::separator());
    }
    menu.items.push_back(entry(i18n::t(app, "menu.app.settings"), std::make_unique<office::OpenSettings>()));
    if (app.has_global<updates::GlobalUpdates>())
        menu.items.push_back(entry(i18n::t(app, "menu.app.updates"), std::make_unique<office::CheckForUpdates>()));
    menu.items.push_back(ivra::MenuItem::separator());
    menu.items.push_back(entry(i18n::t(app, "menu.app.quit", { { "app", ulvo_platform::display_name(kind) } }), std::make_unique<office::Quit>()));
    return menu;
}

}

std::vector<ivra::Menu> app_menus(AppKind kind, std::span<Command const> commands, bool has_document, std::vector<ivra::Menu> extra, ivra::App& app,
    IsInstalled const& installed)
{
    std::vector<ivra::Menu> menus;
    menus.push_back(app_menu(kind, app, installed));
    ivra::Menu file { i18n::t(app, "menu.file"), {} };
    for (auto const& command : commands) {
        auto item = entry(command_label(command, app), command.build());
        // The answer comes from COMMANDS by id, not from command.blocked, so an entry whose id is
        // not in that table is never disabled.
        item.disabled = blocked_reason(command.id, has_document, app).has_value();
        file.items.push_back(std::move(item));
    }
    menus.push_back(std::move(file));
    for (auto& menu : extra)
        menus.push_back(std::move(menu));
    return menus;
}

std::vector<ivra::Menu> app_menus(AppKind kind, std::span<Command const> commands, bool has_document, std::vector<ivra::Menu> extra, ivra::App& app)
{
    return app_menus(kind, commands, has_document, std::move(extra), app, ulvo_platform::apps::is_installed);
}

}
