#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "framework/platform/input.h"

namespace ivra::platform::wayland {

// What the compositor sent about the pointer since its last frame event: the events of one frame
// belong together (a wheel notch comes as a value, a notch count and a source).
struct PointerFrame {
    struct Button {
        std::uint32_t button = 0;
        bool pressed = false;
        std::uint32_t time = 0;
    };
    std::optional<LogicalPoint> motion;
    std::vector<Button> buttons;
    // Vertical, then horizontal, in the compositor's units (surface pixels, positive down and right).
    float axis[2] { 0, 0 };
    std::int32_t discrete[2] { 0, 0 };
    bool has_axis = false;
    std::optional<std::uint32_t> source;
};

// The pointer as the window sees it: where it is, what is held, clicks counted, and the frame
// being gathered. Turning a frame into inputs is plain logic, so it is tested without a compositor.
class PointerState {
public:
    static constexpr std::uint32_t DOUBLE_CLICK_MS = 400;
    static constexpr float DOUBLE_CLICK_DISTANCE = 4;
    // A notch of a wheel that reports no notch count moves this far.
    static constexpr float UNITS_PER_NOTCH = 10;

    PointerFrame& pending() { return m_pending; }
    // The inputs the pending frame stands for, in the order they happened; the frame empties.
    std::vector<PlatformInput> flush(Modifiers modifiers);

    LogicalPoint position() const { return m_position; }
    void set_position(LogicalPoint position) { m_position = position; }
    // The button a move carries: left before right before middle.
    std::optional<MouseButton> held() const;
    // The pointer left: nothing it held counts any more.
    void reset();

    void note_serial(std::uint32_t serial) { m_serial = serial; }
    std::optional<std::uint32_t> last_serial() const { return m_serial; }

private:
    PointerFrame m_pending;
    LogicalPoint m_position;
    std::vector<std::uint32_t> m_held;
    struct Click {
        std::uint32_t button = 0;
        std::uint32_t time = 0;
        LogicalPoint position;
        std::uint64_t count = 0;
    } m_last_click;
    std::optional<std::uint32_t> m_serial;
};

// The keymap text a compositor hands over as a file and a size. The size is checked against the
// file first: mapping past its end would end the process at the first read.
base::Result<std::string> read_keymap(int fd, std::uint32_t size);

// The framework's button for a Linux input button code; none for buttons it has no name for.
std::optional<MouseButton> mouse_button(std::uint32_t code);

// The buffer scale a cursor image of `width` x `height` is shown at on an output of `scale`: the
// largest one up to `scale` that divides both sides. A compositor may end a client whose buffer is
// no whole multiple of its scale, and a theme without the size asked for gives its nearest one.
std::int32_t cursor_buffer_scale(std::int32_t scale, std::int32_t width, std::int32_t height);

}
