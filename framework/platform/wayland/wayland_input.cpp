/*
 * Holds the parts of Wayland input that need no live connection: copying a keymap out of its file,
 * naming buttons, turning a gathered pointer frame into inputs and choosing a cursor's buffer
 * scale. PointerState::flush() does the main work: it applies the motion first, then the buttons,
 * then the scroll, so clicks and scrolls carry the frame's new position.
 */
#include "framework/platform/wayland/wayland_input.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace ivra::platform::wayland {

namespace {

// A keymap is text of some tens of kilobytes; anything this large is not one.
constexpr std::uint32_t MAX_KEYMAP_SIZE = 16 * 1024 * 1024;

// wl_pointer's axis sources.
constexpr std::uint32_t SOURCE_WHEEL = 0;
constexpr std::uint32_t SOURCE_WHEEL_TILT = 3;

}

// The descriptor stays open, as closing it is the caller's part. The text is copied out before the
// unmapping, so the result doesn't depend on the file afterwards.
base::Result<std::string> read_keymap(int fd, std::uint32_t size)
{
    struct stat status { };
    if (fstat(fd, &status) != 0)
        return base::Error::from_errno(errno, "the keymap's file");
    if (size == 0 || size > MAX_KEYMAP_SIZE || std::uint64_t(status.st_size) < size)
        return base::Error::invalid_data(fmt::format("a keymap of {} bytes in a file of {}", size, status.st_size));
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return base::Error::from_errno(errno, "the keymap does not map");
    std::string text(static_cast<char const*>(mapped), size);
    munmap(mapped, size);
    return text;
}

std::optional<MouseButton> mouse_button(std::uint32_t code)
{
    switch (code) {
    case BTN_LEFT: return MouseButton::Left;
    case BTN_RIGHT: return MouseButton::Right;
    case BTN_MIDDLE: return MouseButton::Middle;
    case BTN_SIDE: return MouseButton::Back;
    case BTN_EXTRA: return MouseButton::Forward;
    default: return std::nullopt;
    }
}

// Back and Forward are tracked in m_held too but not reported here, so a move with just a side
// button down carries no button.
std::optional<MouseButton> PointerState::held() const
{
    for (auto code : { BTN_LEFT, BTN_RIGHT, BTN_MIDDLE })
        if (std::find(m_held.begin(), m_held.end(), std::uint32_t(code)) != m_held.end())
            return mouse_button(std::uint32_t(code));
    return std::nullopt;
}

void PointerState::reset()
{
    m_held.clear();
    m_pending = {};
}

std::vector<PlatformInput> PointerState::flush(Modifiers modifiers)
{
    std::vector<PlatformInput> inputs;
    // Taking the frame out empties m_pending at once, so the next events gather into a blank
    // frame.
    auto frame = std::exchange(m_pending, {});
    if (frame.motion && *frame.motion != m_position) {
        m_position = *frame.motion;
        // A pointer that left the last click's spot ends its series: coming back and clicking
        // within the double-click time is a new first click.
        if (m_held.empty() && (std::fabs(m_position.x.value - m_last_click.position.x.value) > DOUBLE_CLICK_DISTANCE || std::fabs(m_position.y.value - m_last_click.position.y.value) > DOUBLE_CLICK_DISTANCE))
            m_last_click.count = 0;
        inputs.push_back(MouseMoveEvent { m_position, held(), modifiers });
    }
    for (auto const& press : frame.buttons) {
        auto button = mouse_button(press.button);
        if (!button)
            continue;
        if (!press.pressed) {
            std::erase(m_held, press.button);
            // A release repeats the count of its press, and 1 when no series is open. A drag keeps
            // its count, since the reset above waits until nothing is held.
            inputs.push_back(MouseUpEvent { m_position, m_last_click.count ? m_last_click.count : 1, *button, modifiers });
            continue;
        }
        if (std::find(m_held.begin(), m_held.end(), press.button) == m_held.end())
            m_held.push_back(press.button);
        // The times are unsigned milliseconds, so the difference holds when the clock wraps: from
        // 0xFFFFFFF0 to 0x10 is 32. Presses of one button at 1000, 1300 and 1650 on one spot count
        // 1, 2, 3, because each is measured from the press before it.
        bool repeat = m_last_click.count > 0 && m_last_click.button == press.button && press.time - m_last_click.time <= DOUBLE_CLICK_MS
            && std::fabs(m_position.x.value - m_last_click.position.x.value) <= DOUBLE_CLICK_DISTANCE
            && std::fabs(m_position.y.value - m_last_click.position.y.value) <= DOUBLE_CLICK_DISTANCE;
        m_last_click = { press.button, press.time, m_position, repeat ? m_last_click.count + 1 : 1 };
        inputs.push_back(MouseDownEvent { m_position, m_last_click.count, *button, modifiers, false });
    }
    if (frame.has_axis) {
        // Up and left are positive, as the X11 layer reports them.
        ScrollDelta delta;
        // Compositors older than axis sources send wheels only.
        bool wheel = !frame.source || *frame.source == SOURCE_WHEEL || *frame.source == SOURCE_WHEEL_TILT;
        // Notch counts win over distances. One notch down gives y = -1 line; without a count, a
        // wheel's 15 units give -1.5 lines, and a touchpad's 15 units give -15 pixels.
        if (frame.discrete[0] || frame.discrete[1]) {
            delta = { ScrollDelta::Unit::Lines, -float(frame.discrete[1]), -float(frame.discrete[0]) };
        } else if (wheel) {
            delta = { ScrollDelta::Unit::Lines, -frame.axis[1] / UNITS_PER_NOTCH, -frame.axis[0] / UNITS_PER_NOTCH };
        } else {
            delta = { ScrollDelta::Unit::Pixels, -frame.axis[1], -frame.axis[0] };
        }
        // A still axis is nought, never minus nought, which handlers would print and compare apart.
        delta.x += 0.0f;
        delta.y += 0.0f;
        if (delta.x != 0 || delta.y != 0)
            inputs.push_back(ScrollWheelEvent { delta, m_position, modifiers, 0 });
    }
    return inputs;
}

std::int32_t cursor_buffer_scale(std::int32_t scale, std::int32_t width, std::int32_t height)
{
    // An output scale of 3 with a 32 x 32 image steps down to 2, while a 25 x 25 image at 2 ends
    // at 1. Nought or a negative scale skips the loop and gives 1.
    while (scale > 1 && (width % scale != 0 || height % scale != 0))
        --scale;
    return std::max(scale, 1);
}

}
