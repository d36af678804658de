#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "framework/app/menu.h"
#include "platform/app_kind.h"
#include "ui/commands/commands.h"

namespace ivra {
class App;
}

namespace ulvo_ui::commands {

using IsInstalled = std::function<bool(ulvo_platform::AppKind)>;

// The application's menu list, which drawn menu bars show: an app global once a window installs it.
struct AppMenus {
    std::shared_ptr<std::vector<ivra::Menu> const> menus;
};
void install_menus(std::vector<ivra::Menu> menus, ivra::App& app);
// None until a window installed its menus.
std::shared_ptr<std::vector<ivra::Menu> const> installed_menus(ivra::App& app);

// The action that starts the member of the family.
std::unique_ptr<ivra::Action> switch_action(ulvo_platform::AppKind kind);

// A window's menus: the app menu named after the running member (the other installed members,
// settings, the update check while updates are set up, quit), the File menu of the window's file
// commands, then the window's own menus in their order. Without a document, the file commands that
// need one are disabled.
std::vector<ivra::Menu> app_menus(ulvo_platform::AppKind kind, std::span<Command const> commands, bool has_document, std::vector<ivra::Menu> extra,
    ivra::App& app, IsInstalled const& installed);
std::vector<ivra::Menu> app_menus(ulvo_platform::AppKind kind, std::span<Command const> commands, bool has_document, std::vector<ivra::Menu> extra,
    ivra::App& app);

}
