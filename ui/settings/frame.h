#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "framework/app/entity.h"
#include "framework/executor/task.h"
#include "framework/window/window.h"
#include "platform/app_kind.h"
#include "platform/settings/settings.h"

namespace ivra {
class App;
}

// Where the app's window was and how it was shown: the record "window" of the app's settings file,
// read when the window opens and written half a second after the window's last move or resize,
// and at quit when that is not on disk yet.
namespace ulvo_ui::settings::frame {

// The mode (windowed, maximised, full screen) and the bounds in logical pixels.
using WindowFrame = ivra::WindowBounds;

inline constexpr auto SAVE_DELAY = std::chrono::milliseconds(500);

// One tracked window. `changes` counts its bounds reports and `saved` is the count whose frame is
// on disk: a write is due while they differ.
struct Frame {
    std::uint64_t changes { 0 };
    std::uint64_t saved { 0 };
    // None until the window's first report.
    std::optional<WindowFrame> frame;
    ulvo_platform::AppKind kind { ulvo_platform::AppKind::UlvoTable };
    // The save that waits for the last change to settle. Held here, not detached: a task still
    // waiting on its timer when the app ends would otherwise keep itself alive through the
    // timer's waker, and a newer change makes the older wait pointless anyway.
    std::optional<ivra::Task<void>> pending;
};

// Every tracked window's `Frame`, kept alive for the app's run.
struct Frames {
    std::vector<ivra::Entity<Frame>> frames;
};

// The record's frame: "mode" one of "windowed", "maximized", "fullscreen", and the numbers "x",
// "y", "width", "height", of which the size must be above zero and all finite as 32-bit floats.
// Anything else is "the window place cannot be {}" with the record's JSON.
base::Result<WindowFrame> read_frame(ulvo_platform::settings::Json const& record);
ulvo_platform::settings::Json frame_json(WindowFrame const& frame);

// Whether the frame's centre lies on one of the displays (their left and top edges inside, right
// and bottom edges outside).
bool centre_on_a_display(WindowFrame const& frame, std::vector<std::shared_ptr<ivra::platform::Display const>> const& displays);

// The saved frame, when there is one and its centre lies on a display. Reads the file: main thread,
// at start only. A record that cannot be read is logged and noted as unreadable.
std::optional<WindowFrame> load_frame(ulvo_platform::AppKind kind, ivra::App& app);

// Follows the window's bounds and writes them half a second after the last change and at quit.
void track_window(ulvo_platform::AppKind kind, ivra::Window& window, ivra::App& app);

// The quit hook: writes the last reported frame when it is not on disk yet.
void save_frame_at_quit(Frame& frame);

}
