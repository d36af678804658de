#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/feedback/toast.h"
#include "framework/element/element.h"

namespace ivra {
class App;
class Window;
}

// The strips above a document: the engine stopped, or the document's own risk, then its links to
// other files.
namespace ulvo_table::banners {

// What a document was opened as.
enum class Mode : std::uint8_t {
    Risk = 0,
    Signed = 1,
    Repaired = 2,
    Plain = 3,
};

struct Stopped {
    std::string reason;
    // While a restart runs its button would start a second one.
    bool restarting = false;
    // None with recovery off for this run or before the first recovery point.
    std::optional<std::chrono::system_clock::time_point> last_point;
};

struct Facts {
    std::optional<Stopped> stopped;
    Mode mode = Mode::Plain;
    std::string title;
    // The formats a Save As offers, for the risk strip's advice.
    std::span<std::string_view const> save_as_formats;
    std::vector<std::string> link_sources;
};

// A recovery point's time as the stopped strip says it, in the local time zone.
std::string point_time(std::chrono::system_clock::time_point at);

// At most one of "office-stopped" and "office-risk", then "table-links" when the document links
// other files. The stopped strip's button runs `reopen`.
std::vector<ivra::ElementBox> render(Facts const& facts, ulvo_ivra_component::feedback::Handler reopen, ivra::Window& window, ivra::App& app);

}
