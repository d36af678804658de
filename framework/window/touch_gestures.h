#pragma once

// Touches become the pointer events elements already understand: a short touch a left click, a
// moving touch a run of pixel scroll events that may end in a fling, a touch held still a long
// press, and a touch a listener claims at once a touch drag.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "framework/core/small_vector.h"
#include "framework/platform/dispatcher.h"
#include "framework/value/geometry.h"

namespace ivra {

// How a fling slows down.
struct FlingModel {
    enum class Kind : std::uint32_t { Exponential = 0,
        Spline = 1 };
    Kind kind { Kind::Exponential };
    // Exponential: the decay per millisecond. Spline: the factors a and b.
    float first { 0.998f };
    float second { 0.0f };

    static FlingModel exponential(float decay) { return { Kind::Exponential, decay, 0 }; }
    static FlingModel spline(float a, float b) { return { Kind::Spline, a, b }; }
    // Whether the parameters give the formulas a meaning: a decay strictly between 0 and 1, or
    // positive factors.
    bool valid() const;

    // How long a fling started at `speed` (px/s) runs; zero when it is too slow to start.
    platform::Duration duration(float speed) const;
    // The distance covered `elapsed` after the start.
    float distance(platform::Duration elapsed, float speed) const;
};

// Fraction of the distance covered at each hundredth of a spline fling's duration.
std::array<float, 101> const& fling_easing_table();

struct TouchSample {
    platform::Instant at;
    Point<Pixels> position;
};

// The finger's velocity (px/s) at the newest sample, from the samples of the last 100 ms without a
// gap above 40 ms.
Point<float> release_velocity(std::span<TouchSample const> samples);

struct GestureSettings {
    platform::Duration double_tap_interval { std::chrono::milliseconds(400) };
    platform::Duration long_press_delay { std::chrono::milliseconds(500) };
    float pan_slop { 8.0f };
    float double_tap_distance { 16.0f };
    float min_fling_speed { 50.0f };
    FlingModel model {};

    // Settings a platform supplies that make no sense fall back to the defaults, field by field.
    GestureSettings checked() const;
};

struct FlingState {
    std::optional<platform::Instant> start;
    platform::Duration duration {};
    Point<Pixels> anchor;
    Point<float> direction;
    float speed { 0 };
    float covered { 0 };
    bool horizontal { false };
};

// One pixel scroll of a running fling: its delta at the anchor, and whether it is the last.
struct FlingStep {
    Point<float> delta;
    Point<Pixels> anchor;
    std::uint8_t phase { 1 };
};

// Starts a fling at the end of a pan when the finger was still moving fast enough. Answers the final
// step to deliver with the pan's last scroll event, less any last movement against the fling.
Point<float> start_fling(FlingState& fling, GestureSettings const& settings, std::span<TouchSample const> samples, bool horizontal, Point<Pixels> anchor,
    Point<float> final_step, platform::Instant now);
// The step of one frame; none when no fling runs. The last step ends the fling.
std::optional<FlingStep> fling_tick(FlingState& fling, FlingModel const& model, platform::Instant now);

// A touch as the recogniser reads it. `phase`: 0 started, 1 moved, 2 ended, 3 cancelled.
struct TouchInput {
    std::uint64_t id { 0 };
    Point<Pixels> position;
    std::optional<Point<Pixels>> secondary;
    std::uint8_t phase { 0 };
};

// What the recogniser makes of touches. Phases of scrolls: 0 started, 1 moved, 2 ended, 3
// cancelled; of long presses and touch drags: 0 started, 1 changed, 2 ended, 3 cancelled.
struct GestureEvent {
    enum class Kind : std::uint8_t { Tap,
        Scroll,
        LongPress,
        TouchDrag };
    Kind kind { Kind::Tap };
    // Tap and scroll: the position. Long press and touch drag: the start.
    Point<Pixels> position;
    // Long press and touch drag: the current position.
    Point<Pixels> current;
    Point<float> delta;
    std::uint8_t phase { 0 };
    std::uint64_t click_count { 1 };
};
using GestureEvents = elements::SmallVector<GestureEvent, 2>;

class TouchGestures {
public:
    struct Idle { };
    struct Pressed {
        std::vector<TouchSample> samples;
        std::uint64_t id { 0 };
        Point<Pixels> start;
        Point<Pixels> last;
        platform::Instant deadline;
        bool long_press_announced { false };
        bool touch_drag_announced { false };
    };
    struct Panning {
        std::vector<TouchSample> samples;
        std::uint64_t id { 0 };
        Point<Pixels> start;
        Point<Pixels> last;
        Point<Pixels> emitted;
        Point<float> last_step;
        bool horizontal { false };
    };
    struct LongPressing {
        std::uint64_t id { 0 };
        Point<Pixels> start;
        Point<Pixels> current;
    };
    struct TouchDragging {
        std::uint64_t id { 0 };
        Point<Pixels> start;
        Point<Pixels> current;
    };
    using State = std::variant<Idle, Pressed, Panning, LongPressing, TouchDragging>;

    explicit TouchGestures(GestureSettings settings = {});

    GestureEvents handle_touch(TouchInput const& touch, platform::Instant now);

    // The touch being watched while it may still become a tap, pan, long press or touch drag.
    Pressed* pressed() { return std::get_if<Pressed>(&m_state); }
    State const& state() const { return m_state; }
    // A listener took the announced gesture: the touch is now a long press or a touch drag.
    void claim_long_press();
    void claim_touch_drag();

    GestureSettings const& settings() const { return m_settings; }
    FlingState& fling() { return m_fling; }
    bool fling_running() const { return m_fling.start.has_value(); }

private:
    static constexpr std::size_t MAX_SAMPLES = 20;
    static void add_sample(std::vector<TouchSample>& samples, TouchSample sample);
    void started(TouchInput const& touch, platform::Instant now, GestureEvents& out);
    void moved(TouchInput const& touch, platform::Instant now, GestureEvents& out);
    void ended(TouchInput const& touch, platform::Instant now, GestureEvents& out);
    void cancelled(TouchInput const& touch, GestureEvents& out);

    State m_state { Idle {} };
    GestureSettings m_settings;
    FlingState m_fling;
    Point<Pixels> m_last_tap_position;
    std::uint64_t m_last_tap_count { 0 };
    std::optional<platform::Instant> m_last_tap;
};

}
