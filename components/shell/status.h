#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/value/geometry.h"

namespace ulvo_ivra_component::shell::status {

// The step a zoom control's user asks for.
enum class ZoomStep : std::uint8_t { Out = 0,
    In = 1,
    Reset = 2 };

// The window zoom's steps in percent; 100 is the reset value and a 16 px rem.
inline constexpr std::array<std::uint32_t, 11> ZOOM_STEPS = { 50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200 };
// What a window zoom is held to: a rem of 4 to 80 pixels.
inline constexpr std::uint32_t ZOOM_MIN = 25;
inline constexpr std::uint32_t ZOOM_MAX = 500;

// The window's zoom in whole percent from its rem size.
std::uint32_t window_percent(ivra::Pixels rem_size);

// Where the zoom-out and zoom-in buttons take a window at `percent`; none where the button is off.
struct ZoomTargets {
    std::optional<std::uint32_t> out;
    std::optional<std::uint32_t> in;
    friend bool operator==(ZoomTargets const&, ZoomTargets const&) = default;
};
ZoomTargets zoom_targets(std::uint32_t percent);

// Zooms the window's whole interface to `percent` (held to 25–500 %, with a warning past either
// end) and redraws it.
void set_zoom(std::uint32_t percent, ivra::Window& window, ivra::App& app);
void reset_zoom(ivra::Window& window, ivra::App& app);

using ZoomChange = std::shared_ptr<std::function<void(ZoomStep, ivra::Window&, ivra::App&)> const>;

// The compact zoom of a status bar: out, the percentage (a click resets), in. With a change
// handler it only reports the step asked for and shows the owner's percentage; without one it
// zooms the window's interface along the steps.
class ZoomControl {
public:
    explicit ZoomControl(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    ZoomControl&& percent(std::uint32_t percent) &&
    {
        m_percent = percent;
        return std::move(*this);
    }
    ZoomControl&& on_change(ZoomChange handler) &&
    {
        m_on_change = std::move(handler);
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::uint32_t m_percent = 100;
    ZoomChange m_on_change;
};

}
