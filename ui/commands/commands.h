#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/action.h"
#include "framework/value/shared_string.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_ui::commands {

// A file command: its id ("file.save", also its label's key "command.file.save"), the chord bound
// to it, its action, and the message that blocks it while no document is open.
struct Command {
    std::string_view id;
    std::string_view keys;
    std::unique_ptr<ivra::Action> (*build)();
    std::optional<std::string_view> blocked;
};

extern std::array<Command, 7> const COMMANDS;

// Dispatches the command's action in the window, at its focused element; an id that is no command
// is logged and dispatches nothing.
void dispatch_command(std::string_view id, ivra::Window& window, ivra::App& app);

// Why the command cannot run now (translated), or none.
std::optional<ivra_shared_string::SharedString> blocked_reason(std::string_view id, bool document_open, ivra::App& app);

ivra_shared_string::SharedString command_label(Command const& command, ivra::App& app);

// The app's eleven default keys: nine in the key context "office", quit and settings everywhere.
void bind_keys(ivra::App& app);

// The app-wide handler of `office::Quit`.
void on_quit(ivra::App& app);

}
