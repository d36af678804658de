/*
 * Ties the id of a file command to its action, its chord, its label and the message that blocks
 * it. COMMANDS is the table the lookups go through: an id is found there, and its entry builds a
 * new action for the window or names the message to translate. bind_keys keeps a list of its own
 * and does not read the table's chords, so a chord changed in one place must be changed in the
 * other.
 */
#include "ui/commands/commands.h"

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "framework/app/app.h"
#include "framework/keymap/binding.h"
#include "framework/keymap/keymap.h"
#include "framework/window/window.h"
#include "ui/commands/actions.h"
#include "ui/i18n/catalog.h"
#include "ui/quit.h"

namespace ulvo_ui::commands {

namespace {

constexpr char const* TARGET = "ulvo_ui::commands";
constexpr std::string_view NO_DOCUMENT = "command.blocked.no_document";

// A table entry stores the address of one instantiation, so the table itself holds no action, and
// a call makes a new one that the caller owns.
template<typename A>
std::unique_ptr<ivra::Action> build()
{
    return std::make_unique<A>();
}

// The pointer leads into COMMANDS, so it stays good after the call.
Command const* find(std::string_view id)
{
    for (auto const& command : COMMANDS)
        if (command.id == id)
            return &command;
    return nullptr;
}

// Keys or a context that do not parse go to base::fatal, which must not return: the lines after it
// dereference the result.
template<typename A>
ivra::KeyBinding binding(std::string_view keys, std::optional<std::string_view> context)
{
    // Stays null when there is no context, which leaves the binding unrestricted.
    std::shared_ptr<ivra::KeyBindingContextPredicate const> predicate;
    if (context) {
        auto parsed = ivra::KeyBindingContextPredicate::parse(*context);
        if (!parsed)
            base::fatal(parsed.error().text());
        predicate = std::make_shared<ivra::KeyBindingContextPredicate const>(std::move(*parsed));
    }
    auto loaded = ivra::KeyBinding::load(keys, std::make_unique<A>(), std::move(predicate), false, std::nullopt, ivra::IdentityKeystrokeMapper::instance());
    if (!loaded)
        base::fatal(fmt::format("InvalidKeystrokeError {{ keystroke: \"{}\" }}", loaded.error().keystroke));
    return std::move(*loaded);
}

}

std::array<Command, 7> const COMMANDS { {
    { "file.new", "secondary-n", &build<office::New>, std::nullopt },
    { "file.open", "secondary-o", &build<office::Open>, std::nullopt },
    { "file.save", "secondary-s", &build<office::Save>, NO_DOCUMENT },
    { "file.save_as", "secondary-shift-s", &build<office::SaveAs>, NO_DOCUMENT },
    { "file.rename", "f2", &build<office::Rename>, NO_DOCUMENT },
    { "file.export", "secondary-e", &build<office::Export>, NO_DOCUMENT },
    { "file.print", "secondary-p", &build<office::Print>, NO_DOCUMENT },
} };

void dispatch_command(std::string_view id, ivra::Window& window, ivra::App& app)
{
    auto const* command = find(id);
    if (!command) {
        LOG_WARN(TARGET, "commands: {} is not a command", id);
        return;
    }
    window.dispatch_action(command->build(), app);
}

std::optional<ivra_shared_string::SharedString> blocked_reason(std::string_view id, bool document_open, ivra::App& app)
{
    auto const* command = find(id);
    // An unknown id also gives no reason, so an empty answer does not prove that the command
    // exists.
    if (!command || document_open || !command->blocked)
        return std::nullopt;
    return i18n::t(app, *command->blocked);
}

ivra_shared_string::SharedString command_label(Command const& command, ivra::App& app)
{
    return i18n::t(app, fmt::format("command.{}", command.id));
}

void bind_keys(ivra::App& app)
{
    constexpr std::string_view OFFICE = "office";
    std::vector<ivra::KeyBinding> bindings;
    bindings.push_back(binding<office::Print>("secondary-p", OFFICE));
    bindings.push_back(binding<office::New>("secondary-n", OFFICE));
    bindings.push_back(binding<office::Open>("secondary-o", OFFICE));
    bindings.push_back(binding<office::Save>("secondary-s", OFFICE));
    bindings.push_back(binding<office::SaveAs>("secondary-shift-s", OFFICE));
    bindings.push_back(binding<office::Rename>("f2", OFFICE));
    bindings.push_back(binding<office::Export>("secondary-e", OFFICE));
    bindings.push_back(binding<office::CloseTab>("secondary-w", OFFICE));
    bindings.push_back(binding<office::ToggleCommandPalette>("secondary-shift-p", OFFICE));
    bindings.push_back(binding<office::Quit>("secondary-q", std::nullopt));
    bindings.push_back(binding<office::OpenSettings>("secondary-,", std::nullopt));
    app.keymap()->write()->add_bindings(std::move(bindings));
}

void on_quit(ivra::App& app)
{
    // request_quit, not this handler, decides whether the program ends.
    app.on_action<office::Quit>([](office::Quit const&, ivra::App& app) { request_quit(app); });
}

}
