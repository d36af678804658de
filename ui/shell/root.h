#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "components/feedback/toast.h"
#include "components/navigation/palette/kinds.h"
#include "framework/app/entity.h"
#include "framework/app/menu.h"
#include "framework/core/focus_handle.h"
#include "framework/element/any_view.h"
#include "framework/element/element.h"
#include "framework/value/shared_string.h"
#include "platform/app_kind.h"
#include "ui/commands/commands.h"

namespace ulvo_ui::shell::root {

inline constexpr char const* TARGET = "ulvo_ui::shell::root";
inline constexpr std::size_t RECENT_LIMIT = 5;
inline constexpr auto NOTICE_TIME = std::chrono::seconds(5);

using ulvo_ivra_component::feedback::Tone;
using ulvo_ivra_component::feedback::toast::Toaster;

// How a window starts other programs: the family's members and the desktop's opener. An app
// global only where a test records the starts; otherwise the platform's.
struct Starter {
    std::function<bool(ulvo_platform::AppKind)> is_installed;
    std::function<base::Result<void>(ulvo_platform::AppKind, std::vector<std::string> const&)> launch;
    std::function<base::Result<void>(std::filesystem::path const&)> open_output;

    static Starter platform();
};

// Opens a finished file: a PDF in the family's PDF app when it is installed, with its absolute
// path as the one argument; anything else with the desktop's opener. Blocking.
base::Result<void> open_produced(std::filesystem::path const& path, Starter const& starter);

// The root view of an app window: its page, its stack of notices, the command palette and the
// commands run from it lately.
struct Root {
    std::vector<ivra::SharedString> recent;
    ivra::FocusHandle focus;
    ivra::SharedString last_command;
    ivra::Entity<Toaster> toaster;
    std::vector<commands::Command> commands;
    std::optional<ivra::AnyView> page;
    bool palette_open = false;
    bool has_document = false;
    ulvo_platform::AppKind kind = ulvo_platform::AppKind::UlvoTable;

    // Installs the window's menus (the app and File menus, then `extra`), takes over a failure a
    // previous update left, and makes the root. Without a document the root takes the focus.
    static ivra::Entity<Root> create(ulvo_platform::AppKind kind, std::optional<ivra::AnyView> page, bool has_document, std::vector<commands::Command> commands,
        std::vector<ivra::Menu> extra, ivra::Window& window, ivra::App& app);

    ivra::ElementBox render(ivra::Window& window, ivra::Context<Root>& cx);
    // The command palette while it is open: picking refuses or dispatches, dismissing closes it.
    ivra::ElementBox palette(ivra::Window& window, ivra::Context<Root>& cx);

    // A notice about a file the program made, with a button that opens it.
    void show_output(ivra::SharedString message, Tone tone, std::filesystem::path path, ivra::Context<Root>& cx);
    void open_output(std::filesystem::path path, ivra::Context<Root>& cx);
    void toggle_palette(ivra::Window& window, ivra::Context<Root>& cx);
    // The palette's choice: refused with a notice while it needs a document, else dispatched.
    void confirm(std::string_view id, ivra::Window& window, ivra::Context<Root>& cx);
};

// The palette's one group, the window's file commands in their order.
std::vector<ulvo_ivra_component::navigation::palette::PaletteEntry> palette_entries(std::span<commands::Command const> commands, ivra::App& app);

// Pushes a notice of 5 s onto the root's stack.
void notify(Root& root, ivra::SharedString message, Tone tone, ivra::App& app);

// Records a command that reached the root: the last one, and the recent list.
void run_palette_command(Root& root, std::string_view id, ivra::Context<Root>& cx);
// Refuses a command that needs a document while there is none, with a notice; true when refused.
bool report_blocked(Root& root, std::string_view id, ivra::Context<Root>& cx);
// Starts another member of the family in the background; a failure shows on the root.
void switch_app(ulvo_platform::AppKind kind, ivra::Context<Root>& cx);

}
