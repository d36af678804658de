#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/app_kind.h"
#include "platform/settings/settings.h"

namespace ivra {
class App;
}

namespace ulvo_ui::settings::autosave {

// Whether documents save themselves, the record "autosave" of the app's settings file (a boolean;
// absent is off). Every switch is written unless a newer switch overtakes it.
struct Autosave {
    // None: the switch holds for this run only.
    std::optional<std::filesystem::path> path;
    // Bumped by every switch; the writes' tickets hold it, so a write that waited behind a newer
    // one for the settings lock writes nothing.
    std::shared_ptr<std::atomic<std::uint64_t>> changes = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool on { false };
};

// The record's value in a loaded settings file.
base::Result<bool> read_autosave(ulvo_platform::settings::Json const& file);

// Reads the record (a failure is logged, noted as unreadable and reads as off) and installs the
// global.
void load_autosave(ulvo_platform::AppKind kind, ivra::App& app);
bool autosave_enabled(ivra::App& app);
void set_autosave(bool on, ivra::App& app);

}
