/*
 * Defines the plain values that carry one input from the platform to a window, and the answer the
 * window gives back. Each kind of input is its own struct, and a variant joins them, so a receiver
 * picks its handling by type. The structs own their data and check nothing: field combinations are
 * up to whoever fills them in. Input events compare member by member.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "framework/platform/geometry.h"
#include "framework/platform/keystroke.h"
#include "framework/value/geometry.h"

namespace ivra {

using platform::LogicalPoint;

// One-byte button codes; the window itself only tests for the left button.
enum class MouseButton : std::uint8_t {
    Left = 0,
    Right = 1,
    Middle = 2,
    Back = 3,
    Forward = 4,
};

// Equality covers the two flags as well, so a held and a fresh key-down of the same key differ.
struct KeyDownEvent {
    Keystroke keystroke;
    bool is_held = false;
    bool prefer_text = false;
    bool operator==(KeyDownEvent const&) const = default;
};

struct KeyUpEvent {
    Keystroke keystroke;
    bool operator==(KeyUpEvent const&) const = default;
};

// Caps lock sits beside the modifiers, not among them, so comparing Modifiers for a key binding
// never depends on it.
struct ModifiersChangedEvent {
    Modifiers modifiers;
    bool capslock = false;
    bool operator==(ModifiersChangedEvent const&) const = default;
};

struct MouseDownEvent {
    LogicalPoint position;
    std::uint64_t click_count = 1;
    MouseButton button = MouseButton::Left;
    Modifiers modifiers;
    bool first_mouse = false;
    bool operator==(MouseDownEvent const&) const = default;
};

struct MouseUpEvent {
    LogicalPoint position;
    std::uint64_t click_count = 1;
    MouseButton button = MouseButton::Left;
    Modifiers modifiers;
    bool operator==(MouseUpEvent const&) const = default;
};

// Carries no data but occupies index 5 of PlatformInput. Removing it would shift each later kind
// down by one, MouseMoveEvent from 6 to 5.
struct ReservedPointerEvent {
    bool operator==(ReservedPointerEvent const&) const = default;
};

struct MouseMoveEvent {
    LogicalPoint position;
    // Empty means no button; a plain MouseButton could not say so, because 0 is already Left.
    std::optional<MouseButton> pressed_button;
    Modifiers modifiers;
    bool operator==(MouseMoveEvent const&) const = default;
};

struct MouseExitedEvent {
    LogicalPoint position;
    std::optional<MouseButton> pressed_button;
    Modifiers modifiers;
    bool operator==(MouseExitedEvent const&) const = default;
};

// Wheel deltas: precise pixels from smooth-scrolling devices, lines from notched wheels.
struct ScrollDelta {
    // Decides how x and y are read: a y of 3 is three lines or three pixels. Deltas of different
    // units must not be added up without converting.
    enum class Unit : std::uint8_t { Pixels,
        Lines };
    Unit unit = Unit::Lines;
    float x = 0;
    float y = 0;
    bool operator==(ScrollDelta const&) const = default;
};

struct ScrollWheelEvent {
    ScrollDelta delta;
    LogicalPoint position;
    Modifiers modifiers;
    std::uint8_t touch_phase = 0;
    bool operator==(ScrollWheelEvent const&) const = default;
};

struct PinchEvent {
    LogicalPoint position;
    float delta = 0;
    std::uint8_t phase = 0;
    Modifiers modifiers;
    bool operator==(PinchEvent const&) const = default;
};

struct TouchHoldEvent {
    LogicalPoint a;
    LogicalPoint b;
    std::uint8_t phase = 0;
    bool operator==(TouchHoldEvent const&) const = default;
};

struct TouchPanEvent {
    LogicalPoint a;
    LogicalPoint b;
    std::uint8_t phase = 0;
    bool operator==(TouchPanEvent const&) const = default;
};

using ExternalPaths = std::vector<std::filesystem::path>;

// A default-constructed event is an Exited one without paths, so it never passes for a submitted
// drop by accident. The paths are held by value, and copying the event copies them all.
struct FileDropEvent {
    enum class Kind : std::uint8_t { Entered,
        Pending,
        Submit,
        Exited,
        Finished };
    Kind kind = Kind::Exited;
    LogicalPoint position;
    ExternalPaths paths;
    bool operator==(FileDropEvent const&) const = default;
};

struct TouchEvent {
    std::uint32_t phase = 0;
    std::uint32_t extra = 0;
    std::uint64_t touch_id = 0;
    LogicalPoint position;
    // An empty value differs from a point at the origin, so test for presence before reading it.
    std::optional<LogicalPoint> second;
    std::uint8_t flags = 0;
    bool operator==(TouchEvent const&) const = default;
};

// Everything a platform window delivers as input, in the framework's order of kinds.
using PlatformInput = std::variant<
    KeyDownEvent,
    KeyUpEvent,
    ModifiersChangedEvent,
    MouseDownEvent,
    MouseUpEvent,
    ReservedPointerEvent,
    MouseMoveEvent,
    MouseExitedEvent,
    ScrollWheelEvent,
    PinchEvent,
    TouchHoldEvent,
    TouchPanEvent,
    FileDropEvent,
    TouchEvent>;

// What the window answers for one input: whether it went unconsumed, and whether a listener asked
// the platform to skip its own default handling.
struct DispatchEventResult {
    // True means no one consumed the input. The flags are independent: a listener can prevent the
    // default handling and still let the input propagate. The defaults describe an input that
    // nobody touched.
    bool propagate = true;
    bool default_prevented = false;
};

}
