#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "framework/executor/task.h"
#include "platform/app_kind.h"
#include "platform/settings/settings.h"

namespace ivra {
class App;
class AsyncContext;
}

namespace ulvo_ui::settings::panels {

enum class Side : std::uint8_t { Left = 0,
    Right = 1 };

struct Widths {
    std::optional<float> left;
    std::optional<float> right;
    bool operator==(Widths const&) const = default;
};

// Writes the widths where they are kept; runs on the background executor.
using SaveFn = std::shared_ptr<std::function<base::Result<void>(Widths)> const>;

// The side panels' widths, set while the user drags an edge. A drag changes them on every pointer
// move; `changes` counts those and `saved` is the count whose widths were last written, so a save
// half a second after the last change writes once per pause and the quit writes only what is new.
struct Panels {
    Widths widths;
    std::uint64_t changes = 0;
    std::uint64_t saved = 0;
    // None: kept in memory only.
    SaveFn save;
    // The save that waits for the last change to settle. Held here, not detached: a task still
    // waiting on its timer when the app ends would keep itself alive through the timer's waker,
    // and a newer change makes the older wait pointless anyway.
    std::optional<ivra::Task<void>> pending;

    std::optional<float> width(Side side) const { return side == Side::Left ? widths.left : widths.right; }
};

inline constexpr auto SAVE_DELAY = std::chrono::milliseconds(500);

// Installs the global with the stored widths and the save, and writes what changed at quit.
void init_panels(Widths stored, SaveFn save, ivra::App& app);

// The record "panels" of the app's settings file: an object of "left" and "right", each a width
// above zero or null; absent or null, neither width is set.
base::Result<Widths> read_panels(ulvo_platform::settings::Json const& file);
ulvo_platform::settings::Json panels_json(Widths const& widths);

// Reads the record of the app's settings file (a failure is logged, noted as unreadable and leaves
// both widths unset) and installs the global with a save into that file.
void load_panels(ulvo_platform::AppKind kind, ivra::App& app);

// Stores the width the shell clamped and writes it once no change came for half a second.
void set_panel_width(Side side, float width, ivra::App& app);

// What is unwritten, or none.
std::optional<Widths> panels_to_save(Panels const& panels);
void save_panels_at_quit(ivra::App& app);

}
