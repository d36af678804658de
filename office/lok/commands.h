#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "office/lib/office.h"

namespace ivra {
class App;
}

// Plain engine commands: a command id of the engine's command table with its argument texts,
// queued on a tab's view behind everything the user typed before it. Refusals show as
// "office.error.engine"; failures the engine reports later come through the view's failure event.
namespace ulvo_office::lok {

inline constexpr char const* COMMANDS_TARGET = "ulvo_office::lok";

// On the shown tab, after the gate. A command that names a sheet, row or column by number runs at
// the stamp of the tab's sheets, and is refused while they were never read.
void run_command(Office& office, std::string_view id, std::vector<std::string> texts, ivra::App& app);
// The same on a given tab, shown or not, as a dialog that belongs to it sends it. A closed tab
// makes it do nothing.
void run_command_in(Office& office, std::uint64_t tab, std::string_view id, std::vector<std::string> texts, ivra::App& app);
// On a given tab at the state a dialog was filled from; the engine refuses it once the document
// changed. A closed tab makes it do nothing.
void run_command_on(Office& office, std::uint64_t tab, LokDoc stamp, std::string_view id, std::vector<std::string> texts, ivra::App& app);

}
