#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/app_kind.h"
#include "platform/settings/settings.h"

namespace ivra {
class App;
}

namespace ulvo_ui::settings {

// The shared settings as last read, with why the read failed, and the records whose reads or
// saves failed (by record name). An app global from the start on.
struct Current {
    ulvo_platform::settings::Shared shared;
    std::optional<std::string> read_error;
    std::map<std::string, std::string> unsaved;
    std::map<std::string, std::string> unreadable;
};

struct Loaded {
    ulvo_platform::settings::Shared shared;
    std::optional<std::string> read_error;
};

// The shared record, or the defaults with why it could not be read (logged).
Loaded load_shared();

// Loads the shared record into `Current`.
void settings_init(ulvo_platform::AppKind kind, ivra::App& app);

Current const& current(ivra::App& app);

}
